// Grain statistics maths: twin and coincidence tests on high-angle pairs and the
// mean-orientation accumulator, each beside a reference on the same data:
// the definition over all operator pairs, and MisorientationAngle.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "orientation/boundary_relations.h"
#include "orientation/mean_orientation.h"

using namespace tavrel;

namespace {

constexpr size_t kPairs = 1 << 14;

TQuat Unit(TQuat q) {
  const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  for (double& c : q) c /= n;
  return q;
}

TQuat Mul(const TQuat& a, const TQuat& b) {
  TQuat r;
  QuatMultiply(a, b, r);
  return r;
}

struct Pairs {
  std::vector<TQuat> q1, q2;
};

// High-angle (>= 15°) pairs of one phase: for the cubic phase 55 % near Σ3
// and 5 % near Σ9, as in an annealed fcc metal; for magnesium 40 % near the
// twin; within 0.8 tolerance of the relation, the rest unrelated.
Pairs HighAnglePairs(int32_t laue) {
  std::mt19937_64 rng(11);
  std::normal_distribution<double> nd;
  std::uniform_real_distribution<double> u(0, 1);
  TSymQuat sym;
  BuildSymQuat(sym, laue);
  std::uniform_int_distribution<size_t> pick(0, sym.size() - 1);
  auto near = [&](const TQuat& R, double tol) {
    const double a = 0.8 * tol * u(rng);
    const TQuat axis = Unit({0, nd(rng), nd(rng), nd(rng)});
    const TQuat p{std::cos(a / 2), std::sin(a / 2) * axis[1], std::sin(a / 2) * axis[2],
                  std::sin(a / 2) * axis[3]};
    return Mul(Mul(Mul(sym[pick(rng)], R), p), sym[pick(rng)]);
  };
  Pairs p;
  while (p.q1.size() < kPairs) {
    const TQuat q1 = Unit({nd(rng), nd(rng), nd(rng), nd(rng)});
    const double r = u(rng);
    TQuat delta;
    if (laue == 9) {
      delta = r < 0.4 ? near(Twin1012Rotation(1.624), kTwin1012Tolerance)
                      : Unit({nd(rng), nd(rng), nd(rng), nd(rng)});
    } else if (r < 0.55) {
      delta = near(Sigma3Rotation(), BrandonTolerance(3));
    } else if (r < 0.6) {
      delta = near(Sigma9Rotation(), BrandonTolerance(9));
    } else {
      delta = Unit({nd(rng), nd(rng), nd(rng), nd(rng)});
    }
    const TQuat q2 = Mul(q1, {delta[0], -delta[1], -delta[2], -delta[3]});
    if (MisorientationAngle(q1, q2, laue) < 15 * kDegToRad) continue;
    p.q1.push_back(q1);
    p.q2.push_back(q2);
  }
  return p;
}

double CubicRatioOrTwin(int32_t laue) { return laue == 9 ? 1.624 : 0; }

void BM_BoundaryRelationClassify(benchmark::State& state) {
  const int32_t laue = static_cast<int32_t>(state.range(0));
  const Pairs p = HighAnglePairs(laue);
  const TBoundaryRelationTest test(laue, CubicRatioOrTwin(laue));
  int64_t related = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < kPairs; ++i)
      related += test.Classify(p.q1[i], p.q2[i]) != TBoundaryRelation::None;
    benchmark::DoNotOptimize(related);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPairs));
}
BENCHMARK(BM_BoundaryRelationClassify)->Arg(11)->Arg(9);

// Reference: the definition, every relation of the phase over every pair of
// operators, as a plain implementation would do it.
void BM_BoundaryRelationBruteForce(benchmark::State& state) {
  const int32_t laue = static_cast<int32_t>(state.range(0));
  const Pairs p = HighAnglePairs(laue);
  TSymQuat sym;
  BuildSymQuat(sym, laue);
  struct Rel {
    TQuat rinv;
    double cosHalfTol;
  };
  std::vector<Rel> rels;
  auto add = [&rels](const TQuat& R, double tol) {
    rels.push_back({{R[0], -R[1], -R[2], -R[3]}, std::cos(tol / 2)});
  };
  if (laue == 9) {
    add(Twin1012Rotation(1.624), kTwin1012Tolerance);
  } else {
    add(Sigma3Rotation(), BrandonTolerance(3));
    add(Sigma9Rotation(), BrandonTolerance(9));
  }
  int64_t related = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < kPairs; ++i) {
      TQuat d = p.q2[i];
      QuatInverse(d);
      QuatMultiply(d, p.q1[i], d);
      for (const Rel& r : rels) {
        double best = 0;
        for (const TQuat& s1 : sym) {
          const TQuat x = Mul(Mul(r.rinv, s1), d);
          for (const TQuat& s2 : sym) {
            const double w = x[0] * s2[0] - x[1] * s2[1] - x[2] * s2[2] - x[3] * s2[3];
            best = std::max(best, std::fabs(w));
          }
        }
        if (best >= r.cosHalfTol) {
          ++related;
          break;
        }
      }
    }
    benchmark::DoNotOptimize(related);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPairs));
}
BENCHMARK(BM_BoundaryRelationBruteForce)->Arg(11)->Arg(9);

