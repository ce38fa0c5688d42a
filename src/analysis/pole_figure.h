// Pole figures and inverse pole figure densities of a map.
//
// Poles: the unit normals of a family of lattice planes, every normal that
// the proper rotations of the phase's Laue group make of it (a normal and its
// opposite counted once), rotated into the sample frame by an orientation:
// v = G n with G = QuatToMatrix(q), the matrix that takes crystal to sample
// coordinates (the frame of the IPF colourings). Crystal frames are those of
// G after loading: for the cubic, tetragonal and orthorhombic groups a, b, c
// along x, y, z; for the hexagonal and trigonal groups c along z and a1
// (that is [2-1-10]) at -30 degrees from x, so x lies along [10-10]; for the
// monoclinic group b along y and c along z; for the triclinic one a along x
// and b in the x-y plane.
//
// Projection: equal-area, upper hemisphere. A pole with z < 0 is replaced by
// its opposite and drawn at (X, Y) = (x, y) / sqrt(1 + z); the rim (z = 0) is
// the unit circle. The inverse, for any point with X^2 + Y^2 <= 2:
// z = 1 - r^2, (x, y) = (X, Y) sqrt(2 - r^2).
//
// Density: in multiples of a uniform distribution (MUD). Each pole spreads
// as K(w) = exp(-ln 2 (w / h)^2) over the angle w in [0, 90 degrees] between
// it and a direction, a direction and its opposite being one (w =
// acos |p . g|), h the half-width. The density at g is
//   f(g) = sum_i K(w_i) / (N C),  C = integral_0^(pi/2) K(w) sin w dw,
// N the number of poles, so that poles spread uniformly give 1 everywhere.
// The sum is taken through a histogram: the poles are gathered into bins of
// an equal-area grid about h / 3 across, each bin standing for its poles through
// their moments (see PoleHistogram), and the kernel is cut where it falls
// below 1e-4; the result lies within a fraction of a percent of the exact
// sum wherever the density is not negligible.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "map/ebsd_map.h"
#include "orientation/ipf.h"
#include "orientation/quat.h"

namespace tavrel::analysis {

// A family of lattice planes {hkl}, or {hkil} for the hexagonal and trigonal
// groups (i = -(h + k)).
struct PlaneFamily {
  int32_t h = 0, k = 0, i = 0, l = 0;
  bool fourIndex = false;
  // "100", "10-12": the indices written together, minus signs before the
  // negative ones.
  std::string Indices() const;
};

// Parses "100,110,111" or "{0001},10-10,10-12": families separated by commas,
// each three or four signed single-digit indices written together (or
// separated by blanks), braces optional. Raises std::invalid_argument naming
// the part that is wrong.
std::vector<PlaneFamily> ParseFamilies(std::string_view text);

// The unit normals of the family in the crystal frame of `phase` (see above),
// one of each pair of opposite ones. Raises std::invalid_argument for a
// four-index family on a phase that is not hexagonal or trigonal, for
// i != -(h + k), for (000), and for lattice parameters the normal needs that
// are not positive.
std::vector<TVec3> FamilyNormals(const PlaneFamily& family, const TPhase& phase);

// The orientations a figure is made of: either pixels of one phase of a map
// (phase[k] == phaseNumber) or a plain list (phase == nullptr).
struct OrientationSource {
  const TQuat* q = nullptr;
  const int32_t* phase = nullptr;
  int64_t n = 0;
  int32_t phaseNumber = 0;
};

// The equal-area projection of a unit vector, flipped to z >= 0.
inline void ProjectPole(double x, double y, double z, double& X, double& Y) {
  if (z < 0) x = -x, y = -y, z = -z;
  const double s = 1 / std::sqrt(1 + z);
  X = x * s;
  Y = y * s;
}

// The kernel and its normalisation for half-width h (radians), and K as a
// function of t = cos w with its second derivative in t (K is smooth in t:
// acos(t)^2 is analytic at t = 1).
class DensityKernel {
 public:
  explicit DensityKernel(double halfwidth);
  double halfwidth() const { return h_; }
  // The angle beyond which K is taken as 0.
  double cutoff() const { return cutoff_; }
  // C above.
  double integral() const { return integral_; }
  // K and d2K/dt2 at t = cos w (t >= 0), from tables against 2 (1 - t).
  void OfCos(double t, double& k, double& k2) const {
    const double d2 = 2 * (1 - t);
    if (!(d2 < d2Cut_)) {
      k = k2 = 0;
      return;
    }
    const double u = d2 * scale_;
    const auto i = static_cast<size_t>(u);
    const double f = u - static_cast<double>(i);
    k = table_[2 * i] + f * (table_[2 * i + 2] - table_[2 * i]);
    k2 = table_[2 * i + 1] + f * (table_[2 * i + 3] - table_[2 * i + 1]);
  }
  // K at angle w exactly.
  double Exact(double w) const;

