// The HDF5 map readers (H5OINA, EDAX HDF5): each file against the text map
// of the same values (CTF, ANG), several scans, versions, compression, byte
// order, and the refusals of malformed and damaged files.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "io/formats.h"
#include "map/ebsd_map.h"
#include "map/map_io.h"
#include "recording_platform.h"

using namespace tavrel;
namespace fs = std::filesystem;

namespace {

// Both paths come from build-time macros; the script is run once for the whole suite and writes
// every HDF5 fixture that the tests below read.
const std::string kData = TAVREL_TEST_DATA;
const std::string kScript = TAVREL_TEST_SUPPORT "/write_hdf5_maps.py";

class Hdf5Readers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The directory is named by the process id, so two runs at the same time write their fixtures
    // to different places.
    dir_ = (fs::temp_directory_path() / ("tavrel_hdf5_" + std::to_string(::getpid()))).string();
    // The script gets the output directory and the sample project, from which it writes
    // project.h5oina.
    const std::string cmd =
        "/usr/bin/python3 " + kScript + " " + dir_ + " " + TAVREL_EXAMPLES + "/nickel.cpr";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  // Removing the whole directory also removes the files the tests write there: damaged copies,
  // v2_gzip.ctf.h5, cli.txt and lzf.txt.
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  static std::string P(const std::string& name) { return dir_ + "/" + name; }

