// Figures of maps for papers: boundaries as lines on the cells' shared sides
// (square and hexagonal grids, checked in the rasterised PNG), the formats
// chosen by extension, SVG and PDF against the PNG, boundary colours over the
// IPF colours, and grain colours that differ between neighbouring grains.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "grains/detection.h"
#include "io/formats.h"
#include "jobs/picture_job.h"
#include "orientation/ipf.h"
#include "picture/figure.h"
#include "png_test_decode.h"
#include "test_support.h"

using namespace tavrel;
using tavrel::testing::ScratchDir;

namespace {

std::string Data(const std::string& name) { return std::string(TAVREL_TEST_DATA) + "/" + name; }

// A map with its boundary layer and grains from detection at 3 degrees.
struct Detected {
  TEBSDMap map;
  std::unique_ptr<BoundaryLayer> layer;
  TGrainID ids;

  Detected(const std::string& path, BoundaryMode mode) {
    LoadMapFile(map, path, {});
    layer = std::make_unique<BoundaryLayer>(map, mode);
    EXPECT_TRUE(grains::RunGrainDetection(map, 3 * kDegToRad, 0, ids, *layer, *layer, 0));
    layer->AddCrossEdges(ids);
  }
};

bool HasTool(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The centre of cell (x, y) in image pixels, as the figure lays cells out:
// squares of `s` pixels, or hexagons `s` wide with rows `p` apart, odd rows
// half a cell right, the top corners of row 0 on the image's top edge.
struct Centre {
  double x, y;
};
Centre CellCentre(const TEBSDMap& map, double s, int32_t x, int32_t y) {
  if (map.grid != GridType::kHexagonal) return {(x + 0.5) * s, (y + 0.5) * s};
  const double p = s * map.stepY / map.stepX;
  return {(x + 0.5 + (y & 1) * 0.5) * s, (y + 2.0 / 3) * p};
}

}  // namespace

TEST(Figure, FormatsByExtension) {
  struct Case {
    const char* path;
    bool ok;
    FigureFormat format;
  } cases[] = {{"a.png", true, FigureFormat::kPng},     {"dir.x/A.PNG", true, FigureFormat::kPng},
               {"a.svg", true, FigureFormat::kSvg},     {"a.Pdf", true, FigureFormat::kPdf},
               {"a.jpg", false, FigureFormat::kPng},    {"png", false, FigureFormat::kPng},
               {"a.png.txt", false, FigureFormat::kPng}};
  for (const Case& c : cases) {
    FigureFormat f = FigureFormat::kPng;
    EXPECT_EQ(FigureFormatOf(c.path, f), c.ok) << c.path;
    if (c.ok) {
      EXPECT_EQ(f, c.format) << c.path;
    }
  }
}

// The corners of cell (x, y) in image pixels: a square's four, or a
// hexagon's six (one at the top and one at the bottom).
std::vector<Centre> CellCorners(const TEBSDMap& map, double s, int32_t x, int32_t y) {
  const Centre c = CellCentre(map, s, x, y);
  if (map.grid != GridType::kHexagonal)
    return {{c.x - s / 2, c.y - s / 2},
            {c.x + s / 2, c.y - s / 2},
            {c.x + s / 2, c.y + s / 2},
            {c.x - s / 2, c.y + s / 2}};
  const double p = s * map.stepY / map.stepX;
  return {{c.x, c.y - 2 * p / 3}, {c.x + s / 2, c.y - p / 3}, {c.x + s / 2, c.y + p / 3},
          {c.x, c.y + 2 * p / 3}, {c.x - s / 2, c.y + p / 3}, {c.x - s / 2, c.y - p / 3}};
}

double DistanceToSegment(double px, double py, Centre a, Centre b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double t = std::clamp(((px - a.x) * dx + (py - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(px - a.x - t * dx, py - a.y - t * dy);
}

// At four pixels per cell, white lines one pixel wide over black cells. The
// side that two neighbouring cells in different grains share (their two
// common corners, worked out here from the cells' centres) is a boundary
// unless a cell lies in no grain (detection outlines no unindexed cell).
// Every boundary side has lit pixels on both of its sides next to its
// middle; every pixel of a cell further than 1.2 pixels from all boundary
// sides is black: no line where there is no boundary. The missing last cell
// of a short hexagonal row shows the white background.
TEST(Figure, LinesOnBothSidesOfEveryBoundaryEdge) {
  for (const char* name : {"pictures/square.ang", "pictures/hexagonal.ang"}) {
    SCOPED_TRACE(name);
    const Detected d(Data(name), BoundaryMode::kAll);
    const TEBSDMap& map = d.map;
    const bool hex = map.grid == GridType::kHexagonal;
    constexpr double s = 4;
    FigureStyle style;
    style.map = {Coloring::kNone, s, false};
    style.legends = false;
    style.boundaries = BoundaryMode::kAll;
    const Figure figure(map, style, d.layer.get());
    const ScratchDir scratch("tavrel-figure-");
    const std::string png = scratch / "lines.png";
    figure.Write(png, FigureFormat::kPng);
    const pngtest::DecodedPng image = pngtest::DecodePng(png);
    ASSERT_TRUE(image.ok);
    auto drawn = [&](int32_t x, int32_t y) {
      if (x < 0 || y < 0 || x >= map.XCells || y >= map.YCells) return false;
      // hexagonal.ang has 17 points on even rows, 16 on odd ones.
      return !(hex && (y & 1) && x == map.XCells - 1);
    };

    struct Side {
      Centre a, b;
      bool boundary;
    };
    std::vector<Side> sides;
    for (int32_t y = 0; y < map.YCells; ++y)
      for (int32_t x = 0; x < map.XCells; ++x) {
        if (!drawn(x, y)) continue;
        std::vector<std::pair<int32_t, int32_t>> next{{x - 1, y}, {x, y - 1}};
        if (hex) next.push_back({y & 1 ? x + 1 : x - 1, y - 1});
        for (const auto& [nx, ny] : next) {
          if (!drawn(nx, ny)) continue;
          std::vector<Centre> common;
          for (const Centre p : CellCorners(map, s, x, y))
            for (const Centre q : CellCorners(map, s, nx, ny))
              if (std::hypot(p.x - q.x, p.y - q.y) < 1e-6) common.push_back(p);
          ASSERT_EQ(common.size(), 2u) << x << "," << y << " " << nx << "," << ny;
          const int32_t g = d.ids[static_cast<size_t>(map.GetIndex(x, y))];
          const int32_t h = d.ids[static_cast<size_t>(map.GetIndex(nx, ny))];
          sides.push_back({common[0], common[1], g != h && g > 0 && h > 0});
        }
      }
    int64_t boundaries = 0, unlit = 0;
    for (const Side& side : sides) {
      if (!side.boundary) continue;
      ++boundaries;
      // The brightest pixel on each side within a pixel of the middle.
      const double mx = (side.a.x + side.b.x) / 2, my = (side.a.y + side.b.y) / 2;
      const double nx = side.a.y - side.b.y, ny = side.b.x - side.a.x;
      int brightest[2] = {-1, -1};
      for (int32_t py = static_cast<int32_t>(my) - 2; py <= static_cast<int32_t>(my) + 2; ++py)
        for (int32_t px = static_cast<int32_t>(mx) - 2; px <= static_cast<int32_t>(mx) + 2; ++px) {
          if (px < 0 || py < 0 || px >= image.width || py >= image.height) continue;
          const double cx = px + 0.5 - mx, cy = py + 0.5 - my;
          const double along = cx * nx + cy * ny;
          if (std::hypot(cx, cy) > 1.0 || std::fabs(along) < 1e-9) continue;
          int& b = brightest[along > 0];
          b = std::max(b, int{image.At(px, py)[0]});
        }
      for (const int b : brightest) unlit += b >= 0 && b < 60;
    }
    int64_t stray = 0, dark = 0;
    for (int32_t py = 0; py < image.height; ++py)
      for (int32_t px = 0; px < image.width; ++px) {
        const double cx = px + 0.5, cy = py + 0.5;
        bool inCell = false;
        for (int32_t y = 0; y < map.YCells && !inCell; ++y)
          for (int32_t x = 0; x < map.XCells && !inCell; ++x) {
            const Centre c = CellCentre(map, s, x, y);
            inCell = drawn(x, y) && std::hypot(c.x - cx, c.y - cy) < 0.45 * s;
          }
        if (!inCell) continue;
        double nearest = 1e9;
        for (const Side& side : sides)
          if (side.boundary) nearest = std::min(nearest, DistanceToSegment(cx, cy, side.a, side.b));
        if (nearest <= 1.2) continue;
        ++dark;
        stray += image.At(px, py)[0] != 0;
      }
    EXPECT_EQ(unlit, 0);
    EXPECT_EQ(stray, 0);
    EXPECT_GT(boundaries, 20);
    EXPECT_GT(dark, 1000);
    if (hex) {
      const Centre hole = CellCentre(map, s, map.XCells - 1, 1);
      EXPECT_EQ(image.At(static_cast<int32_t>(hole.x), static_cast<int32_t>(hole.y))[0], 255);
    }
  }
}

// --color parents: the edges between two cells of one group (a parent
// grain) are drawn apart, thin; together with the others they are every
// edge, each once.
TEST(Figure, BoundariesInsideAGroupAreDrawnApart) {
  const Detected d(Data("pictures/square.ang"), BoundaryMode::kAll);
  const TEBSDMap& map = d.map;
  std::vector<int32_t> groups(d.ids.size());
  for (size_t i = 0; i < groups.size(); ++i) groups[i] = d.ids[i] > 0 ? (d.ids[i] + 1) / 2 : 0;
  auto length = [](const std::array<Polylines, kBoundaryStrokeCount>& lines) {
    double sum = 0;
    for (const Polylines& p : lines)
      for (size_t k = 0; k < p.lines(); ++k)
        for (uint32_t i = p.start[k] + 1; i < p.start[k + 1]; ++i)
          sum += std::hypot(p.xy[2 * i] - p.xy[2 * i - 2], p.xy[2 * i + 1] - p.xy[2 * i - 1]);
    return sum;
  };
  std::array<Polylines, kBoundaryStrokeCount> inner;
  const auto all = BoundaryPolylines(map, *d.layer);
  const auto outer = BoundaryPolylines(map, *d.layer, &groups, &inner);
  int64_t insideEdges = 0;
  const int32_t X = map.XCells;
  for (size_t i = 0; i < groups.size(); ++i) {
    const bool left = i % X != 0 && d.layer->leftEdges()[i] != 0;
    const bool top = i >= static_cast<size_t>(X) && d.layer->topEdges()[i] != 0;
    insideEdges += left && groups[i] > 0 && groups[i] == groups[i - 1];
    insideEdges += top && groups[i] > 0 && groups[i] == groups[i - X];
  }
  EXPECT_GT(insideEdges, 0);
  EXPECT_NEAR(length(inner), static_cast<double>(insideEdges), 1e-3);
  EXPECT_NEAR(length(outer) + length(inner), length(all), 1e-3);
}

// The same figure as PNG, SVG and PDF: the SVG is well-formed XML with one
// path per drawn boundary class and casing (the sides joined into
// polylines), and the PDF opens and renders to the PNG's picture within
// antialiasing.
TEST(Figure, SvgAndPdfShowWhatThePngShows) {
  if (!HasTool("xmllint") || !HasTool("pdfinfo") || !HasTool("pdftoppm"))
    GTEST_SKIP() << "xmllint or poppler-utils missing (scripts/deps installs them)";
  const Detected d(Data("pictures/square.ang"), BoundaryMode::kAngle);
  FigureStyle style;
  style.map = {Coloring::kIpfZ, 4, true};
  style.boundaries = BoundaryMode::kAngle;
  const Figure figure(d.map, style, d.layer.get());
  const ScratchDir scratch("tavrel-figure-");
  const std::string base = scratch / "f";
  figure.Write(base + ".png", FigureFormat::kPng);
  figure.Write(base + ".svg", FigureFormat::kSvg);
  figure.Write(base + ".pdf", FigureFormat::kPdf);

  ASSERT_EQ(std::system(("xmllint --noout '" + base + ".svg'").c_str()), 0);
  std::ifstream in(base + ".svg");
  std::stringstream svg;
  svg << in.rdbuf();
  int32_t classes = 0;
  for (const Polylines& p : figure.lines()) classes += p.lines() > 0;
  ASSERT_GE(classes, 2);
  int64_t strokes = 0;
  for (size_t at = svg.str().find("stroke-width"); at != std::string::npos;
       at = svg.str().find("stroke-width", at + 1))
    ++strokes;
  // Lines and casings of the boundaries, the key's outline, the legend's samples.
  EXPECT_LE(strokes, 2 * classes + 1 + 2 * 5 + 5);

  ASSERT_EQ(std::system(("pdfinfo '" + base + ".pdf' >/dev/null").c_str()), 0);
  ASSERT_EQ(std::system(
                ("pdftoppm -r 72 -png -singlefile '" + base + ".pdf' '" + base + "_pdf'").c_str()),
            0);
  const pngtest::DecodedPng png = pngtest::DecodePng(base + ".png");
  const pngtest::DecodedPng pdf = pngtest::DecodePng(base + "_pdf.png");
  ASSERT_TRUE(png.ok && pdf.ok);
  ASSERT_EQ(pdf.width, png.width);
  ASSERT_EQ(pdf.height, png.height);
  // Poppler snaps thin lines to whole pixels where cairo shades the two
  // pixels a line straddles, so both are compared through a 3 x 3 box blur:
  // over the map, few pixels may differ by more than a quarter of the range
  // (a figure without its boundary lines differs in over 4 %).
  auto blurred = [](const pngtest::DecodedPng& im, int32_t x, int32_t y) {
    double sum = 0;
    for (int32_t j = -1; j <= 1; ++j)
      for (int32_t i = -1; i <= 1; ++i) {
        const int32_t u = std::clamp(x + i, 0, im.width - 1),
                      v = std::clamp(y + j, 0, im.height - 1);
        for (int k = 0; k < 3; ++k) sum += im.At(u, v)[k];
      }
    return sum / 27;
  };
  auto compare = [&](int32_t width, int32_t height, double& mean, double& far) {
    mean = far = 0;
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) {
        const double diff = std::fabs(blurred(png, x, y) - blurred(pdf, x, y));
        mean += diff;
        far += diff > 64;
      }
    mean /= static_cast<double>(width) * height;
    far /= static_cast<double>(width) * height;
  };
  double mean = 0, far = 0;
  compare(static_cast<int32_t>(figure.mapWidth()), static_cast<int32_t>(figure.mapHeight()), mean,
          far);
  EXPECT_LT(mean, 8.5);
  EXPECT_LT(far, 0.015);
  compare(png.width, png.height, mean, far);  // with the keys' text
  EXPECT_LT(mean, 8.5);
  EXPECT_LT(far, 0.02);
}

// Every boundary class stays visible over every IPF colour: the colour that
// borders it (its casing, or the line itself) is far from each colour of the
// keys, and a line on a casing is far from the casing.
TEST(Figure, BoundaryColoursStandOutOverIpfColours) {
  std::vector<Rgb> ipf;
  for (int32_t group = 1; group <= 11; ++group) {
    IpfSector sector;
    ASSERT_TRUE(IpfSectorOf(group, sector));
    for (int i = 0; i <= 40; ++i)
      for (int j = 0; j <= 40; ++j) {
        const double eta = sector.etaGreen + (sector.etaBlue - sector.etaGreen) * i / 40;
        const double chi = IpfChiMax(eta, group) * j / 40;
        const TVec3 p{std::sin(chi) * std::cos(eta), std::sin(chi) * std::sin(eta), std::cos(chi)};
        ipf.push_back(IpfKeyColor(IpfAnglesOf(p, group), group));
      }
  }
  auto distance = [](Rgb a, Rgb b) {
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
  };
  const auto strokes = BoundaryPens(Coloring::kIpfZ);
  for (size_t k = 1; k < kBoundaryStrokeCount; ++k) {
    const Rgb outer = strokes[k].casing ? kBlack : strokes[k].color;
    int nearest = 1 << 30;
    for (const Rgb c : ipf) nearest = std::min(nearest, distance(outer, c));
    EXPECT_GE(nearest, 200) << "class " << k;
    if (strokes[k].casing) {
      EXPECT_GE(distance(strokes[k].color, kBlack), 250) << "class " << k;
    }
  }
}

// Grains next to each other, or with one cell in no grain between them in a
// line, never share a colour. Neighbours are found here from the cells'
// centres: cells one cell width apart, and two apart with the cell halfway
// between them in no grain.
TEST(Figure, NeighbouringGrainsNeverShareAColour) {
  auto check = [](const std::vector<int32_t>& ids, int32_t X, int32_t Y, bool hex) {
    const std::vector<int32_t> colour = GrainColorNumbers(ids, X, Y, hex);
    TEBSDMap shape;
    shape.XCells = X, shape.YCells = Y, shape.stepX = 1, shape.stepY = hex ? std::sqrt(0.75) : 1;
    shape.grid = hex ? GridType::kHexagonal : GridType::kSquare;
    int64_t pairs = 0, gaps = 0, clashes = 0;
    auto id = [&](int32_t x, int32_t y) { return ids[static_cast<size_t>(x + int64_t{y} * X)]; };
    auto near = [&](int32_t x, int32_t y, double cx, double cy) {
      // The cell whose centre lies at (cx, cy), if any.
      for (int32_t j = std::max(0, y - 2); j <= std::min(Y - 1, y + 2); ++j)
        for (int32_t i = std::max(0, x - 2); i <= std::min(X - 1, x + 2); ++i) {
          const Centre c = CellCentre(shape, 1, i, j);
          if (std::hypot(c.x - cx, c.y - cy) < 1e-6) return std::pair{i, j};
        }
      return std::pair{-1, -1};
    };
    for (int32_t y = 0; y < Y; ++y)
      for (int32_t x = 0; x < X; ++x) {
        const int32_t g = id(x, y);
        if (g <= 0) continue;
        const Centre c = CellCentre(shape, 1, x, y);
        const double pitch = hex ? std::sqrt(0.75) : 1;
        const double dirs[][2] = {{1, 0}, {0.5, hex ? pitch : 1}, {-0.5, hex ? pitch : 1}};
        for (const auto& dir : dirs) {
          if (!hex && dir[0] < 0) continue;
          const double dx = hex ? dir[0] : (dir[1] != 0 ? 0 : 1), dy = hex ? dir[1] : dir[1];
          const auto [ax, ay] = near(x, y, c.x + dx, c.y + dy);
          if (ax < 0) continue;
          int32_t other = id(ax, ay);
          if (other == 0) {
            const auto [bx, by] = near(x, y, c.x + 2 * dx, c.y + 2 * dy);
            if (bx < 0) continue;
            other = id(bx, by);
            ++gaps;
          }
          if (other <= 0 || other == g) continue;
          ++pairs;
          clashes += colour[g] == colour[other] ||
                     DistinctColor(colour[g]) == DistinctColor(colour[other]);
        }
      }
    EXPECT_EQ(clashes, 0);
    return std::pair{pairs, gaps};
  };

  // Small grids: one cell in no grain between two grains in a row, a
  // column, and along a hexagonal diagonal.
  check({1, 0, 2}, 3, 1, false);
  EXPECT_NE(GrainColorNumbers({1, 0, 2}, 3, 1, false)[1],
            GrainColorNumbers({1, 0, 2}, 3, 1, false)[2]);
  EXPECT_NE(GrainColorNumbers({1, 0, 2}, 1, 3, false)[1],
            GrainColorNumbers({1, 0, 2}, 1, 3, false)[2]);
  // Hexagonal, rows of two: (0, 2) -> (0, 1) is up-left of... the diagonal
  // from (1, 2) through (0, 1) to (0, 0).
  const std::vector<int32_t> hexGap{1, 3, 0, 3, 3, 2};
  const std::vector<int32_t> c = GrainColorNumbers(hexGap, 2, 3, true);
  EXPECT_NE(c[1], c[2]);
  check(hexGap, 2, 3, true);

  for (const std::string& path : {std::string(TAVREL_EXAMPLES) + "/nickel.cpr",
                                  Data("mtexws_scan3.ang"), Data("defdap-io_testDataEBSD.cpr"),
                                  Data("pictures/hexagonal.ang"), Data("ang/two_phases.ang")}) {
    SCOPED_TRACE(path);
    const Detected d(path, BoundaryMode::kNone);
    const auto [pairs, gaps] =
        check(d.ids, d.map.XCells, d.map.YCells, d.map.grid == GridType::kHexagonal);
    EXPECT_GT(pairs, 0);
    (void)gaps;
  }
}