 private:
  double h_, cutoff_, integral_, d2Cut_, scale_;
  std::vector<double> table_;  // K, K'' against 2 (1 - t), up to the cutoff
};

// Poles gathered into an equal-area histogram on the upper hemisphere: per
// bin the count and the first and second moments of the poles. A bin stands for its poles through
// the Taylor series of K in t = p . g to second order about their mean t (exact to first order,
// since t is linear in p): sum K(t_i) ~ n K(mean t) + K''(mean t) / 2 *
// sum (t_i - mean t)^2, the last sum being g^T (covariance) g. Bins are
// h / 3 across.
class PoleHistogram {
 public:
  explicit PoleHistogram(const DensityKernel& kernel);
  // Adds a unit vector (either hemisphere).
  [[gnu::always_inline]] void Add(double x, double y, double z) {
    if (z < 0) x = -x, y = -y, z = -z;
    const double s = 1 / std::sqrt(1 + z);
    auto col = static_cast<int32_t>((x * s + 1) * invBin_);
    auto row = static_cast<int32_t>((y * s + 1) * invBin_);
    col = col < 0 ? 0 : (col >= bins_ ? bins_ - 1 : col);
    row = row < 0 ? 0 : (row >= bins_ ? bins_ - 1 : row);
    const size_t k =
        static_cast<size_t>(row) * static_cast<size_t>(bins_) + static_cast<size_t>(col);
    double* b = &s_[kStride * k];
    b[0] += 1;
    b[1] += x, b[2] += y, b[3] += z;
    b[4] += x * x, b[5] += x * y, b[6] += x * z;
    b[7] += y * y, b[8] += y * z, b[9] += z * z;
    total_ += 1;
  }
  // Adds every bin of `other` (same kernel).
  void Merge(const PoleHistogram& other);
  // Turns the sums into means and covariances; then Sum may be called.
  void Finish();
  // sum_i K(w_i) at the unit direction g.
  double Sum(double gx, double gy, double gz) const;
  double total() const { return total_; }

