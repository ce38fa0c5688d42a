// The job behind "GO": refusal of incomplete maps, the boundary callback,
// the picture of a map with no project, and the "GB" subset of a project.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "base/messages.h"
#include "grains/boundary_marks.h"
#include "io/project/project_library.h"
#include "jobs/go_job.h"
#include "orientation/quat.h"
#include "png_test_decode.h"
#include "recording_platform.h"
#include "synthetic_map.h"
#include "test_support.h"

using namespace tavrel;
namespace fs = std::filesystem;
using tavrel::testing::ScratchDir;
using tavrel::testing::Slurp;

namespace {

// What "GO" must mark, worked out from the grain numbers alone: every pixel
// with a 4-neighbour in another grain (pixels in no grain have no boundary).
struct Expected {
  std::vector<uint8_t> marks;
  int64_t edges = 0;
  int32_t grains = 0;
};

Expected ExpectedMarks(TEBSDMap& map, double MisAngle, double MisComplAngle) {
  TGrainID g;
  TNoCallbacks none;
  map.DetectGrain(MisAngle, MisComplAngle, g, 1, none, none, 0);
  Expected e;
  const int32_t nx = map.XCells, ny = map.YCells;
  e.marks.assign(static_cast<size_t>(map.Cells()), 0);
  if (g.size() != e.marks.size()) return e;
  e.grains = *std::max_element(g.begin(), g.end());
  auto pair = [&](int64_t i, int64_t j) {
    if (g[i] > 0 && g[j] > 0 && g[i] != g[j]) {
      e.marks[i] = e.marks[j] = 1;
      ++e.edges;
    }
  };
  for (int32_t y = 0; y < ny; ++y)
    for (int32_t x = 0; x < nx; ++x) {
      const int64_t i = x + int64_t{y} * nx;
      if (x + 1 < nx) pair(i, i + 1);
      if (y + 1 < ny) pair(i, i + nx);
    }
  return e;
}

// A copy of the real 25 x 25 project in `dir`, read into `map`.
void ReadCrop(const ScratchDir& dir, TEBSDMap& map) {
  for (const char* ext : {".cpr", ".crc"})
    fs::copy_file(fs::path(TAVREL_TEST_DATA) / (std::string("defdap-io_testDataEBSD") + ext),
                  dir / (std::string("crop") + ext));
  ASSERT_TRUE(map.Read(dir / "crop.cpr", 0, true, false));
}

}  // namespace

TEST(GoJob, RefusesAMapThatDidNotLoadCompletely) {
  ScratchDir dir("tavrel-go-");
  TEBSDMap fresh;  // nothing loaded
  TEBSDMap partial;
  bench::FillMap(partial, bench::MakeSyntheticMap(12, 9, {}));
  partial.Complete = false;  // as left by an error inside Read
  partial.filename = dir / "partial.ang";
  TEBSDMap inProject;
  bench::FillMap(inProject, bench::MakeSyntheticMap(12, 9, {}));
  inProject.Complete = false;
  inProject.PrjID = 12345;  // any subset call on it would raise

  for (TEBSDMap* map : {&fresh, &partial, &inProject}) {
    RecordingPlatform rec;
    ScopedPlatform scope(rec);
    const GoOutcome outcome = RunGo(*map, 3 * kDegToRad, 0, 7);
    EXPECT_FALSE(outcome.done);
    EXPECT_EQ(rec.messages, std::vector<std::string>{std::string(messages::kNoCompleteMap)});
    EXPECT_TRUE(rec.posted.empty());
  }
  EXPECT_FALSE(fs::exists(GBImagePath(partial)));
}

// When detection's own guard ends it, "GO" has nothing to report as done.
TEST(GoJob, FailedDetectionIsNotReportedAsDone) {
  ScratchDir dir("tavrel-go-");
  TEBSDMap map;
  bench::FillMap(map, bench::MakeSyntheticMap(12, 9, {}));
  map.filename = dir / "broken.ang";
  map.MisT.resize(5);  // arrays that do not match the grid make detection fail
  RecordingPlatform rec;
  ScopedPlatform scope(rec);
  const GoOutcome outcome = RunGo(map, 3 * kDegToRad, 0, 0);
  EXPECT_FALSE(outcome.done);
  EXPECT_TRUE(outcome.detectionFailed);
  ASSERT_EQ(rec.messages.size(), 1u);
  EXPECT_EQ(rec.messages[0].rfind("error in grain detection at grain ID", 0), 0u);
  EXPECT_FALSE(fs::exists(GBImagePath(map)));
}

