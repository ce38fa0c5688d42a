// Loading a map from a project (TEBSDMap::Read) and the subsets command.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "io/formats.h"
#include "io/project/project_library.h"
#include "map/ebsd_map.h"
#include "recording_platform.h"
#include "test_project_fixture.h"

using namespace tavrel;
using tavrel::testing::ProjectDir;
using tavrel::testing::Replaced;
using tavrel::testing::Slurp;

namespace {

// Progress handle passed to Read. The recording platform files each position it receives under
// this value, which is how LoadsTheCropPixelByPixel reads them back with rec.Positions(kHandle).
// Tests that pass 0 do not look at progress.
constexpr uint32_t kHandle = 77;

// Runs a command line; returns its exit status and standard output.
int RunCommand(const std::string& command, std::string& out) {
  out.clear();
  // "2>&1" merges standard error into the pipe, so messages the command writes there also land in
  // out; the CLI tests look for them in out.
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  const int status = ::pclose(pipe);
  // pclose gives a wait status, not an exit code. A command that did not exit normally, for
  // example one killed by a signal, yields -1, the same as a failed popen, so it can never pass
  // for exit code 0 or 1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(ProjectRead, LoadsTheCropPixelByPixel) {
  RecordingPlatform rec;
  ScopedPlatform scope(rec);
  TEBSDMap map;
  // Both flags true; ReadsBandValuesOnlyWhenAsked shows that with both false, BC and BS stay
  // empty. No message may be recorded for a good project.
  ASSERT_TRUE(map.Read(tavrel::testing::kCropCpr, kHandle, true, true));
  EXPECT_TRUE(rec.messages.empty());
  EXPECT_TRUE(map.Complete);
  EXPECT_GE(map.PrjID, 1);
  EXPECT_EQ(map.filename, tavrel::testing::kCropCpr);
  EXPECT_EQ(map.directory, std::string(TAVREL_TEST_DATA) + "/");
  EXPECT_EQ(map.XCells, 25);
  EXPECT_EQ(map.YCells, 25);
  EXPECT_EQ(map.stepX, 0.12);
  EXPECT_EQ(map.stepY, 0.12);
  EXPECT_FALSE(map.square);
  ASSERT_EQ(map.ListPhase.size(), 1u);
  EXPECT_EQ(map.ListPhase[0].Name, "Ni-superalloy");
  EXPECT_EQ(map.ListPhase[0].LaueGroup, 11);
  EXPECT_EQ(map.ListPhase[0].Spacegroup, 225);
  EXPECT_EQ(map.ListPhase[0].Sym.size(), 24u);
  // Per-pixel arrays hold 25 * 25 = 625 entries. MisL carries one entry more (626) and MisT one
  // more row of 25 (650).
  ASSERT_EQ(map.PhaseID.size(), 625u);
  ASSERT_EQ(map.G.size(), 625u);
  ASSERT_EQ(map.BC.size(), 625u);
  ASSERT_EQ(map.BS.size(), 625u);
  ASSERT_EQ(map.MisL.size(), 626u);
  ASSERT_EQ(map.MisT.size(), 650u);

  // The project stays open: the map's pixels are the project's.
  for (int32_t i = 0; i < 625; ++i) {
    ASSERT_EQ(map.PhaseID[i], MeasGetPhaseID(map.PrjID, i));
    ASSERT_EQ(map.BC[i], MeasGetBandContrast(map.PrjID, i));
    ASSERT_EQ(map.BS[i], MeasGetBandSlope(map.PrjID, i));
    TQuat q;
    EulerToQuat(
        {MeasGetEuler1(map.PrjID, i), MeasGetEuler2(map.PrjID, i), MeasGetEuler3(map.PrjID, i)}, q,
        false);
    // Streaming i names the first pixel whose quaternion differs.
    ASSERT_EQ(map.G[i], q) << i;
  }
  // Record 0 and 1 share one orientation (the CTF export shows it), record 2
  // is a grain of its own; the top row has no top neighbour.
  EXPECT_EQ(map.MisL[1], 0.0);
  EXPECT_GT(map.MisL[2], 0.1);
  // -1 marks a pixel that had no left neighbour to compare with; pixel 0 starts a row.
  EXPECT_EQ(map.MisL[0], -1.0);
  EXPECT_EQ(map.MisT[24], -1.0);
  // Pixel 25 starts the second row, so it has a top neighbour and gets a real misorientation.
  EXPECT_GE(map.MisT[25], 0.0);

  // 625 points: a position every 25 points while reading, then the same in
  // the neighbour step.
  std::vector<int> expected;
  // 625 points with a report every 25 points gives 25 reports per pass, in steps of 2: 0 to 48
  // while reading, then 50 to 98 in the neighbour pass.
  for (int p = 0; p < 50; p += 2) expected.push_back(p);
  for (int p = 50; p < 100; p += 2) expected.push_back(p);
  EXPECT_EQ(rec.Positions(kHandle), expected);
  PrjClose(map.PrjID);
}

TEST(ProjectRead, ReadsBandValuesOnlyWhenAsked) {
  TEBSDMap map;
  ASSERT_TRUE(map.Read(tavrel::testing::kCropCpr, 0, false, false));
  EXPECT_TRUE(map.BC.empty());
  EXPECT_TRUE(map.BS.empty());
  EXPECT_EQ(map.PhaseID.size(), 625u);
  PrjClose(map.PrjID);
}

TEST(ProjectRead, NickelExample) {
  TEBSDMap map;
  ASSERT_TRUE(map.Read(tavrel::testing::kNickelCpr, 0, true, false));
  EXPECT_EQ(map.XCells, 359);
  EXPECT_EQ(map.YCells, 243);
  EXPECT_EQ(map.stepX, 0.12);
  int64_t compared = 0;
  // Every pixel is checked to be phase 1, and each MisL that is not -1 is counted as compared.
  for (int64_t i = 0; i < map.Cells(); ++i) {
    ASSERT_EQ(map.PhaseID[i], 1);
    compared += map.MisL[i] >= 0;
  }
  // Each of the 243 rows has 359 pixels, but the first pixel of a row has no left neighbour, so
  // 358 * 243 = 86994 comparisons.
  EXPECT_EQ(compared, 358 * 243);  // one phase, every pixel indexed
  PrjClose(map.PrjID);
}

TEST(ProjectRead, UnindexedPointsGetTheIdentityWhateverTheirStoredAngles) {
  std::string crc = Slurp(tavrel::testing::kCropCrc);
  // Each record is 25 bytes and byte 0 holds the phase, so this zeroes the phase of point 30 (row
  // 1, column 5) and leaves its Euler angles untouched.
  crc[30 * 25] = 0;  // point 30 keeps its angles on disk
  ProjectDir dir;
  const std::string path = dir.Project("p", Slurp(tavrel::testing::kCropCpr), crc);
  TEBSDMap map;
  ASSERT_TRUE(map.Read(path, 0, true, false));
  // The stored angle is still non-zero, so the identity checked below comes from the reader, not
  // from the data.
  EXPECT_NE(MeasGetEuler1(map.PrjID, 30), 0.0);
  EXPECT_EQ(map.PhaseID[30], 0);
  EXPECT_EQ(map.G[30], (TQuat{1, 0, 0, 0}));
  // Pixel 31 loses its left comparison because its left neighbour is 30.
  for (int64_t i : {30, 31}) EXPECT_EQ(map.MisL[i], -1.0) << i;
  // Pixel 55 = 30 + 25 sits directly below 30 and so loses its top comparison.
  for (int64_t i : {30, 55}) EXPECT_EQ(map.MisT[i], -1.0) << i;
  // Pixel 32's left neighbour is 31, which is indexed, so it is still compared.
  EXPECT_GE(map.MisL[32], 0.0);
  PrjClose(map.PrjID);
}

TEST(ProjectRead, FileNameCaseOfTheExtension) {
  const std::string cpr = Slurp(tavrel::testing::kCropCpr);
  const std::string crc = Slurp(tavrel::testing::kCropCrc);
  ProjectDir dir;
  // The fourth argument gives the extension of the data file, so each project pairs a .cpr with a
  // differently cased data file.
  dir.Project("upper", cpr, crc, "CRC");
  dir.Project("mixed", cpr, crc, "Crc");
  dir.Project("fallback", cpr, crc, "crc");  // no "fallback.CRC": the lower-case one is taken
  std::filesystem::rename(dir / "upper.cpr", dir / "upper.CPR");
  std::filesystem::rename(dir / "mixed.cpr", dir / "mixed.Cpr");
  std::filesystem::rename(dir / "fallback.cpr", dir / "fallback.CPR");
  for (const char* name : {"upper.CPR", "mixed.Cpr", "fallback.CPR"}) {
    SCOPED_TRACE(name);
    RecordingPlatform rec;
    ScopedPlatform scope(rec);
    TEBSDMap map;
    EXPECT_TRUE(map.Read(dir / name, 0, true, false));
    EXPECT_TRUE(rec.messages.empty());
    // A PrjID of 0 means no project was opened, so there is nothing to close.
    if (map.PrjID) PrjClose(map.PrjID);
  }
}

TEST(ProjectRead, ProjectThatDoesNotOpen) {
  ProjectDir dir;
  const std::string path = dir.Crop();
  // Without its data file the project cannot be opened.
  std::filesystem::remove(dir / "crop.crc");
  RecordingPlatform rec;
  ScopedPlatform scope(rec);
  TEBSDMap map;
  EXPECT_FALSE(map.Read(path, kHandle, true, false));
  EXPECT_EQ(rec.messages,
            std::vector<std::string>{"An error occur when opening the Channel 5 project!"});
  // A failed open leaves PrjID at 0, Complete false and no pixels.
  EXPECT_EQ(map.PrjID, 0);
  EXPECT_FALSE(map.Complete);
  EXPECT_TRUE(map.PhaseID.empty());
}

TEST(ProjectRead, OtherJobModeFailsQuietlyAndClosesTheProject) {
  ProjectDir dir;
  const std::string path = dir.Project(
      "line", Replaced(Slurp(tavrel::testing::kCropCpr), "JobMode=RegularGrid", "JobMode=LineScan"),
      Slurp(tavrel::testing::kCropCrc));
  RecordingPlatform rec;
  ScopedPlatform scope(rec);
  TEBSDMap map;
  EXPECT_FALSE(map.Read(path, kHandle, true, false));
  EXPECT_TRUE(rec.messages.empty());
  EXPECT_TRUE(rec.posted.empty());
  // Unlike a failed open, the project did open (PrjID set, directory filled) and was closed again
  // afterwards.
  EXPECT_GE(map.PrjID, 1);
  EXPECT_EQ(map.directory, dir.path() + "/");
  EXPECT_THROW(PrjGetProjectMode(map.PrjID), ProjectError);  // closed
  EXPECT_TRUE(map.PhaseID.empty());
}

// Records that would load as something else than what they hold are
// refused, naming the file and the point or the fields, and the project is
// closed again.
TEST(ProjectRead, RefusesOrientationsItCannotTrust) {
  const std::string cpr = Slurp(tavrel::testing::kCropCpr);
  std::string nan = Slurp(tavrel::testing::kCropCrc);
  // Point 437 (column 12, row 17): its Phi, in records of 25 bytes with the
  // Euler angles at offsets 1, 5 and 9.
  const float bad = std::nanf("");
  // 437 = 17 * 25 + 12. The float's four bytes overwrite Phi at offset 5 of that record.
  std::memcpy(&nan[437 * 25 + 5], &bad, 4);
  struct Case {
    const char* name;
    std::string cpr, crc, reason;
  } cases[] = {
      {"a NaN angle", cpr, nan, "point 437 (column 12, row 17)"},
      {"no Euler fields",
       Replaced(cpr,
                "Count=9\nField1=3\nField2=4\nField3=5\nField4=6\nField5=7\nField6=8\n"
                "Field7=10\nField8=11\nField9=12\n",
                "Count=6\nField1=6\nField2=7\nField3=8\nField4=10\nField5=11\nField6=12\n"),
       "", "lists no Euler1 (code 3), Euler2 (code 4), Euler3 (code 5)"},
  };
  // The loop takes a non-const reference because a Case with an empty crc has its records built in
  // place below.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProjectDir dir;
    if (c.crc.empty()) {  // the same records without the angles
      const std::string all = Slurp(tavrel::testing::kCropCrc);
      // Keeps byte 0 and bytes 13 to 24 of each 25-byte record. This drops the three 4-byte angles
      // at offsets 1 to 12 and leaves 13-byte records that match the six-field header.
      for (size_t r = 0; r < 625; ++r) c.crc += all.substr(r * 25, 1) + all.substr(r * 25 + 13, 12);
    }
    const std::string path = dir.Project("p", c.cpr, c.crc);
    TEBSDMap map;
    try {
      LoadMapFile(map, path, {});
      ADD_FAILURE() << "loaded";
    } catch (const MapRefused& e) {
      EXPECT_EQ(std::string(e.what()), "An error occur when opening the Channel 5 project!");
      // rfind at position 0 checks that the reason starts with the project path followed by ": ".
      EXPECT_EQ(e.reason.rfind(path + ": ", 0), 0u) << e.reason;
      EXPECT_NE(e.reason.find(c.reason), std::string::npos) << e.reason;
    }
    // map.PrjID still holds the project's id, so this checks that the refused project was closed.
    EXPECT_THROW(PrjGetProjectMode(map.PrjID), ProjectError);  // closed
  }
}

