// Pictures of maps: where cells land (square and hexagonal grids, any
// scale), drawing in pieces, IPF pictures under crystal symmetry, the
// boundary layer against detection, the colourings, the scale bar, the keys,
// and small golden pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "grains/boundary_marks.h"
#include "grains/detection.h"
#include "io/formats.h"
#include "jobs/picture_job.h"
#include "orientation/laue_group.h"
#include "picture/figure.h"
#include "picture/ipf_key.h"
#include "picture/map_picture.h"
#include "picture/scale_bar.h"
#include "png_test_decode.h"
#include "recording_platform.h"
#include "synthetic_map.h"
#include "test_support.h"

using namespace tavrel;
using tavrel::testing::ScratchDir;

namespace {

TEBSDMap Synthetic(int32_t nx, int32_t ny, bool hexagonal = false) {
  TEBSDMap map;
  bench::FillMap(map, bench::MakeSyntheticMap(nx, ny, bench::WithOpenBoundaries()));
  if (hexagonal) {
    map.grid = GridType::kHexagonal;
    map.stepY = std::sqrt(3.0) / 2;
  }
  return map;
}

}  // namespace

TEST(PictureLayout, SizesAndTheDefaultScale) {
  struct Case {
    int32_t nx, ny;
    bool hex;
    double w;
    int64_t width, height;
  } cases[] = {
      {10, 4, false, 1, 10, 4}, {10, 4, false, 3, 30, 12}, {10, 4, false, 0.5, 5, 2},
      {10, 4, true, 2, 21, 7},  // odd rows one pixel right; rows 1.73 apart
      {10, 1, true, 2, 20, 2},  // a single row is not shifted
      {10, 4, true, 1, 10, 3},  // at one pixel per cell a half cell rounds away
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.nx) + " x " + std::to_string(c.ny) + " w " + std::to_string(c.w));
    const CellLayout layout(c.nx, c.ny, c.hex, c.w, c.hex ? c.w * std::sqrt(3.0) / 2 : c.w);
    EXPECT_EQ(layout.Width(), c.width);
    EXPECT_EQ(layout.Height(), c.height);
  }

  struct Scale {
    int32_t nx;
    bool hex;
    int32_t n;
  } scales[] = {{1000, false, 1}, {999, false, 2},  {500, false, 2},
                {334, false, 3},  {100, false, 10}, {62, false, 16},
                {3, false, 16},   {999, true, 2},   {2000, true, 2}};
  for (const Scale& s : scales) {
    TEBSDMap map;
    map.XCells = s.nx;
    map.YCells = 5;
    map.stepX = map.stepY = 1;
    if (s.hex) map.grid = GridType::kHexagonal;
    EXPECT_EQ(DefaultCellWidth(map), s.n) << s.nx << (s.hex ? " hexagonal" : "");
  }
}

// Every pixel shows the cell whose area holds the pixel's centre, at whole
// and fractional scales, magnified or reduced, square or hexagonal.
TEST(PictureLayout, EveryPixelShowsTheCellUnderItsCentre) {
  struct Case {
    bool hex;
    double w, p;
  } cases[] = {{false, 1, 1},         {false, 3, 3},        {false, 2.5, 2.5},
               {false, 0.37, 0.37},   {true, 2, 1.7320508}, {true, 3, 2.5980762},
               {true, 0.6, 0.5196152}};
  const int32_t nx = 9, ny = 7;
  for (const Case& c : cases) {
    SCOPED_TRACE((c.hex ? "hexagonal w " : "square w ") + std::to_string(c.w));
    const CellLayout layout(nx, ny, c.hex, c.w, c.p);
    for (int64_t y = -2; y < layout.Height() + 2; ++y) {
      const double cy = y + 0.5;
      const int32_t r = layout.RowAt(y);
      const int32_t expectRow = cy >= 0 && cy < ny * c.p ? static_cast<int32_t>(cy / c.p) : -1;
      ASSERT_EQ(r, expectRow) << "row " << y;
      if (r < 0) continue;
      const double shift = c.hex && (r & 1) ? c.w / 2 : 0;
      for (int64_t x = -2; x < layout.Width() + 2; ++x) {
        const double cx = x + 0.5 - shift;
        const int32_t expect = cx >= 0 && cx < nx * c.w ? static_cast<int32_t>(cx / c.w) : -1;
        ASSERT_EQ(layout.ColumnAt(r, x), expect) << x << ", " << y;
      }
    }
  }
}

