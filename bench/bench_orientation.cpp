// Orientation maths: EulerToQuat, MisorientationAngle and IpfColor per Laue
// group.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "orientation/ipf.h"
#include "orientation/laue_group.h"
#include "orientation/misorientation.h"
#include "orientation/quat.h"

using namespace tavrel;

namespace {

std::vector<TEulAng> RandomEulers(size_t n) {
  std::mt19937_64 rng(1);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<TEulAng> e(n);
  for (auto& a : e)
    a = {u(rng) * 6.283185307179586, u(rng) * 3.141592653589793, u(rng) * 6.283185307179586};
  return e;
}

std::vector<TQuat> RandomQuats(size_t n) {
  std::vector<TQuat> q(n);
  const auto e = RandomEulers(n);
  for (size_t i = 0; i < n; ++i) EulerToQuat(e[i], q[i], false);
  return q;
}

constexpr size_t kN = 1 << 16;

void BM_EulerToQuat(benchmark::State& state) {
  const auto e = RandomEulers(kN);
  std::vector<TQuat> out(kN);
  for (auto _ : state) {
    for (size_t i = 0; i < kN; ++i) EulerToQuat(e[i], out[i], false);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kN));
}
BENCHMARK(BM_EulerToQuat);

// Neighbouring pixels are close in orientation: pairs mostly within a few
// degrees, as in a real map.
void BM_MisorientationAngle(benchmark::State& state) {
  const int group = static_cast<int>(state.range(0));
  const auto q = RandomQuats(kN + 1);
  std::vector<TQuat> near(kN);
  std::mt19937_64 rng(3);
  std::normal_distribution<double> nd(0, 0.01);
  for (size_t i = 0; i < kN; ++i) {
    TQuat d{1, nd(rng), nd(rng), nd(rng)};
    const double n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2] + d[3] * d[3]);
    for (double& c : d) c /= n;
    // Every fourth pair is unrelated (a grain boundary).
    if (i % 4 == 0) d = q[i + 1];
    QuatMultiply(q[i], d, near[i]);
  }
  double sum = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < kN; ++i) sum += MisorientationAngle(q[i], near[i], group);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kN));
}
BENCHMARK(BM_MisorientationAngle)->DenseRange(1, 11);

// IPF-Z colours of random orientations (every sector position equally
// likely, so the operator that reduces a direction is a random one).
void BM_IpfColor(benchmark::State& state) {
  const int group = static_cast<int>(state.range(0));
  const auto q = RandomQuats(kN);
  std::vector<Rgb> out(kN);
  const TVec3 d{0, 0, 1};
  for (auto _ : state) {
    for (size_t i = 0; i < kN; ++i) out[i] = IpfColor(q[i], group, d);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kN));
}
BENCHMARK(BM_IpfColor)->DenseRange(1, 11);

}  // namespace
