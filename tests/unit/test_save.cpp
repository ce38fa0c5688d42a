// Saving maps: the format dispatch, the CTF writer, the ANG writer on
// templates, replacing files only when complete, and adding phases.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "base/text.h"
#include "base/words.h"
#include "io/ang/ang_format.h"
#include "io/formats.h"
#include "map/ebsd_map.h"
#include "recording_platform.h"
#include "test_support.h"

using namespace tavrel;
namespace fs = std::filesystem;
using tavrel::testing::ScratchDir;
using tavrel::testing::Slurp;
using tavrel::testing::Spit;

namespace {

// Reference outputs and templates; TAVREL_TEST_DATA is a macro defined outside this file that
// names the test data folder.
const std::string kSaveData = std::string(TAVREL_TEST_DATA) + "/save/";

// A fresh folder per test, removed afterwards.
class SaveTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir / name; }

  // The names in the folder, to see that no temporary file is left behind.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename());
    // directory_iterator gives no fixed order, so the names are sorted before being compared with
    // the expected lists.
    std::sort(names.begin(), names.end());
    return names;
  }

  ScratchDir dir{"tavrel-save-"};
  RecordingPlatform rec;
  // Installs rec as the platform for this fixture, so messages, file dialogs and progress posts
  // are recorded in rec for the tests to inspect. rec is declared first, so it is built before,
  // and destroyed after, the scope that refers to it.
  ScopedPlatform scope{rec};
};

TPhase Nickel() {
  TPhase p("Nickel", 3.52f, 3.52f, 3.52f, 90, 90, 90);
  p.Spacegroup = 225;
  return p;
}

TPhase Magnesium() {
  TPhase p("Magnesium", 3.21f, 3.21f, 5.21f, 90, 90, 120);
  p.Spacegroup = 194;
  return p;
}

TQuat FromDegrees(double a, double b, double c) {
  TQuat q;
  // The true flag reads the angles as degrees.
  EulerToQuat({a, b, c}, q, true);
  return q;
}

// 3 x 2 cells, steps 0.5 and 0.25, Nickel and Magnesium, one pixel unindexed.
TEBSDMap SmallMap() {
  TEBSDMap m;
  m.XCells = 3;
  m.YCells = 2;
  m.stepX = 0.5;
  m.stepY = 0.25;
  m.filename = "C:\\maps\\sample.cpr";
  m.ListPhase = {Nickel(), Magnesium()};
  // Phase numbers start at 1; 0 marks the unindexed third pixel, whose orientation is the
  // identity.
  m.PhaseID = {1, 2, 0, 1, 1, 2};
  m.G = {FromDegrees(10, 20, 30),
         FromDegrees(12.3456, 45.5, 300.25),
         {1, 0, 0, 0},
         FromDegrees(359.12, 90, 0.5),
         FromDegrees(1, 2, 3),
         FromDegrees(200, 170, 100)};
  // One band contrast value per pixel.
  m.BC = {10, 200, 0, 255, 128, 7};
  // MisL holds one more entry than there are pixels, and MisT one extra row of XCells: 6 + 1 = 7
  // and 6 + 3 = 9, the same sizes MapFromTemplate gives.
  m.MisL.assign(7, -1.0);
  m.MisT.assign(9, -1.0);
  return m;
}