// A viewer asks for tiles, an encoder for rows: any way of cutting the
// picture gives the same pixels as drawing it whole.
TEST(MapPicture, RenderingInPiecesGivesTheWholePicture) {
  for (const bool hex : {false, true}) {
    const TEBSDMap map = Synthetic(37, 23, hex);
    BoundaryLayer layer(map, BoundaryMode::kAngle);
    TGrainID ids;
    ASSERT_TRUE(grains::RunGrainDetection(map, 3 * kDegToRad, 0, ids, layer, layer, 0));
    for (const double w : {1.0, 3.0, 2.5, 0.4}) {
      SCOPED_TRACE((hex ? "hexagonal w " : "square w ") + std::to_string(w));
      const MapPicture picture(map, {Coloring::kGrains, w, true}, &layer.classes(), &ids);
      const RgbImage whole = picture.RenderAll();
      // Tiles of uneven sizes, sharing one cache, reaching past the picture.
      RgbImage tiled(whole.width + 5, whole.height + 4, Rgb{1, 2, 3});
      RenderCache cache;
      for (int32_t top = -3; top < whole.height + 4; top += 7)
        for (int32_t left = -2; left < whole.width + 5; left += 11) {
          const int32_t rows = std::min(7, whole.height + 4 - top);
          const int32_t cols = std::min(11, whole.width + 5 - left);
          std::vector<uint8_t> tile(static_cast<size_t>(rows) * cols * 3);
          const RgbView view{tile.data(), cols, rows, static_cast<size_t>(cols) * 3, top, left};
          picture.Render(view, cache);
          for (int32_t y = std::max(0, top); y < top + rows; ++y)
            for (int32_t x = std::max(0, left); x < left + cols; ++x) {
              const uint8_t* p = view.Row(y) + (x - left) * 3;
              tiled.View().Put(x, y, {p[0], p[1], p[2]});
            }
        }
      int32_t wrong = 0;
      for (int32_t y = 0; y < whole.height; ++y)
        for (int32_t x = 0; x < whole.width; ++x) wrong += !(tiled.At(x, y) == whole.At(x, y));
      EXPECT_EQ(wrong, 0);
    }
  }
}

// Symmetrically equivalent orientations are one orientation: a map whose
// every pixel is turned by one of its group's operators draws identically.
TEST(MapPicture, IpfPicturesDoNotSeeTheSymmetryOperators) {
  const TEBSDMap base = Synthetic(40, 30);
  for (int32_t laue = 1; laue <= 11; ++laue) {
    SCOPED_TRACE("Laue group " + std::to_string(laue));
    TEBSDMap map;
    map.assign(base);
    map.ListPhase[0].LaueGroup = laue;
    BuildSymQuat(map.ListPhase[0].Sym, laue);
    TEBSDMap turned;
    turned.assign(map);
    const TSymQuat& ops = map.ListPhase[0].Sym;
    for (size_t i = 0; i < turned.G.size(); ++i)
      QuatMultiply(map.G[i], ops[(i * 7 + 3) % ops.size()], turned.G[i]);
    for (const Coloring c : {Coloring::kIpfX, Coloring::kIpfY, Coloring::kIpfZ}) {
      const RgbImage a = MapPicture(map, {c, 1, false}).RenderAll();
      const RgbImage b = MapPicture(turned, {c, 1, false}).RenderAll();
      EXPECT_TRUE(a.pixels == b.pixels) << ColoringName(c);
    }
  }
}