  // Options are taken by value, so the caller's copy keeps its own resolveLaue; the lambda makes
  // any request for a phase's Laue group throw, so a file lacking one is refused instead of
  // prompting (the laue_missing case relies on this).
  static TEBSDMap Load(const std::string& path, LoadOptions options = {}) {
    options.resolveLaue = [](const std::string& name) -> int32_t {
      throw std::runtime_error("asked the Laue group of " + name);
    };
    TEBSDMap m;
    LoadMapFile(m, path, options);
    return m;
  }
  // The refusal's text, or "" when the file loads.
  static std::string Refusal(const std::string& path, LoadOptions options = {}) {
    // Both the reader's refusals and the resolveLaue lambda's exception land here, so a Laue
    // request also counts as a refusal.
    try {
      Load(path, options);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  // Set once in SetUpTestSuite and shared by every test of the suite.
  static std::string dir_;
};
std::string Hdf5Readers::dir_;

// Same grid, phases, phase numbers and neighbour misorientations (within
// `tol` radians; -1 where either has none).
void ExpectSameMap(const TEBSDMap& a, const TEBSDMap& b, double tol) {
  // The size checks are fatal and return from this function, so the element loops below never
  // index past the shorter vector.
  ASSERT_EQ(a.XCells, b.XCells);
  ASSERT_EQ(a.YCells, b.YCells);
  EXPECT_EQ(a.grid, b.grid);
  EXPECT_NEAR(a.stepX, b.stepX, 1e-6);
  EXPECT_NEAR(a.stepY, b.stepY, 1e-6);
  ASSERT_EQ(a.ListPhase.size(), b.ListPhase.size());
  for (size_t k = 0; k < a.ListPhase.size(); ++k) {
    EXPECT_EQ(a.ListPhase[k].Name, b.ListPhase[k].Name);
    EXPECT_EQ(a.ListPhase[k].LaueGroup, b.ListPhase[k].LaueGroup);
    EXPECT_NEAR(a.ListPhase[k].a, b.ListPhase[k].a, 1e-3);
    EXPECT_NEAR(a.ListPhase[k].gamma, b.ListPhase[k].gamma, 1e-3);
  }
  EXPECT_EQ(a.PhaseID, b.PhaseID);
  ASSERT_EQ(a.MisL.size(), b.MisL.size());
  ASSERT_EQ(a.MisT.size(), b.MisT.size());
  // Pixels without a misorientation hold -1 in both maps and pass because they are equal.
  for (size_t i = 0; i < a.MisL.size(); ++i) EXPECT_NEAR(a.MisL[i], b.MisL[i], tol) << "MisL " << i;
  for (size_t i = 0; i < a.MisT.size(); ++i) EXPECT_NEAR(a.MisT[i], b.MisT[i], tol) << "MisT " << i;
}

}  // namespace

TEST_F(Hdf5Readers, H5oinaGivesTheMapOfItsCtfExport) {
  LoadOptions o;
  o.bandSlope = true;
  // The CTF is the reference; each HDF5 variant below must give the same map. two_scans.h5oina is
  // read at its default scan "1".
  const TEBSDMap ctf = Load(P("v2_gzip.ctf"), o);
  for (const char* name : {"v2_gzip.h5oina", "v8_lzf_big_endian.h5oina", "two_scans.h5oina"}) {
    SCOPED_TRACE(name);
    const TEBSDMap h5 = Load(P(name), o);
    // Degrees with four decimals: 1e-4 degrees is 1.7e-6 rad per angle.
    ExpectSameMap(h5, ctf, 1e-5);
    EXPECT_EQ(h5.BC, ctf.BC);
    EXPECT_EQ(h5.BS, ctf.BS);
    EXPECT_TRUE(h5.square);
    // On a square grid every row is full, so the odd-row count equals the width.
    EXPECT_EQ(h5.ncol_odd, h5.XCells);
    // NaN angles (pixels 9, 10) are not indexed, whatever the phase says.
    EXPECT_EQ(h5.PhaseID[9], 0);
    EXPECT_EQ(h5.PhaseID[10], 0);
    EXPECT_EQ(h5.ListPhase[0].Spacegroup, 194);
    EXPECT_TRUE(h5.Complete);
  }
}

// The sample project written as H5OINA (the same float32 radians): the same
// orientations, hence exactly the same misorientations.
TEST_F(Hdf5Readers, H5oinaOfTheSampleProjectGivesItsMisorientationsExactly) {
  LoadOptions o;
  o.bandSlope = true;
  const TEBSDMap project = Load(std::string(TAVREL_EXAMPLES) + "/nickel.cpr", o);
  const TEBSDMap h5 = Load(P("project.h5oina"), o);
  ASSERT_EQ(h5.XCells, project.XCells);
  ASSERT_EQ(h5.YCells, project.YCells);
  // H5OINA stores the step as float32, so the project's step is rounded through float before the
  // exact comparison.
  EXPECT_EQ(h5.stepX, static_cast<double>(static_cast<float>(project.stepX)));
  ASSERT_EQ(h5.ListPhase.size(), project.ListPhase.size());
  EXPECT_EQ(h5.ListPhase[0].LaueGroup, project.ListPhase[0].LaueGroup);
  EXPECT_EQ(h5.ListPhase[0].Name, project.ListPhase[0].Name);
  EXPECT_EQ(h5.PhaseID, project.PhaseID);
  EXPECT_EQ(h5.BC, project.BC);
  EXPECT_EQ(h5.BS, project.BS);
  // Exact equality, not a tolerance: the same float32 radians give the same misorientations bit
  // for bit.
  EXPECT_TRUE(h5.MisL == project.MisL);
  EXPECT_TRUE(h5.MisT == project.MisT);
  // A byte comparison, so q and -q count as different here, unlike the dot-product test in the
  // EDAX loop below.
  EXPECT_EQ(std::memcmp(h5.G.data(), project.G.data(), h5.G.size() * sizeof(TQuat)), 0);
}

TEST_F(Hdf5Readers, ScansAreChosenByNameFirstByDefault) {
  // With no scan named, the first scan "1" is read, as the check with scan "1" below confirms.
  const TEBSDMap first = Load(P("two_scans.h5oina"));
  LoadOptions o;
  o.scan = "2";
  const TEBSDMap second = Load(P("two_scans.h5oina"), o);
  EXPECT_NE(first.PhaseID, second.PhaseID);
  o.scan = "1";
  EXPECT_EQ(Load(P("two_scans.h5oina"), o).PhaseID, first.PhaseID);
  o.scan = "3";
  // The refusal starts with the path and lists every scan the file holds, each quoted, comma
  // separated.
  EXPECT_EQ(Refusal(P("two_scans.h5oina"), o),
            P("two_scans.h5oina") + ": no scan named \"3\"; the file holds \"1\", \"2\"");

  // EDAX: "Scan 1" and "Scan_2", each the map of its ANG file.
  LoadOptions iq;
  iq.imageQuality = true;
  // Without a scan option the EDAX reader takes "Scan 1", which is the hexagonal one.
  const TEBSDMap hex = Load(P("edax_two_scans.h5"), iq);
  iq.scan = "Scan_2";
  const TEBSDMap square = Load(P("edax_two_scans.h5"), iq);
  // Cleared so the ANG files below are loaded without a scan option.
  iq.scan.clear();
  for (auto [h5, ang] : {std::pair{&hex, "edax_scan1.ang"}, std::pair{&square, "edax_scan2.ang"}}) {
    SCOPED_TRACE(ang);
    const TEBSDMap a = Load(P(ang), iq);
    ExpectSameMap(*h5, a, 2e-5);
    EXPECT_EQ(h5->square, a.square);
    EXPECT_EQ(h5->ncol_odd, a.ncol_odd);
    EXPECT_EQ(h5->ncol_even, a.ncol_even);
    EXPECT_EQ(h5->BC, a.BC);
    ASSERT_EQ(h5->IQ.size(), a.IQ.size());
    // IQ is only compared within 0.05.
    for (size_t i = 0; i < a.IQ.size(); ++i) EXPECT_NEAR(h5->IQ[i], a.IQ[i], 0.05) << i;
    // The same rotation (q and -q are one).
    for (size_t i = 0; i < a.G.size(); ++i) {
      // Two unit quaternions of one rotation have a dot product of +1 or -1, so the absolute value
      // must be 1 within 1e-9.
      double dot = 0;
      for (int c = 0; c < 4; ++c) dot += h5->G[i][c] * a.G[i][c];
      EXPECT_NEAR(std::fabs(dot), 1.0, 1e-9) << i;
    }
  }
  EXPECT_EQ(hex.grid, GridType::kHexagonal);
  // In this hexagonal scan each even row holds one cell fewer than each odd row.
  EXPECT_EQ(hex.ncol_even, hex.ncol_odd - 1);
  EXPECT_EQ(hex.ListPhase[0].LaueGroup, 9);
}

TEST_F(Hdf5Readers, ProcessedDataWhenTheScanHasIt) {
  LoadOptions o;
  o.processed = true;
  // The same file read twice, acquired data by default and processed data on request; the
  // processed data differ in phases and hold two of them.
  const TEBSDMap acquired = Load(P("v8_lzf_big_endian.h5oina"));
  const TEBSDMap processed = Load(P("v8_lzf_big_endian.h5oina"), o);
  EXPECT_NE(acquired.PhaseID, processed.PhaseID);
  EXPECT_EQ(processed.ListPhase.size(), 2u);
  // v2_gzip has only acquired data, and the refusal names scan "1".
  EXPECT_EQ(Refusal(P("v2_gzip.h5oina"), o),
            P("v2_gzip.h5oina") + ": scan \"1\" has no \"Data Processing\" group with data");
}

TEST_F(Hdf5Readers, RealEdaxFile) {
  // The shared real maps beside the checkout (or beside its worktree).
  std::string real;
  // Both candidate locations are checked; if both exist, the later one is used.
  for (const char* up : {"/../../../shared/data/", "/../../../../shared/data/"})
    if (fs::exists(kData + up + "ebsdlib_EdaxAngOnly.h5"))
      real = kData + up + "ebsdlib_EdaxAngOnly.h5";
  // Skipped rather than failed when the shared file is absent.
  if (real.empty()) GTEST_SKIP() << "no ebsdlib_EdaxAngOnly.h5 beside the checkout";
  const TEBSDMap m = Load(real);
  EXPECT_EQ(m.XCells, 186);
  EXPECT_EQ(m.YCells, 151);
  EXPECT_TRUE(m.square);
  EXPECT_DOUBLE_EQ(m.stepX, 1.5);
  ASSERT_EQ(m.ListPhase.size(), 1u);
  EXPECT_EQ(m.ListPhase[0].Name, "Nickel");
  EXPECT_EQ(m.ListPhase[0].LaueGroup, 11);
  // A single-phase file writes phase 0 for its indexed points, as its .ang.
  EXPECT_EQ(m.PhaseID[0], 1);
  // IQ 4514.4: 4514.4 * 256 / 4000 rounds to 289, whose low byte is 33.
  EXPECT_EQ(m.BC[0], 33);
}

TEST_F(Hdf5Readers, RefusalsNameTheFileAndDataset) {
  // Each case pairs a fixture with a substring its refusal must contain.
  struct Case {
    const char* file;
    const char* says;
  } cases[] = {
      {"v9.h5oina", "H5OINA format version 9.0 is newer than the versions read (1 to 8.x)"},
      {"bruker.h5oina", "the file names its maker \"Bruker Nano\""},
      {"bruker.h5", "the file names its maker \"Bruker Nano\""},
      {"short_phi1.h5",
       "dataset \"Scan 1/EBSD/Data/Phi1\" holds 7 pixels, but the header's grid needs 12"},
      {"missing_ci.edaxh5", "no dataset \"Scan 1/EBSD/Data/CI\""},
      {"huge_grid.h5", "gives a grid of 70000 x 70000 cells, more than the 2147483647"},
      {"no_scan.h5", "no scan: no group holds EBSD/Data and EBSD/Header"},
      {"grid_type.h5", "\"TriGrid\", neither SqrGrid nor HexGrid"},
      {"laue_missing.h5oina", "asked the Laue group of Nickel"},
      {"v2_gzip.ctf.h5", "not an HDF5 file"},
  };
  // CTF text under an .h5 name must still be refused as "not an HDF5 file".
  fs::copy_file(P("v2_gzip.ctf"), P("v2_gzip.ctf.h5"), fs::copy_options::overwrite_existing);
  for (const auto& c : cases) {
    const std::string what = Refusal(P(c.file));
    EXPECT_NE(what.find(c.says), std::string::npos) << c.file << ": " << what;
    // rfind(path, 0) is 0 only when the message begins with the path. Every refusal must begin
    // with it, except the Laue case. That message comes straight from Load's lambda, e.g. "asked
    // the Laue group of Nickel", so rfind gives npos and npos is expected.
    EXPECT_EQ(what.rfind(P(c.file), 0),
              what.find("asked") == std::string::npos ? 0u : std::string::npos)
        << what;
  }
  // Phase values beyond the phase list are kept, as an ANG file keeps them.
  const TEBSDMap m = Load(P("phase_out_of_range.h5"));
  // Phase 7 lies beyond the one-phase list but is kept, and LaueOf answers 0 for it.
  EXPECT_EQ(m.PhaseID[0], 7);
  EXPECT_EQ(m.LaueOf(7), 0);
}

// Cut and damaged copies of every kind of HDF5 map: each loads or is refused
// with an exception, never a crash.
TEST_F(Hdf5Readers, TruncatedAndCorruptedFilesAreRefused) {
  // One file for each reader: H5OINA and EDAX.
  for (const char* name : {"v8_lzf_big_endian.h5oina", "edax_two_scans.h5"}) {
    std::ifstream in(P(name), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string ext = fs::path(name).extension().string();
    int refused = 0, cases = 0;
    auto tryBytes = [&](const std::string& data) {
      const std::string path = P("damaged" + ext);
      // Every case overwrites the same file, keeping the original extension so the same reader is
      // chosen.
      std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
      ++cases;
      if (!Refusal(path).empty()) ++refused;
    };
    // Eight truncations, from an empty file to one byte short.
    for (size_t cut : {size_t{0}, size_t{7}, size_t{96}, size_t{512}, bytes.size() / 3,
                       bytes.size() / 2, bytes.size() - 100, bytes.size() - 1})
      tryBytes(bytes.substr(0, cut));
    // The step size/97+1 gives about 97 positions. For example, a 9700-byte file gives step 101
    // and positions 0, 101, …, 9696: 97 in all.
    for (size_t at = 0; at < bytes.size(); at += bytes.size() / 97 + 1) {
      std::string d = bytes;
      // Inverts 16 bytes, fewer at the end of the file.
      for (size_t k = at; k < std::min(bytes.size(), at + 16); ++k) d[k] = static_cast<char>(~d[k]);
      tryBytes(d);
    }
    // Damaged copies that still load count only in cases; just the number refused must reach 8.
    EXPECT_GE(refused, 8) << name << ": " << refused << " of " << cases << " refused";
  }
}

// A dataset whose filter HDF5 cannot load is refused naming the filter
// (plugins switched off for the run).
TEST_F(Hdf5Readers, UnavailableFilterIsNamed) {
  const std::string out = P("lzf.txt");
  const std::string cmd = "HDF5_PLUGIN_PRELOAD=:: " + std::string(TAVREL_CLI) + " info " +
                          P("v8_lzf_big_endian.h5oina") + " > " + out + " 2>&1";
  const int status = std::system(cmd.c_str());
  // WIFEXITED is checked first, since WEXITSTATUS means nothing for a process ended by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::ifstream in(out);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("dataset \"1/EBSD/Data/Phase\" is compressed with the HDF5 filter \"lzf\" "
                      "(number 32000), which is not available here"),
            std::string::npos)
      << text;
}