// The map the ANG reader makes of a template's data lines: each line's angles
// turned by the frame rotation, 6/mmm phases' third angle raised by pi/6.
// `phases` gives each cell's phase; cells without a line copy their left one.
TEBSDMap MapFromTemplate(const std::string& path, int32_t nx, int32_t ny, bool square,
                         int32_t ncolOdd, int32_t ncolEven, std::vector<TPhase> phases,
                         std::vector<int32_t> phaseId) {
  TEBSDMap m;
  m.XCells = nx;
  m.YCells = ny;
  m.stepX = m.stepY = 1;
  m.filename = path;
  m.ListPhase = std::move(phases);
  m.PhaseID = std::move(phaseId);
  // Only non-empty lines not starting with # count as data lines, taken in file order.
  std::istringstream in(Slurp(path));
  std::vector<std::string> data;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') data.push_back(line);
  const TQuat R = AngFrameQuat();
  size_t next = 0;
  for (int32_t y = 0; y < ny; ++y) {
    for (int32_t x = 0; x < nx; ++x) {
      // Cells with no line in the file repeat the previous cell's orientation and phase instead of
      // reading a line.
      if (AngCellHasNoLine(square, ncolOdd, ncolEven, nx, x, y)) {
        m.G.push_back(m.G.back());
        // After the push, G.size() - 1 is this cell and G.size() - 2 the one before it.
        m.PhaseID[m.G.size() - 1] = m.PhaseID[m.G.size() - 2];
        continue;
      }
      std::vector<std::string> w;
      SplitDelimited(' ', data.at(next++), w);
      TEulAng e{StrToFloat(w[0]), StrToFloat(w[1]), StrToFloat(w[2])};
      // Before the push, G.size() is the index of the cell being read.
      const int32_t p = m.PhaseID[m.G.size()];
      if (p > 0 && m.LaueOf(p) == 9) e[2] += kAngHexShift;
      TQuat q, g;
      EulerToQuat(e, q, false);
      // The frame rotation is applied on the left: g = R q.
      QuatMultiply(R, q, g);
      m.G.push_back(g);
    }
  }
  const size_t n = m.G.size();
  m.MisL.assign(n + 1, -1.0);
  m.MisT.assign(n + static_cast<size_t>(nx), -1.0);
  return m;
}

TEBSDMap SquareTemplateMap(const std::string& path) {
  // 3 x 2 square grid with three lines per row, so every cell has a line; the phases are as in
  // SmallMap.
  return MapFromTemplate(path, 3, 2, true, 3, 3, {Nickel(), Magnesium()}, {1, 2, 0, 1, 1, 2});
}

// Odd rows hold 3 lines and even rows 2, so the 9 cells read 3 + 2 + 3 = 8 lines; cell 7, at (1,
// 2), has phase 0.
TEBSDMap HexTemplateMap(const std::string& path) {
  // Cell (2, 1) has no line; cell (1, 2) is the unindexed line.
  return MapFromTemplate(path, 3, 3, false, 3, 2, {Magnesium()}, {1, 1, 1, 1, 1, 1, 1, 0, 1});
}

}  // namespace

// ---------------------------------------------------------------- dispatch

TEST_F(SaveTest, DispatchByTheLastThreeCharacters) {
  // The source name ends in ang, so the project case names ang in its message.
  TEBSDMap m = SmallMap();
  m.filename = "/data/map.ang";
  // The extension is the last three characters, compared without regard to case: Ctf is written,
  // and out.ctf.txt is read as txt.
  struct Case {
    const char* name;
    bool ok;
    const char* message;  // nullptr: none
  } cases[] = {
      {"out.Ctf", true, nullptr},
      {"out.bmp", false, "This file formatbmpis not supported!"},
      {"out.ctf.txt", false, "This file formattxtis not supported!"},
      {"out.cpr", false, "Impossible to convert a ang file in a CPR"},
      {"out.CPR", false, "Impossible to convert a ang file in a CPR"},
  };
  for (const auto& c : cases) {
    rec.messages.clear();
    EXPECT_EQ(m.SaveAs(Path(c.name), 0), c.ok) << c.name;
    // The file exists exactly when SaveAs returned true.
    EXPECT_EQ(fs::exists(Path(c.name)), c.ok) << c.name;
    if (c.message) {
      EXPECT_EQ(rec.messages, std::vector<std::string>{c.message}) << c.name;
    } else {
      EXPECT_TRUE(rec.messages.empty()) << c.name;
    }
  }
  // Failed cases leave nothing behind in the folder.
  EXPECT_EQ(Names(), std::vector<std::string>{"out.Ctf"});
}

// -------------------------------------------------------------------- CTF

TEST_F(SaveTest, CtfSmallMapByteExact) {
  TEBSDMap m = SmallMap();
  ASSERT_TRUE(m.SaveAs(Path("small.ctf"), 0));
  // Compared byte for byte with the stored reference file.
  EXPECT_EQ(Slurp(Path("small.ctf")), Slurp(kSaveData + "small.ctf"));
  // Saving as CTF does not change the map's own filename.
  EXPECT_EQ(m.filename, "C:\\maps\\sample.cpr");
}