// The boundary layer holds exactly the pixels that detection's callbacks
// name ("GO"'s pixels) at the same angles, on square and hexagonal grids.
TEST(MapPicture, BoundaryLayerIsExactlyTheMarkedPixels) {
  struct Case {
    double angle, close;
    bool hex;
  } cases[] = {{3, 0, false}, {3, 3, false}, {10, 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.angle) + " / " + std::to_string(c.close));
    const TEBSDMap map = Synthetic(64, 48, c.hex);
    TBoundaryMask mask(map.XCells, map.Cells());
    TGrainID ids;
    ASSERT_TRUE(grains::RunGrainDetection(map, c.angle * kDegToRad, c.close * kDegToRad, ids, mask,
                                          mask, 0));
    for (const BoundaryMode mode : {BoundaryMode::kAll, BoundaryMode::kAngle}) {
      BoundaryLayer layer(map, mode);
      ASSERT_TRUE(grains::RunGrainDetection(map, c.angle * kDegToRad, c.close * kDegToRad, ids,
                                            layer, layer, 0));
      size_t differ = 0;
      for (size_t i = 0; i < mask.mask().size(); ++i)
        differ += (layer.classes()[i] != 0) != (mask.mask()[i] != 0);
      EXPECT_EQ(differ, 0u) << BoundaryModeName(mode);
      EXPECT_EQ(layer.MarkedPixels(), mask.MarkedPixels());
    }
  }
}

// Boundaries by angle: below 15 degrees one colour, at or above it and
// between phases another; "all" draws both alike.
TEST(MapPicture, BoundaryClassesSplitAtFifteenDegrees) {
  // Two rows of six cells turned about z by 0, 0, 10, 10, 40, 40 degrees (in
  // m-3m 40 degrees about [001] is a 40-degree misorientation); in the lower
  // row the first cell is not indexed and the last is of a second phase.
  TEBSDMap map;
  map.XCells = 6;
  map.YCells = 2;
  map.stepX = map.stepY = 1;
  map.AddPhase("Nickel", "", 3.5f, 3.5f, 3.5f, 90, 90, 90, 11, 225);
  map.AddPhase("Titanium", "", 2.9f, 2.9f, 4.7f, 90, 90, 120, 9, 194);
  map.SizePixelArrays(false, false);
  const double turn[6] = {0, 0, 10, 10, 40, 40};
  for (int32_t i = 0; i < 12; ++i) {
    EulerToQuat({turn[i % 6] * kDegToRad, 0, 0}, map.G[i], false);
    map.PhaseID[i] = 1;
  }
  map.PhaseID[6] = 0;
  map.PhaseID[11] = 2;
  map.ComputeNeighbourMisorientations(0);
  map.Complete = true;

  using C = BoundaryStroke;
  const std::vector<C> expected = {
      C::kNone, C::kLowAngle, C::kLowAngle, C::kHighAngle, C::kHighAngle, C::kHighAngle,  //
      C::kNone, C::kLowAngle, C::kLowAngle, C::kHighAngle, C::kHighAngle, C::kHighAngle};
  for (const BoundaryMode mode : {BoundaryMode::kAngle, BoundaryMode::kAll}) {
    BoundaryLayer layer(map, mode);
    TGrainID ids;
    ASSERT_TRUE(grains::RunGrainDetection(map, 3 * kDegToRad, 0, ids, layer, layer, 0));
    const RgbImage image =
        MapPicture(map, {Coloring::kIpfZ, 1, false}, &layer.classes()).RenderAll();
    for (int32_t i = 0; i < 12; ++i) {
      const C want =
          mode == BoundaryMode::kAll && expected[i] != C::kNone ? C::kPlain : expected[i];
      EXPECT_EQ(static_cast<int>(layer.classes()[i]), static_cast<int>(want)) << i;
      const Rgb shown = image.At(i % 6, i / 6);
      if (want == C::kLowAngle) {
        EXPECT_EQ(shown, kWhite) << i;
      } else if (want != C::kNone) {
        EXPECT_EQ(shown, kBlack) << i;
      }
    }
    EXPECT_EQ(image.At(0, 0), IpfColor(map.G[0], 11, {0, 0, 1}));  // on no boundary
    EXPECT_EQ(image.At(0, 1), kBlack);                             // not indexed
  }
}