TEST(GoJob, BoundaryCallbackMarksBothPixelsByRowMajorIndex) {
  TEBSDMap map;
  map.XCells = 10;
  map.YCells = 3;
  struct Case {
    int32_t x1, y1, x2, y2, kind;
    std::vector<int> marked;
  } cases[] = {
      {0, 1, 0, 2, 3, {10, 20}},
      {9, 0, 8, 0, 4, {8, 9}},
      {3, 2, 3, 1, 1, {13, 23}},
      {9, 2, 9, 1, 1, {19, 29}},
  };
  for (const Case& c : cases) {
    TBoundaryMask cb(map.XCells, 30);
    cb.OnGrain(c.x1, c.y1, 4);  // the grain callback marks nothing
    cb.AtBoundary(c.x1, c.y1, c.x2, c.y2, c.kind, 4);
    std::vector<int> marked;
    for (int i = 0; i < 30; ++i)
      if (cb.mask()[i]) marked.push_back(i);
    EXPECT_EQ(marked, c.marked) << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2;
    EXPECT_EQ(cb.edges(), 1);
  }
}

namespace {

// The red channel of the whole picture, row by row.
std::vector<uint8_t> Grey(const MapPicture& picture) {
  const RgbImage image = picture.RenderAll();
  std::vector<uint8_t> grey(image.pixels.size() / 3);
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = image.pixels[3 * i];
  return grey;
}

}  // namespace

TEST(GoJob, PictureShowsMarksWhiteOverTheGreyQuality) {
  TEBSDMap map;
  map.XCells = 3;
  map.YCells = 2;
  map.SizePixelArrays(false, false);
  map.filename = "/data/scan.ang";
  EXPECT_EQ(GBImagePath(map), "/data/scan.ang_GB.png");
  const std::vector<uint8_t> marks = {0, 1, 0, 0, 0, 1};
  EXPECT_EQ(Grey(GBPicture(map, marks)), (std::vector<uint8_t>{0, 255, 0, 0, 0, 255}));  // no BC
  map.BC = {10, 20, 30, 255, 0, 60};
  EXPECT_EQ(Grey(GBPicture(map, marks)), (std::vector<uint8_t>{10, 255, 30, 255, 0, 255}));
  // Image quality far beyond a byte, as real ANG files hold it: from black at
  // the 0.5 percentile (5e6) to white at the 99.5 percentile (3e7).
  map.IQ = {1e7f, 2e7f, 3e7f, 5e6f, 1.7e7f, 9e6f};
  EXPECT_EQ(Grey(GBPicture(map, marks)), (std::vector<uint8_t>{51, 255, 255, 0, 122, 255}));

  // A hexagonal grid: two pixels across per cell, the odd row one pixel to
  // the right, rows 2 * stepY / stepX = 1.73 pixels apart (at 0 and 2), and
  // black where no cell lies.
  map.grid = GridType::kHexagonal;
  map.stepX = 1;
  map.stepY = 0.8660254;
  const MapPicture hex = GBPicture(map, marks);
  ASSERT_EQ(hex.width(), 7);
  ASSERT_EQ(hex.height(), 3);
  EXPECT_EQ(Grey(hex), (std::vector<uint8_t>{51, 51, 255, 255, 255, 255, 0,  //
                                             51, 51, 255, 255, 255, 255, 0,  //
                                             0,  0,  0,   122, 122, 255, 255}));
}

// A map with no project: the marks go into "<file>_GB.png" next to the map.
TEST(GoJob, MapWithoutProjectSavesExactlyTheBoundaryPixels) {
  ScratchDir dir("tavrel-go-");
  struct Case {
    double angle, close;
  } cases[] = {{3, 0}, {3, 3}, {10, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.angle) + " / " + std::to_string(c.close));
    TEBSDMap map;
    bench::FillMap(map, bench::MakeSyntheticMap(64, 48, bench::WithOpenBoundaries()));
    map.filename = dir / "synthetic.ang";
    const Expected e = ExpectedMarks(map, c.angle * kDegToRad, c.close * kDegToRad);
    ASSERT_GT(e.grains, 1) << "detection found no grains";

    RecordingPlatform rec;
    ScopedPlatform scope(rec);
    const GoOutcome outcome = RunGo(map, c.angle * kDegToRad, c.close * kDegToRad, 0);
    EXPECT_TRUE(outcome.done);
    EXPECT_EQ(outcome.PrjID, 0);
    EXPECT_EQ(outcome.grains, e.grains);
    EXPECT_EQ(outcome.edges, e.edges);
    EXPECT_EQ(outcome.markedPixels, std::count(e.marks.begin(), e.marks.end(), 1));
    EXPECT_EQ(outcome.pngPath, map.filename + "_GB.png");
    const pngtest::DecodedPng png = pngtest::DecodePng(outcome.pngPath);
    EXPECT_EQ(png.width, 64);
    EXPECT_EQ(png.height, 48);
    EXPECT_FALSE(png.color);
    EXPECT_TRUE(png.pixels == Grey(GBPicture(map, e.marks)));
    EXPECT_TRUE(rec.messages.empty());
  }
}