TEST_F(SaveTest, CtfWithoutBandContrastWritesZero) {
  TEBSDMap m = SmallMap();
  // With no band contrast, every pixel's last two columns are written as 0.
  m.BC.clear();
  ASSERT_TRUE(m.SaveAs(Path("nobc.ctf"), 0));
  std::istringstream in(Slurp(Path("nobc.ctf")));
  // The filter below picks out the pixel rows; the assertion after it checks that it finds exactly
  // six, one per cell.
  std::vector<std::string> rows;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] >= '0' && line[0] <= '9' && line.find("0.0001") != line.npos)
      rows.push_back(line);
  ASSERT_EQ(rows.size(), 6u);
  for (const auto& r : rows) {
    std::vector<std::string> f;
    size_t start = 0;
    // Splits on tabs. The final field keeps the '\r' because getline stops only at LF and the file
    // ends its lines with CR LF.
    for (size_t tab; (tab = r.find('\t', start)) != r.npos; start = tab + 1)
      f.push_back(r.substr(start, tab - start));
    f.push_back(r.substr(start));
    ASSERT_EQ(f.size(), 11u) << r;
    EXPECT_EQ(f[9], "0") << r;
    EXPECT_EQ(f[10], "0\r") << r;
  }
}

TEST_F(SaveTest, CtfProgressEveryHundredthThenMessages) {
  TEBSDMap m;
  m.XCells = 10;
  m.YCells = 10;
  m.ListPhase = {Nickel()};
  m.PhaseID.assign(100, 1);
  m.G.assign(100, TQuat{1, 0, 0, 0});
  // The second argument, 77, identifies whose progress is posted; Positions(77) lists the values
  // posted for it.
  ASSERT_TRUE(m.SaveAs(Path("p.ctf"), 77));
  std::vector<int> expected(100);
  // Pixel i is posted when i * 100 is a multiple of the pixel count, with the value i * 100 /
  // count; for 100 pixels that is every i, posting i itself.
  for (int i = 0; i < 100; ++i) expected[static_cast<size_t>(i)] = i;
  EXPECT_EQ(rec.Positions(77), expected);
  EXPECT_EQ(rec.processCount, 100);  // messages run right after each post

  // 7 x 1 pixels: only indices whose index * 100 is a multiple of 7.
  rec.posted.clear();
  m.XCells = 7;
  m.YCells = 1;
  ASSERT_TRUE(m.SaveAs(Path("p.ctf"), 77));
  EXPECT_EQ(rec.Positions(77), std::vector<int>{0});
}

TEST_F(SaveTest, MapWhosePixelsDoNotFitRaisesAndKeepsTheTarget) {
  Spit(Path("old.ctf"), "old contents");
  TEBSDMap m = SmallMap();
  // One orientation short of the 6 pixels.
  m.G.pop_back();
  EXPECT_THROW(m.SaveAs(Path("old.ctf"), 0), SaveError);
  m = SmallMap();
  // Band contrast is present but sized 2 instead of 6.
  m.BC.resize(2);
  EXPECT_THROW(m.SaveAs(Path("old.ctf"), 0), SaveError);
  EXPECT_EQ(Slurp(Path("old.ctf")), "old contents");
  // The old target stays intact and no temporary file remains.
  EXPECT_EQ(Names(), std::vector<std::string>{"old.ctf"});
}

// A folder that does not exist makes SaveAs throw std::runtime_error rather than return false.
TEST_F(SaveTest, TargetInAMissingFolderRaises) {
  TEBSDMap m = SmallMap();
  EXPECT_THROW(m.SaveAs(Path("no/such/folder/x.ctf"), 0), std::runtime_error);
  EXPECT_TRUE(Names().empty());
}

// -------------------------------------------------------------------- ANG