// The twin and coincidence relations of the grain statistics show in colours of their own:
// cubic Sigma 3 (60 degrees about [111]) and Sigma 9 (38.94 degrees about
// [110]), the hexagonal {10-12} twin; a plain 40-degree boundary stays black.
TEST(MapPicture, TwinAndCoincidenceBoundariesInTheirOwnColours) {
  struct Case {
    int32_t laue;
    TQuat turn;  // the right cell's orientation; the left one is the identity
    BoundaryStroke want;
  };
  auto about = [](double deg, double x, double y, double z) {
    const double n = std::sqrt(x * x + y * y + z * z), h = deg * kDegToRad / 2;
    return TQuat{std::cos(h), x / n * std::sin(h), y / n * std::sin(h), z / n * std::sin(h)};
  };
  const double twin = 2 * std::atan(1.624 / std::sqrt(3.0)) / kDegToRad;
  const Case cases[] = {
      {11, about(60, 1, 1, 1), BoundaryStroke::kSigma3},
      {11, about(38.94, 1, 1, 0), BoundaryStroke::kSigma9},
      {11, about(40, 0, 0, 1), BoundaryStroke::kHighAngle},
      {9, about(twin, 0, 1, 0), BoundaryStroke::kTwin1012},
  };
  for (const Case& c : cases) {
    TEBSDMap map;
    map.XCells = 2;
    map.YCells = 1;
    map.stepX = map.stepY = 1;
    if (c.laue == 11)
      map.AddPhase("Nickel", "", 3.52f, 3.52f, 3.52f, 90, 90, 90, 11, 225);
    else
      map.AddPhase("Magnesium", "", 3.21f, 3.21f, 5.213f, 90, 90, 120, 9, 194);
    map.SizePixelArrays(false, false);
    map.PhaseID = {1, 1};
    map.G = {TQuat{1, 0, 0, 0}, c.turn};
    map.ComputeNeighbourMisorientations(0);
    BoundaryLayer layer(map, BoundaryMode::kAngle);
    TGrainID ids;
    ASSERT_TRUE(grains::RunGrainDetection(map, 3 * kDegToRad, 0, ids, layer, layer, 0));
    EXPECT_EQ(static_cast<int>(layer.classes()[0]), static_cast<int>(c.want)) << c.laue;
    const MapPicture picture(map, {Coloring::kIpfZ, 1, false}, &layer.classes());
    EXPECT_EQ(picture.RenderAll().At(1, 0), picture.boundaryColors()[static_cast<size_t>(c.want)]);
  }
}

TEST(MapPicture, QualityGreyFromPercentilesOrBandContrast) {
  TEBSDMap map;
  map.XCells = 201;
  map.YCells = 1;
  map.SizePixelArrays(true, false);
  // 0 .. 199 in a scrambled order, and one value that is not a number.
  for (int32_t i = 0; i < 200; ++i) map.IQ.push_back(static_cast<float>((i * 77) % 200));
  map.IQ.push_back(std::numeric_limits<float>::quiet_NaN());
  const QualityScale q = QualityScale::Of(map);
  // 200 numbers: the 0.5 percentile is rank 1 (value 1), the 99.5 rank 198.
  EXPECT_TRUE(q.imageQuality);
  EXPECT_EQ(q.low, 1);
  EXPECT_EQ(q.high, 198);
  auto grey = [&](float v) {
    map.IQ[0] = v;
    return static_cast<int>(q.Grey(map, 0));
  };
  EXPECT_EQ(grey(0), 0);
  EXPECT_EQ(grey(1), 0);
  EXPECT_EQ(grey(100), 128);  // 99 / 197 of the way
  EXPECT_EQ(grey(198), 255);
  EXPECT_EQ(grey(1e30f), 255);
  EXPECT_EQ(static_cast<int>(q.Grey(map, 200)), 0);  // not a number

  std::fill(map.IQ.begin(), map.IQ.end(), 5.0f);  // no spread: mid-grey
  EXPECT_EQ(QualityScale::Of(map).Grey(map, 3), 128);

  map.IQ.clear();  // no image quality: the band contrast byte
  map.BC[3] = 77;
  EXPECT_FALSE(QualityScale::Of(map).imageQuality);
  EXPECT_EQ(QualityScale::Of(map).Grey(map, 3), 77);
}

