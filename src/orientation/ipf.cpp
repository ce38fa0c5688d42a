#include "orientation/ipf.h"

#include <cmath>

#include "orientation/laue_group.h"

namespace tavrel {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;

// A direction counts as inside the sector when it is no farther than this
// outside any bounding great circle.
constexpr double kSectorTolerance = 1e-9;

// The closed-form reductions below agree with the ordered scan of the
// operators wherever exactly one equivalent lies in the tolerant sector,
// which holds for a direction farther than this from every edge (distance
// as a plane distance on the unit sphere). Closer ones take the scan.
constexpr double kEdgeMargin = 1e-7;

// atan2 for the colour key: scale-invariant, within about 2e-16 of the C
// library's, and inlined (the library's atan2 and acos were two thirds of
// the time of a colour). The angle is reduced to within pi/64 of a multiple
// k pi/32 and finished with the Taylor series of atan up to s^11 (error
// below 1e-18), evaluated in two halves to shorten the dependency chain.
// Written without data-dependent branches: the octant of a random direction
// is random, and mispredicted branches cost more than the arithmetic.
constexpr double kAtanCentre[9] = {0.0,
                                   0.0981747704246810387020,
                                   0.196349540849362077404,
                                   0.294524311274043116106,
                                   0.392699081698724154808,
                                   0.490873852123405193510,
                                   0.589048622548086232212,
                                   0.687223392972767270914,
                                   0.785398163397448309616};
constexpr double kTanCentre[9] = {0.0,
                                  0.0984914033571642530772,
                                  0.198912367379658006912,
                                  0.303346683607342391676,
                                  0.414213562373095048802,
                                  0.534511135950791641090,
                                  0.668178637919298919998,
                                  0.820678790828660330972,
                                  1.0};
constexpr double kOctantBase[2] = {0.0, kHalfPi};
constexpr double kOctantSign[2] = {1.0, -1.0};
constexpr double kHalfBase[2] = {0.0, kPi};

// b when it is beyond a, else a (so a NaN b gives a).
inline double Min(double a, double b) { return b < a ? b : a; }
inline double Max(double a, double b) { return b > a ? b : a; }

inline double Atan2(double y, double x) {
  const double ay = std::fabs(y), ax = std::fabs(x);
  const double a = Min(ay, ax), b = Max(ay, ax);
  if (!(b > 0)) return 0;  // (0, 0); NaN too
  // 0 <= a <= b: the nearest centre k pi/32 to atan(a / b), by comparing
  // a / b with the tangents of the midpoints.
  const int k = (a > 0.0491268497694672541053 * b) + (a > 0.148335987538347428754 * b) +
                (a > 0.250486960191305461596 * b) + (a > 0.357805721314524104672 * b) +
                (a > 0.472964775891319928124 * b) + (a > 0.599376933681923766271 * b) +
                (a > 0.741650546272035369581 * b) + (a > 0.906347169019147157946 * b);
  const double c = kTanCentre[k];
  const double s = (a - c * b) / (b + c * a);  // tan(atan(a / b) - k pi / 32)
  const double z = s * s, z2 = z * z;
  const double lo = -1.0 / 3 + z * (1.0 / 5);
  const double hi = -1.0 / 7 + z * (1.0 / 9) - z2 * (1.0 / 11);
  double r = kAtanCentre[k] + (s + s * z * (lo + z2 * hi));
  const int swap = ay > ax;
  r = kOctantBase[swap] + kOctantSign[swap] * r;
  const int left = x < 0;
  r = kHalfBase[left] + kOctantSign[left] * r;
  return std::copysign(r, y);
}

enum class Kind : uint8_t {
  kFold,      // 1, 2: a mirror at eta = 0 (for group 1 the key's own fold)
  kDihedral,  // 3, 5, 7, 9: mirrors at both edges
  kCyclic,    // 4, 6, 8: the edges are related by a rotation about z
  kCubic10,
  kCubic11,
};

// Everything the colour of one Laue group needs.
struct GroupTable {
  int32_t nOps = 0;
  double R[24][9] = {};  // operator matrices, row by row, in BuildSymQuat order
  int32_t nPlanes = 0;
  double plane[4][3] = {};  // inward unit normals of the bounding great circles
  double etaGreen = 0, width = 0, invWidth = 0;
  double period = 0, invPeriod = 0;  // of eta under the group (not cubic)
  double wrapBelow = 0;              // atan2 results below this are taken + 2 pi
  Kind kind = Kind::kFold;
  bool cubic = false;
  bool fold = false;        // group 1: eta := |eta|
  bool scanAtEdges = true;  // group 1 has no edges
};

struct SectorRow {
  double green, blue;  // degrees
  Kind kind;
};

constexpr SectorRow kSectors[12] = {
    {0, 0, Kind::kFold},           // unused
    {0, 180, Kind::kFold},         // 1 -1
    {0, 180, Kind::kFold},         // 2 2/m
    {0, 90, Kind::kDihedral},      // 3 mmm
    {0, 90, Kind::kCyclic},        // 4 4/m
    {0, 45, Kind::kDihedral},      // 5 4/mmm
    {-150, -30, Kind::kCyclic},    // 6 -3
    {-120, -60, Kind::kDihedral},  // 7 -3m
    {-30, 30, Kind::kCyclic},      // 8 6/m
    {-30, 0, Kind::kDihedral},     // 9 6/mmm
    {0, 90, Kind::kCubic10},       // 10 m-3
    {0, 45, Kind::kCubic11},       // 11 m-3m
};

GroupTable BuildTable(int32_t group) {
  GroupTable t;
  TSymQuat sym;
  BuildSymQuat(sym, group);
  t.nOps = static_cast<int32_t>(sym.size());
  for (int32_t k = 0; k < t.nOps; ++k) {
    TOM3x3 M;
    QuatToMatrix(sym[static_cast<size_t>(k)], M);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) t.R[k][3 * r + c] = M[r][c];
  }
  const SectorRow& s = kSectors[group];
  t.kind = s.kind;
  t.cubic = s.kind == Kind::kCubic10 || s.kind == Kind::kCubic11;
  t.etaGreen = s.green * kDegToRad;
  const double etaBlue = s.blue * kDegToRad;
  t.width = etaBlue - t.etaGreen;
  t.invWidth = 1 / t.width;
  t.period = s.kind == Kind::kCyclic ? t.width : 2 * t.width;
  t.invPeriod = 1 / t.period;
  t.wrapBelow = (t.etaGreen + etaBlue) / 2 - kPi;
  t.fold = group == 1;
  t.scanAtEdges = group != 1;
  auto add = [&t](double x, double y, double z) {
    const double n = std::sqrt(x * x + y * y + z * z);
    t.plane[t.nPlanes][0] = x / n;
    t.plane[t.nPlanes][1] = y / n;
    t.plane[t.nPlanes][2] = z / n;
    ++t.nPlanes;
  };
  if (group != 1) {
    // Counter-clockwise of the green edge, clockwise of the blue one (one
    // plane when they are the two halves of one great circle).
    add(-std::sin(t.etaGreen), std::cos(t.etaGreen), 0);
    if (s.blue - s.green < 180) add(std::sin(etaBlue), -std::cos(etaBlue), 0);
  }
  if (t.cubic) add(-1, 0, 1);      // z >= x
  if (group == 10) add(0, -1, 1);  // z >= y
  return t;
}