// --scan and --processed on the command line, and info's list of scans.
TEST_F(Hdf5Readers, CommandLineChoosesTheScan) {
  // args go to the command-line tool; status is its expected exit code; says must appear in its
  // merged stdout and stderr.
  struct Case {
    std::string args;
    int status;
    const char* says;
  } cases[] = {
      {"info " + P("two_scans.h5oina"), 0,
       "scans: \"1\" (read), \"2\"\ndata processing: \"1\" no, \"2\" no\n"},
      {"info " + P("two_scans.h5oina") + " --scan 2", 0, "scans: \"1\", \"2\" (read)\n"},
      {"info " + P("v8_lzf_big_endian.h5oina") + " --processed", 0, "data processing: \"1\" yes"},
      {"info " + P("edax_two_scans.h5") + " --scan Scan_2 --json", 0,
       "\"scan\": \"Scan_2\",\n  \"scans\": [{\"name\": \"Scan 1\", \"processed\": false}, "
       "{\"name\": \"Scan_2\", \"processed\": false}]"},
      {"info " + P("edax_two_scans.h5") + " --scan nope", 1,
       "no scan named \"nope\"; the file holds \"Scan 1\", \"Scan_2\""},
      {"info " + P("v2_gzip.h5oina") + " --processed", 1, "has no \"Data Processing\" group"},
      {"info " + P("v2_gzip.ctf") + " --scan 2", 1,
       "files hold one map, with no scans to choose from (scan \"2\" asked)"},
      {"grains " + P("two_scans.h5oina") + " --scan 2 --angle 5", 0, ""},
  };
  for (const auto& c : cases) {
    const std::string out = P("cli.txt");
    // stderr is redirected into the same file as stdout, so error text is searched too.
    const std::string cmd = std::string(TAVREL_CLI) + " " + c.args + " > " + out + " 2>&1";
    const int status = std::system(cmd.c_str());
    std::ifstream in(out);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(WIFEXITED(status)) << c.args;
    EXPECT_EQ(WEXITSTATUS(status), c.status) << c.args << "\n" << text;
    EXPECT_NE(text.find(c.says), std::string::npos) << c.args << "\n" << text;
  }
}

