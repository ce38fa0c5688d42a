/*
 * Derives per-phase distributions from a map's grain statistics and writes them as tab-separated
 * text. The random-misorientation reference for a Laue group integrates, in Rodrigues space, the
 * part of each rotation-angle shell that lies inside the fundamental zone, bounded by one slab per
 * symmetry axis. The result is cached per group behind a mutex. Misorientation distributions take
 * boundary length per 1-degree bin. Grain-size distributions bin grains by tenths of a decade of
 * equivalent circle diameter in two passes: the bin range first, then the counts.
 */
#include "analysis/distributions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <stdexcept>

#include "base/number_format.h"
#include "orientation/laue_group.h"

namespace tavrel::analysis {

namespace {

constexpr double kPi = kTwoPi / 2;

// One slab |rho . a| <= h of the fundamental zone in Rodrigues space.
struct Slab {
  // Unit rotation axis of the slab.
  double ax, ay, az;
  // Half-width of the slab, the tan of a quarter of the smallest rotation angle about the axis.
  double h;
};

// The distinct slabs of a Laue group: one per rotation axis, the tightest
// (the smallest rotation about it) kept; rotations by pi about an axis give
// h = 1.
std::vector<Slab> SlabsOf(int32_t laue) {
  const TLaueOperators& ops = LaueOperators(laue);
  std::vector<Slab> slabs;
  for (int32_t k = 0; k < ops.n; ++k) {
    const TQuat& q = ops.op[k];
    const double w = std::fabs(q[0]);
    const double s = std::sqrt(q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (s < 1e-9) continue;  // the identity
    // alpha is the rotation angle in [0, pi], and taking |q[0]| folds q and -q together; a
    // fourfold axis (alpha = pi/2) gives h = tan(pi/8) ≈ 0.414.
    const double alpha = 2 * std::atan2(s, w);
    const Slab slab{q[1] / s, q[2] / s, q[3] / s, std::tan(alpha / 4)};
    bool found = false;
    for (Slab& o : slabs) {
      const double dot = o.ax * slab.ax + o.ay * slab.ay + o.az * slab.az;
      // Axes match up to sign, since +a and -a bound the same slab; the smaller h wins, so a
      // fourfold axis keeps its 90° operator over its 180° one.
      if (std::fabs(std::fabs(dot) - 1) < 1e-9) {
        o.h = std::min(o.h, slab.h);
        found = true;
      }
    }
    if (!found) slabs.push_back(slab);
  }
  return slabs;
}

// Rows of the polar angle's cosine over [0, 1] (the zone is symmetric under
// n -> -n), integrated at their midpoints.
constexpr int32_t kRows = 2000;
// Points per 1-degree bin at which the density is taken (midpoints).
constexpr int32_t kPointsPerBin = 24;

// A(w) for tan(w/2) = r over the slabs.
double ZoneFraction(const std::vector<Slab>& slabs, double r) {
  // Slabs that cut the sphere of radius r at all.
  std::array<Slab, 32> active{};
  int32_t nActive = 0;
  for (const Slab& s : slabs)
    if (s.h < r && nActive < static_cast<int32_t>(active.size())) active[nActive++] = s;
  // The radius is below every half-width, so the whole shell lies in the zone.
  if (nActive == 0) return 1;
  // Each active slab removes two caps of angular radius acos(q) about +-a
  // (q = h / r: a fraction 1 - q of the sphere). While no two caps meet the
  // fraction left is exact without rows.
  bool overlap = false;
  double removed = 0;
  for (int32_t i = 0; i < nActive && !overlap; ++i) {
    const double ci = std::acos(active[i].h / r);
    removed += 1 - active[i].h / r;
    for (int32_t j = 0; j < i && !overlap; ++j) {
      const double cj = std::acos(active[j].h / r);
      const double dot = std::fabs(active[i].ax * active[j].ax + active[i].ay * active[j].ay +
                                   active[i].az * active[j].az);
      // Caps about the nearer of +-a_i and +-a_j meet when their angular radii add up to more than
      // the angle between the axes; the min keeps acos defined when rounding pushes dot just above
      // 1.
      overlap = ci + cj > std::acos(std::min(1.0, dot));
    }
  }
  // Example: one active slab with h/r = 0.8 leaves 1 - 0.2 = 0.8.
  if (!overlap) return std::max(0.0, 1 - removed);

  // Otherwise the upper hemisphere is cut into kRows bands of equal area (equal steps in u). Along
  // each band's circle, the azimuths outside some slab are merged into arcs, and the fraction is
  // the allowed length over 2 pi, averaged over the bands.
  double sum = 0;
  // Each slab gives up to two caps, and each cap up to two arcs after wrapping, for at most 32
  // active slabs.
  std::array<std::array<double, 2>, 4 * 32> arcs{};
  for (int32_t row = 0; row < kRows; ++row) {
    const double u = (row + 0.5) / kRows;  // cos of the polar angle of n
    const double st = std::sqrt(1 - u * u);
    int32_t nArcs = 0;
    bool all = false;
    // Adds the forbidden arc of azimuths centre +- half (wrapped into [0, 2 pi)).
    auto add = [&](double centre, double half) {
      if (half <= 0) return;
      // A half-width of pi or more covers the whole circle, so the band contributes nothing.
      if (half >= kPi) {
        all = true;
        return;
      }
      double a = std::fmod(centre - half, kTwoPi);
      if (a < 0) a += kTwoPi;
      const double b = a + 2 * half;
      // An arc crossing 2 pi is split, so every stored arc lies in [0, 2 pi] and sorting by start
      // works.
      if (b <= kTwoPi) {
        arcs[nArcs++] = {a, b};
      } else {
        arcs[nArcs++] = {a, kTwoPi};
        arcs[nArcs++] = {0, b - kTwoPi};
      }
    };
    for (int32_t k = 0; k < nActive && !all; ++k) {
      const Slab& s = active[k];
      const double q = s.h / r;  // |a . n| <= q
      // On the band, a . n = A + B cos(phi - phi0), with phi0 the azimuth of the axis.
      const double A = s.az * u;
      const double B = st * std::sqrt(s.ax * s.ax + s.ay * s.ay);
      // With B near zero, a . n is the constant A along the band, so the slab rejects all of the
      // band or none of it.
      if (B < 1e-12) {
        if (std::fabs(A) > q) all = true;
        continue;
      }
      const double phi0 = std::atan2(s.ay, s.ax);
      const double c1 = (q - A) / B;  // a . n > q where cos(phi - phi0) > c1
      // c1 <= -1 means even the minimum A - B exceeds q, so the whole circle is forbidden; c1 >= 1
      // adds no arc.
      if (c1 < 1) add(phi0, c1 <= -1 ? kPi : std::acos(c1));
      const double c2 = (-q - A) / B;  // a . n < -q where cos(phi - phi0) < c2
      // Measured from phi0 + pi, cos(phi - phi0) < c2 becomes cos(psi) > -c2, which gives a
      // half-width of acos(-c2) = pi - acos(c2).
      if (c2 > -1) add(phi0 + kPi, c2 >= 1 ? kPi : kPi - std::acos(c2));
    }
    if (all) continue;
    std::sort(arcs.begin(), arcs.begin() + nArcs);
    double covered = 0, start = 0, end = -1;
    // Sweeps the arcs in order of start and joins overlapping ones into runs; end = -1 means no
    // run is open yet.
    for (int32_t k = 0; k < nArcs; ++k) {
      if (arcs[k][0] > end) {
        if (end > start) covered += end - start;
        start = arcs[k][0];
        end = arcs[k][1];
      } else {
        end = std::max(end, arcs[k][1]);
      }
    }
    if (end > start) covered += end - start;
    sum += std::max(0.0, kTwoPi - covered);
  }
  // Bands skipped as fully covered count as zero.
  return sum / (kRows * kTwoPi);
}

// Bins the density n (1 - cos w) / pi of the angle w, scaled by ZoneFraction at radius tan(w/2); n
// is the number of operators.
std::vector<double> ComputeRandom(int32_t laue) {
  const std::vector<Slab> slabs = SlabsOf(laue);
  const double n = LaueOperators(laue).n;
  double minH = 1e300;
  for (const Slab& s : slabs) minH = std::min(minH, s.h);
  std::vector<double> bins(kAngleBins, 0);
  double total = 0;
  for (int32_t b = 0; b < kAngleBins; ++b) {
    double sum = 0;
    const double w0 = b * kDegToRad, w1 = (b + 1) * kDegToRad;
    // Example: with a fourfold axis, minH = tan(pi/8), so bins whose top stays at or below about
    // 45° take the exact integral w - sin w of 1 - cos w.
    if (slabs.empty() || std::tan(w1 / 2) <= minH) {
      // No slab reaches the rotations of this bin: all lie in the zone.
      bins[b] = n / kPi * ((w1 - std::sin(w1)) - (w0 - std::sin(w0)));
      total += bins[b];
      continue;
    }
    // Other bins use the midpoint rule over kPointsPerBin points.
    for (int32_t k = 0; k < kPointsPerBin; ++k) {
      const double w = (b + (k + 0.5) / kPointsPerBin) * kDegToRad;
      const double r = std::tan(w / 2);
      sum += n * (1 - std::cos(w)) / kPi * ZoneFraction(slabs, r);
    }
    bins[b] = sum * kDegToRad / kPointsPerBin;
    total += bins[b];
    // Past the largest disorientation nothing is left.
    if (bins[b] == 0 && b > 0) break;
  }
  // Normalising absorbs the error of the bands and midpoints, so the bins sum to 1.
  for (double& v : bins) v /= total;
  return bins;
}

}  // namespace

// The fraction of the shell at rotation angle omegaRad that lies in the group's zone; it is 1
// while no slab cuts the shell.
double FundamentalZoneFraction(int32_t laue, double omegaRad) {
  if (!IsLaueGroup(laue)) throw std::invalid_argument("no Laue group " + std::to_string(laue));
  return ZoneFraction(SlabsOf(laue), std::tan(omegaRad / 2));
}

const std::vector<double>& RandomMisorientation(int32_t laue) {
  if (!IsLaueGroup(laue)) throw std::invalid_argument("no Laue group " + std::to_string(laue));
  static std::mutex mutex;
  static std::array<std::vector<double>, 12> computed;
  // The lock is held through the computation, so concurrent first callers wait and the curve is
  // computed once. A filled vector is never reassigned, so returned references stay valid.
  const std::lock_guard lock(mutex);
  std::vector<double>& d = computed[static_cast<size_t>(laue)];
  if (d.empty()) d = ComputeRandom(laue);
  return d;
}

double TMisorientationDistribution::Fraction(int32_t bin) const {
  // A bin out of range, or a total that is zero, negative or NaN, gives 0.
  if (bin < 0 || bin >= static_cast<int32_t>(lengthUm.size()) || !(totalUm > 0)) return 0;
  return lengthUm[static_cast<size_t>(bin)] / totalUm;
}

std::vector<TMisorientationDistribution> MisorientationDistributions(
    const TEBSDMap& map, const TGrainStatistics& stats) {
  std::vector<TMisorientationDistribution> out;
  for (int32_t p = 1; p <= static_cast<int32_t>(map.ListPhase.size()); ++p) {
    TMisorientationDistribution d;
    d.phase = p;
    d.name = map.ListPhase[static_cast<size_t>(p - 1)].Name;
    d.laue = map.LaueOf(p);
    d.lengthUm.assign(kAngleBins, 0);
    for (int32_t b = 0; b < kAngleBins; ++b) {
      d.lengthUm[static_cast<size_t>(b)] = stats.AngleLengthUm(p, b);
      d.totalUm += d.lengthUm[static_cast<size_t>(b)];
    }
    // A phase whose Laue number is not a Laue group gets no random curve, which leaves its TSV
    // column empty.
    if (IsLaueGroup(d.laue)) d.random = RandomMisorientation(d.laue);
    // bins ends after the last bin that has length or random density, which trims trailing empty
    // rows; it is 0 when both are empty.
    for (int32_t b = 0; b < kAngleBins; ++b)
      if (d.lengthUm[static_cast<size_t>(b)] > 0 ||
          (!d.random.empty() && d.random[static_cast<size_t>(b)] > 0))
        d.bins = b + 1;
    out.push_back(std::move(d));
  }
  return out;
}

std::vector<TGrainSizeDistribution> GrainSizeDistributions(const TEBSDMap& map,
                                                           const TGrainStatistics& stats) {
  const int32_t phases = static_cast<int32_t>(map.ListPhase.size());
  const TGrainSummary summary = stats.Summary();
  // Bin k covers [10^(k/10), 10^((k+1)/10)) µm.
  auto binOf = [](double ecd) { return static_cast<int32_t>(std::floor(10 * std::log10(ecd))); };
  struct Acc {
    // hi < lo marks a phase with no counted grain yet.
    int32_t lo = 0, hi = -1;
  };
  std::vector<Acc> range(static_cast<size_t>(phases) + 1);
  const TGrainStatsOptions& o = stats.Options();
  // Both passes use this filter and binOf, so each grain's bin lies within the range found in the
  // first pass.
  auto counted = [&](const TGrainRow& r) {
    return r.phase > 0 && r.ecdUm > 0 && r.pixels >= o.minPixels &&
           !(o.excludeEdge && r.touchesEdge);
  };
  for (int32_t g = 1; g <= stats.Grains(); ++g) {
    const TGrainRow r = stats.Row(g);
    if (!counted(r)) continue;
    Acc& a = range[static_cast<size_t>(r.phase)];
    const int32_t k = binOf(r.ecdUm);
    if (a.hi < a.lo) {
      a.lo = a.hi = k;
    } else {
      a.lo = std::min(a.lo, k);
      a.hi = std::max(a.hi, k);
    }
  }
  std::vector<TGrainSizeDistribution> out(static_cast<size_t>(phases));
  for (int32_t p = 1; p <= phases; ++p) {
    TGrainSizeDistribution& d = out[static_cast<size_t>(p - 1)];
    d.phase = p;
    d.name = map.ListPhase[static_cast<size_t>(p - 1)].Name;
    d.summary = summary.phases[static_cast<size_t>(p - 1)];
    const Acc& a = range[static_cast<size_t>(p)];
    // Bins run contiguously from lo to hi, so empty sizes in between are kept; a phase with no
    // counted grain gets no bins.
    for (int32_t k = a.lo; k <= a.hi; ++k)
      d.bins.push_back({std::pow(10.0, k / 10.0), std::pow(10.0, (k + 1) / 10.0)});
  }
  for (int32_t g = 1; g <= stats.Grains(); ++g) {
    const TGrainRow r = stats.Row(g);
    if (!counted(r)) continue;
    TGrainSizeDistribution& d = out[static_cast<size_t>(r.phase - 1)];
    TGrainSizeBin& bin =
        d.bins[static_cast<size_t>(binOf(r.ecdUm) - range[static_cast<size_t>(r.phase)].lo)];
    ++bin.count;
    bin.areaUm2 += r.areaUm2;
  }
  for (TGrainSizeDistribution& d : out) {
    int64_t count = 0;
    double area = 0;
    for (const TGrainSizeBin& b : d.bins) count += b.count, area += b.areaUm2;
    for (TGrainSizeBin& b : d.bins) {
      // Fractions are within the phase and are 0 when it has no grains.
      b.numberFraction = count > 0 ? static_cast<double>(b.count) / static_cast<double>(count) : 0;
      b.areaFraction = area > 0 ? b.areaUm2 / area : 0;
    }
  }
  return out;
}

namespace {

// A non-finite value leaves its field empty.
char* PutNumber(char* p, double v) { return std::isfinite(v) ? AppendShortest(p, v) : p; }

}  // namespace

void WriteMisorientationTsv(const std::vector<TMisorientationDistribution>& dists,
                            TTextSink& sink) {
  TTextBuffer out(sink);
  out.Write("phase\tangle_from_deg\tangle_to_deg\tlength_um\tfraction\trandom_fraction\n");
  for (const TMisorientationDistribution& d : dists) {
    for (int32_t b = 0; b < d.bins; ++b) {
      char* const start = out.Reserve(128);
      char* p = AppendInt(start, d.phase);
      *p++ = '\t';
      // The angle columns are the integer degree bounds of the bin.
      p = AppendInt(p, b);
      *p++ = '\t';
      p = AppendInt(p, b + 1);
      *p++ = '\t';
      p = PutNumber(p, d.lengthUm[static_cast<size_t>(b)]);
      *p++ = '\t';
      // The fraction field stays empty when the phase has no boundary length.
      if (d.totalUm > 0) p = PutNumber(p, d.Fraction(b));
      *p++ = '\t';
      if (!d.random.empty()) p = PutNumber(p, d.random[static_cast<size_t>(b)]);
      *p++ = '\n';
      out.Advance(p);
    }
  }
  // Pushes out whatever text is still buffered.
  out.Flush();
}

void WriteGrainSizeTsv(const std::vector<TGrainSizeDistribution>& dists, TTextSink& sink) {
  TTextBuffer out(sink);
  out.Write("phase\tecd_from_um\tecd_to_um\tcount\tnumber_fraction\tarea_fraction\n");
  // A phase with no counted grains writes no rows.
  for (const TGrainSizeDistribution& d : dists) {
    for (const TGrainSizeBin& b : d.bins) {
      char* const start = out.Reserve(128);
      char* p = AppendInt(start, d.phase);
      *p++ = '\t';
      p = PutNumber(p, b.fromUm);
      *p++ = '\t';
      p = PutNumber(p, b.toUm);
      *p++ = '\t';
      p = AppendInt(p, b.count);
      *p++ = '\t';
      p = PutNumber(p, b.numberFraction);
      *p++ = '\t';
      p = PutNumber(p, b.areaFraction);
      *p++ = '\n';
      out.Advance(p);
    }
  }
  out.Flush();
}

}  // namespace tavrel::analysis