TEST(MapPicture, GrainColoursDifferAcrossEveryEdge) {
  // Grains 1 2 / 3 4: on a hexagonal grid the shifted lower row brings 3
  // beside 2 as well.
  const std::vector<int32_t> ids = {1, 2, 3, 4};
  EXPECT_EQ(GrainColorNumbers(ids, 2, 2, false), (std::vector<int32_t>{-1, 0, 1, 1, 0}));
  EXPECT_EQ(GrainColorNumbers(ids, 2, 2, true), (std::vector<int32_t>{-1, 0, 1, 2, 0}));

  for (const bool hex : {false, true}) {
    const TEBSDMap map = Synthetic(80, 60, hex);
    TBoundaryMask mask(map.XCells, map.Cells());
    TGrainID grains;
    ASSERT_TRUE(grains::RunGrainDetection(map, 3 * kDegToRad, 0, grains, mask, mask, 0));
    const std::vector<int32_t> color = GrainColorNumbers(grains, 80, 60, hex);
    EXPECT_LE(*std::max_element(color.begin(), color.end()), 8);
    const MapPicture picture(map, {Coloring::kGrains, 2, false}, nullptr, &grains);
    const RgbImage image = picture.RenderAll();
    const CellLayout& layout = picture.layout();
    int64_t clashes = 0;
    for (int32_t y = 0; y < image.height; ++y)
      for (int32_t x = 1; x < image.width; ++x) {
        const int32_t r = layout.RowAt(y), a = layout.ColumnAt(r, x - 1), b = layout.ColumnAt(r, x);
        if (a < 0 || b < 0) continue;
        const int32_t ga = grains[a + r * 80], gb = grains[b + r * 80];
        if (ga > 0 && gb > 0 && ga != gb) clashes += image.At(x - 1, y) == image.At(x, y);
      }
    for (int32_t y = 1; y < image.height; ++y)
      for (int32_t x = 0; x < image.width; ++x) {
        const int32_t ra = layout.RowAt(y - 1), rb = layout.RowAt(y);
        const int32_t a = layout.ColumnAt(ra, x), b = layout.ColumnAt(rb, x);
        if (a < 0 || b < 0) continue;
        const int32_t ga = grains[a + ra * 80], gb = grains[b + rb * 80];
        if (ga > 0 && gb > 0 && ga != gb) clashes += image.At(x, y - 1) == image.At(x, y);
      }
    EXPECT_EQ(clashes, 0) << (hex ? "hexagonal" : "square");
  }
}

