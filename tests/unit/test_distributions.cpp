// The misorientation and grain-size distributions: the random angle
// distribution against the closed form of cubic m-3m and the known largest
// disorientations of every Laue group, neighbour misorientations of a map of
// random orientations against it (chi-squared), and the grain-size bins.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/distributions.h"
#include "analysis/grain_statistics.h"
#include "orientation/laue_group.h"
#include "test_support.h"

using namespace tavrel;
using namespace tavrel::analysis;

namespace {

constexpr double kPi = 3.141592653589793;

// The fraction of rotations by w about all axes that lie in the fundamental
// zone of m-3m, the truncated cube |rho_i| <= d, |rho_x| + |rho_y| + |rho_z| <= 1
// (d = sqrt 2 - 1): one minus the caps the 6 octagonal and 8 triangular faces
// cut off the sphere of radius r = tan(w/2), plus the overlaps of the caps of
// the 12 octagon-octagon and 24 octagon-triangle edges (from 60.72 degrees on;
// no three caps meet before the vertices at 62.8 degrees).
double CubicZoneFraction(double w) {
  const double r = std::tan(w / 2);
  const double d = std::sqrt(2.0) - 1, t = 1 / std::sqrt(3.0);
  if (r >= std::sqrt(2 * d * d + (1 - 2 * d) * (1 - 2 * d))) return 0;
  auto cap = [&](double h) { return h < r ? (1 - h / r) / 2 : 0.0; };  // fraction of the sphere
  // The fraction of the sphere in two caps of angular radii a and b whose
  // centres are g apart.
  auto overlap = [](double a, double b, double g) {
    if (a + b <= g) return 0.0;
    const double ca = std::cos(a), cb = std::cos(b), cg = std::cos(g);
    const double area = 2 * (kPi - std::acos((cg - ca * cb) / (std::sin(a) * std::sin(b))) -
                             std::acos((cb - cg * ca) / (std::sin(g) * std::sin(a))) * ca -
                             std::acos((ca - cg * cb) / (std::sin(g) * std::sin(b))) * cb);
    return area / (4 * kPi);
  };
  double a = 1 - 6 * cap(d) - 8 * cap(t);
  if (d < r && t < r) {
    const double ad = std::acos(d / r), at = std::acos(t / r);
    a += 12 * overlap(ad, ad, kPi / 2) + 24 * overlap(ad, at, std::acos(t));
  }
  return a;
}

double CubicDensity(double w) { return 24 * (1 - std::cos(w)) / kPi * CubicZoneFraction(w); }

// The closed form integrated over [b, b + 1) degrees (Simpson, fine enough
// for the kinks at 45, 60, 60.72 and 62.8 degrees to vanish).
double CubicBin(int b) {
  constexpr int n = 4000;
  const double h = kDegToRad / n;
  double s = 0;
  for (int k = 0; k <= n; ++k) {
    const double w = b * kDegToRad + k * h;
    s += (k == 0 || k == n ? 1 : k % 2 ? 4 : 2) * CubicDensity(w);
  }
  return s * h / 3;
}

}  // namespace

TEST(RandomMisorientation, CubicMatchesTheClosedForm) {
  // Mackenzie's pieces below 60.72 degrees, in closed form.
  const double d = std::sqrt(2.0) - 1, t = 1 / std::sqrt(3.0);
  for (const double deg : {30.0, 50.0, 60.5}) {
    const double w = deg * kDegToRad;
    const double s = std::sin(w), c = 1 - std::cos(w);
    const double perRad = deg < 45   ? 24 / kPi * c
                          : deg < 60 ? 24 / kPi * (3 * d * s - 2 * c)
                                     : 24 / kPi * ((3 * d + 4 * t) * s - 6 * c);
    EXPECT_NEAR(CubicDensity(w), perRad, 1e-9 * perRad) << deg;
  }

  const std::vector<double>& random = RandomMisorientation(LaueNumber(LaueGroup::kCubicHigh));
  ASSERT_EQ(random.size(), static_cast<size_t>(kAngleBins));
  double sum = 0;
  for (int b = 0; b < kAngleBins; ++b) {
    const double exact = CubicBin(b);
    sum += exact;
    if (b <= 62) {
      EXPECT_NEAR(random[b], exact, 0.005 * exact) << "bin " << b;
    } else {
      EXPECT_EQ(random[b], 0) << "bin " << b;
    }
  }
  EXPECT_NEAR(sum, 1, 1e-6);  // the closed form itself is whole
  // The zone fraction itself, at points in each piece: exact while no two
  // caps meet, within 1 % where they do.
  for (const double deg : {20.0, 44.0, 50.0, 60.3, 60.7})
    EXPECT_NEAR(FundamentalZoneFraction(11, deg * kDegToRad), CubicZoneFraction(deg * kDegToRad),
                1e-12)
        << deg;
  for (const double deg : {60.8, 61.0, 61.5, 62.0, 62.5}) {
    const double exact = CubicZoneFraction(deg * kDegToRad);
    EXPECT_NEAR(FundamentalZoneFraction(11, deg * kDegToRad), exact, 0.01 * exact) << deg;
  }
}