// A project: a new subset "GB" holding the boundary pixels, every time.
TEST(GoJob, ProjectGetsANewGBSubsetWithTheBoundaryPixels) {
  ScratchDir dir("tavrel-go-");
  RecordingPlatform rec;
  ScopedPlatform scope(rec);
  TEBSDMap map;
  ASSERT_NO_FATAL_FAILURE(ReadCrop(dir, map));
  ASSERT_NE(map.PrjID, 0);
  const Expected e = ExpectedMarks(map, 3 * kDegToRad, 0);
  ASSERT_GT(e.grains, 1);
  std::vector<int32_t> expected;
  for (size_t i = 0; i < e.marks.size(); ++i)
    if (e.marks[i]) expected.push_back(static_cast<int32_t>(i));

  const size_t before = SubsetList(map.PrjID).size();
  const GoOutcome first = RunGo(map, 3 * kDegToRad, 0, 0);
  const GoOutcome second = RunGo(map, 3 * kDegToRad, 0, 0);
  ASSERT_TRUE(first.done && second.done);
  EXPECT_NE(first.GBSubsetID, second.GBSubsetID);
  EXPECT_EQ(first.edges, e.edges);
  EXPECT_TRUE(first.pngPath.empty());
  EXPECT_FALSE(fs::exists(GBImagePath(map)));
  const std::vector<SubsetInfo> subsets = SubsetList(map.PrjID);
  EXPECT_EQ(subsets.size(), before + 2);
  for (const GoOutcome* o : {&first, &second}) {
    auto it = std::find_if(subsets.begin(), subsets.end(),
                           [&](const SubsetInfo& s) { return s.number == o->GBSubsetID; });
    ASSERT_NE(it, subsets.end());
    EXPECT_EQ(it->name, "GB");
    EXPECT_EQ(SubsetPoints(map.PrjID, o->GBSubsetID), expected);
  }
  EXPECT_TRUE(rec.messages.empty());
  // Both are on disk already, complete: nothing waits for the project to close.
  const std::string file = Slurp(dir / "crop.subsets");
  const size_t block = file.find("[Subset" + std::to_string(second.GBSubsetID) +
                                 "]\nName=GB\nDetectionAngle=3\nClosingAngle=0\nProgram=");
  ASSERT_NE(block, std::string::npos) << file;
  EXPECT_EQ(file.find("\nCount=", block),
            file.find("Z\nCount=" + std::to_string(expected.size()) + "\n", block) + 1)
      << file;
  PrjClose(map.PrjID);
}

// A "GO" that does not finish leaves no subset, neither on disk nor in the
// project's list, and the subsets already there as they were.
TEST(GoJob, ProjectKeepsNoSubsetOfAGoThatDidNotFinish) {
  ScratchDir dir("tavrel-go-");
  RecordingPlatform rec;
  ScopedPlatform scope(rec);
  TEBSDMap map;
  ASSERT_NO_FATAL_FAILURE(ReadCrop(dir, map));
  ASSERT_TRUE(RunGo(map, 3 * kDegToRad, 0, 0).done);
  const std::string before = Slurp(dir / "crop.subsets");

  // Detection fails (arrays that do not match the grid).
  std::vector<double> misT = map.MisT;
  map.MisT.resize(5);
  const GoOutcome failed = RunGo(map, 3 * kDegToRad, 0, 0);
  map.MisT = misT;
  EXPECT_FALSE(failed.done);
  EXPECT_TRUE(failed.detectionFailed);
  EXPECT_FALSE(failed.failure.empty());
  EXPECT_EQ(SubsetList(map.PrjID).size(), 1u);

  // The subsets file cannot be written: the error names it, and no "GB" stays.
  fs::rename(dir / "crop.subsets", dir / "saved");
  fs::create_directory(dir / "crop.subsets");
  try {
    RunGo(map, 3 * kDegToRad, 0, 0);
    ADD_FAILURE() << "no error";
  } catch (const ProjectError& e) {
    EXPECT_NE(std::string(e.what()).find("crop.subsets"), std::string::npos) << e.what();
  }
  EXPECT_EQ(SubsetList(map.PrjID).size(), 1u);
  fs::remove(dir / "crop.subsets");
  fs::rename(dir / "saved", dir / "crop.subsets");
  FlushSubsets();
  EXPECT_EQ(Slurp(dir / "crop.subsets"), before);
  PrjClose(map.PrjID);
}
