// tavrel-cli as a program: exit statuses, help, messages on stderr, and the
// output of info and misorientations.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "map/ebsd_map.h"
#include "png_test_decode.h"
#include "test_support.h"

using namespace tavrel;
using tavrel::testing::Cli;
using tavrel::testing::CliRun;
using tavrel::testing::Slurp;
using tavrel::testing::Spit;

namespace {

std::string Data(const std::string& name) {
  return "'" + std::string(TAVREL_TEST_DATA) + "/" + name + "'";
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

TEST(Cli, HelpAndUsageErrors) {
  const CliRun help = Cli("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(Has(help.out, "misorientations")) << help.out;
  EXPECT_TRUE(Has(help.out, "info")) << help.out;

  const CliRun sub = Cli("misorientations --help");
  EXPECT_EQ(sub.status, 0);
  EXPECT_TRUE(Has(sub.out, "MAP [-o FILE]")) << sub.out;

  struct Case {
    const char* args;
    const char* message;
  } cases[] = {
      {"", "Usage"},
      {"no-such-command", "unknown command"},
      {"info", "expected one MAP"},
      {"info a.ang b.ang -o x.txt", "-o names the output of one map"},
      {"detect a.ang b.ang -o x.json", "-o names the output of one map"},
      {"detect x/a.ang y/a.ang --edges e.tsv", "the maps x/a.ang and y/a.ang would both write"},
      {"go x/a.ang y/a.ang --out-dir d", "would both write d/a.ang_GB.png"},
      {"convert a.ang b.ang -o x.ang", "expected one MAP"},
      {"misorientations", "expected one MAP"},
      {"convert x.ang", "expected MAP and -o OUT"},
      {"misorientations x.ang -o", "needs a value"},
      {"misorientations x.ang -o out.tsv --frobnicate", "unknown option"},
      {"picture x.ang", "expected -o OUT.png"},
      {"picture x.ang -o a.png --color red", "--color takes ipf-x"},
      {"picture x.ang -o a.png --boundaries some", "--boundaries takes none, all or angle"},
      {"picture x.ang -o a.png --scale 0", "--scale needs a whole number"},
      {"picture x.ang -o a.png --scale 2.5", "--scale needs a whole number"},
      {"picture x.ang -o a.png --angle x", "--angle needs a number"},
      {"picture x.ang -o a.png --color quality --key k.png", "--key draws the key"},
      {"picture x.ang -o a.jpg", "-o names a .png, .svg or .pdf file, not 'a.jpg'"},
      {"picture x.ang -o a.png --key k.tif", "--key names a .png, .svg or .pdf file"},
      {"picture x.ang -o a.png --line-width 0", "--line-width needs a number of pixels"},
      // No two outputs of one command on one file, whatever options name them.
      {"detect x.ang -o same.json --edges same.json", "two outputs cannot both go to same.json"},
      {"detect x.ang -o same.json --grain-ids ./same.json", "two outputs cannot both go to"},
      {"detect x.ang --edges -", "two outputs cannot both go to standard output"},
      {"picture x.ang -o k.png --color ipf-x --key k.png", "two outputs cannot both go to k.png"},
      {"grains x.ang -o g.csv --kam g.csv", "two outputs cannot both go to g.csv"},
  };
  for (const auto& c : cases) {
    const CliRun r = Cli(c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_TRUE(r.out.empty()) << c.args;
    EXPECT_TRUE(Has(r.err, c.message)) << c.args << ": " << r.err;
  }
}

// Bad input: exit 1 with the program's message on stderr and nothing on stdout.
TEST(Cli, BadInputExitsWithOne) {
  const std::string out =
      ::testing::TempDir() + "tavrel_cli_never_" + std::to_string(::getpid()) + ".tsv";
  std::remove(out.c_str());
  struct Case {
    std::string map;
    const char* message;
  } cases[] = {
      {"'/nonexistent/map.ang'", "The file /nonexistent/map.ang does not exist!"},
      {Data("SOURCES.md"), "This file format.mdis not supported!"},
      {Data("ebsdlib_ShortFile.ang"), "line 121: data line has 0 words, 5 needed"},
      {Data("mtex_ACOM.ang"), "line 240: no \"# Phase\" line"},
      {Data("mtex_S00.ANG"), "needs 22400 data lines"},
  };
  for (const auto& c : cases) {
    for (const std::string& cmd :
         {"info " + c.map, "misorientations " + c.map + " -o '" + out + "'"}) {
      const CliRun r = Cli(cmd);
      EXPECT_EQ(r.status, 1) << cmd;
      EXPECT_TRUE(r.out.empty()) << cmd;
      EXPECT_TRUE(Has(r.err, c.message)) << cmd << ": " << r.err;
    }
  }
  // A project that does not open: the program's message, then the library's reason.
  const std::string bad =
      ::testing::TempDir() + "tavrel_cli_bad_" + std::to_string(::getpid()) + ".cpr";
  Spit(bad, "[General]\nJobMode=RegularGrid\n");
  const CliRun project = Cli("info '" + bad + "'");
  EXPECT_EQ(project.status, 1);
  EXPECT_TRUE(Has(project.err, "An error occur when opening the Channel 5 project!"))
      << project.err;
  EXPECT_TRUE(Has(project.err, "no [Job] section")) << project.err;
  std::remove(bad.c_str());

  // An unknown grid type fails without a message of its own.
  const CliRun grid = Cli("info " + Data("ang/bad_grid.ang"));
  EXPECT_EQ(grid.status, 1);
  EXPECT_TRUE(grid.out.empty());
  EXPECT_TRUE(Slurp(out).empty());  // nothing written on failure
}

// Several maps in one call: each map in turn, one that fails does not stop
// the others, the worst status is the run's; each output file is named
// after its map.
TEST(Cli, SeveralMapsInOneCall) {
  const CliRun info =
      Cli("info " + Data("ang/two_phases.ang") + " /nonexistent/x.ang " + Data("mtexws_scan3.ang"));
  EXPECT_EQ(info.status, 1);
  EXPECT_TRUE(Has(info.err, "/nonexistent/x.ang")) << info.err;
  const size_t first = info.out.find("file: ");
  const size_t second = info.out.find("\n\nfile: ");
  EXPECT_EQ(first, 0u) << info.out;
  ASSERT_NE(second, std::string::npos) << info.out;
  EXPECT_TRUE(Has(info.out.substr(0, second), "two_phases.ang")) << info.out;
  EXPECT_TRUE(Has(info.out.substr(second), "mtexws_scan3.ang")) << info.out;

  const std::string dir = ::testing::TempDir() + "tavrel_cli_maps_" + std::to_string(::getpid());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  for (const char* name : {"a.ang", "b.ang"})
    Spit(dir + "/" + name, Slurp(std::string(TAVREL_TEST_DATA) + "/ang/two_phases.ang"));
  const CliRun detect =
      Cli("detect --quiet '" + dir + "/a.ang' '" + dir + "/b.ang' --edges '" + dir + "/edges.tsv'");
  EXPECT_EQ(detect.status, 0) << detect.err;
  EXPECT_FALSE(Slurp(dir + "/a_edges.tsv").empty());
  EXPECT_EQ(Slurp(dir + "/a_edges.tsv"), Slurp(dir + "/b_edges.tsv"));
  // The parent grains of --merge-twins are per-map outputs too.
  const CliRun parents = Cli("detect --quiet '" + dir + "/a.ang' '" + dir +
                             "/b.ang' --merge-twins --parent-ids '" + dir + "/parents.txt'");
  EXPECT_EQ(parents.status, 0) << parents.err;
  EXPECT_FALSE(Slurp(dir + "/a_parents.txt").empty());
  EXPECT_EQ(Slurp(dir + "/a_parents.txt"), Slurp(dir + "/b_parents.txt"));
  const CliRun table = Cli("grains --quiet '" + dir + "/a.ang' '" + dir +
                           "/b.ang' --merge-twins --parents '" + dir + "/parents.csv'");
  EXPECT_EQ(table.status, 0) << table.err;
  EXPECT_TRUE(Slurp(dir + "/a_parents.csv").starts_with("parent,"))
      << Slurp(dir + "/a_parents.csv");
  EXPECT_EQ(Slurp(dir + "/a_parents.csv"), Slurp(dir + "/b_parents.csv"));
  const CliRun picture = Cli("picture --quiet '" + dir + "/a.ang' '" + dir + "/b.ang'");
  EXPECT_EQ(picture.status, 0) << picture.err;
  EXPECT_FALSE(Slurp(dir + "/a.png").empty());
  EXPECT_FALSE(Slurp(dir + "/b.png").empty());
  // picture's --boundaries names the lines drawn, not a file; its --key is a
  // file of each map.
  const CliRun lines = Cli("picture --quiet '" + dir + "/a.ang' '" + dir +
                           "/b.ang' --boundaries angle --color ipf-x --key '" + dir + "/key.svg'");
  EXPECT_EQ(lines.status, 0) << lines.err;
  EXPECT_TRUE(Slurp(dir + "/a_key.svg").starts_with("<?xml")) << Slurp(dir + "/a_key.svg");
  EXPECT_FALSE(Slurp(dir + "/b_key.svg").empty());
  EXPECT_FALSE(std::filesystem::exists(dir + "/a_angle"));
  std::filesystem::remove_all(dir);
}

TEST(Cli, InfoDescribesTheMap) {
  const CliRun r = Cli("info " + Data("ang/two_phases.ang"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.err.empty()) << r.err;  // no progress bar when stderr is not a terminal
  for (const char* part :
       {"grid: 4 x 3 (12 pixels)", "step: 0.5 x 0.25 µm\n", "size: 2 x 0.75 µm\n",
        "grid type: square", "phases: 2", "1: Iron (Alpha)  a=2.87 b=2.87 c=2.87", "Laue group 11",
        "2: Titanium (Alpha)", "gamma=120  Laue group 9", "indexed: 6 of 12 (50.00%)"})
    EXPECT_TRUE(Has(r.out, part)) << part << "\n" << r.out;

  const CliRun hex = Cli("info " + Data("mtexws_scan3.ang"));
  ASSERT_EQ(hex.status, 0) << hex.err;
  for (const char* part : {"grid: 125 x 143", "grid type: hexagonal", "Magnesium", "Laue group 9"})
    EXPECT_TRUE(Has(hex.out, part)) << part << "\n" << hex.out;
}

// The table: header, then one row per pixel with the index, the phase number
// and both angles printed with %.17g, LF line ends; "-o -" writes stdout.
TEST(Cli, MisorientationsTable) {
  const std::string path = std::string(TAVREL_TEST_DATA) + "/ang/two_phases.ang";
  TEBSDMap map;
  ASSERT_TRUE(map.Read(path, 0, true, false));
  std::string want = "index\tphase\tmisL\tmisT\n";
  for (size_t i = 0; i < map.PhaseID.size(); ++i) {
    char row[128];
    std::snprintf(row, sizeof row, "%zu\t%d\t%.17g\t%.17g\n", i, map.PhaseID[i], map.MisL[i],
                  map.MisT[i]);
    want += row;
  }
  EXPECT_TRUE(Has(want, "\n10\t5\t-1\t-1\n"));  // a phase number naming no phase
  EXPECT_TRUE(Has(want, "\n3\t2\t0\t-1\n"));    // equal neighbours of one phase

  const std::string out =
      ::testing::TempDir() + "tavrel_cli_mis_" + std::to_string(::getpid()) + ".tsv";
  std::remove(out.c_str());
  const CliRun file = Cli("misorientations '" + path + "' -o '" + out + "'");
  ASSERT_EQ(file.status, 0) << file.err;
  EXPECT_TRUE(file.out.empty());
  EXPECT_TRUE(file.err.empty()) << file.err;
  EXPECT_EQ(Slurp(out), want);

  const CliRun stdoutRun = Cli("misorientations -o - '" + path + "'");
  ASSERT_EQ(stdoutRun.status, 0) << stdoutRun.err;
  EXPECT_EQ(stdoutRun.out, want);

  // A larger map: one row per pixel, values that read back to the same bits.
  const CliRun big = Cli("misorientations " + Data("mtexws_scan3.ang") + " -o -");
  ASSERT_EQ(big.status, 0) << big.err;
  TEBSDMap hex;
  ASSERT_TRUE(hex.Read(std::string(TAVREL_TEST_DATA) + "/mtexws_scan3.ang", 0, true, false));
  std::istringstream rows(big.out);
  std::string line;
  std::getline(rows, line);
  EXPECT_EQ(line, "index\tphase\tmisL\tmisT");
  size_t i = 0;
  long long index;
  int phase;
  char l[64], t[64];
  while (std::getline(rows, line)) {
    ASSERT_EQ(std::sscanf(line.c_str(), "%lld\t%d\t%63s\t%63s", &index, &phase, l, t), 4) << line;
    ASSERT_EQ(index, static_cast<long long>(i));
    ASSERT_EQ(phase, hex.PhaseID[i]);
    ASSERT_EQ(std::strtod(l, nullptr), hex.MisL[i]) << line;
    ASSERT_EQ(std::strtod(t, nullptr), hex.MisT[i]) << line;
    ++i;
  }
  EXPECT_EQ(i, hex.PhaseID.size());
}

// `picture --boundaries all` draws lines around exactly the pixels that
// `detect` lists as gb_pixels at the same angles (white lines over the
// colouring none, at four image pixels per cell): every listed cell has line
// on its rim, the middle of each side of every other cell is black, and no
// line reaches the middle of any cell.
TEST(Cli, PictureBoundariesAreTheDetectedPixels) {
  const std::string png =
      ::testing::TempDir() + "tavrel_cli_gb_" + std::to_string(::getpid()) + ".PNG";
  const std::string maps[] = {"'" + std::string(TAVREL_EXAMPLES) + "/nickel.cpr'",
                              Data("pictures/square.ang")};
  for (const std::string& map : maps) {
    for (const std::string angles : {"--angle 3", "--angle 5 --close 2"}) {
      SCOPED_TRACE(map + " " + angles);
      const CliRun detect = Cli("detect " + map + " " + angles);
      ASSERT_EQ(detect.status, 0) << detect.err;
      const size_t open = detect.out.find('[', detect.out.find("\"gb_pixels\""));
      std::istringstream list(detect.out.substr(open + 1, detect.out.find(']', open) - open - 1));
      std::vector<int64_t> expected;
      for (std::string item; std::getline(list, item, ',');) expected.push_back(std::stoll(item));
      ASSERT_GT(expected.size(), 10u);

      const CliRun picture =
          Cli("picture " + map + " " + angles +
              " --color none --boundaries all --scale 4 --no-legend -o '" + png + "'");
      ASSERT_EQ(picture.status, 0) << picture.err;
      EXPECT_TRUE(Has(picture.out, "boundary pixels: " + std::to_string(expected.size())))
          << picture.out;
      const pngtest::DecodedPng image = pngtest::DecodePng(png);
      ASSERT_TRUE(image.ok);
      ASSERT_EQ(image.width % 4, 0);
      const int32_t X = image.width / 4, Y = image.height / 4;
      auto at = [&](int32_t x, int32_t y) { return image.At(x, y)[0]; };
      std::vector<int64_t> lined;
      int64_t wrong = 0;
      for (int32_t cy = 0; cy < Y; ++cy)
        for (int32_t cx = 0; cx < X; ++cx) {
          const int32_t x = 4 * cx, y = 4 * cy;
          for (int32_t j = 1; j < 3; ++j)
            for (int32_t i = 1; i < 3; ++i) wrong += at(x + i, y + j) != 0;
          int32_t rim = 0, sides = 0;
          for (int32_t k = 0; k < 4; ++k) {
            rim = std::max({rim, int32_t{at(x + k, y)}, int32_t{at(x + k, y + 3)},
                            int32_t{at(x, y + k)}, int32_t{at(x + 3, y + k)}});
          }
          for (const auto& [i, j] :
               {std::pair{1, 0}, {2, 0}, {1, 3}, {2, 3}, {0, 1}, {0, 2}, {3, 1}, {3, 2}})
            sides = std::max(sides, int32_t{at(x + i, y + j)});
          if (rim >= 100) lined.push_back(cx + int64_t{cy} * X);
          if (rim < 100 && sides != 0) ++wrong;
        }
      EXPECT_EQ(wrong, 0);
      EXPECT_EQ(lined, expected);
    }
  }
  std::remove(png.c_str());
}

// The keys of the map's phases go to their own file.
TEST(Cli, PictureWithKey) {
  const std::string base = ::testing::TempDir() + "tavrel_cli_key_" + std::to_string(::getpid());
  const CliRun r = Cli("picture " + Data("pictures/square.ang") + " -o '" + base +
                       ".png' --color ipf-x --scalebar --no-legend --key '" + base + "_key.png'");
  ASSERT_EQ(r.status, 0) << r.err;
  // 24 cells of 16 pixels: the default scale stops at 16.
  EXPECT_TRUE(Has(r.out, "image: " + base + ".png (384 x ")) << r.out;
  const pngtest::DecodedPng key = pngtest::DecodePng(base + "_key.png");
  EXPECT_TRUE(key.ok && key.color && key.width > 2 * 200);  // two keys: m-3m and 6/mmm
  std::remove((base + ".png").c_str());
  std::remove((base + "_key.png").c_str());
}