TEST(RandomMisorientation, EndsAtTheLargestDisorientationOfEachGroup) {
  // Largest disorientation angles (degrees) of the proper rotation groups.
  const struct {
    int32_t laue;
    double maxDeg;
  } cases[] = {{1, 180},    {2, 180}, {3, 120},   {4, 180}, {5, 98.42}, {6, 180},
               {7, 104.48}, {8, 180}, {9, 93.84}, {10, 90}, {11, 62.80}};
  for (const auto& c : cases) {
    const std::vector<double>& random = RandomMisorientation(c.laue);
    double sum = 0;
    int last = -1;
    for (int b = 0; b < kAngleBins; ++b) {
      sum += random[b];
      if (random[b] > 0) last = b;
    }
    EXPECT_NEAR(sum, 1, 1e-12) << c.laue;
    EXPECT_EQ(last, static_cast<int>(std::ceil(c.maxDeg)) - 1) << c.laue;
    // Small angles are never reduced: the density N (1 - cos w) / pi (the
    // whole distribution normalised to 1).
    const double n = SymOperatorCount(c.laue);
    const double w0 = 5 * kDegToRad, w1 = 6 * kDegToRad;
    const double exact = n / kPi * ((w1 - std::sin(w1)) - (w0 - std::sin(w0)));
    EXPECT_NEAR(random[5], exact, 1e-5 * exact) << c.laue;  // after normalising
  }
  EXPECT_THROW(RandomMisorientation(12), std::invalid_argument);
}

// A map of uniformly random orientations, every pixel a grain of its own: the
// boundary angles follow the random distribution within the noise.
TEST(RandomMisorientation, NeighboursOfRandomOrientationsFollowIt) {
  for (const int32_t laue : {11, 9, 3}) {
    constexpr int X = 400, Y = 250;
    TEBSDMap m;
    m.XCells = X;
    m.YCells = Y;
    m.stepX = m.stepY = 1;
    m.ListPhase = {laue == 11  ? TPhase("Nickel", 3.524f, 3.524f, 3.524f, 90.f, 90.f, 90.f)
                   : laue == 9 ? TPhase("Magnesium", 3.209f, 3.209f, 5.211f, 90.f, 90.f, 120.f)
                               : TPhase("Olivine", 4.76f, 10.2f, 5.98f, 90.f, 90.f, 90.f)};
    ASSERT_EQ(m.ListPhase[0].LaueGroup, laue);
    std::mt19937_64 rng(1234 + laue);
    m.PhaseID.assign(X * Y, 1);
    m.G.resize(X * Y);
    for (TQuat& q : m.G) q = tavrel::testing::RandomQuat(rng);
    m.MisL.assign(X * Y + 1, -1.0);
    m.MisT.assign(X * Y + X, -1.0);
    m.ComputeNeighbourMisorientations(0);
    m.Complete = true;
    TGrainID grains(X * Y);
    for (int i = 0; i < X * Y; ++i) grains[i] = i + 1;
    const TGrainStatistics stats(m, grains);
    const std::vector<TMisorientationDistribution> d = MisorientationDistributions(m, stats);
    ASSERT_EQ(d.size(), 1u);
    const double segments = (X - 1) * Y + X * (Y - 1);
    EXPECT_DOUBLE_EQ(d[0].totalUm, segments);
    // Chi-squared over the bins expecting at least 20 segments (the rest
    // pooled).
    double chi2 = 0, pooledSeen = 0, pooledExpected = 0;
    int dof = -1;
    for (int b = 0; b < kAngleBins; ++b) {
      const double expected = d[0].random[b] * segments, seen = d[0].lengthUm[b];
      if (expected >= 20) {
        chi2 += (seen - expected) * (seen - expected) / expected;
        ++dof;
      } else {
        pooledSeen += seen;
        pooledExpected += expected;
      }
    }
    if (pooledExpected > 0) {
      chi2 += (pooledSeen - pooledExpected) * (pooledSeen - pooledExpected) / pooledExpected;
      ++dof;
    }
    // The 99.9 % point of chi-squared is below dof + 3.1 sqrt(2 dof) + 10
    // for these sizes; a distribution off by 1 % in a few bins fails it.
    EXPECT_LT(chi2, dof + 3.1 * std::sqrt(2.0 * dof) + 10) << "Laue " << laue << ", " << dof;
    EXPECT_GT(dof, 40);
  }
}

