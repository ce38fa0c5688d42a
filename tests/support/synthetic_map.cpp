/*
 * Builds synthetic maps in two steps. The constructor lays one jittered Voronoi seed per grid
 * cell, with an orientation, a boundary kind, a direction and an axis, all drawn from one
 * generator seeded from the options. Row then gives each pixel the orientation of its nearest
 * seed, adds the boundary turns and noise, and may mark it unindexed. Row keeps drawing from the
 * same generator, so the map for a given seed depends on rows being asked for in order from 0.
 * MakeSyntheticMap collects all rows, and FillMap turns the result into a TEBSDMap.
 */
#include "synthetic_map.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

namespace tavrel::bench {

namespace {

constexpr double kPi = 3.141592653589793;

// Normalising four normal deviates gives a rotation uniform over the unit 3-sphere.
TQuat RandomOrientation(std::mt19937_64& rng) {
  std::normal_distribution<double> nd;
  TQuat q{nd(rng), nd(rng), nd(rng), nd(rng)};
  const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  for (double& c : q) c /= n;
  return q;
}

// The quaternion (cos(rad/2), sin(rad/2)·axis), which needs a unit axis; for example, pi about z
// gives (0, 0, 0, 1).
TQuat AxisAngle(double rad, const std::array<double, 3>& axis) {
  const double s = std::sin(rad / 2);
  return {std::cos(rad / 2), s * axis[0], s * axis[1], s * axis[2]};
}

std::array<double, 3> RandomAxis(std::mt19937_64& rng) {
  std::normal_distribution<double> nd;
  std::array<double, 3> a{nd(rng), nd(rng), nd(rng)};
  const double n = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  for (double& c : a) c /= n;
  return a;
}

struct Grain {
  double sx, sy;                 // seed position
  TQuat q;                       // orientation
  int kind = 0;                  // 0 plain, 1 open boundary, 2 sub-boundary
  double dirx = 0, diry = 0;     // open boundary ray / sub-boundary normal
  std::array<double, 3> axis{};  // rotation axis of the extra turn
};

}  // namespace

SyntheticOptions WithOpenBoundaries(SyntheticOptions options) {
  options.openBoundaryFraction = 0.33;
  options.subBoundaryFraction = 0.33;
  return options;
}

// Shared by the constructor and Row; the generator state carries over from one row to the next.
struct SyntheticRows::State {
  std::mt19937_64 rng;
  std::uniform_real_distribution<double> u{0, 1};
  std::normal_distribution<double> noise;
  double cell = 0;
  int gx = 0, gy = 0;
  std::vector<Grain> grains;
};

SyntheticRows::SyntheticRows(int32_t nx, int32_t ny, const SyntheticOptions& o)
    : nx_(nx), o_(o), s_(std::make_unique<State>()) {
  (void)ny;  // rows come one at a time
  State& st = *s_;
  st.rng.seed(o.seed);
  std::mt19937_64& rng = st.rng;
  auto& u = st.u;
  // Seeds on a jittered grid, one per cell of about pixelsPerGrain pixels.
  const double cell = std::sqrt(static_cast<double>(o.pixelsPerGrain));
  // With the default 330 pixels per grain, cell is about 18.17, so nx = 1000 gives ceil(55.04) =
  // 56 columns; max keeps at least one seed.
  const int gx = std::max(1, static_cast<int>(std::ceil(nx / cell)));
  const int gy = std::max(1, static_cast<int>(std::ceil(ny / cell)));
  st.cell = cell;
  st.gx = gx;
  st.gy = gy;
  st.grains.resize(static_cast<size_t>(gx) * gy);
  for (int j = 0; j < gy; ++j) {
    for (int i = 0; i < gx; ++i) {
      Grain& g = st.grains[static_cast<size_t>(j) * gx + i];
      // Each seed stays in the middle 70% of its cell. The per-grain draw order is fixed, and
      // changing it changes every map made from a seed.
      g.sx = (i + 0.15 + 0.7 * u(rng)) * cell;
      g.sy = (j + 0.15 + 0.7 * u(rng)) * cell;
      g.q = RandomOrientation(rng);
      const double r = u(rng);
      g.kind = r < o.openBoundaryFraction                           ? 1
               : r < o.openBoundaryFraction + o.subBoundaryFraction ? 2
                                                                    : 0;
      const double a = u(rng) * 2 * kPi;
      g.dirx = std::cos(a);
      g.diry = std::sin(a);
      g.axis = RandomAxis(rng);
    }
  }
  st.noise = std::normal_distribution<double>(0, o.noiseDeg * kDegToRad);
}

SyntheticRows::~SyntheticRows() = default;

void SyntheticRows::Row(int32_t y, int32_t* phase, TEulAng* euler, float* iq) {
  State& st = *s_;
  std::mt19937_64& rng = st.rng;
  auto& u = st.u;
  const double cell = st.cell;
  const int gx = st.gx, gy = st.gy;
  const double openJump = o_.openBoundaryDeg * kDegToRad;
  const double subTurn = o_.subBoundaryDeg * kDegToRad;
  // min keeps the cell index inside the grid.
  const int cj = std::min(gy - 1, static_cast<int>(y / cell));
  for (int32_t x = 0; x < nx_; ++x) {
    const int ci = std::min(gx - 1, static_cast<int>(x / cell));
    const Grain* best = nullptr;
    double bestD = 1e300;
    // Only the 3×3 cells around the pixel's own are searched; on a tie the first closer seed found
    // is kept.
    for (int dj = -1; dj <= 1; ++dj) {
      for (int di = -1; di <= 1; ++di) {
        const int i = ci + di, j = cj + dj;
        if (i < 0 || j < 0 || i >= gx || j >= gy) continue;
        const Grain& g = st.grains[static_cast<size_t>(j) * gx + i];
        const double d = (g.sx - x) * (g.sx - x) + (g.sy - y) * (g.sy - y);
        if (d < bestD) bestD = d, best = &g;
      }
    }
    TQuat q = best->q;
    const double dx = x - best->sx, dy = y - best->sy;
    if (best->kind == 1) {
      // Turn by an amount that grows with the polar angle around the seed,
      // measured from the ray: a jump of openJump across the ray, a smooth
      // change everywhere else. The ray is the open boundary; it ends at the seed.
      const double along = dx * best->dirx + dy * best->diry;
      const double across = -dx * best->diry + dy * best->dirx;
      const double theta = std::atan2(across, along);  // (-pi, pi]
      // The turn rises from 0 to openJump as theta goes from -pi to pi. It jumps on the half-line
      // opposite (dirx, diry) from the seed; at theta = 0 it is openJump/2, which is 7.5° by
      // default.
      const double turn = openJump * (theta + kPi) / (2 * kPi);
      QuatMultiply(q, AxisAngle(turn, best->axis), q);
    } else if (best->kind == 2) {
      // Pixels on the (dirx, diry) side of the line through the seed get the extra turn.
      if (dx * best->dirx + dy * best->diry > 0) QuatMultiply(q, AxisAngle(subTurn, best->axis), q);
    }
    // With noiseDeg 0 no noise draws happen, which shifts every later draw.
    if (o_.noiseDeg > 0) {
      std::array<double, 3> ax = RandomAxis(rng);
      QuatMultiply(q, AxisAngle(st.noise(rng), ax), q);
    }
    phase[x] = 1;
    // Each pixel makes two draws here: one picks unindexed, the other sets its image quality, in
    // [0, 200) for unindexed and [1500, 3500) for indexed points.
    if (u(rng) < o_.unindexedFraction) {
      phase[x] = 0;
      euler[x] = {4 * kPi, 4 * kPi, 4 * kPi};
      iq[x] = static_cast<float>(200 * u(rng));
    } else {
      QuatToEuler(q, euler[x], false);
      iq[x] = static_cast<float>(1500 + 2000 * u(rng));
    }
  }
}

SyntheticMap MakeSyntheticMap(int32_t nx, int32_t ny, const SyntheticOptions& o) {
  SyntheticMap m;
  m.nx = nx;
  m.ny = ny;
  const size_t n = static_cast<size_t>(nx) * ny;
  m.phase.assign(n, 1);
  m.euler.resize(n);
  m.iq.resize(n);
  // Rows are filled from 0 up, as SyntheticRows needs.
  SyntheticRows rows(nx, ny, o);
  for (int32_t y = 0; y < ny; ++y) {
    const size_t at = static_cast<size_t>(y) * nx;
    rows.Row(y, m.phase.data() + at, m.euler.data() + at, m.iq.data() + at);
  }
  return m;
}

void FillMap(TEBSDMap& map, const SyntheticMap& s) {
  map = TEBSDMap();
  map.XCells = s.nx;
  map.YCells = s.ny;
  map.stepX = map.stepY = 1.0;
  map.square = true;
  map.ListPhase.emplace_back("Nickel", 3.524f, 3.524f, 3.524f, 90.f, 90.f, 90.f);
  const size_t n = static_cast<size_t>(s.nx) * s.ny;
  map.PhaseID = s.phase;
  map.G.resize(n);
  map.BC.resize(n);
  for (size_t i = 0; i < n; ++i) {
    if (s.phase[i] > 0) {
      // Unindexed points get the identity rotation instead of the 4*pi angles.
      EulerToQuat(s.euler[i], map.G[i], false);
    } else {
      map.G[i] = {1, 0, 0, 0};
    }
    // For example, IQ 2000 gives 2000·256/4000 = 128.
    map.BC[i] = static_cast<uint8_t>(std::lrint(s.iq[i] * 256 / 4000) & 0xff);
  }
  // The sizes are n + 1 and n + nx, all -1, before neighbours are computed; a 4 × 3 map gets 13
  // and 16.
  map.MisL.assign(n + 1, -1.0);
  map.MisT.assign(n + static_cast<size_t>(s.nx), -1.0);
  map.ComputeNeighbourMisorientations(0);
  map.Complete = true;
}

}  // namespace tavrel::bench
