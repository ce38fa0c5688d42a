// Pole figures and inverse pole figure densities: the families of planes and
// their normals, where the poles of known orientations fall (worked out here
// from the quaternion), the density of uniformly random orientations, the
// histogram's sum against the exact kernel sum, the magnesium map's {0001}
// maximum against its grains' mean c axis, and the commands' outputs.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "analysis/pole_figure.h"
#include "io/formats.h"
#include "orientation/laue_group.h"
#include "picture/pole_figure_picture.h"
#include "png_test_decode.h"
#include "test_support.h"

using namespace tavrel;
using namespace tavrel::analysis;

namespace {

std::string Data(const std::string& name) { return std::string(TAVREL_TEST_DATA) + "/" + name; }

TPhase Cubic() { return TPhase("Ni", 3.6f, 3.6f, 3.6f, 90, 90, 90); }
TPhase Magnesium() { return TPhase("Mg", 3.2094f, 3.2094f, 5.2108f, 90, 90, 120); }

// The rotation matrix of a unit quaternion (scalar first), written out here.
std::array<std::array<double, 3>, 3> MatrixOf(const TQuat& q) {
  const double w = q[0], x = q[1], y = q[2], z = q[3];
  return {{{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
           {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
           {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}}};
}

std::vector<TQuat> RandomOrientations(int64_t n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> g;
  std::vector<TQuat> out(static_cast<size_t>(n));
  for (TQuat& q : out) {
    double s = 0;
    for (double& c : q) {
      c = g(rng);
      s += c * c;
    }
    for (double& c : q) c /= std::sqrt(s);
  }
  return out;
}

OrientationSource Plain(const std::vector<TQuat>& q) {
  return {q.data(), nullptr, static_cast<int64_t>(q.size()), 1};
}

// The density at the grid node nearest (X, Y).
double Near(const DensityGrid& g, double X, double Y) {
  const auto i = static_cast<int32_t>(std::lround((X + 1) / g.spacing));
  const auto j = static_cast<int32_t>(std::lround((Y + 1) / g.spacing));
  return g.At(i, j);
}

}  // namespace

TEST(PoleFigure, ParsesFamiliesAndRefusesWhatIsNotOne) {
  struct Case {
    const char* text;
    std::vector<std::string> indices;
  };
  const Case good[] = {{"100,110,111", {"100", "110", "111"}},
                       {"{0001},10-10,10-12", {"0001", "10-10", "10-12"}},
                       {"{-1-12}", {"-1-12"}},
                       {" { 1 1 0 } ", {"110"}}};
  for (const Case& c : good) {
    const auto f = ParseFamilies(c.text);
    ASSERT_EQ(f.size(), c.indices.size()) << c.text;
    for (size_t k = 0; k < f.size(); ++k) EXPECT_EQ(f[k].Indices(), c.indices[k]) << c.text;
  }
  for (const char* bad : {"", "10", "11111", "1a0", "{100", "100,", "1000", "000", "11-21x"})
    EXPECT_THROW(ParseFamilies(bad), std::invalid_argument) << bad;
  EXPECT_EQ(ParseFamilies("11-20")[0].i, -2);
}

TEST(PoleFigure, NormalsAreTheFamilysSymmetricEquivalents) {
  struct Case {
    TPhase phase;
    const char* family;
    size_t count;
  };
  const Case cases[] = {
      {Cubic(), "100", 3},       {Cubic(), "110", 6},       {Cubic(), "111", 4},
      {Cubic(), "123", 24},      {Magnesium(), "0001", 1},  {Magnesium(), "10-10", 3},
      {Magnesium(), "11-20", 3}, {Magnesium(), "10-12", 6}, {Magnesium(), "10-11", 6}};
  for (const Case& c : cases)
    EXPECT_EQ(FamilyNormals(ParseFamilies(c.family)[0], c.phase).size(), c.count) << c.family;

  // The hexagonal frame: [10-10] along x, so (10-10) along x; (1-210) along
  // y; (10-12) tilted from c by atan(c / (sqrt(3) a)).
  auto hasAxis = [](const std::vector<TVec3>& n, const TVec3& v) {
    for (const TVec3& m : n)
      if (std::fabs(m[0] * v[0] + m[1] * v[1] + m[2] * v[2]) > 1 - 1e-9) return true;
    return false;
  };
  const auto prism = FamilyNormals(ParseFamilies("10-10")[0], Magnesium());
  EXPECT_TRUE(hasAxis(prism, {1, 0, 0}));
  const auto second = FamilyNormals(ParseFamilies("1-210")[0], Magnesium());
  EXPECT_TRUE(hasAxis(second, {0, 1, 0}));
  const double tilt = std::atan(5.2108 / (std::sqrt(3.0) * 3.2094));
  for (const TVec3& m : FamilyNormals(ParseFamilies("10-12")[0], Magnesium()))
    EXPECT_NEAR(std::acos(std::fabs(m[2])), tilt, 1e-6);

  EXPECT_THROW(FamilyNormals(ParseFamilies("10-12")[0], Cubic()), std::invalid_argument);
  EXPECT_THROW(ParseFamilies("1102"), std::invalid_argument);  // i != -(h + k)
}

// A map of one orientation: {100} poles where the quaternion's matrix takes
// the cube axes, and the density's peaks there.
TEST(PoleFigure, PolesOfOneOrientationLieWhereItsMatrixTakesTheAxes) {
  struct Case {
    TEulAng euler;  // degrees
  };
  const Case cases[] = {{{0, 0, 0}}, {{30, 40, 10}}, {{120, 15, 250}}};
  for (const Case& c : cases) {
    TQuat q;
    EulerToQuat(c.euler, q, true);
    const std::vector<TQuat> qs(200, q);
    PoleFigureOptions options;
    options.families = ParseFamilies("100");
    options.density = true;
    const PoleFigure fig = ComputePoleFigure(Plain(qs), Cubic(), options);
    ASSERT_EQ(fig.families.size(), 1u);
    const PoleFigureFamily& f = fig.families[0];
    const auto M = MatrixOf(q);
    std::vector<std::array<double, 2>> expected;
    for (int axis = 0; axis < 3; ++axis) {
      double x = M[0][axis], y = M[1][axis], z = M[2][axis];
      if (z < 0) x = -x, y = -y, z = -z;
      expected.push_back({x / std::sqrt(1 + z), y / std::sqrt(1 + z)});
    }
    // Every drawn point is one of the expected ones (on the rim, either of
    // the two opposite points).
    for (size_t p = 0; p + 1 < f.points.size(); p += 2) {
      double best = 9;
      for (const auto& e : expected)
        for (double s : {1.0, -1.0})
          best = std::min(best, std::hypot(f.points[p] - s * e[0], f.points[p + 1] - s * e[1]));
      EXPECT_LT(best, 1e-6);
    }
    // The density peaks there: within a few percent of the maximum at the
    // nearest node (0.02 from the pole at most, a fraction of the 5 degree
    // half-width), far lower half-way between.
    for (const auto& e : expected) {
      const double r = std::hypot(e[0], e[1]);
      const double s = r > 0.985 ? 0.985 / r : 1;  // the nearest node inside the disc
      EXPECT_GT(Near(f.density, e[0] * s, e[1] * s), 0.75 * f.density.max)
          << c.euler[0] << " " << c.euler[1] << " " << c.euler[2];
    }
    EXPECT_LT(Near(f.density, 0.35, 0.35), 0.01 * f.density.max);
    if (c.euler[1] == 0) {
      for (const auto& p :
           std::vector<std::array<double, 2>>{{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}})
        EXPECT_NEAR(Near(f.density, p[0], p[1]), f.density.max, 0.02 * f.density.max);
    }
  }
}

TEST(PoleFigure, UniformOrientationsGiveOneMudEverywhere) {
  const std::vector<TQuat> qs = RandomOrientations(100000, 7);
  PoleFigureOptions options;
  options.families = ParseFamilies("100,111");
  options.density = true;
  options.halfwidth = 10 * kDegToRad;
  const PoleFigure fig = ComputePoleFigure(Plain(qs), Cubic(), options);
  for (const PoleFigureFamily& f : fig.families) {
    const DensityGrid& g = f.density;
    double lo = 9, hi = 0;
    for (int32_t j = 0; j < g.size; ++j)
      for (int32_t i = 0; i < g.size; ++i) {
        const double X = -1 + i * g.spacing, Y = -1 + j * g.spacing;
        if (X * X + Y * Y > 1) continue;
        lo = std::min(lo, g.At(i, j));
        hi = std::max(hi, g.At(i, j));
      }
    EXPECT_GT(lo, 0.85) << f.family.Indices();
    EXPECT_LT(hi, 1.15) << f.family.Indices();
  }
  // The inverse pole figure density too, in each sector shape.
  for (const TPhase& phase : {Cubic(), Magnesium()}) {
    const IpfDensity d = ComputeIpfDensity(Plain(qs), phase, {0, 0, 1}, 10 * kDegToRad);
    const DensityGrid& g = d.density;
    int inside = 0;
    for (int32_t j = 0; j < g.size; ++j)
      for (int32_t i = 0; i < g.size; ++i) {
        const double u = -1 + i * g.spacing, v = -1 + j * g.spacing;
        if (u * u + v * v > 1 || !InIpfSector(u, v, phase.LaueGroup)) continue;
        ++inside;
        EXPECT_GT(g.At(i, j), 0.85) << phase.Name << " " << u << " " << v;
        EXPECT_LT(g.At(i, j), 1.15) << phase.Name << " " << u << " " << v;
      }
    EXPECT_GT(inside, 100) << phase.Name;
  }
}

// The histogram's sum against the kernel summed over every pole, at the
// nodes of the data grid, for a textured set (orientations scattered about
// a few components) and two half-widths.
TEST(PoleFigure, DensityMatchesTheExactKernelSum) {
  std::mt19937_64 rng(3);
  std::normal_distribution<double> g;
  std::vector<TQuat> qs;
  const std::vector<TQuat> centres = RandomOrientations(6, 11);
  for (int k = 0; k < 3000; ++k) {
    const TQuat& c = centres[static_cast<size_t>(k) % centres.size()];
    TQuat q;
    double s = 0;
    for (int i = 0; i < 4; ++i) {
      q[i] = c[i] + 0.06 * g(rng);
      s += q[i] * q[i];
    }
    for (double& v : q) v /= std::sqrt(s);
    qs.push_back(q);
  }
  const TPhase phase = Cubic();
  for (double hdeg : {5.0, 12.0}) {
    PoleFigureOptions options;
    options.families = ParseFamilies("111");
    options.density = true;
    options.halfwidth = hdeg * kDegToRad;
    const PoleFigure fig = ComputePoleFigure(Plain(qs), phase, options);
    const DensityGrid& grid = fig.families[0].density;
    const auto normals = FamilyNormals(options.families[0], phase);
    std::vector<TVec3> poles;
    for (const TQuat& q : qs) {
      const auto M = MatrixOf(q);
      for (const TVec3& n : normals)
        poles.push_back({M[0][0] * n[0] + M[0][1] * n[1] + M[0][2] * n[2],
                         M[1][0] * n[0] + M[1][1] * n[1] + M[1][2] * n[2],
                         M[2][0] * n[0] + M[2][1] * n[1] + M[2][2] * n[2]});
    }
    // C by the trapezoidal rule, independently of the code under test.
    const double h = options.halfwidth;
    double C = 0;
    const int steps = 200000;
    for (int k = 0; k < steps; ++k) {
      const double w = (k + 0.5) * (M_PI / 2) / steps;
      C += std::exp(-std::log(2.0) * (w / h) * (w / h)) * std::sin(w) * (M_PI / 2) / steps;
    }
    int checked = 0;
    const int32_t step = static_cast<int32_t>(std::lround(0.02 / grid.spacing));
    for (int32_t j = 0; j < grid.size; j += 3 * step)
      for (int32_t i = 0; i < grid.size; i += 3 * step) {
        const double X = -1 + i * grid.spacing, Y = -1 + j * grid.spacing;
        const double r2 = X * X + Y * Y;
        if (r2 > 1) continue;
        const double z = 1 - r2, s = std::sqrt(2 - r2), x = X * s, y = Y * s;
        double sum = 0;
        for (const TVec3& p : poles) {
          const double w = std::acos(std::min(1.0, std::fabs(p[0] * x + p[1] * y + p[2] * z)));
          sum += std::exp(-std::log(2.0) * (w / h) * (w / h));
        }
        const double exact = sum / (static_cast<double>(poles.size()) * C);
        // Within 1 % of the exact value wherever the density is not
        // negligible (1e-3 of its maximum).
        EXPECT_NEAR(grid.At(i, j), exact, 0.01 * exact + 1e-3 * grid.max)
            << "h " << hdeg << " at " << X << ", " << Y;
        ++checked;
      }
    EXPECT_GT(checked, 500);
  }
}

// The magnesium map: the maximum of {0001} of its grains lies where their
// mean c axis points.
TEST(PoleFigure, MagnesiumBasalMaximumIsTheGrainsMeanCAxis) {
  TEBSDMap map;
  LoadMapFile(map, Data("mtexws_scan3.ang"), {});
  ASSERT_EQ(map.LaueOf(1), 9);
  const std::vector<TQuat> means = DetectGrainMeans(map, 3 * kDegToRad, 0, 1);
  ASSERT_GT(means.size(), 20u);
  // The mean axis: the principal eigenvector of sum c c^T (c and -c alike),
  // by power iteration.
  double T[3][3] = {};
  for (const TQuat& q : means) {
    const auto M = MatrixOf(q);
    const double c[3] = {M[0][2], M[1][2], M[2][2]};
    for (int r = 0; r < 3; ++r)
      for (int s = 0; s < 3; ++s) T[r][s] += c[r] * c[s];
  }
  double v[3] = {0.3, 0.2, 0.9};
  for (int it = 0; it < 200; ++it) {
    double w[3] = {};
    for (int r = 0; r < 3; ++r)
      for (int s = 0; s < 3; ++s) w[r] += T[r][s] * v[s];
    const double n = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    for (int r = 0; r < 3; ++r) v[r] = w[r] / n;
  }
  if (v[2] < 0)
    for (double& c : v) c = -c;
  PoleFigureOptions options;
  options.families = ParseFamilies("0001");
  options.density = true;
  options.halfwidth = 10 * kDegToRad;
  const PoleFigure fig = ComputePoleFigure(Plain(means), map.ListPhase[0], options);
  const DensityGrid& g = fig.families[0].density;
  int32_t bi = 0, bj = 0;
  for (int32_t j = 0; j < g.size; ++j)
    for (int32_t i = 0; i < g.size; ++i) {
      const double X = -1 + i * g.spacing, Y = -1 + j * g.spacing;
      if (X * X + Y * Y <= 1 && g.At(i, j) == g.max) bi = i, bj = j;
    }
  const double X = -1 + bi * g.spacing, Y = -1 + bj * g.spacing;
  const double r2 = X * X + Y * Y, s = std::sqrt(2 - r2);
  const double dot = std::fabs(X * s * v[0] + Y * s * v[1] + (1 - r2) * v[2]);
  EXPECT_LT(std::acos(std::min(1.0, dot)) * kRadToDeg, 5.0)
      << "maximum at " << X << ", " << Y << "; mean c axis " << v[0] << " " << v[1] << " " << v[2];
}

TEST(PoleFigure, IpfDensityOfOneOrientationPeaksAtItsDirection) {
  // Identity: sample z is crystal [001], the red corner; a rotation of 90
  // degrees about x puts sample z along crystal -y, also {100}: the same
  // corner. 45 degrees about x: <011>, the green corner of m-3m.
  struct Case {
    TEulAng euler;
    double u, v;  // the corner in the stereographic plane
  };
  const Case cases[] = {{{0, 0, 0}, 0, 0}, {{0, 90, 0}, 0, 0}, {{0, 45, 0}, std::tan(M_PI / 8), 0}};
  for (const Case& c : cases) {
    TQuat q;
    EulerToQuat(c.euler, q, true);
    const std::vector<TQuat> qs(50, q);
    const IpfDensity d = ComputeIpfDensity(Plain(qs), Cubic(), {0, 0, 1}, 5 * kDegToRad);
    EXPECT_NEAR(Near(d.density, c.u, c.v), d.max, 0.02 * d.max) << c.euler[1];
  }
}

TEST(PoleFigure, CommandsWriteThePictureAndTheGrid) {
  const tavrel::testing::ScratchDir dir("tavrel-polefigure-");
  const std::string map = std::string(TAVREL_EXAMPLES) + "/nickel.cpr";
  auto run = tavrel::testing::Cli("polefigure " + map + " --density --hkl 100,111 -o " +
                                      dir / "pf.png" + " --data " + dir / "pf.tsv",
                                  dir);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string tsv = tavrel::testing::Slurp(dir / "pf.tsv");
  ASSERT_EQ(tsv.rfind("hkl\tX\tY\tmud\n", 0), 0u);
  int nodes = 0;
  for (int j = 0; j <= 100; ++j)
    for (int i = 0; i <= 100; ++i) {
      const double X = -1 + 0.02 * i, Y = -1 + 0.02 * j;
      nodes += X * X + Y * Y <= 1 + 1e-9;
    }
  EXPECT_EQ(std::count(tsv.begin(), tsv.end(), '\n'), 1 + 2 * nodes);
  EXPECT_NE(tsv.find("\n111\t0.00\t0.00\t"), std::string::npos);
  const auto png = tavrel::testing::Slurp(dir / "pf.png");
  EXPECT_EQ(png.rfind("\x89PNG", 0), 0u);

  for (const char* ext : {"svg", "pdf"}) {
    run = tavrel::testing::Cli("polefigure " + map + " -o " + dir / (std::string("p.") + ext), dir);
    EXPECT_EQ(run.status, 0) << run.err;
  }
  run = tavrel::testing::Cli(
      "ipf-density " + map + " --dir x -o " + dir / "ipf.png" + " --data " + dir / "ipf.tsv", dir);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(tavrel::testing::Slurp(dir / "ipf.tsv").rfind("h\tk\tl\tmud\n", 0), 0u);

  // Bad usage: status 2.
  for (const std::string& bad :
       {std::string("polefigure ") + map + " --hkl 10-12", "polefigure " + map + " --hkl 1x0",
        "polefigure " + map + " --phase 7", "polefigure " + map + " -o pf.gif",
        "polefigure " + map + " --halfwidth 0", "ipf-density " + map + " --dir w"})
    EXPECT_EQ(tavrel::testing::Cli(bad + " -o " + dir / "x.png", dir).status, 2) << bad;
}