TEST(ProjectRead, AsksForAMissingLaueGroup) {
  ProjectDir dir;
  const std::string path = dir.Project(
      "nolaue", Replaced(Slurp(tavrel::testing::kCropCpr), "LaueGroup=11", "LaueGroup="),
      Slurp(tavrel::testing::kCropCrc));
  RecordingPlatform rec;
  ScopedPlatform scope(rec);
  // The answer must be queued before Read, because Read asks for the missing Laue group while it
  // loads.
  rec.inputAnswers.push_back("11");
  TEBSDMap map;
  ASSERT_TRUE(map.Read(path, 0, true, false));
  ASSERT_EQ(rec.queries.size(), 1u);
  EXPECT_EQ(rec.queries[0].caption, "LaueGroup Needed");
  EXPECT_EQ(rec.queries[0].prompt.rfind("Please enter the Laue group of Ni-superalloy:", 0), 0u);
  EXPECT_EQ(map.ListPhase[0].LaueGroup, 11);
  PrjClose(map.PrjID);
}

TEST(ProjectCli, SubsetsAndInfo) {
  ProjectDir dir;
  const std::string path = dir.Crop();
  const int32_t id = PrjOpen(path, 0);
  // SubsetAdd returns the subset's number, and points 600, 3 and 40 are set in that order.
  const int32_t gb = SubsetAdd(id, "GB", 0);
  for (int32_t i : {600, 3, 40}) SubsetSet(id, gb, i, 1);
  SubsetAdd(id, "Empty one", 0);
  // A second subset named GB; it gets number 3 and stays empty.
  SubsetAdd(id, "GB", 0);
  // The project is closed before the CLI opens the same files in a separate process.
  PrjClose(id);

  const std::string cli = TAVREL_CLI;
  std::string out;
  EXPECT_EQ(RunCommand(cli + " subsets " + path, out), 0) << out;
  EXPECT_EQ(out, "number\tname\tpoints\trecords\n1\tGB\t3\n2\tEmpty one\t0\n3\tGB\t0\n");
  EXPECT_EQ(RunCommand(cli + " subsets " + path + " --points 1", out), 0) << out;
  // Points come out in ascending order, not in the order they were set.
  EXPECT_EQ(out, "3\n40\n600\n");
  EXPECT_EQ(RunCommand(cli + " subsets " + path + " --points 'Empty one'", out), 0) << out;
  // An empty subset prints nothing, yet still exits with 0.
  EXPECT_EQ(out, "");
  // Several of one name: the newest (the highest number), and a note saying so.
  EXPECT_EQ(RunCommand(cli + " subsets " + path + " --points GB", out), 0) << out;
  // Subset 3, the newest GB, is empty, so the note is the only output.
  EXPECT_EQ(out,
            "tavrel-cli subsets: several subsets are named 'GB' (numbers 1, 3); taking the "
            "newest, number 3\n");
  // An unknown subset name exits with 1 and names the missing subset.
  EXPECT_EQ(RunCommand(cli + " subsets " + path + " --points Twins", out), 1);
  EXPECT_NE(out.find("no subset named 'Twins'"), std::string::npos) << out;
  EXPECT_EQ(RunCommand(cli + " subsets " + dir / "missing.cpr", out), 1);
  EXPECT_NE(out.find("does not exist"), std::string::npos) << out;

  EXPECT_EQ(RunCommand(cli + " info " + path, out), 0) << out;
  // The info command reports the grid as 25 x 25, with 25 * 25 = 625 pixels.
  EXPECT_NE(out.find("grid: 25 x 25 (625 pixels)"), std::string::npos) << out;
  EXPECT_NE(out.find("Ni-superalloy"), std::string::npos) << out;
}
