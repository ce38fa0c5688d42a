/*
 * Computes pole figures and inverse pole figure densities from the orientations of one phase.
 * Plane families are parsed from text, turned into the distinct crystal-frame normals of their
 * symmetry images, and rotated by each orientation. A thinned set of these becomes equal-area
 * scatter points, while all of them fill PoleHistogram bins that keep count, mean and second
 * moments. DensityKernel tabulates a bell-shaped kernel of angle and its second derivative, so
 * PoleHistogram::Sum can evaluate the density at a direction bin by bin, with a variance
 * correction, rather than pole by pole. Evaluate fills a DensityGrid from those sums, and the
 * table functions print the nodes inside the circle or the IPF sector.
 */
#include "analysis/pole_figure.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "base/number_format.h"
#include "base/thread_team.h"
#include "grains/boundary_marks.h"
#include "grains/detection.h"
#include "orientation/laue_group.h"
#include "orientation/mean_orientation.h"

namespace tavrel::analysis {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The kernel is cut where it falls below this.
constexpr double kKernelFloor = 1e-4;
// Kernel table intervals.
constexpr int32_t kTableSteps = 4096;
// The spacing of the grid of --data and of the figures.
constexpr double kDataSpacing = 0.02;

// Laue numbers 6..9 accept four-index planes and use the hexagonal axes in FamilyNormals.
bool IsHexagonal(int32_t laue) { return laue >= 6 && laue <= 9; }

TVec3 Cross(const TVec3& a, const TVec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Dot(const TVec3& a, const TVec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void Rotate(const TOM3x3& M, const TVec3& v, TVec3& out) {
  for (int r = 0; r < 3; ++r) out[r] = M[r][0] * v[0] + M[r][1] * v[1] + M[r][2] * v[2];
}

// Rejects NaN, infinite, zero and negative lattice parameters.
bool Positive(float v) { return std::isfinite(v) && v > 0; }

}  // namespace

// Concatenates the signed digits, including the third index only for four-index families. {1, 0,
// -1, 2} gives "10-12", and three-index {1, 1, 1} gives "111".
std::string PlaneFamily::Indices() const {
  std::string out;
  const int32_t all[4] = {h, k, i, l};
  for (int n = 0; n < 4; ++n) {
    if (!fourIndex && n == 2) continue;
    out += std::to_string(all[n]);
  }
  return out;
}

// Splits the text at commas and reads each part as one family, where every index is a single digit
// with an optional minus sign. An empty text, or an empty part such as after a trailing comma, has
// no indices and throws.
std::vector<PlaneFamily> ParseFamilies(std::string_view text) {
  std::vector<PlaneFamily> out;
  size_t pos = 0;
  // The <= reads the part after the last comma, or the whole text when there is none. pos then
  // jumps past the end, which stops the loop.
  while (pos <= text.size()) {
    const size_t comma = text.find(',', pos);
    const std::string_view part =
        text.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
    pos = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
    std::vector<int32_t> idx;
    size_t k = 0;
    while (k < part.size() && std::isspace(static_cast<unsigned char>(part[k]))) ++k;
    // The opening brace is optional, but if present it needs its closing brace, after which only
    // spaces may follow.
    bool brace = k < part.size() && part[k] == '{';
    if (brace) ++k;
    bool closed = false, bad = false;
    for (; k < part.size(); ++k) {
      const char c = part[k];
      if (std::isspace(static_cast<unsigned char>(c))) continue;
      if (closed) {
        bad = true;
        break;
      }
      if (c == '}' && brace) {
        closed = true;
      } else if (c == '-' && k + 1 < part.size() &&
                 std::isdigit(static_cast<unsigned char>(part[k + 1]))) {
        // A minus binds only to the digit right after it, so "10-12" reads as 1, 0, -1, 2.
        idx.push_back(-(part[++k] - '0'));
      } else if (std::isdigit(static_cast<unsigned char>(c))) {
        idx.push_back(c - '0');
      } else {
        bad = true;
        break;
      }
    }
    if (bad || (brace && !closed) || (idx.size() != 3 && idx.size() != 4))
      throw std::invalid_argument("'" + std::string(part) +
                                  "' is not a family of planes: three or four indices written "
                                  "together, such as 111, {110} or 10-12");
    PlaneFamily f;
    f.fourIndex = idx.size() == 4;
    f.h = idx[0];
    f.k = idx[1];
    // A three-index family gets i = -(h + k), so i is always consistent, though Indices leaves it
    // out.
    f.i = f.fourIndex ? idx[2] : -(idx[0] + idx[1]);
    f.l = idx.back();
    // For example, 10-12 passes because -1 = -(1 + 0), while 11-12 fails because it needs -2.
    if (f.fourIndex && f.i != -(f.h + f.k))
      throw std::invalid_argument("{" + f.Indices() + "}: the third index must be -(h + k) = " +
                                  std::to_string(-(f.h + f.k)));
    if (f.h == 0 && f.k == 0 && f.l == 0)
      throw std::invalid_argument("{" + f.Indices() + "} names no plane");
    out.push_back(f);
  }
  return out;
}

std::vector<TVec3> FamilyNormals(const PlaneFamily& f, const TPhase& phase) {
  const int32_t laue = phase.LaueGroup;
  if (!IsLaueGroup(laue)) throw std::invalid_argument("phase " + phase.Name + " has no Laue group");
  if (f.fourIndex && !IsHexagonal(laue))
    throw std::invalid_argument("{" + f.Indices() +
                                "}: four indices name planes of hexagonal "
                                "and trigonal phases only, and " +
                                phase.Name + " is neither");
  const double h = f.h, k = f.k, l = f.l;
  // The direct lattice vectors in the crystal frame, then the reciprocal
  // ones; the normal of (hkl) is h a* + k b* + l c*.
  const bool mixed = (h != 0) + (k != 0) + (l != 0) >= 2;
  auto need = [&](bool ok, const char* what) {
    if (!ok)
      throw std::invalid_argument("{" + f.Indices() + "} of phase " + phase.Name + " needs " +
                                  what + ", which the map does not give");
  };
  TVec3 A, B, C;
  // Laue numbers from 10 up use unit orthogonal axes and read no lattice parameters.
  if (laue >= 10) {
    A = {1, 0, 0}, B = {0, 1, 0}, C = {0, 0, 1};
  } else if (IsHexagonal(laue)) {
    // Hexagonal normals need a and c only when the plane mixes a basal index with l. For l = 0, or
    // for 0001, the direction does not depend on the lengths.
    const bool ratio = (h != 0 || k != 0) && l != 0;
    if (ratio) need(Positive(phase.a) && Positive(phase.c), "the lattice parameters a and c");
    const double a = ratio ? phase.a : 1, c = ratio ? phase.c : 1;
    A = {a * kSqrt3Half, -a / 2, 0}, B = {0, a, 0}, C = {0, 0, c};
  } else if (laue >= 3) {
    if (mixed)
      need(Positive(phase.a) && Positive(phase.b) && Positive(phase.c),
           "the lattice parameters a, b and c");
    A = {mixed ? phase.a : 1.0, 0, 0}, B = {0, mixed ? phase.b : 1.0, 0};
    C = {0, 0, mixed ? phase.c : 1.0};
  } else {
    need(Positive(phase.a) && Positive(phase.b) && Positive(phase.c) && Positive(phase.alpha) &&
             Positive(phase.beta) && Positive(phase.gamma),
         "all six lattice parameters");
    const double a = phase.a, b = phase.b, c = phase.c;
    const double al = phase.alpha * kDegToRad, be = phase.beta * kDegToRad,
                 ga = phase.gamma * kDegToRad;
    // Laue 2 tilts A by beta in the x-z plane. The other groups build a general cell from all
    // three angles, with A along x and B in the x-y plane.
    if (laue == 2) {
      A = {a * std::sin(be), 0, a * std::cos(be)}, B = {0, b, 0}, C = {0, 0, c};
    } else {
      A = {a, 0, 0}, B = {b * std::cos(ga), b * std::sin(ga), 0};
      const double cx = std::cos(be),
                   cy = (std::cos(al) - std::cos(be) * std::cos(ga)) / std::sin(ga);
      // Clamps round-off below zero, so inconsistent angles flatten the cell instead of giving
      // NaN. The volume check below then rejects a flat cell.
      C = {c * cx, c * cy, c * std::sqrt(std::max(0.0, 1 - cx * cx - cy * cy))};
    }
  }
  const double V = Dot(A, Cross(B, C));
  // The reciprocal vectors are the cross products divided by the cell volume V, so (hkl) has the
  // normal h a* + k b* + l c*.
  const TVec3 As = Cross(B, C), Bs = Cross(C, A), Cs = Cross(A, B);
  TVec3 n;
  for (int r = 0; r < 3; ++r) n[r] = (h * As[r] + k * Bs[r] + l * Cs[r]) / V;
  const double len = std::sqrt(Dot(n, n));
  // The negated test also catches a NaN length, which a zero volume produces.
  if (!(len > 0) || !std::isfinite(len))
    throw std::invalid_argument("{" + f.Indices() + "} of phase " + phase.Name +
                                ": the lattice parameters give no normal");
  for (double& c : n) c /= len;

  std::vector<TVec3> out;
  const TLaueOperators& ops = LaueOperators(laue);
  for (int32_t s = 0; s < ops.n; ++s) {
    TOM3x3 M;
    QuatToMatrix(ops.op[s], M);
    TVec3 m;
    Rotate(M, n, m);
    bool seen = false;
    // A normal and its opposite are one pole, so an image within 1e-9 in |cosine| of a kept one is
    // dropped. For example, images ±x, ±y, ±z of the [100] normal leave three normals.
    for (const TVec3& o : out) seen = seen || std::fabs(Dot(o, m)) > 1 - 1e-9;
    if (!seen) out.push_back(m);
  }
  return out;
}

std::vector<PlaneFamily> DefaultFamilies(int32_t laue) {
  if (laue >= 10) return ParseFamilies("100,110,111");
  if (IsHexagonal(laue)) return ParseFamilies("0001,10-10,11-20");
  return ParseFamilies("100,010,001");
}

// ---------------------------------------------------------------------------

DensityKernel::DensityKernel(double halfwidth) : h_(halfwidth) {
  // The negated comparisons also reject NaN.
  if (!(halfwidth > 0) || !(halfwidth <= kHalfPi))
    throw std::invalid_argument("the half-width must lie above 0 and at most 90 degrees");
  // The cutoff is where exp(-ln2 (w/h)^2) falls to kKernelFloor, at w = h sqrt(ln 1e4 / ln 2),
  // about 3.65 h, and never beyond 90 degrees.
  cutoff_ = std::min(kHalfPi, h_ * std::sqrt(std::log(1 / kKernelFloor) / std::log(2.0)));
  // The table is indexed by the squared chord 2(1 - cos w) between unit vectors. Folded poles stay
  // within 90 degrees, so a cutoff there must cover chords up to 2, and the small margin keeps 2
  // itself inside.
  d2Cut_ = cutoff_ >= kHalfPi ? 2.0 + 1e-12 : 2 * (1 - std::cos(cutoff_));
  // scale_ maps a squared chord to table position, with kTableSteps intervals spanning [0,
  // d2Cut_].
  scale_ = kTableSteps / d2Cut_;
  // Each of the kTableSteps + 2 entries holds two values, K and its second derivative in the
  // cosine. The extra entry gives the top interval a right-hand neighbour.
  table_.resize(2 * (kTableSteps + 2));
  const double a = std::log(2.0) / (h_ * h_);
  for (int32_t k = 0; k <= kTableSteps + 1; ++k) {
    const double d2 = std::min(2.0, k / scale_);
    // A chord c subtends w = 2 asin(c / 2), and d2 is clamped to 2 so w stays within 90 degrees.
    const double w = 2 * std::asin(std::min(1.0, std::sqrt(d2) / 2));
    // K = exp(-a phi), phi = acos(t)^2; K'' = (a^2 phi'^2 - a phi'') K with
    // phi' = -2 w / sin w and phi'' = 2 (sin w - w cos w) / sin^3 w (their
    // limits -2 and 2/3 at w = 0).
    const double sw = std::sin(w), cw = std::cos(w);
    // Below these thresholds the series limits replace expressions that would divide 0 by 0 at w =
    // 0.
    const double p1 = w < 1e-4 ? -2.0 : -2 * w / sw;
    const double p2 = w < 1e-3 ? 2.0 / 3 + w * w / 15 : 2 * (sw - w * cw) / (sw * sw * sw);
    const double K = Exact(w);
    table_[static_cast<size_t>(2 * k)] = K;
    table_[static_cast<size_t>(2 * k + 1)] = (a * a * p1 * p1 - a * p2) * K;
  }
  // Simpson's rule; the integrand is smooth and the steps are far below h.
  const int n = 20000;
  const double step = kHalfPi / n;
  double sum = 0;
  for (int k = 0; k <= n; ++k) {
    const double w = k * step;
    const double f = Exact(w) * std::sin(w);
    sum += f * (k == 0 || k == n ? 1 : (k % 2 ? 4 : 2));
  }
  // The integral of K(w) sin w over [0, 90 degrees] is the kernel's hemisphere mass divided by 2
  // pi. Dividing sums by it and by the pole count makes a uniform pole spread evaluate to about 1.
  // n must stay even for Simpson's weights 1, 4, 2, ..., 4, 1.
  integral_ = sum * step / 3;
}

double DensityKernel::Exact(double w) const {
  // K(h) = exp(-ln 2) = 1/2, so h is the half-width at half maximum.
  const double x = w / h_;
  return std::exp(-std::log(2.0) * x * x);
}

PoleHistogram::PoleHistogram(const DensityKernel& kernel) : kernel_(kernel) {
  // Gives about six bins per half-width across the plane's width of 2, clamped to 16..1024. A
  // half-width of 5 degrees (0.0873 rad) gives ceil(68.75) = 69 bins a side.
  bins_ = std::clamp(static_cast<int32_t>(std::ceil(6 / kernel.halfwidth())), 16, 1024);
  binSize_ = 2.0 / bins_;
  invBin_ = bins_ / 2.0;
  const auto n = static_cast<size_t>(bins_) * static_cast<size_t>(bins_);
  // Each bin holds kStride doubles, which Finish reads as count, three coordinate sums, then six
  // second-moment sums (xx, xy, xz, yy, yz, zz).
  s_.assign(n * kStride, 0.0);
}

// Adds another histogram's raw sums. Both must use the same kernel, so their bin layouts match,
// and neither may be finished yet.
void PoleHistogram::Merge(const PoleHistogram& other) {
  for (size_t k = 0; k < s_.size(); ++k) s_[k] += other.s_[k];
  total_ += other.total_;
}

// Call this once, after every Add and Merge. It overwrites the sums in place with the mean and
// covariance, and records the box of nonempty bins that Sum clips to.
void PoleHistogram::Finish() {
  rowLo_ = bins_, rowHi_ = -1, colLo_ = bins_, colHi_ = -1;
  for (int32_t r = 0; r < bins_; ++r)
    for (int32_t c = 0; c < bins_; ++c) {
      const size_t k = static_cast<size_t>(r) * bins_ + c;
      double* b = &s_[kStride * k];
      if (!(b[0] > 0)) continue;
      const double n = b[0];
      const double mx = b[1] / n, my = b[2] / n, mz = b[3] / n;
      // The covariance about the mean (the poles of a bin lie within a few
      // degrees of each other: double precision keeps the difference to
      // about 1e-8 of its size).
      b[4] = b[4] / n - mx * mx, b[5] = b[5] / n - mx * my, b[6] = b[6] / n - mx * mz;
      b[7] = b[7] / n - my * my, b[8] = b[8] / n - my * mz, b[9] = b[9] / n - mz * mz;
      b[1] = mx, b[2] = my, b[3] = mz;  // the mean pole
      rowLo_ = std::min(rowLo_, r), rowHi_ = std::max(rowHi_, r);
      colLo_ = std::min(colLo_, c), colHi_ = std::max(colHi_, c);
    }
}

double PoleHistogram::Sum(double gx, double gy, double gz) const {
  // A pole and its opposite are the same, so g folds onto the upper hemisphere, and the |t| below
  // folds each bin's mean.
  if (gz < 0) gx = -gx, gy = -gy, gz = -gz;
  const double wc = kernel_.cutoff();
  const double diag = binSize_ * 0.7072;  // half a bin's diagonal
  double sum = 0;
  // Disc 1: the poles within wc of g itself (the projection stretches no
  // distance on the upper hemisphere). Disc 2: those within wc of -g, near
  // the rim across the disc, around -g's point outside the unit circle.
  // The columns [c0, c1] of row r within R of (X, Y) (empty when c0 > c1).
  auto columns = [&](double X, double Y, double R, int32_t r, int32_t& c0, int32_t& c1) {
    // yc is the row's centre, and dy is the gap from Y to the row's nearer edge, which is zero
    // when Y lies inside the row.
    const double yc = -1 + (r + 0.5) * binSize_;
    const double dy = std::max(0.0, std::fabs(yc - Y) - binSize_ / 2);
    // c0 > c1 marks an empty range, which is left for rows beyond R.
    c0 = 1, c1 = 0;
    if (dy > R) return;
    const double half = std::sqrt(R * R - dy * dy);
    // Clipping to the nonempty box means an empty histogram, where colLo_ > colHi_, walks nothing.
    c0 = std::max(colLo_, static_cast<int32_t>(std::floor((X - half + 1) * invBin_)));
    c1 = std::min(colHi_, static_cast<int32_t>(std::floor((X + half + 1) * invBin_)));
  };
  double X1 = 0, Y1 = 0, R1 = 0;
  auto walk = [&](double X, double Y, double R, bool second) {
    const int32_t r0 = std::max(rowLo_, static_cast<int32_t>(std::floor((Y - R + 1) * invBin_)));
    const int32_t r1 = std::min(rowHi_, static_cast<int32_t>(std::floor((Y + R + 1) * invBin_)));
    for (int32_t r = r0; r <= r1; ++r) {
      int32_t c0, c1, skip0 = 1, skip1 = 0;
      columns(X, Y, R, r, c0, c1);
      // The second disc skips the columns the first covered in this row, so no bin is added twice.
      if (second) columns(X1, Y1, R1, r, skip0, skip1);  // walked in disc 1 already
      const double* row = &s_[static_cast<size_t>(r) * bins_ * kStride];
      for (int32_t c = c0; c <= c1; ++c) {
        if (c >= skip0 && c <= skip1) continue;
        const double* b = row + static_cast<size_t>(c) * kStride;
        if (b[0] == 0) continue;
        const double t = b[1] * gx + b[2] * gy + b[3] * gz;
        // var is g^T Sigma g, the variance of g·p over the bin's poles.
        const double var = gx * (b[4] * gx + 2 * (b[5] * gy + b[6] * gz)) +
                           gy * (b[7] * gy + 2 * b[8] * gz) + gz * b[9] * gz;
        double k, k2;
        kernel_.OfCos(std::fabs(t), k, k2);
        // A second-order expansion about the bin's mean pole gives count × (K(t) + K''(t) var / 2)
        // in place of a sum over each pole. var is clamped at 0 against round-off.
        sum += b[0] * (k + 0.5 * k2 * std::max(0.0, var));
      }
    }
  };
  // This is the equal-area point of g, the inverse of Unproject.
  const double s = 1 / std::sqrt(1 + gz);
  X1 = gx * s, Y1 = gy * s, R1 = wc + diag;
  walk(X1, Y1, R1, false);
  // Only a g within the cutoff of the equator has opposite-side poles within the kernel's reach.
  if (gz < std::sin(wc)) {
    // -g has z = -gz, so its plane point lies outside the unit circle, at radius sqrt(1 + gz).
    const double t = 1 / std::sqrt(std::max(1e-12, 1 - gz));
    const double a = kPi / 4 + wc / 2;
    const double radius = a < kHalfPi - 0.05 ? wc / (std::sqrt(2.0) * std::cos(a)) : 3.0;
    walk(-gx * t, -gy * t, std::min(radius, 3.0) + diag, true);
  }
  return sum;
}

// Bilinear interpolation from the four surrounding nodes. Cell indices are clamped, so points past
// the grid extrapolate from the edge cell.
double DensityGrid::Interpolate(double X, double Y) const {
  const double fx = (X + 1) / spacing, fy = (Y + 1) / spacing;
  const auto i = std::clamp(static_cast<int32_t>(std::floor(fx)), 0, size - 2);
  const auto j = std::clamp(static_cast<int32_t>(std::floor(fy)), 0, size - 2);
  const double u = fx - i, v = fy - j;
  return (1 - v) * ((1 - u) * At(i, j) + u * At(i + 1, j)) +
         v * ((1 - u) * At(i, j + 1) + u * At(i + 1, j + 1));
}

namespace {

// Every orientation of the source with its index among those of its phase.
template <typename F>
void ForEachOrientation(const OrientationSource& src, int64_t begin, int64_t end, F&& f) {
  // With no phase array every entry is visited. Otherwise only entries of phaseNumber are visited,
  // by their index in the source.
  for (int64_t k = begin; k < end; ++k)
    if (!src.phase || src.phase[k] == src.phaseNumber) f(src.q[k]);
}

int64_t CountOrientations(const OrientationSource& src) {
  if (!src.phase) return src.n;
  int64_t n = 0;
  for (int64_t k = 0; k < src.n; ++k) n += src.phase[k] == src.phaseNumber;
  return n;
}

// Histograms of the directions `directions(q, emit)` gives for every
// orientation, one per slot, gathered on the team.
template <typename D>
std::vector<PoleHistogram> Gather(const OrientationSource& src, const DensityKernel& kernel,
                                  int32_t slots, int threads, D&& directions) {
  const int team = ThreadsFor(threads, src.n, 100000);
  ThreadTeam pool(team);
  const int64_t parts = pool.Size();
  // Each part gets private histograms, so threads never share bins. They are merged only after Run
  // returns.
  std::vector<std::vector<PoleHistogram>> part(static_cast<size_t>(parts));
  for (auto& p : part)
    for (int32_t s = 0; s < slots; ++s) p.emplace_back(kernel);
  pool.Run(parts, [&](int64_t k) {
    std::vector<PoleHistogram>& mine = part[static_cast<size_t>(k)];
    // Part k takes entries [n k / parts, n (k + 1) / parts). With n = 10 and parts = 3, that gives
    // 0..3, 3..6 and 6..10.
    ForEachOrientation(src, src.n * k / parts, src.n * (k + 1) / parts, [&](const TQuat& q) {
      directions(q, [&](int32_t slot, double x, double y, double z) {
        mine[static_cast<size_t>(slot)].Add(x, y, z);
      });
    });
  });
  std::vector<PoleHistogram> out = std::move(part[0]);
  for (size_t k = 1; k < part.size(); ++k)
    for (int32_t s = 0; s < slots; ++s)
      out[static_cast<size_t>(s)].Merge(part[k][static_cast<size_t>(s)]);
  // Finish runs after every Merge, because it turns sums into moments.
  for (PoleHistogram& h : out) h.Finish();
  return out;
}

// The poles of every orientation in one histogram per family. The
// orientations go in chunks whose matrices are made once, then family by
// family, so that one family's histogram at a time stays in the cache.
std::vector<PoleHistogram> GatherPoles(const OrientationSource& src, const DensityKernel& kernel,
                                       const std::vector<std::vector<TVec3>>& normals,
                                       int threads) {
  constexpr int64_t kChunk = 2048;
  ThreadTeam pool(ThreadsFor(threads, src.n, 100000));
  const int64_t parts = pool.Size();
  std::vector<std::vector<PoleHistogram>> part(static_cast<size_t>(parts));
  for (auto& p : part)
    for (size_t f = 0; f < normals.size(); ++f) p.emplace_back(kernel);
  pool.Run(parts, [&](int64_t k) {
    std::vector<PoleHistogram>& mine = part[static_cast<size_t>(k)];
    // The chunk's matrices are rebuilt for each chunk. m counts only the orientations of the phase
    // within it.
    std::vector<double> mats(static_cast<size_t>(kChunk) * 9);
    const int64_t end = src.n * (k + 1) / parts;
    for (int64_t begin = src.n * k / parts; begin < end; begin += kChunk) {
      size_t m = 0;
      ForEachOrientation(src, begin, std::min(end, begin + kChunk), [&](const TQuat& q) {
        TOM3x3 G;
        QuatToMatrix(q, G);
        double* out = &mats[9 * m++];
        for (int r = 0; r < 3; ++r)
          for (int c = 0; c < 3; ++c) out[3 * r + c] = G[r][c];
      });
      for (size_t f = 0; f < normals.size(); ++f) {
        PoleHistogram& h = mine[f];
        for (const TVec3& n : normals[f])
          for (size_t j = 0; j < m; ++j) {
            const double* G = &mats[9 * j];
            // The pole is G n, the crystal normal rotated into the sample frame.
            h.Add(G[0] * n[0] + G[1] * n[1] + G[2] * n[2], G[3] * n[0] + G[4] * n[1] + G[5] * n[2],
                  G[6] * n[0] + G[7] * n[1] + G[8] * n[2]);
          }
      }
    }
  });
  std::vector<PoleHistogram> out = std::move(part[0]);
  for (size_t k = 1; k < part.size(); ++k)
    for (size_t f = 0; f < normals.size(); ++f) out[f].Merge(part[k][f]);
  for (PoleHistogram& h : out) h.Finish();
  return out;
}

// The density grid of one histogram over [-1, 1]^2 with `spacing`, at the
// nodes `want(X, Y)` accepts; `value(X, Y)` gives the sum there.
template <typename W, typename V>
DensityGrid Evaluate(double spacing, int threads, W&& want, V&& value) {
  DensityGrid g;
  g.spacing = spacing;
  // Nodes run from -1 to 1 inclusive, so a spacing of 0.02 gives 101 a side. Nodes that want
  // rejects stay NaN.
  g.size = static_cast<int32_t>(std::lround(2 / spacing)) + 1;
  g.mud.assign(static_cast<size_t>(g.size) * g.size, kNaN);
  ThreadTeam pool(ThreadsFor(threads, static_cast<int64_t>(g.size) * g.size, 2000));
  // Rows are split into about four ranges per thread.
  ForRanges(pool, g.size, pool.Size() * 4, [&](int64_t j0, int64_t j1) {
    for (int64_t j = j0; j < j1; ++j)
      for (int32_t i = 0; i < g.size; ++i) {
        const double X = -1 + i * spacing, Y = -1 + static_cast<double>(j) * spacing;
        if (want(X, Y)) g.mud[static_cast<size_t>(j) * g.size + i] = value(X, Y);
      }
  });
  return g;
}

// The unit vector of an equal-area plane point (X^2 + Y^2 <= 2).
void Unproject(double X, double Y, double& x, double& y, double& z) {
  // This inverts the equal-area projection with r2 = 1 - z. X^2 + Y^2 = 1 is the equator and 2 is
  // the lower pole.
  const double r2 = X * X + Y * Y;
  z = 1 - r2;
  const double s = std::sqrt(std::max(0.0, 2 - r2));
  x = X * s;
  y = Y * s;
}

}  // namespace

PoleFigure ComputePoleFigure(const OrientationSource& src, const TPhase& phase,
                             const PoleFigureOptions& options) {
  PoleFigure fig;
  fig.phaseName = phase.Name;
  fig.laueGroup = phase.LaueGroup;
  fig.halfwidth = options.halfwidth;
  const std::vector<PlaneFamily> families =
      options.families.empty() ? DefaultFamilies(phase.LaueGroup) : options.families;
  std::vector<std::vector<TVec3>> normals;
  for (const PlaneFamily& f : families) normals.push_back(FamilyNormals(f, phase));
  const int64_t n = CountOrientations(src);
  fig.orientations = n;

  // The points drawn: orientations picked evenly (every family keeps the
  // same ones).
  size_t most = 1;
  // most is the largest normal count of any family, and at least 1.
  for (const auto& m : normals) most = std::max(most, m.size());
  // Each plotted orientation adds most points, so about maxPoints / most orientations are kept, at
  // least 1 and at most n.
  const int64_t keep =
      std::min<int64_t>(n, std::max<int64_t>(1, options.maxPoints / static_cast<int64_t>(most)));
  for (size_t f = 0; f < families.size(); ++f) {
    PoleFigureFamily out;
    out.family = families[f];
    out.normals = static_cast<int32_t>(normals[f].size());
    // poles counts every orientation, not only the plotted ones.
    out.poles = n * out.normals;
    fig.families.push_back(std::move(out));
  }
  int64_t c = 0;
  ForEachOrientation(src, 0, src.n, [&](const TQuat& q) {
    // Takes keep of every n, spread evenly. With n = 10 and keep = 3, the orientations c = 0, 4
    // and 7 are taken.
    const bool take = (c * keep) % n < keep;  // keep of every n, evenly
    ++c;
    if (!take) return;
    TOM3x3 G;
    QuatToMatrix(q, G);
    for (size_t f = 0; f < families.size(); ++f)
      for (const TVec3& m : normals[f]) {
        TVec3 v;
        Rotate(G, m, v);
        double X, Y;
        ProjectPole(v[0], v[1], v[2], X, Y);
        fig.families[f].points.push_back(static_cast<float>(X));
        fig.families[f].points.push_back(static_cast<float>(Y));
      }
  });
  if (!options.density || n == 0) return fig;

  const DensityKernel kernel(options.halfwidth);
  std::vector<PoleHistogram> hist = GatherPoles(src, kernel, normals, options.threads);
  // Finer than the data's grid when the kernel is narrow.
  const int32_t sub =
      std::max(1, static_cast<int32_t>(std::ceil(kDataSpacing / (options.halfwidth / 3))));
  const double spacing = kDataSpacing / sub;
  // Nodes reach slightly past the unit circle, so interpolation at the rim has neighbours. X^2 +
  // Y^2 beyond 2 maps to no point.
  const double reach = std::min(2.0, (1 + 2 * spacing) * (1 + 2 * spacing));
  for (size_t f = 0; f < families.size(); ++f) {
    const PoleHistogram& h = hist[f];
    // Dividing by the pole total and the kernel integral makes a uniform spread read about 1.
    const double norm = 1 / (h.total() * kernel.integral());
    DensityGrid g = Evaluate(
        spacing, options.threads, [&](double X, double Y) { return X * X + Y * Y <= reach; },
        [&](double X, double Y) {
          double x, y, z;
          Unproject(X, Y, x, y, z);
          return h.Sum(x, y, z) * norm;
        });
    for (int32_t j = 0; j < g.size; ++j)
      for (int32_t i = 0; i < g.size; ++i) {
        const double X = -1 + i * spacing, Y = -1 + j * spacing;
        // The maximum is taken only over nodes on or inside the unit circle.
        if (X * X + Y * Y <= 1 + 1e-9) g.max = std::max(g.max, g.At(i, j));
      }
    fig.families[f].density = std::move(g);
  }
  return fig;
}

int32_t ChoosePhase(const TEBSDMap& map, std::string_view choice) {
  const auto phases = static_cast<int32_t>(map.ListPhase.size());
  if (phases == 0) throw std::invalid_argument("the map has no phase");
  // An empty choice picks the phase with the most pixels, the lowest number on ties, or 1 when no
  // pixel has a listed phase.
  if (choice.empty()) {
    std::vector<int64_t> count(static_cast<size_t>(phases) + 1, 0);
    for (int32_t p : map.PhaseID)
      if (p >= 1 && p <= phases) ++count[static_cast<size_t>(p)];
    return static_cast<int32_t>(std::max_element(count.begin() + 1, count.end()) - count.begin());
  }
  bool digits = std::all_of(choice.begin(), choice.end(),
                            [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
  // Under nine digits keeps stoi within int range. A number outside 1..phases falls through to the
  // name search.
  if (digits && choice.size() < 9) {
    const int32_t p = std::stoi(std::string(choice));
    if (p >= 1 && p <= phases) return p;
  }
  std::string names;
  for (int32_t p = 1; p <= phases; ++p) {
    const std::string& name = map.ListPhase[static_cast<size_t>(p - 1)].Name;
    // Names match case-insensitively. The loop also collects "number name" pairs for the error
    // message.
    if (name.size() == choice.size() &&
        std::equal(name.begin(), name.end(), choice.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        }))
      return p;
    names += (p > 1 ? ", " : "") + std::to_string(p) + " " + name;
  }
  throw std::invalid_argument("no phase '" + std::string(choice) +
                              "' in the map (phases: " + names + ")");
}

std::vector<TQuat> GrainMeanOrientations(const TEBSDMap& map, const std::vector<int32_t>& grainIDs,
                                         int32_t phase) {
  int32_t grains = 0;
  for (int32_t g : grainIDs) grains = std::max(grains, g);
  // Accumulators are indexed by grain number, up to the largest ID present.
  std::vector<TMeanOrientationSum> acc(static_cast<size_t>(grains) + 1);
  const int32_t laue = map.LaueOf(phase);
  // Only pixels present in both the map and the ID list are read.
  const int64_t n = std::min<int64_t>(map.Cells(), static_cast<int64_t>(grainIDs.size()));
  // Both passes add the same pixels, and NextPass is called on every accumulator between them.
  for (int pass = 0; pass < 2; ++pass) {
    for (int64_t i = 0; i < n; ++i)
      if (grainIDs[static_cast<size_t>(i)] > 0 && map.PhaseID[static_cast<size_t>(i)] == phase)
        acc[static_cast<size_t>(grainIDs[static_cast<size_t>(i)])].Add(
            map.G[static_cast<size_t>(i)], laue);
    if (pass == 0)
      for (auto& a : acc) a.NextPass();
  }
  std::vector<TQuat> out;
  for (const auto& a : acc) {
    TQuat q;
    // Only accumulators that yield a mean are kept, so positions in the result are not grain
    // numbers.
    if (a.Mean(q)) out.push_back(q);
  }
  return out;
}

std::vector<TQuat> DetectGrainMeans(const TEBSDMap& map, double angle, double closeAngle,
                                    int32_t phase) {
  TGrainID grainID;
  TNoCallbacks none;
  // Detection failure throws rather than returning an empty list.
  if (!grains::RunGrainDetection(map, angle, closeAngle, grainID, none, none, TProgress()))
    throw std::runtime_error("grain detection failed");
  return GrainMeanOrientations(map, grainID, phase);
}

namespace {
void AppendNumber(std::string& out, double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  out += buf;
}
}  // namespace

std::string DensityTable(const PoleFigure& figure) {
  std::string out = "hkl\tX\tY\tmud\n";
  for (const PoleFigureFamily& f : figure.families) {
    const DensityGrid& g = f.density;
    if (g.size == 0) continue;
    // Keeps only nodes on the kDataSpacing grid, for example every 4th node at a spacing of 0.005.
    const int32_t step = static_cast<int32_t>(std::lround(kDataSpacing / g.spacing));
    const std::string hkl = f.family.Indices();
    for (int32_t j = 0; j < g.size; j += step)
      for (int32_t i = 0; i < g.size; i += step) {
        const double X = -1 + i * g.spacing, Y = -1 + j * g.spacing;
        if (X * X + Y * Y > 1 + 1e-9) continue;
        out += hkl + '\t';
        // Adding 0.0 turns -0.0 into 0.0, so an exact zero never prints a minus sign.
        AppendNumber(out, X + 0.0, 2);
        out += '\t';
        AppendNumber(out, Y + 0.0, 2);
        out += '\t';
        AppendNumber(out, g.At(i, j), 4);
        out += '\n';
      }
  }
  return out;
}

// ---------------------------------------------------------------------------

namespace {
// Inverse stereographic projection, which maps the unit disc onto the upper hemisphere with r = 1
// on the equator.
void Stereo(double u, double v, double& x, double& y, double& z) {
  const double r2 = u * u + v * v;
  x = 2 * u / (1 + r2);
  y = 2 * v / (1 + r2);
  z = (1 - r2) / (1 + r2);
}
}  // namespace

bool InIpfSector(double u, double v, int32_t laueGroup, double margin) {
  double x, y, z;
  Stereo(u, v, x, y, z);
  // A margin of zero or below tests the point alone.
  if (margin <= 0) return IpfInSector({x, y, z}, laueGroup);
  // Within `margin` of the sector: some nearby point of a small ring is in.
  for (int k = 0; k < 12; ++k) {
    // Twelve ring points, 30 degrees apart. Points that land below the equator are ignored.
    const double a = k * kPi / 6;
    const double du = margin * std::cos(a), dv = margin * std::sin(a);
    double px, py, pz;
    Stereo(u + du, v + dv, px, py, pz);
    if (pz >= 0 && IpfInSector({px, py, pz}, laueGroup)) return true;
  }
  return IpfInSector({x, y, z}, laueGroup);
}

IpfDensity ComputeIpfDensity(const OrientationSource& src, const TPhase& phase,
                             const TVec3& direction, double halfwidth, int threads) {
  IpfDensity out;
  out.phaseName = phase.Name;
  out.laueGroup = phase.LaueGroup;
  out.halfwidth = halfwidth;
  const double len = std::sqrt(Dot(direction, direction));
  if (!(len > 0)) throw std::invalid_argument("the sample direction is zero");
  const TVec3 d{direction[0] / len, direction[1] / len, direction[2] / len};
  out.direction = d;
  if (!IsLaueGroup(phase.LaueGroup))
    throw std::invalid_argument("phase " + phase.Name + " has no Laue group");
  const int64_t n = CountOrientations(src);
  out.orientations = n;
  const DensityKernel kernel(halfwidth);
  std::vector<PoleHistogram> hist =
      Gather(src, kernel, 1, threads, [&](const TQuat& q, auto&& emit) {
        const TVec3 h = IpfCrystalDirection(q, d);
        // Every orientation adds one crystal direction to the single histogram slot.
        emit(0, h[0], h[1], h[2]);
      });
  const PoleHistogram& h = hist[0];
  const TLaueOperators& ops = LaueOperators(phase.LaueGroup);
  std::vector<TOM3x3> R(static_cast<size_t>(ops.n));
  for (int32_t s = 0; s < ops.n; ++s) QuatToMatrix(ops.op[s], R[static_cast<size_t>(s)]);
  // The sum runs over all ops.n symmetry images, so the norm also divides by their count. n = 0
  // gives a norm of zero.
  const double norm = n > 0 ? 1 / (h.total() * ops.n * kernel.integral()) : 0;
  // The spacing is 0.01, or a sixth of the half-width when that is finer.
  const double spacing = std::min(0.01, halfwidth / 6);
  const int32_t laue = phase.LaueGroup;
  out.density = Evaluate(
      spacing, threads,
      [&](double u, double v) {
        // Nodes are evaluated slightly beyond the circle and within 2.5 spacings of the sector, so
        // interpolation at the sector's edges has values.
        return u * u + v * v <= 1 + 4 * spacing && InIpfSector(u, v, laue, 2.5 * spacing);
      },
      [&](double u, double v) {
        double x, y, z;
        Stereo(u, v, x, y, z);
        double sum = 0;
        // f(c) = sum_S sum_i K(c, S h_i) = sum_S sum_i K(S^T c, h_i).
        for (const TOM3x3& M : R)
          sum += h.Sum(M[0][0] * x + M[1][0] * y + M[2][0] * z,
                       M[0][1] * x + M[1][1] * y + M[2][1] * z,
                       M[0][2] * x + M[1][2] * y + M[2][2] * z);
        return sum * norm;
      });
  DensityGrid& g = out.density;
  for (int32_t j = 0; j < g.size; ++j)
    for (int32_t i = 0; i < g.size; ++i) {
      const double u = -1 + i * spacing, v = -1 + j * spacing;
      // The maximum is taken only over nodes inside both the circle and the sector itself.
      if (u * u + v * v <= 1 + 1e-9 && InIpfSector(u, v, laue)) g.max = std::max(g.max, g.At(i, j));
    }
  out.max = g.max;
  return out;
}

std::string IpfDensityTable(const IpfDensity& d) {
  std::string out = "h\tk\tl\tmud\n";
  const DensityGrid& g = d.density;
  for (int32_t j = 0; j < g.size; ++j)
    for (int32_t i = 0; i < g.size; ++i) {
      const double u = -1 + i * g.spacing, v = -1 + j * g.spacing;
      // Only nodes inside the disc and the sector are printed. The columns are the unit crystal
      // direction and then the density.
      if (u * u + v * v > 1 + 1e-9 || !InIpfSector(u, v, d.laueGroup)) continue;
      double x, y, z;
      Stereo(u, v, x, y, z);
      for (double c : {x, y, z}) {
        AppendNumber(out, c + 0.0, 5);
        out += '\t';
      }
      AppendNumber(out, g.At(i, j), 4);
      out += '\n';
    }
  return out;
}

}  // namespace tavrel::analysis