struct Tables {
  GroupTable g[12];
  Tables() {
    for (int32_t k = 1; k <= 11; ++k) g[k] = BuildTable(k);
  }
};

// nullptr outside 1..11.
inline const GroupTable* TableOf(int32_t group) {
  static const Tables tables;
  return group >= 1 && group <= 11 ? &tables.g[group] : nullptr;
}

inline bool Inside(const GroupTable& t, double x, double y, double z) {
  for (int32_t k = 0; k < t.nPlanes; ++k) {
    const double* n = t.plane[k];
    if (n[0] * x + n[1] * y + n[2] * z < -kSectorTolerance) return false;
  }
  return true;
}

// The reduction by definition: the operators in table order.
bool Scan(const GroupTable& t, double hx, double hy, double hz, double p[3]) {
  for (int32_t k = 0; k < t.nOps; ++k) {
    const double* R = t.R[k];
    double x = R[0] * hx + R[1] * hy + R[2] * hz;
    double y = R[3] * hx + R[4] * hy + R[5] * hz;
    double z = R[6] * hx + R[7] * hy + R[8] * hz;
    if (z < 0) x = -x, y = -y, z = -z;
    if (Inside(t, x, y, z)) {
      p[0] = x, p[1] = y, p[2] = z;
      return true;
    }
  }
  // Only a direction on the equator gets here: its equivalents in the sector
  // are -p of a p tried above.
  for (int32_t k = 0; k < t.nOps; ++k) {
    const double* R = t.R[k];
    double z = R[6] * hx + R[7] * hy + R[8] * hz;
    if (!(std::fabs(z) <= kSectorTolerance)) continue;
    double x = R[0] * hx + R[1] * hy + R[2] * hz;
    double y = R[3] * hx + R[4] * hy + R[5] * hz;
    if (!(z < 0)) x = -x, y = -y, z = -z;
    if (Inside(t, x, y, z)) {
      p[0] = x, p[1] = y, p[2] = z;
      return true;
    }
  }
  return false;
}

