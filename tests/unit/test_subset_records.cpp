// Subsets that remember how they were made: the subsets file's version 2
// (records between Name and Count), version-1 files still read, records
// added by "GO", and removal of a subset under the writers' lock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/version.h"
#include "io/project/project_library.h"
#include "io/project/subsets_file.h"
#include "jobs/go_job.h"
#include "orientation/quat.h"
#include "test_project_fixture.h"
#include "test_support.h"

using namespace tavrel;
using tavrel::testing::ProjectDir;
using tavrel::testing::RunCli;
using tavrel::testing::Slurp;
using tavrel::testing::Spit;

namespace {

const char kVersion2[] =
    "[Tavrel Subsets]\nVersion=2\nPoints=20\n\n"
    "[Subset1]\nName=GB\nDetectionAngle=3\nClosingAngle=0.5\nProgram=Tavrel 0.1.0\n"
    "Created=2026-12-17T13:40:00Z\nCount=3\nRuns=2\n0 2\n19 1\n\n"
    "[Subset3]\nName=Hand made\nCount=1\nRuns=1\n5 1\n";

}  // namespace

TEST(SubsetsFile, Version2KeepsRecordsInOrderAndVersion1StillReads) {
  const std::vector<Subset> read = ParseSubsets(kVersion2, 20);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].records, (std::vector<std::pair<std::string, std::string>>{
                                 {"DetectionAngle", "3"},
                                 {"ClosingAngle", "0.5"},
                                 {"Program", "Tavrel 0.1.0"},
                                 {"Created", "2026-12-17T13:40:00Z"}}));
  EXPECT_EQ(read[0].Points(), (std::vector<int32_t>{0, 1, 19}));
  EXPECT_TRUE(read[1].records.empty());
  EXPECT_EQ(FormatSubsets(read, 20), kVersion2);  // written back byte for byte

  // Without records the file stays version 1, which older readers take.
  const char version1[] =
      "[Tavrel Subsets]\nVersion=1\nPoints=20\n\n[Subset1]\nName=A\nCount=1\n"
      "Runs=1\n4 1\n";
  const std::vector<Subset> old = ParseSubsets(version1, 20);
  ASSERT_EQ(old.size(), 1u);
  EXPECT_EQ(old[0].Points(), (std::vector<int32_t>{4}));
  EXPECT_EQ(FormatSubsets(old, 20), version1);

  // Refusals name the line: records in version 1, a key that is not a record
  // key, an unknown version.
  struct Case {
    std::string text, error;
  } cases[] = {
      {"[Tavrel Subsets]\nVersion=1\nPoints=20\n[Subset1]\nName=A\nProgram=x\nCount=0\nRuns=0\n",
       "line 6: Count= expected"},
      {"[Tavrel Subsets]\nVersion=2\nPoints=20\n[Subset1]\nName=A\nBad key=x\nCount=0\nRuns=0\n",
       "line 6: Count= expected"},
      {"[Tavrel Subsets]\nVersion=2\nPoints=20\n[Subset1]\nName=A\nAngle=3\n",
       "Count= was expected"},
      {"[Tavrel Subsets]\nVersion=3\nPoints=20\n", "line 2: unknown version"},
  };
  for (const Case& c : cases) {
    try {
      ParseSubsets(c.text, 20);
      ADD_FAILURE() << c.text;
    } catch (const SubsetFileError& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
}

// "GO" records both angles (degrees), the program and the time in its
// subset; the records reach the file with it.
TEST(SubsetsFile, GoRecordsHowItsSubsetWasMade) {
  ProjectDir dir;
  const std::string path = dir.Crop();
  TEBSDMap map;
  ASSERT_TRUE(map.Read(path, 0, true, false));
  const GoOutcome outcome = RunGo(map, 2.5 * kDegToRad, 1 * kDegToRad, 0);
  ASSERT_TRUE(outcome.done);
  PrjClose(map.PrjID);
  const int32_t id = PrjOpen(path, 0);
  const std::vector<SubsetInfo> list = SubsetList(id);
  PrjClose(id);
  ASSERT_EQ(list.size(), 1u);
  const auto& r = list[0].records;
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0], (std::pair<std::string, std::string>{"DetectionAngle", "2.5"}));
  EXPECT_EQ(r[1], (std::pair<std::string, std::string>{"ClosingAngle", "1"}));
  EXPECT_EQ(r[2].second, std::string("Tavrel ") + ProgramVersion());
  EXPECT_EQ(r[3].first, "Created");
  EXPECT_EQ(r[3].second.size(), 20u);  // 2026-12-17T13:40:00Z
  EXPECT_EQ(r[3].second.back(), 'Z');
  EXPECT_NE(Slurp(dir / "crop.subsets").find("Version=2\n"), std::string::npos);
}

// Removal reads the file again under the lock: a subset another process
// wrote after this one opened the project stays, the others keep their
// numbers, and a number the file does not have is refused without a write.
TEST(SubsetsFile, RemoveKeepsWhatOthersWroteMeanwhile) {
  ProjectDir dir;
  const std::string path = dir.Crop();
  const int32_t id = PrjOpen(path, 0);
  for (const char* name : {"A", "B"}) {
    const int32_t n = SubsetAdd(id, name, 0);
    SubsetSet(id, n, n, 1);
    SubsetCommit(id, n);
  }
  // Another process adds subset 3 ("GB").
  ASSERT_EQ(RunCli("go '" + path + "' --quiet", dir.path()), 0) << Slurp(dir / "stderr.txt");
  SubsetRemove(id, 1);
  std::vector<SubsetInfo> list = SubsetList(id);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].number, 2);
  EXPECT_EQ(list[1].number, 3);
  EXPECT_EQ(list[1].name, "GB");
  const std::string before = Slurp(dir / "crop.subsets");
  EXPECT_THROW(SubsetRemove(id, 1), ProjectError);
  EXPECT_EQ(Slurp(dir / "crop.subsets"), before);
  PrjClose(id);

  // The same from the command line; a new subset is numbered after the last.
  ASSERT_EQ(RunCli("subsets '" + path + "' --remove 2", dir.path()), 0);
  EXPECT_EQ(Slurp(dir / "stdout.txt"),
            "removed: subset 2 \"B\"\nwritten: " + dir / "crop.subsets" + "\n");
  ASSERT_EQ(RunCli("subsets '" + path + "' --remove 7", dir.path()), 1);
  EXPECT_NE(Slurp(dir / "stderr.txt").find("has no subset 7"), std::string::npos);
  ASSERT_EQ(RunCli("go '" + path + "'", dir.path()), 0);
  EXPECT_NE(Slurp(dir / "stderr.txt")
                .find("the project has a \"GB\" subset already (number 3); the new one is "
                      "number 4"),
            std::string::npos)
      << Slurp(dir / "stderr.txt");
  EXPECT_NE(Slurp(dir / "stdout.txt").find("subset: 4 \"GB\""), std::string::npos);
  ASSERT_EQ(RunCli("subsets '" + path + "'", dir.path()), 0);
  const std::string listing = Slurp(dir / "stdout.txt");
  EXPECT_EQ(listing.rfind("number\tname\tpoints\trecords\n3\tGB\t", 0), 0u) << listing;
  EXPECT_NE(listing.find("\n4\tGB\t"), std::string::npos) << listing;
  EXPECT_NE(listing.find("\tDetectionAngle=3\tClosingAngle=0\tProgram=Tavrel "), std::string::npos)
      << listing;
}