TEST_F(SaveTest, AngSquareTemplateWithCrLfByteExact) {
  const std::string templ = kSaveData + "template_sqr.ang";
  TEBSDMap m = SquareTemplateMap(templ);
  // Set against the template's header, which overrides it: square comes back true, and the column
  // counts 3 and 3 are read from the header.
  m.square = false;
  ASSERT_TRUE(m.SaveAs(Path("out.ang"), 0));
  // Header unchanged, the unindexed line byte for byte, Magnesium's third
  // angle pi/3 above the template's, words re-spaced, CR LF kept.
  EXPECT_EQ(Slurp(Path("out.ang")), Slurp(kSaveData + "expected_sqr.ang"));
  EXPECT_TRUE(m.square);
  EXPECT_EQ(m.ncol_odd, 3);
  EXPECT_EQ(m.ncol_even, 3);
  // The template path stays the map's filename.
  EXPECT_EQ(m.filename, templ);
  EXPECT_TRUE(rec.messages.empty());
}

TEST_F(SaveTest, AngHexTemplateSkipsTheMissingCell) {
  const std::string templ = kSaveData + "template_hex.ang";
  TEBSDMap m = HexTemplateMap(templ);
  m.square = true;  // the template's header decides
  ASSERT_TRUE(m.SaveAs(Path("out.ang"), 0));
  // LF line ends and no line end after the last line, as in the template.
  EXPECT_EQ(Slurp(Path("out.ang")), Slurp(kSaveData + "expected_hex.ang"));
  EXPECT_FALSE(m.square);
  EXPECT_EQ(m.ncol_odd, 3);
  EXPECT_EQ(m.ncol_even, 2);
}