TEST(GrainSizeDistribution, BinsEveryCountedGrainOnceByItsDiameter) {
  // Grains of 1, 4, 4 and 111 pixels at a step of 1 µm: ECDs 1.128, 2.257,
  // 2.257, 11.89 µm in the bins from 10^0 to 10^0.1, 10^0.3 to 10^0.4 and
  // 10^1 to 10^1.1.
  constexpr int X = 20, Y = 6;
  TEBSDMap m;
  m.XCells = X;
  m.YCells = Y;
  m.stepX = m.stepY = 1;
  m.ListPhase = {TPhase("Nickel", 3.524f, 3.524f, 3.524f, 90.f, 90.f, 90.f)};
  m.PhaseID.assign(X * Y, 1);
  m.G.assign(X * Y, TQuat{1, 0, 0, 0});
  m.MisL.assign(X * Y + 1, 0.0);
  m.MisT.assign(X * Y + X, 0.0);
  m.Complete = true;
  TGrainID grains(X * Y, 4);
  grains[0] = 1;
  for (const int i : {1, 2, X + 1, X + 2}) grains[i] = 2;
  for (const int i : {3, 4, X + 3, X + 4}) grains[i] = 3;
  const TGrainStatistics stats(m, grains);
  const std::vector<TGrainSizeDistribution> d = GrainSizeDistributions(m, stats);
  ASSERT_EQ(d.size(), 1u);
  const std::vector<TGrainSizeBin>& bins = d[0].bins;
  ASSERT_EQ(bins.size(), 11u);  // 10^0 .. 10^1.1
  EXPECT_NEAR(bins.front().fromUm, 1, 1e-12);
  EXPECT_NEAR(bins.back().toUm, std::pow(10, 1.1), 1e-9);
  int64_t count = 0;
  double number = 0, area = 0;
  for (const TGrainSizeBin& b : bins) {
    count += b.count;
    number += b.numberFraction;
    area += b.areaFraction;
  }
  EXPECT_EQ(count, 4);
  EXPECT_NEAR(number, 1, 1e-12);
  EXPECT_NEAR(area, 1, 1e-12);
  EXPECT_EQ(bins[0].count, 1);
  EXPECT_EQ(bins[3].count, 2);
  EXPECT_EQ(bins[10].count, 1);
  EXPECT_NEAR(bins[10].areaFraction, 111.0 / 120, 1e-12);
  EXPECT_NEAR(d[0].summary.meanEcdUm, (2 / std::sqrt(kPi)) * (1 + 2 + 2 + std::sqrt(111.0)) / 4,
              1e-9);

  TStringSink sink;
  WriteGrainSizeTsv(d, sink);
  EXPECT_EQ(sink.text().substr(0, sink.text().find('\n')),
            "phase\tecd_from_um\tecd_to_um\tcount\tnumber_fraction\tarea_fraction");
  EXPECT_EQ(std::count(sink.text().begin(), sink.text().end(), '\n'), 12);
}

namespace {

std::vector<std::vector<std::string>> TsvRows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> cells;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
      cells.push_back(line.substr(start, tab - start));
    cells.push_back(line.substr(start));
    rows.push_back(cells);
  }
  return rows;
}

}  // namespace