inline IpfAngles Angles(const GroupTable& t, double x, double y, double z) {
  IpfAngles a;
  const double rho = std::sqrt(x * x + y * y);
  a.chi = Atan2(rho, z);
  a.eta = Atan2(y, x);
  if (t.fold) {
    a.eta = std::fabs(a.eta);
  } else if (a.eta < t.wrapBelow) {
    a.eta += kTwoPi;
  }
  // tan(chi_max) = sqrt(1 + tan^2 eta') = rho / max(|x|, |y|).
  a.chiMax = t.cubic ? Atan2(rho, Max(std::fabs(x), std::fabs(y))) : kHalfPi;
  return a;
}

// Colours travel as r | g << 8 | b << 16 inside this file: a three-byte
// struct passed between functions goes through the stack byte by byte and
// is read back whole, which stalls the load.
inline uint32_t Packed(const GroupTable& t, double eta, double chi, double chiMax) {
  double u = chi / chiMax;  // 0 / 0 at [001]: NaN, taken as 0
  double v = (eta - t.etaGreen) * t.invWidth;
  u = Min(Max(0.0, u), 1.0);  // NaN becomes 0
  v = Min(Max(0.0, v), 1.0);
  const double r = std::sqrt(1 - u);
  const double g = std::sqrt((1 - v) * u);
  const double b = std::sqrt(v * u);
  const double m = Max(Max(r, g), b);
  return static_cast<uint32_t>(static_cast<int32_t>(r / m * 255)) |
         static_cast<uint32_t>(static_cast<int32_t>(g / m * 255)) << 8 |
         static_cast<uint32_t>(static_cast<int32_t>(b / m * 255)) << 16;
}

inline Rgb Unpack(uint32_t c) {
  return {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16)};
}

// x - floor(x / period) * period, clamped to [0, period]; |x / period| < 16.
inline double Wrap(double x, double period, double invPeriod) {
  const double k = static_cast<double>(static_cast<int64_t>(x * invPeriod + 16)) - 16;
  return Min(Max(0.0, x - k * period), period);
}

// The colour of a unit crystal direction (black: 0): the same as reducing
// by Scan and taking the Angles of the result, up to rounding.
inline uint32_t ColorOfUnit(const GroupTable& t, double hx, double hy, double hz) {
  if (t.cubic) {
    const double x = std::fabs(hx), y = std::fabs(hy), z = std::fabs(hz);
    double px, py, pz, margin;
    if (t.kind == Kind::kCubic11) {
      // Any permutation: smallest to y, middle to x, largest to z.
      const double lo0 = Min(x, y), hi0 = Max(x, y);
      const double mid0 = Min(hi0, z);
      pz = Max(hi0, z);
      px = Max(lo0, mid0);
      py = Min(lo0, mid0);
      margin = Min(py, kSqrtHalf * Min(px - py, pz - px));
    } else {
      // Cyclic permutations only: the largest to z.
      const double v[3] = {x, y, z};
      const int xTop = (x >= y) & (x >= z), yTop = (y > x) & (y >= z);
      const int top = 2 - 2 * xTop - yTop;
      constexpr int kNext[5] = {1, 2, 0, 1, 2};
      px = v[kNext[top]];
      py = v[kNext[top + 1]];
      pz = v[top];
      margin = Min(Min(px, py), kSqrtHalf * (pz - Max(px, py)));
    }
    if (margin < kEdgeMargin) {
      double p[3];
      if (!Scan(t, hx, hy, hz, p)) return 0;
      px = p[0], py = p[1], pz = p[2];
    }
    const IpfAngles a = Angles(t, px, py, pz);
    return Packed(t, a.eta, a.chi, a.chiMax);
  }
  // The upper hemisphere, then eta into the sector by the group's rotations
  // about z and, for the dihedral groups, its mirrors.
  const double sign = std::copysign(1.0, hz);
  const double x = sign * hx, y = sign * hy, z = sign * hz;
  const double rho = std::sqrt(x * x + y * y);
  double r = Wrap(Atan2(y, x) - t.etaGreen, t.period, t.invPeriod);
  if (t.kind != Kind::kCyclic) r = Min(r, t.period - r);
  const double edge = Min(r, t.width - r);
  // Near the equator, too: there -p may be the equivalent the scan finds.
  if (t.scanAtEdges && (rho * edge < kEdgeMargin || z < kEdgeMargin)) {
    double p[3];
    if (!Scan(t, hx, hy, hz, p)) return 0;
    const IpfAngles a = Angles(t, p[0], p[1], p[2]);
    return Packed(t, a.eta, a.chi, a.chiMax);
  }
  return Packed(t, t.etaGreen + r, Atan2(rho, z), kHalfPi);
}

}  // namespace