 private:
  static constexpr size_t kStride = 10;
  const DensityKernel& kernel_;
  int32_t bins_ = 0;
  double binSize_ = 0, invBin_ = 0;
  std::vector<double> s_;  // per bin: n, the sums of p and of its products
  double total_ = 0;
  int32_t rowLo_ = 0, rowHi_ = -1, colLo_ = 0, colHi_ = -1;  // bins with poles
};

// A density on a square grid of the projection plane: node (i, j) at
// X = -1 + i spacing, Y = -1 + j spacing, i, j in [0, size); NaN beyond
// X^2 + Y^2 > (1 + 2 spacing)^2.
struct DensityGrid {
  int32_t size = 0;
  double spacing = 0;
  std::vector<double> mud;  // row j, column i at j * size + i
  double max = 0;           // over the nodes inside the unit disc
  double At(int32_t i, int32_t j) const { return mud[static_cast<size_t>(j) * size + i]; }
  // Bilinear interpolation at (X, Y) inside the grid.
  double Interpolate(double X, double Y) const;
};

// One family of a pole figure.
struct PoleFigureFamily {
  PlaneFamily family;
  int32_t normals = 0;        // symmetric equivalents used (one of each opposite pair)
  int64_t poles = 0;          // orientations x normals
  std::vector<float> points;  // X, Y pairs of the poles drawn (sub-sampled evenly)
  DensityGrid density;        // empty without density
};

struct PoleFigureOptions {
  std::vector<PlaneFamily> families;  // empty: the phase's usual three
  double halfwidth = 5 * kDegToRad;
  bool density = false;
  // Points kept for drawing, per family, at most.
  int64_t maxPoints = 20000;
  int threads = 0;
};

struct PoleFigure {
  std::string phaseName;
  int32_t laueGroup = 0;
  int64_t orientations = 0;  // pixels or grains
  bool perGrain = false;
  double halfwidth = 0;
  std::vector<PoleFigureFamily> families;
};

// The families a figure of a Laue group shows when none are asked for:
// {100}, {110}, {111} for cubic phases, {0001}, {10-10}, {11-20} for
// hexagonal and trigonal ones, {100}, {010}, {001} otherwise.
std::vector<PlaneFamily> DefaultFamilies(int32_t laueGroup);

// The pole figure of the orientations of `source`, all of phase `phase`.
// Raises std::invalid_argument as FamilyNormals.
PoleFigure ComputePoleFigure(const OrientationSource& source, const TPhase& phase,
                             const PoleFigureOptions& options);

// The phase a figure is made of: "N" (1-based) or a phase name (in any case);
// empty: the phase with the most indexed pixels. Raises std::invalid_argument.
int32_t ChoosePhase(const TEBSDMap& map, std::string_view choice);

// The mean orientation of every grain of phase `phase` (grain numbers 1..,
// 0 for none, as detection gives them): the grains' orientations for a
// per-grain figure.
std::vector<TQuat> GrainMeanOrientations(const TEBSDMap& map, const std::vector<int32_t>& grainIDs,
                                         int32_t phase);

// Detects the grains of the map (angles in radians, as grain detection takes
// them) and returns the mean orientations of those of phase `phase`. Raises
// std::runtime_error when detection fails.
std::vector<TQuat> DetectGrainMeans(const TEBSDMap& map, double angle, double closeAngle,
                                    int32_t phase);

// The TSV of the densities: "hkl\tX\tY\tmud" and a row per node of the
// 0.02 grid inside the unit disc, each family in turn.
std::string DensityTable(const PoleFigure& figure);

// Inverse pole figure density of the sample direction `direction` in the
// crystal frame: the crystal directions h = G^T d of the orientations and
// all their symmetric equivalents as poles, the same kernel, on a grid of
// the stereographic plane of the IPF key, (u, v) = (x, y) / (1 + z) of the
// crystal frame (the density's X and Y stand for u and v). Normalised by
// N |G| C (|G| the group's proper rotations), so a uniform distribution is 1.
struct IpfDensity {
  std::string phaseName;
  int32_t laueGroup = 0;
  int64_t orientations = 0;
  double halfwidth = 0;
  TVec3 direction{0, 0, 1};
  // Nodes of a square grid over [-1, 1]^2 of the stereographic plane,
  // NaN outside the group's fundamental sector (widened by two nodes).
  DensityGrid density;
  double max = 0;  // over the nodes inside the sector
};

IpfDensity ComputeIpfDensity(const OrientationSource& source, const TPhase& phase,
                             const TVec3& direction, double halfwidth, int threads = 0);

// "h\tk\tl\tmud" and a row per grid node inside the sector (h k l the unit
// crystal direction's Cartesian components in the crystal frame).
std::string IpfDensityTable(const IpfDensity& density);

// Whether the stereographic plane point (u, v) of the crystal frame lies in
// the fundamental sector of the group (within `margin` radians).
bool InIpfSector(double u, double v, int32_t laueGroup, double margin = 0);

}  // namespace tavrel::analysis