TEST_F(SaveTest, AngTemplateTooShortRaisesAndKeepsTheTarget) {
  const std::string full = Slurp(kSaveData + "template_sqr.ang");
  struct Case {
    std::string templateText;
    int32_t changedPhase;  // phase of pixel 5 (0: copied line)
    std::string expected;  // part of the message
  } cases[] = {
      // The last data line missing.
      {full.substr(0, full.rfind("  3.00000")), 2, "too few data lines"},
      {full.substr(0, full.rfind("  3.00000")), 0, "too few data lines"},
      // Only the header.
      {full.substr(0, full.find("  0.10000")), 2, "too few data lines"},
      // The last line with nine words.
      {full.substr(0, full.rfind(" 2.410")) + "\r\n", 2, "line 18: a data line needs 10 words"},
  };
  // Each case writes a damaged template, points the map at it and saves over an existing target.
  for (const auto& c : cases) {
    const std::string templ = Path("t.ang");
    Spit(templ, c.templateText);
    Spit(Path("target.ang"), "old contents");
    // The map is built from the full template; only its filename points to the damaged copy, so
    // the saver must detect the shortfall on its own.
    TEBSDMap m = SquareTemplateMap(kSaveData + "template_sqr.ang");
    m.filename = templ;
    // Both a phase-2 pixel and an unindexed one reach the missing line, and both must fail.
    m.PhaseID[5] = c.changedPhase;
    try {
      m.SaveAs(Path("target.ang"), 0);
      ADD_FAILURE() << "no error for " << c.expected;
    } catch (const SaveError& e) {
      // The message names both the template and the reason.
      EXPECT_NE(std::string(e.what()).find(templ), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
    }
    EXPECT_EQ(Slurp(Path("target.ang")), "old contents");
    // Only the template and the untouched target remain; no temporary file is left.
    EXPECT_EQ(Names(), (std::vector<std::string>{"t.ang", "target.ang"}));
    EXPECT_EQ(m.filename, templ);
  }
  // An unindexed pixel on a line with too few words is copied as it is.
  std::string shortWords = full;
  // The unindexed pixel's whole data line becomes the single word short.
  shortWords.replace(
      shortWords.find("12.56637 12.56637 12.56637  1.00000"),
      std::string("12.56637 12.56637 12.56637  1.00000 0.00000 0.0 -1.000 -1 -816 180.000").size(),
      "short");
  Spit(Path("t.ang"), shortWords);
  TEBSDMap m = SquareTemplateMap(kSaveData + "template_sqr.ang");
  m.filename = Path("t.ang");
  ASSERT_TRUE(m.SaveAs(Path("target.ang"), 0));
  // The word is copied through with its CR LF line end.
  EXPECT_NE(Slurp(Path("target.ang")).find("\r\nshort\r\n"), std::string::npos);
}

TEST_F(SaveTest, AngBadNumberInTheHeaderNamesTheTemplate) {
  std::string text = Slurp(kSaveData + "template_sqr.ang");
  // A number followed by stray characters in the header ends the save with ConvertError.
  text.replace(text.find("# NCOLS_EVEN: 3"), 15, "# NCOLS_EVEN: 3x");
  Spit(Path("t.ang"), text);
  TEBSDMap m = SquareTemplateMap(kSaveData + "template_sqr.ang");
  m.filename = Path("t.ang");
  try {
    m.SaveAs(Path("target.ang"), 0);
    ADD_FAILURE() << "no error";
  } catch (const ConvertError& e) {
    // The message gives the template path and line number 10.
    EXPECT_NE(std::string(e.what()).find(Path("t.ang") + " line 10: '"), std::string::npos)
        << e.what();
  }
  // The target was never created.
  EXPECT_EQ(Names(), std::vector<std::string>{"t.ang"});
}

TEST_F(SaveTest, AngOntoItsOwnTemplate) {
  const std::string own = Path("own.ang");
  fs::copy_file(kSaveData + "template_sqr.ang", own);
  TEBSDMap m = SquareTemplateMap(own);
  // Target and template are the same file, so the template is read before the file is replaced.
  ASSERT_TRUE(m.SaveAs(own, 0));
  const std::string first = Slurp(own);
  EXPECT_EQ(first, Slurp(kSaveData + "expected_sqr.ang"));
  // Saving again reads the rewritten file and writes the same bytes.
  ASSERT_TRUE(m.SaveAs(own, 0));
  // The second save reproduces the same bytes exactly.
  EXPECT_EQ(Slurp(own), first);
  EXPECT_EQ(Names(), std::vector<std::string>{"own.ang"});
}

TEST_F(SaveTest, AngFromAProjectAsksForATemplate) {
  TEBSDMap m = SquareTemplateMap(kSaveData + "template_sqr.ang");
  m.filename = "/maps/source.cpr";
  const std::string kMessage =
      "Impossible to write an ANG file. Please select an original ANG file that will be copied "
      "and modified.";

  // Closing the dialog without a choice writes nothing.
  rec.dialogAnswers.push_back(std::nullopt);
  // A .cpr source cannot serve as a template: the message is shown, then a save dialog asks for an
  // ANG file, and a null answer makes SaveAs return false.
  EXPECT_FALSE(m.SaveAs(Path("out.ang"), 0));
  EXPECT_EQ(rec.messages, std::vector<std::string>{kMessage});
  ASSERT_EQ(rec.dialogs.size(), 1u);
  EXPECT_TRUE(rec.dialogs[0].save);
  EXPECT_EQ(rec.dialogs[0].filter, "TSL files|*.ang");
  EXPECT_TRUE(Names().empty());

  // Dialog answers are queued in order; this one is consumed by the next save's dialog.
  rec.dialogAnswers.push_back(kSaveData + "template_sqr.ang");
  ASSERT_TRUE(m.SaveAs(Path("out.ang"), 0));
  EXPECT_EQ(Slurp(Path("out.ang")), Slurp(kSaveData + "expected_sqr.ang"));
  // The chosen template does not replace the map's filename.
  EXPECT_EQ(m.filename, "/maps/source.cpr");

  // A template that does not exist raises; nothing is written.
  rec.dialogAnswers.push_back(Path("missing.ang"));
  // A chosen template that does not exist raises std::runtime_error.
  EXPECT_THROW(m.SaveAs(Path("other.ang"), 0), std::runtime_error);
  EXPECT_EQ(Names(), std::vector<std::string>{"out.ang"});
  EXPECT_EQ(m.filename, "/maps/source.cpr");
}

TEST_F(SaveTest, AngProgressOncePerRowNeverNegative) {
  // 4 x 5 cells: rows start after cells -1, 3, 7, 11, 15; of these only
  // 3, 7, 11 and 15 give multiples of 20 when multiplied by 100 (and -1 would
  // give -5).
  std::string text = "# GRID: SqrGrid\n# NCOLS_ODD: 4\n# NCOLS_EVEN: 4\n";
  for (int i = 0; i < 20; ++i)
    text +=
        "  0.10000   0.20000   0.30000      0.00000      0.00000 1758.5  0.333  1      1  0.896\n";
  Spit(Path("t.ang"), text);
  TEBSDMap m;
  m.XCells = 4;
  m.YCells = 5;
  m.filename = Path("t.ang");
  m.ListPhase = {Nickel()};
  m.PhaseID.assign(20, 1);
  m.G.assign(20, AngFrameQuat());
  ASSERT_TRUE(m.SaveAs(Path("out.ang"), 5));
  // Cell 3 gives 300 / 20 = 15, followed by 35, 55 and 75 for cells 7, 11 and 15.
  EXPECT_EQ(rec.Positions(5), (std::vector<int>{15, 35, 55, 75}));
  // Messages are processed once per post.
  EXPECT_EQ(rec.processCount, 4);
  // The frame rotation alone gives angles 0, 0, 0.
  EXPECT_NE(Slurp(Path("out.ang")).find("\n  0.00000   0.00000   0.00000      0.00000"),
            std::string::npos);
}

// ---------------------------------------------------------------- project

TEST_F(SaveTest, ProjectThatCannotBeOpenedShowsItsMessage) {
  TEBSDMap m = SmallMap();
  m.filename = Path("missing.cpr");
  // A project source that cannot be opened gives false and a message box, not an exception.
  EXPECT_FALSE(m.SaveAs(Path("out.cpr"), 0));
  EXPECT_EQ(rec.messages,
            std::vector<std::string>{"An error occur when saving the Channel 5 project!"});
  EXPECT_TRUE(Names().empty());
}

// ------------------------------------------------------------ phases

TEST_F(SaveTest, AddPhaseCancelledLeavesThePhases) {
  TEBSDMap m = SmallMap();
  // No dialog answer is queued, so the open dialog is cancelled and the phase list stays at two.
  m.AddPhase();
  EXPECT_EQ(m.ListPhase.size(), 2u);
  ASSERT_EQ(rec.dialogs.size(), 1u);
  EXPECT_FALSE(rec.dialogs[0].save);
  EXPECT_EQ(rec.dialogs[0].filter, "CRY files (*.cry)|*.cry|");
  // The dialog starts in this fixed folder.
  EXPECT_EQ(rec.dialogs[0].initialDir, "C:\\Channel5\\examples");
}

TEST_F(SaveTest, AddPhaseWithValuesAppendsIt) {
  TEBSDMap m = SmallMap();
  // The arguments are the name, a second text, a b c, alpha beta gamma, Laue group 9 and
  // spacegroup 194.
  m.AddPhase("Titanium", "ref", 2.95f, 2.95f, 4.68f, 90, 90, 120, 9, 194);
  ASSERT_EQ(m.ListPhase.size(), 3u);
  const TPhase& p = m.ListPhase[2];
  EXPECT_EQ(p.Name, "Titanium");
  EXPECT_EQ(p.a, 2.95f);
  EXPECT_EQ(p.c, 4.68f);
  EXPECT_EQ(p.gamma, 120.0f);
  EXPECT_EQ(p.LaueGroup, 9);
  EXPECT_EQ(p.Spacegroup, 194);
  // Laue group 9 has 12 operators, as in the counts table of the quaternion tests.
  EXPECT_EQ(p.Sym.size(), 12u);
  // LaueOf takes the 1-based phase number, so phase 3 is the one just added.
  EXPECT_EQ(m.LaueOf(3), 9);
  // The operators follow the Laue group given, not the lattice.
  m.AddPhase("Odd", "", 1, 2, 3, 90, 90, 90, 11, 0);
  EXPECT_EQ(m.ListPhase[3].LaueGroup, 11);
  EXPECT_EQ(m.ListPhase[3].Sym.size(), 24u);
  // The new phase is written by the CTF writer.
  ASSERT_TRUE(m.SaveAs(Path("p.ctf"), 0));
  // The CTF header counts all four phases.
  EXPECT_NE(Slurp(Path("p.ctf")).find("Phases\t4\r\n"), std::string::npos);
  // The Titanium line: a;b;c, then the angles with gamma 120 written as 1.2E002, then the name,
  // Laue group and spacegroup, all separated by tabs and ending in CR LF.
  EXPECT_NE(Slurp(Path("p.ctf"))
                .find("\r\n2.95;2.95;4.68\t 90; 90;1.2E002\tTitanium\t 9\t194\t????\t????\r\n"),
            std::string::npos);
}