// Reference: the disorientation angle of the same pairs.
void BM_BoundaryRelationPairsMisorientation(benchmark::State& state) {
  const int32_t laue = static_cast<int32_t>(state.range(0));
  const Pairs p = HighAnglePairs(laue);
  double sum = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < kPairs; ++i) sum += MisorientationAngle(p.q1[i], p.q2[i], laue);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPairs));
}
BENCHMARK(BM_BoundaryRelationPairsMisorientation)->Arg(11)->Arg(9);

// Pixels of grains of 64 pixels each, within a few degrees of the grain's
// orientation, added in order to one accumulator per grain (one pass). With
// `scatter` each pixel is stored as a random one of its equivalents (the
// worst case: the nearest operator is anywhere in the table); without, all
// as the grain's representative (the common case).
struct GrainPixels {
  std::vector<TQuat> q;
  std::vector<int32_t> grain;
  int32_t grains = 0;
};

GrainPixels Grains(size_t n, int32_t laue, bool scatter) {
  std::mt19937_64 rng(5);
  TSymQuat sym;
  BuildSymQuat(sym, laue);
  std::uniform_int_distribution<size_t> op(0, sym.size() - 1);
  std::normal_distribution<double> nd;
  std::normal_distribution<double> small(0, 0.02);
  GrainPixels g;
  g.grains = static_cast<int32_t>(n / 64);
  std::vector<TQuat> centre(g.grains + 1);
  for (TQuat& c : centre) c = Unit({nd(rng), nd(rng), nd(rng), nd(rng)});
  std::uniform_int_distribution<int32_t> pick(1, g.grains);
  for (size_t i = 0; i < n; ++i) {
    const int32_t k = pick(rng);
    g.grain.push_back(k);
    g.q.push_back(Mul(centre[k], Unit({1, small(rng), small(rng), small(rng)})));
    if (scatter) g.q.back() = Mul(g.q.back(), sym[op(rng)]);
  }
  return g;
}

void BM_MeanOrientationPass(benchmark::State& state) {
  const int32_t laue = static_cast<int32_t>(state.range(0));
  const GrainPixels g = Grains(kPairs, laue, state.range(1) != 0);
  std::vector<TMeanOrientationSum> acc(g.grains + 1);
  for (auto _ : state) {
    std::fill(acc.begin(), acc.end(), TMeanOrientationSum{});
    for (size_t i = 0; i < kPairs; ++i) acc[g.grain[i]].Add(g.q[i], laue);
    benchmark::DoNotOptimize(acc.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPairs));
}
BENCHMARK(BM_MeanOrientationPass)->ArgsProduct({{11, 9}, {0, 1}})->ArgNames({"laue", "scatter"});

// Reference: the spread pass over the same pixels (MisorientationAngle).
void BM_OrientationSpreadPass(benchmark::State& state) {
  const int32_t laue = static_cast<int32_t>(state.range(0));
  const GrainPixels g = Grains(kPairs, laue, false);
  std::vector<TQuat> mean(g.grains + 1, TQuat{1, 0, 0, 0});
  std::vector<TOrientationSpreadSum> spread(g.grains + 1);
  for (auto _ : state) {
    std::fill(spread.begin(), spread.end(), TOrientationSpreadSum{});
    for (size_t i = 0; i < kPairs; ++i) spread[g.grain[i]].Add(g.q[i], mean[g.grain[i]], laue);
    benchmark::DoNotOptimize(spread.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPairs));
}
BENCHMARK(BM_OrientationSpreadPass)->Arg(11)->Arg(9);

}  // namespace