TEST(MapPicture, ScaleBarOfARoundLength) {
  struct Case {
    double limit, length;
  } cases[] = {{1, 1},
               {0.9, 0.5},
               {7.3, 5},
               {19.99, 10},
               {20, 20},
               {0.0123, 0.01},
               {450, 200},
               {1000, 1000},
               {0, 0},
               {-3, 0},
               {std::numeric_limits<double>::quiet_NaN(), 0}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(RoundLength(c.limit), c.length) << c.limit;
  EXPECT_EQ(MicrometreLabel(50), "50 \xC2\xB5m");
  EXPECT_EQ(MicrometreLabel(0.2), "0.2 \xC2\xB5m");

  // 100 cells of 0.5 um at 10 pixels per cell: 20 pixels per micrometre, a
  // fifth of the width is 10 um: a bar of 200 pixels under the map.
  TEBSDMap map = Synthetic(100, 30);
  map.stepX = map.stepY = 0.5;
  const ScaleBar bar(1000, 20);
  EXPECT_EQ(bar.label(), "10 \xC2\xB5m");
  EXPECT_DOUBLE_EQ(bar.barPixels(), 200);
  FigureStyle style;
  style.map = {Coloring::kQuality, 10, true};
  style.legends = false;
  const Figure figure(map, style);
  EXPECT_EQ(figure.width(), 1000);
  EXPECT_GT(figure.height(), 300 + 10);
  const RgbImage image = figure.Render();
  int32_t longest = 0;
  for (int32_t y = 300; y < image.height; ++y) {
    int32_t run = 0;
    for (int32_t x = 0; x < 400; ++x) {
      run = image.At(x, y) == kBlack ? run + 1 : 0;
      longest = std::max(longest, run);
    }
  }
  EXPECT_GE(longest, 199);
  EXPECT_LE(longest, 201);
  map.stepX = 0;
  EXPECT_THROW(Figure(map, style), std::invalid_argument);
}

TEST(MapPicture, KeysOfEachLaueGroupOnce) {
  TEBSDMap map;
  map.AddPhase("Nickel", "", 3.5f, 3.5f, 3.5f, 90, 90, 90, 11, 225);
  map.AddPhase("Titanium", "", 2.9f, 2.9f, 4.7f, 90, 90, 120, 9, 194);
  map.AddPhase("Copper", "", 3.6f, 3.6f, 3.6f, 90, 90, 90, 11, 225);
  const RgbImage keys = RenderPhaseKeys(map.ListPhase, 200);
  const int32_t cubic = RenderIpfKey(11, 200).image.width, hex = RenderIpfKey(9, 200).image.width;
  EXPECT_GE(keys.width, cubic + hex);
  EXPECT_LT(keys.width, cubic + hex + 2 * RenderIpfKey(11, 200).image.width / 2);
  map.ListPhase.resize(1);
  map.ListPhase[0].LaueGroup = 0;
  EXPECT_EQ(RenderPhaseKeys(map.ListPhase).width, 0);
}

// Small pictures checked by eye once and kept; compared as decoded pixels.
// After an intended change, regenerate them with the commands in each case.
TEST(MapPicture, GoldenPictures) {
  const std::string dir = std::string(TAVREL_TEST_DATA) + "/pictures/";
  struct Case {
    const char* map;
    const char* golden;  // made by: tavrel-cli picture MAP -o GOLDEN --no-legend + the options here
    Coloring coloring;
    BoundaryMode boundaries;
    double scale;
    bool scaleBar;
  } cases[] = {
      // --boundaries angle --scale 3 --scalebar
      {"square.ang", "square_ipf-z_angle.png", Coloring::kIpfZ, BoundaryMode::kAngle, 3, true},
      // --color quality --boundaries all --scale 4
      {"hexagonal.ang", "hexagonal_quality_all.png", Coloring::kQuality, BoundaryMode::kAll, 4,
       false},
      // --color grains --boundaries angle --scale 3
      {"hexagonal.ang", "hexagonal_grains_angle.png", Coloring::kGrains, BoundaryMode::kAngle, 3,
       false},
  };
  const ScratchDir scratch("tavrel-picture-");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    PictureJob job;
    job.style = {c.coloring, c.scale, c.scaleBar};
    job.legends = false;
    job.boundaries = c.boundaries;
    job.output = scratch / "out.png";
    TEBSDMap map;
    LoadMapFile(map, dir + c.map, PictureLoadOptions(job, 0));
    ASSERT_TRUE(RunPicture(map, job, 0).done);
    const pngtest::DecodedPng made = pngtest::DecodePng(job.output);
    const pngtest::DecodedPng golden = pngtest::DecodePng(dir + c.golden);
    ASSERT_TRUE(made.ok && golden.ok);
    ASSERT_EQ(made.width, golden.width);
    ASSERT_EQ(made.height, golden.height);
    int64_t wrong = 0;
    for (int32_t y = 0; y < made.height; ++y)
      for (int32_t x = 0; x < made.width; ++x) wrong += made.At(x, y) != golden.At(x, y);
    EXPECT_EQ(wrong, 0);
  }
}