bool IpfSectorOf(int32_t laueGroup, IpfSector& s) {
  const GroupTable* t = TableOf(laueGroup);
  if (!t) return false;
  s.etaGreen = t->etaGreen;
  s.etaBlue = t->etaGreen + t->width;
  s.cubic = t->cubic;
  return true;
}

double IpfChiMax(double eta, int32_t laueGroup) {
  const GroupTable* t = TableOf(laueGroup);
  if (!t || !t->cubic) return kHalfPi;
  const double c = std::fabs(std::cos(eta)), s = std::fabs(std::sin(eta));
  return Atan2(1, c > s ? c : s);
}

TVec3 IpfCrystalDirection(const TQuat& q, const TVec3& d) {
  TOM3x3 M;
  QuatToMatrix(q, M);
  TVec3 h;
  for (int i = 0; i < 3; ++i) h[i] = M[0][i] * d[0] + M[1][i] * d[1] + M[2][i] * d[2];
  const double n = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
  for (double& c : h) c /= n;
  return h;
}

bool IpfInSector(const TVec3& p, int32_t laueGroup) {
  const GroupTable* t = TableOf(laueGroup);
  return t && Inside(*t, p[0], p[1], p[2]);
}

bool IpfReduce(const TVec3& h, int32_t laueGroup, TVec3& p) {
  const GroupTable* t = TableOf(laueGroup);
  if (!t || !std::isfinite(h[0] + h[1] + h[2])) return false;
  return Scan(*t, h[0], h[1], h[2], p.data());
}

IpfAngles IpfAnglesOf(const TVec3& p, int32_t laueGroup) {
  const GroupTable* t = TableOf(laueGroup);
  return t ? Angles(*t, p[0], p[1], p[2]) : IpfAngles{};
}

Rgb IpfKeyColor(const IpfAngles& a, int32_t laueGroup) {
  const GroupTable* t = TableOf(laueGroup);
  return t ? Unpack(Packed(*t, a.eta, a.chi, a.chiMax)) : kBlack;
}

Rgb IpfColorOfDirection(const TVec3& h, int32_t laueGroup) {
  const GroupTable* t = TableOf(laueGroup);
  const double n2 = h[0] * h[0] + h[1] * h[1] + h[2] * h[2];
  if (!t || !(n2 > 0) || !std::isfinite(n2)) return kBlack;
  const double s = 1 / std::sqrt(n2);
  return Unpack(ColorOfUnit(*t, h[0] * s, h[1] * s, h[2] * s));
}

Rgb IpfColor(const TQuat& q, int32_t laueGroup, const TVec3& d) {
  const GroupTable* t = TableOf(laueGroup);
  if (!t) return kBlack;
  // h = G^T d: the columns of G are the crystal axes in sample coordinates.
  const double q0 = q[0], q1 = q[1], q2 = q[2], q3 = q[3];
  const double g00 = 2 * (q0 * q0 + q1 * q1) - 1, g01 = 2 * (q1 * q2 - q0 * q3),
               g02 = 2 * (q1 * q3 + q0 * q2);
  const double g10 = 2 * (q1 * q2 + q0 * q3), g11 = 2 * (q0 * q0 + q2 * q2) - 1,
               g12 = 2 * (q2 * q3 - q0 * q1);
  const double g20 = 2 * (q1 * q3 - q0 * q2), g21 = 2 * (q2 * q3 + q0 * q1),
               g22 = 2 * (q0 * q0 + q3 * q3) - 1;
  const double d0 = d[0], d1 = d[1], d2 = d[2];
  double hx = g00 * d0 + g10 * d1 + g20 * d2;
  double hy = g01 * d0 + g11 * d1 + g21 * d2;
  double hz = g02 * d0 + g12 * d1 + g22 * d2;
  const double n2 = hx * hx + hy * hy + hz * hz;
  uint32_t c = 0;
  // A unit q and d give a unit h; anything else is scaled (or refused).
  if (std::fabs(n2 - 1) < 1e-12) {
    c = ColorOfUnit(*t, hx, hy, hz);
  } else if (n2 > 0 && std::isfinite(n2)) {
    const double s = 1 / std::sqrt(n2);
    c = ColorOfUnit(*t, hx * s, hy * s, hz * s);
  }
  return Unpack(c);
}

}  // namespace tavrel