// `distributions` on real maps (cubic, and hexagonal on a hexagonal grid):
// the tables' headers, every phase's fractions summing to 1, the random
// column that of the phase's Laue group, and the plots in each format.
TEST(DistributionsCommand, TablesAndPlots) {
  const tavrel::testing::ScratchDir dir("tavrel-distributions-");
  const struct {
    std::string map;
    const char* format;
    int32_t laue;
  } cases[] = {{std::string(TAVREL_TEST_DATA) + "/defdap-io_testDataEBSD.ctf", "png", 11},
               {std::string(TAVREL_TEST_DATA) + "/mtexws_scan3.ang", "svg", 9},
               {std::string(TAVREL_TEST_DATA) + "/defdap-io_testDataEBSD.ctf", "pdf", 11}};
  int run = 0;
  for (const auto& c : cases) {
    const std::string prefix = dir / ("d" + std::to_string(run++));
    const tavrel::testing::CliRun r = tavrel::testing::Cli(
        "distributions '" + c.map + "' -o '" + prefix + "' --format " + c.format, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto mis = TsvRows(tavrel::testing::Slurp(prefix + "_misorientation.tsv"));
    const auto size = TsvRows(tavrel::testing::Slurp(prefix + "_grain_size.tsv"));
    ASSERT_GT(mis.size(), 60u);
    ASSERT_GT(size.size(), 1u);
    EXPECT_EQ(mis[0], (std::vector<std::string>{"phase", "angle_from_deg", "angle_to_deg",
                                                "length_um", "fraction", "random_fraction"}));
    EXPECT_EQ(size[0], (std::vector<std::string>{"phase", "ecd_from_um", "ecd_to_um", "count",
                                                 "number_fraction", "area_fraction"}));
    double fraction = 0, random = 0, number = 0, area = 0;
    const std::vector<double>& expected = RandomMisorientation(c.laue);
    for (size_t i = 1; i < mis.size(); ++i) {
      ASSERT_EQ(mis[i].size(), 6u);
      EXPECT_EQ(mis[i][0], "1");
      EXPECT_EQ(std::stoi(mis[i][2]), std::stoi(mis[i][1]) + 1);
      fraction += std::stod(mis[i][4]);
      random += std::stod(mis[i][5]);
      EXPECT_DOUBLE_EQ(std::stod(mis[i][5]), expected[std::stoi(mis[i][1])]);
    }
    for (size_t i = 1; i < size.size(); ++i) {
      ASSERT_EQ(size[i].size(), 6u);
      number += std::stod(size[i][4]);
      area += std::stod(size[i][5]);
      EXPECT_NEAR(std::stod(size[i][2]) / std::stod(size[i][1]), std::pow(10, 0.1), 1e-9);
    }
    EXPECT_NEAR(fraction, 1, 1e-9) << c.map;
    EXPECT_NEAR(random, 1, 1e-9) << c.map;
    EXPECT_NEAR(number, 1, 1e-9) << c.map;
    EXPECT_NEAR(area, 1, 1e-9) << c.map;
    for (const char* plot : {"_misorientation.", "_grain_size."}) {
      const std::string bytes = tavrel::testing::Slurp(prefix + plot + c.format);
      const std::string magic = c.format == std::string("png")   ? "\x89PNG"
                                : c.format == std::string("pdf") ? "%PDF"
                                                                 : "<?xml";
      EXPECT_EQ(bytes.substr(0, magic.size()), magic) << plot << c.format;
    }
  }
  // Bad usage: status 2.
  EXPECT_EQ(tavrel::testing::Cli("distributions '" + cases[0].map + "' --format gif", dir).status,
            2);
}

// `report`: one HTML file that loads nothing: every src is a data: URI, no
// link or style pulls in a file, no script.
TEST(ReportCommand, PageIsSelfContained) {
  const tavrel::testing::ScratchDir dir("tavrel-report-");
  const std::string out = dir / "report.html";
  const tavrel::testing::CliRun r =
      tavrel::testing::Cli("report '" + std::string(TAVREL_TEST_DATA) + "/mtexws_scan3.ang' -o '" +
                               out + "' --min-grain 2",
                           dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string html = tavrel::testing::Slurp(out);
  ASSERT_EQ(html.substr(0, 15), "<!DOCTYPE html>");
  EXPECT_NE(html.find("</html>"), std::string::npos);
  int images = 0;
  for (size_t at = 0; (at = html.find("src=", at)) != std::string::npos; ++at) {
    EXPECT_EQ(html.substr(at, 27), "src=\"data:image/png;base64,") << html.substr(at, 60);
    ++images;
  }
  EXPECT_EQ(images, 6);  // two maps, the pole figures and IPF density, two plots
  for (const char* banned :
       {"<script", "<link", "@import", "url(", "<iframe", "http:", "https:", "file:"})
    EXPECT_EQ(html.find(banned), std::string::npos) << banned;
  for (const char* part : {"mtexws_scan3.ang", "Magnesium", "6/mmm", "ASTM", "merged"})
    EXPECT_NE(html.find(part), std::string::npos) << part;
}