namespace {
// Answers the list of scans with a scripted index (-1: Cancel).
struct ScanChooser : RecordingPlatform {
  // answer is the index reported as chosen, and a negative value means Cancel; lists records every
  // item list shown, one entry per question.
  int answer = 0;
  std::vector<std::vector<std::string>> lists;
  bool ChooseItem(const std::string&, const std::string& prompt,
                  const std::vector<std::string>& items, int& chosen) override {
    queries.push_back({"Scans", prompt});
    lists.push_back(items);
    // On Cancel, chosen is left untouched and false is returned.
    if (answer < 0) return false;
    chosen = answer;
    return true;
  }
};
}  // namespace

// The desktop's Read asks which scan when a file holds several, and only then.
TEST_F(Hdf5Readers, ReadAsksWhichScanOfSeveral) {
  ScanChooser p;
  ScopedPlatform scoped(p);
  LoadOptions second;
  second.scan = "2";
  // Load with an explicit scan asks nothing, so lists stays empty until the Read below.
  const TEBSDMap expected = Load(P("two_scans.h5oina"), second);
  TEBSDMap m;
  // Index 1 of the list {"1", "2"} selects scan "2", so the result must match expected.
  p.answer = 1;
  ASSERT_TRUE(m.Read(P("two_scans.h5oina"), 0, true, false));
  ASSERT_EQ(p.lists.size(), 1u);
  EXPECT_EQ(p.lists[0], (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(m.PhaseID, expected.PhaseID);
  p.answer = -1;
  TEBSDMap cancelled;
  // Cancelling makes Read return false without any message, and the list count rises to 2.
  EXPECT_FALSE(cancelled.Read(P("two_scans.h5oina"), 0, true, false));
  EXPECT_TRUE(p.messages.empty());
  // One scan: no question.
  TEBSDMap one;
  ASSERT_TRUE(one.Read(P("v2_gzip.h5oina"), 0, true, false));
  // Still 2, from the two earlier Reads: the one-scan file asked no question.
  EXPECT_EQ(p.lists.size(), 2u);
}
