// The project library on real projects: opening, the crop checked against its
// CTF export, bad files, saving, the registry, subsets, crystal files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "base/text.h"
#include "io/project/crc_records.h"
#include "io/project/ini_text.h"
#include "io/project/project_library.h"
#include "orientation/quat.h"
#include "test_project_fixture.h"

using namespace tavrel;
using tavrel::testing::ProjectDir;
using tavrel::testing::Replaced;
using tavrel::testing::Slurp;
using tavrel::testing::Spit;

namespace {

// Opens, runs f, closes even when f fails an assertion.
void WithProject(const std::string& path, const std::function<void(int32_t)>& f) {
  // The id from PrjOpen is the handle that every Meas, Phase, Head and Subset call below takes. It
  // stays valid until PrjClose; the registry test shows that any use after that throws
  // ProjectError.
  const int32_t id = PrjOpen(path, 0);
  // An ASSERT inside f returns only from the lambda, so a failed assertion still reaches PrjClose
  // and leaves no id open for the next case.
  f(id);
  PrjClose(id);
}

// Phases are numbered from 1. PhaseGetCrySet refuses phase 0 in the range test, so 1 is the first
// phase and, in the crop, the only one.
std::string PhaseName(int32_t id) {
  TCrySet cry;
  PhaseGetCrySet(&cry, id, 1);
  // StructureName is a fixed char array. The conversion stops at its first zero byte, which the
  // record tests show follows a short name.
  return cry.StructureName;
}

// Only ProjectError is caught. Any other exception type propagates and fails the calling test
// outright. A project that opens is closed at once.
std::string OpenError(const std::string& path) {
  try {
    PrjClose(PrjOpen(path, 0));
  } catch (const ProjectError& e) {
    return e.what();
  }
  // The sentinel holds no path or reason, so the callers' find checks fail on it and print it.
  // That is how an unexpected successful open gets reported.
  return "(opened)";
}

// The error of the first use of a project's subsets (the file is read then).
std::string SubsetsError(const std::string& path) {
  // An exception from PrjOpen is not caught here. A map that fails to open therefore fails the
  // calling test, rather than passing as a subsets error.
  const int32_t id = PrjOpen(path, 0);
  try {
    SubsetList(id);
  } catch (const ProjectError& e) {
    // The id is closed on both paths, so no project stays registered from one loop case to the
    // next.
    PrjClose(id);
    return e.what();
  }
  PrjClose(id);
  return "(read)";
}

// Every tab ends a field, so n tabs give n + 1 fields, empty ones included. For example, "a\t\tb"
// yields "a", "", "b", and a line with no tab yields itself.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> out;
  size_t p = 0;
  for (;;) {
    const size_t t = line.find('\t', p);
    // When no tab remains, the npos length makes substr take the rest of the line.
    out.push_back(line.substr(p, t == std::string::npos ? std::string::npos : t - p));
    if (t == std::string::npos) return out;
    p = t + 1;
  }
}

// Tolerance of a number printed with this text: one unit of its last digit.
double PrintedUnit(const std::string& text) {
  // This counts the digits after the point. In "12.345" the dot is at 2 and the size is 6, so
  // there are 3 decimals and a tolerance of 1e-3. An integer such as "7" gives 1.0.
  const size_t dot = text.find('.');
  return dot == std::string::npos ? 1.0 : std::pow(10.0, -double(text.size() - dot - 1));
}

}  // namespace

// Both sample projects share one phase, a 0.12 step and a cleaned map, so only the grid size
// varies between the cases.
TEST(ProjectLibrary, OpensRealProjects) {
  struct Case {
    std::string path;
    int32_t x, y;
  } cases[] = {{tavrel::testing::kCropCpr, 25, 25}, {tavrel::testing::kNickelCpr, 359, 243}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    WithProject(c.path, [&](int32_t id) {
      EXPECT_EQ(PrjGetProjectMode(id), 2);
      EXPECT_EQ(PrjGetXCells(id), c.x);
      EXPECT_EQ(PrjGetYCells(id), c.y);

      // The 0xEE fill shows which bytes HeadGet writes. Any byte it left alone would stay nonzero
      // and be counted below.
      std::vector<uint8_t> header(kProjectHeaderSize, 0xEE);
      HeadGet(header.data(), id);
      double sx, sy;
      // The steps are copied out as raw doubles from their fixed offsets. memcpy avoids a
      // misaligned or type-punned read of the byte buffer.
      std::memcpy(&sx, header.data() + kHeaderStepXOffset, 8);
      std::memcpy(&sy, header.data() + kHeaderStepYOffset, 8);
      // Exact equality relies on the stored step being the double nearest 0.12, which is the same
      // value as the literal.
      EXPECT_EQ(sx, 0.12);
      EXPECT_EQ(sy, 0.12);
      // Bytes from the X step's offset up to the end of the Y step's eight bytes are skipped.
      // Every other byte must be zero, including any the 0xEE fill would have exposed.
      size_t nonzero = 0;
      for (size_t i = 0; i < header.size(); ++i)
        if (i < kHeaderStepXOffset || i >= kHeaderStepYOffset + 8) nonzero += header[i] != 0;
      EXPECT_EQ(nonzero, 0u);

      ASSERT_EQ(PhaseGetCount(id), 1);
      TCrySet cry;
      // Because of the fill, the checks of CryName, NSR and the PseudoSymmetry byte below pass
      // only if PhaseGetCrySet sets those bytes to zero.
      std::memset(&cry, 0xEE, sizeof cry);
      PhaseGetCrySet(&cry, id, 1);
      EXPECT_STREQ(cry.StructureName, "Ni-superalloy");
      EXPECT_STREQ(cry.Reference, "Generic superalloy");
      // These float comparisons are exact: the crop's header gives a=3.5700, which converts to the
      // same float as 3.57f.
      EXPECT_EQ(cry.aCell, 3.57f);
      EXPECT_EQ(cry.bCell, 3.57f);
      EXPECT_EQ(cry.cCell, 3.57f);
      EXPECT_EQ(cry.alfa, 90.0f);
      EXPECT_EQ(cry.beta, 90.0f);
      EXPECT_EQ(cry.gamma, 90.0f);
      EXPECT_EQ(cry.LaueGroup, 11);
      EXPECT_EQ(cry.SpaceGroup, 225);
      EXPECT_EQ(cry.CryName[0], 0);
      EXPECT_EQ(cry.NSR, 0);
      EXPECT_EQ(cry.PseudoSymmetry[159], 0);

      // A cleaned map: every point has phase 1.
      int64_t unindexed = 0;
      // Points run row by row from 0 to x * y - 1. That is 625 for the crop and 359 * 243 = 87237
      // for the nickel map. Phase 0 marks an unindexed point.
      for (int32_t i = 0; i < c.x * c.y; ++i) unindexed += MeasGetPhaseID(id, i) == 0;
      EXPECT_EQ(unindexed, 0);
    });
  }
}

TEST(ProjectLibrary, CropMatchesItsCtfExportRecordByRecord) {
  // The export's header lines are skipped by reading up to the column heading that starts with
  // Phase, X, Y. The loop body is empty because getline does the work.
  std::istringstream ctf(Slurp(tavrel::testing::kCropCtf));
  std::string line;
  while (std::getline(ctf, line) && line.rfind("Phase\tX\tY", 0) != 0) {
  }
  // eof here means the heading was never found, and not one record would be compared.
  ASSERT_FALSE(ctf.eof());
  WithProject(tavrel::testing::kCropCpr, [&](int32_t id) {
    int32_t i = 0;
    while (std::getline(ctf, line)) {
      // A trailing CR is dropped, so that a CR LF export splits exactly like an LF one and the
      // last column does not carry the CR.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) continue;
      const auto f = SplitTabs(line);
      // There are eleven columns: phase, X, Y, bands, error, three Euler angles, MAD, band
      // contrast and band slope, as the indices below read them.
      ASSERT_EQ(f.size(), 11u) << line;
      SCOPED_TRACE("record " + std::to_string(i) + ": " + line);
      // The crop has 625 points. Stopping here keeps an extra export line from reaching MeasGet
      // calls, which throw on index 625.
      ASSERT_LT(i, 625);
      EXPECT_EQ(MeasGetPhaseID(id, i), std::stoi(f[0]));
      EXPECT_EQ(MeasGetField(id, kFieldBands, i), std::stoi(f[3]));
      EXPECT_EQ(MeasGetField(id, kFieldError, i), std::stoi(f[4]));
      const double euler[3] = {MeasGetEuler1(id, i), MeasGetEuler2(id, i), MeasGetEuler3(id, i)};
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(euler[k] * kRadToDeg, std::stod(f[5 + k]), PrintedUnit(f[5 + k])) << k;
      EXPECT_NEAR(MeasGetField(id, kFieldMAD, i), std::stod(f[8]), PrintedUnit(f[8]));
      // Band contrast and slope are whole numbers on both sides, so they must match exactly.
      EXPECT_EQ(MeasGetBandContrast(id, i), std::stoi(f[9]));
      EXPECT_EQ(MeasGetBandSlope(id, i), std::stoi(f[10]));
      EXPECT_EQ(MeasGetField(id, 12, i), 0.0);
      ++i;
    }
    // There must be exactly one export record per point, so a short export fails here.
    EXPECT_EQ(i, 625);
  });
}

TEST(ProjectLibrary, RefusesBadFilesWithClearErrors) {
  const std::string cpr = Slurp(tavrel::testing::kCropCpr);
  const std::string crc = Slurp(tavrel::testing::kCropCrc);
  std::string badPhase = crc;
  // Point 30 is 1 * 25 + 5 in a 25-column grid. With 25 bytes per record it starts at byte 750,
  // and the expected message shows that this first byte is read as the point's phase.
  badPhase[30 * 25] = 2;  // point 30: column 5, row 1
  // Each case pairs a mutated header or record file with a fragment that must appear in the open
  // error. Replaced edits only the first occurrence and flags a search text that is absent.
  struct Case {
    const char* name;
    std::string cpr, crc;
    std::string expected;  // part of the message
  } cases[] = {
      {"short records", cpr, crc.substr(0, crc.size() - 1),
       "holds 15624 bytes, but 25 x 25 points of 25 bytes need 15625"},
      {"long records", cpr, crc + "x", "holds 15626 bytes"},
      {"field code 0", Replaced(cpr, "Field3=5", "Field3=0"), crc,
       "[Fields] Field3 '0' is not a field code"},
      {"negative field code", Replaced(cpr, "Field3=5", "Field3=-5"), crc, "Field3 '-5'"},
      {"field code not a number", Replaced(cpr, "Field3=5", "Field3=phi2"), crc, "Field3 'phi2'"},
      {"field code twice", Replaced(cpr, "Field3=5", "Field3=4"), crc, "listed twice"},
      {"fewer fields than Count", Replaced(cpr, "Count=9", "Count=10"), crc,
       "Count is 10 but Field10 is missing"},
      {"more fields than Count", Replaced(cpr, "Count=9", "Count=8"), crc,
       "holds 15625 bytes, but 25 x 25 points of 21 bytes need 13125"},
      {"NoOfPoints disagrees", Replaced(cpr, "xCells=25", "xCells=25\nNoOfPoints=600"), crc,
       "NoOfPoints is 600 but the grid has 25 x 25 = 625 points"},
      {"grid not a number", Replaced(cpr, "xCells=25", "xCells=25.0"), crc,
       "[Job] xCells '25.0' is not a whole number"},
      {"empty grid", Replaced(cpr, "yCells=25", "yCells=0"), crc, "empty or negative"},
      {"negative grid", Replaced(cpr, "xCells=25", "xCells=-25"), crc, "empty or negative"},
      {"absurd grid",
       Replaced(Replaced(cpr, "xCells=25", "xCells=2000000000"), "yCells=25", "yCells=2000000000"),
       crc, "too large"},
      // 1.6e9 points would need 40 GB: refused by the size check alone.
      {"huge grid",
       Replaced(Replaced(cpr, "xCells=25", "xCells=40000"), "yCells=25", "yCells=40000"), crc,
       "need 40000000000"},
      {"no grid", Replaced(cpr, "xCells=25", ""), crc, "[Job] xCells is missing"},
      {"no step", Replaced(cpr, "GridDistX=0.1200", ""), crc, "[Job] GridDistX is missing"},
      {"no field list", Replaced(cpr, "[Fields]", "[Fieldz]"), crc, "no [Fields] section"},
      {"empty header", "", crc, "no [Job] section"},
      {"line that is no key", Replaced(cpr, "Euler1=0.0", "Euler1 0.0"), crc,
       "line 25 is neither [Section], Key=Value, a ; comment nor blank: 'Euler1 0.0'"},
      {"key before any section", "Version=5.0\n" + cpr, crc, "line 1 comes before the first"},
      {"unclosed section", Replaced(cpr, "[Job]", "[Job"), crc,
       "line 13 is not a proper [Section] line"},
      {"phase section missing", Replaced(cpr, "[Phases]\nCount=1", "[Phases]\nCount=2"), crc,
       "[Phases] Count is 2 but there is no [Phase2] section"},
      {"phase count absurd", Replaced(cpr, "[Phases]\nCount=1", "[Phases]\nCount=300"), crc,
       "[Phases] Count 300 is out of range"},
      {"phase byte above the count", cpr, badPhase,
       "point 30 (column 5, row 1) has phase 2 but the project has 1 phase"},
      {"no phases for indexed points", Replaced(cpr, "[Phases]\nCount=1", "[Phases]\nCount=0"), crc,
       "point 0 (column 0, row 0) has phase 1 but the project has 0 phases"},
      {"lattice not a number", Replaced(cpr, "a=3.5700", "a=3,57"), crc,
       "[Phase1] a '3,57' is not a number"},
  };
  // All cases share one folder and the stem "bad". Each Project call overwrites bad.cpr and
  // bad.crc, so a case never sees the previous case's files.
  ProjectDir dir;
  // The record size follows from the field list. With Count=9 a point takes 25 bytes, and 625
  // points need 15625. Count=8 gives 21 bytes and 13125 in all, so the dropped field takes 4
  // bytes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Project("bad", c.cpr, c.crc);
    const std::string error = OpenError(path);
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    // Every message must also name the .cpr path, so the failing project can be told from others.
    EXPECT_NE(error.find(path), std::string::npos) << error;
  }

  // Missing files and names that are not projects.
  const std::string good = dir.Crop("good");
  // With the record file removed, the open must fail naming the .crc that shares the .cpr's stem.
  std::filesystem::remove(dir / "good.crc");
  EXPECT_NE(OpenError(good).find("has no record file " + (dir / "good.crc")), std::string::npos);
  EXPECT_NE(
      OpenError(dir / "none.cpr").find("project file " + (dir / "none.cpr") + " does not exist"),
      std::string::npos);
  // good.txt does not exist either, yet the message must be about the name. So the extension is
  // checked before existence.
  EXPECT_NE(OpenError(dir / "good.txt").find("not a project file name"), std::string::npos);
}

// Three headers that differ from the sample only in form must open to the same grid and phase, and
// must save back unchanged.
TEST(ProjectLibrary, HeaderNamesIgnoreCaseAndSpacesAndKeepTheirText) {
  const std::string cpr = Slurp(tavrel::testing::kCropCpr);
  std::string lower;
  // Lower-casing the whole file also lowers values such as StructureName. Only numbers and the
  // grid are compared below, so that does not matter.
  for (char ch : cpr) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  // This also drops the space inside one section name, which must not stop the file from opening.
  lower = Replaced(lower, "[acquisition surface]", "[acquisitionsurface]");
  std::string crlf;
  for (char ch : cpr) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  // A 64000-character value checks that a very long line neither fails the read nor changes the
  // saved copy.
  const std::string thumbnail = "[Thumbnail]\nData=" + std::string(64000, 'Q') + "\n";
  // [Job] gains a comment before it, spaces inside its brackets, a blank line and a spaced "X
  // Cells" key, and the original xCells line is removed. The grid width of 25 must therefore come
  // from the spaced key.
  const std::string odd =
      Replaced(Replaced(cpr, "[Job]\n", "; a comment\n[ Job ]\n\n  X Cells = 25 \n"), "xCells=25\n",
               "") +
      thumbnail;
  struct Case {
    const char* name;
    std::string cpr;
  } cases[] = {{"lower case", lower}, {"CR LF", crlf}, {"spaces, comments, long line", odd}};
  ProjectDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Project("p", c.cpr, Slurp(tavrel::testing::kCropCrc));
    WithProject(path, [&](int32_t id) {
      EXPECT_EQ(PrjGetProjectMode(id), 2);
      EXPECT_EQ(PrjGetXCells(id), 25);
      EXPECT_EQ(PrjGetYCells(id), 25);
      ASSERT_EQ(PhaseGetCount(id), 1);
      TCrySet cry;
      PhaseGetCrySet(&cry, id, 1);
      EXPECT_EQ(cry.LaueGroup, 11);
      EXPECT_EQ(cry.aCell, 3.57f);
      // Saving an unchanged project gives back the header byte for byte.
      PrjSetFilename(id, dir / "copy.cpr");
      PrjSave(id);
      EXPECT_EQ(Slurp(dir / "copy.cpr"), c.cpr);
    });
  }
}

// Each case checks that the parsed text reads back unchanged, applies an edit, and checks the
// result both directly and after a fresh parse. Edits must therefore produce text the parser
// accepts as is.
TEST(IniText, LooksUpAndChangesOnlyTheLinesConcerned) {
  struct Case {
    const char* name;
    std::string text;
    std::function<void(IniText&)> change;
    std::string expected;
  } cases[] = {
      {"value replaced, key and blanks kept", "[A]\nKey =  old ; x\n",
       [](IniText& t) { t.Set("a", "KEY", "new"); }, "[A]\nKey =  new\n"},
      {"key added after the last line that is not blank", "[A]\nx=1\n; c\n\n[B]\n",
       [](IniText& t) { t.Set("A", "y", "2"); }, "[A]\nx=1\n; c\ny=2\n\n[B]\n"},
      {"section added at the end, last line ended first", "[A]\nx=1",
       [](IniText& t) { t.Set("B", "k", "v"); }, "[A]\nx=1\n[B]\nk=v\n"},
      {"section added after another, CR LF kept", "[A]\r\nx=1\r\n\r\n[C]\r\n",
       [](IniText& t) {
         // The third argument names the section to insert after. B lands after A's last non-blank
         // line, before the blank line and [C], and copies the CR LF line ends of the text.
         t.AddSection("B", {{"k", "v"}, {"l", "w"}}, "A");
       },
       "[A]\r\nx=1\r\n[B]\r\nk=v\r\nl=w\r\n\r\n[C]\r\n"},
      {"first of two sections and keys of one name", "\xEF\xBB\xBF[A]\nx=1\nx=2\n[a]\nx=3\n",
       [](IniText& t) {
         // [A] and [a] match one name. The first section and its first x win, so Set changes x=1,
         // and the new z follows x=2, the section's last non-blank line.
         EXPECT_EQ(t.Get("A", "x"), "1");
         t.Set("A", "x", "9");
         t.Set("A", "z", "8");
         // Section and key names match ignoring case and surrounding spaces: " a " finds [A], and
         // "Z" finds z.
         EXPECT_EQ(t.Get(" a ", "Z"), "8");
       },
       "\xEF\xBB\xBF[A]\nx=9\nx=2\nz=8\n[a]\nx=3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IniText text(c.text);
    // Parsing alone must not change a byte.
    EXPECT_EQ(text.Text(), c.text);
    c.change(text);
    EXPECT_EQ(text.Text(), c.expected);
    EXPECT_EQ(IniText(text.Text()).Text(), c.expected);
  }
  // Each malformed text must make the constructor throw IniError, with the line number in its
  // message. ADD_FAILURE reports one that parses.
  for (const auto& [bad, error] : std::vector<std::pair<std::string, std::string>>{
           {"x=1\n[A]\n", "line 1 comes before the first [Section]"},
           {"[A]\n[B\n", "line 2 is not a proper [Section] line"},
           {"[A]\nno equals\n", "line 2 is neither"}}) {
    try {
      IniText text(bad);
      ADD_FAILURE() << bad;
    } catch (const IniError& e) {
      EXPECT_NE(std::string(e.what()).find(error), std::string::npos) << e.what();
    }
  }
}

// A missing, empty, non-numeric or out-of-range Laue group becomes 12, and a missing or empty
// space group becomes 0. The name is cut or zero-padded to 21 bytes.
TEST(ProjectLibrary, PhaseRecordFromTheHeader) {
  const std::string cpr = Slurp(tavrel::testing::kCropCpr);
  struct Case {
    const char* name;
    std::string from, to;
    int32_t laue, space;
    std::string structure;  // expected StructureName bytes (21)
  } cases[] = {
      {"as written", "", "", 11, 225, std::string("Ni-superalloy") + std::string(8, '\0')},
      {"empty Laue group", "LaueGroup=11", "LaueGroup=", 12, 225, ""},
      {"no Laue group", "LaueGroup=11\n", "", 12, 225, ""},
      {"Laue group not a number", "LaueGroup=11", "LaueGroup=m-3m", 12, 225, ""},
      // Outside 1 to 11 a group would be computed as another one: asked for.
      {"Laue group 0", "LaueGroup=11", "LaueGroup=0", 12, 225, ""},
      {"Laue group -1", "LaueGroup=11", "LaueGroup=-1", 12, 225, ""},
      {"Laue group 13", "LaueGroup=11", "LaueGroup=13", 12, 225, ""},
      {"no space group", "SpaceGroup=225\n", "", 11, 0, ""},
      {"empty space group", "SpaceGroup=225", "SpaceGroup=", 11, 0, ""},
      {"long name", "StructureName=Ni-superalloy", "StructureName=Nickel-base superalloy 718", 11,
       225, "Nickel-base superalloy"},
      {"short name", "StructureName=Ni-superalloy", "StructureName=Ni", 11, 225,
       std::string("Ni") + std::string(19, '\0')},
  };
  ProjectDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty from means the sample header is used as written.
    const std::string text = c.from.empty() ? cpr : Replaced(cpr, c.from, c.to);
    WithProject(dir.Project("p", text, Slurp(tavrel::testing::kCropCrc)), [&](int32_t id) {
      TCrySet cry;
      // The 0xEE fill checks that the bytes after a short name are zeroed: "Ni" must be followed
      // by 19 zero bytes within the 21 compared.
      std::memset(&cry, 0xEE, sizeof cry);
      PhaseGetCrySet(&cry, id, 1);
      EXPECT_EQ(cry.LaueGroup, c.laue);
      EXPECT_EQ(cry.SpaceGroup, c.space);
      if (!c.structure.empty()) {
        // Only 21 bytes are compared. For the long name that is "Nickel-base superallo", so the
        // field holds the name's first 21 characters. "Ni-superalloy" is 13 characters plus 8
        // zeros.
        EXPECT_EQ(std::string(cry.StructureName, 21), c.structure.substr(0, 21));
      }
    });
  }
}

TEST(ProjectLibrary, SaveUnderANewNameKeepsPixelsPhasesAndUnknownSections) {
  ProjectDir dir;
  const std::string source = dir.Crop("source");
  const std::string sourceCpr = Slurp(source), sourceCrc = Slurp(dir / "source.crc");
  const std::string target = dir / "target.cpr";

  // An unchanged project is written back byte for byte, every field included.
  WithProject(source, [&](int32_t id) {
    // Setting the new name before the save sends both files to target and leaves the source pair
    // as it was.
    PrjSetFilename(id, target);
    PrjSave(id);
    // After the save the id reports the new name, so later saves go there as well.
    EXPECT_EQ(PrjGetFilename(id), target);
  });
  EXPECT_EQ(Slurp(target), sourceCpr);
  EXPECT_EQ(Slurp(dir / "target.crc"), sourceCrc);

  WithProject(source, [&](int32_t id) {
    // PhaseAdd appends phase 2, with Laue group 11 and space group 229. Only after this can point
    // 7 take phase 2, since phase ids above the count are refused.
    PhaseAdd(id, "Iron", "", 2.87f, 2.87f, 2.87f, 90, 90, 90, 11, 229, "", "");
    MeasSetPhaseID(id, 7, 2);
    // Phase 0, an unindexed point, is accepted alongside the existing phases.
    MeasSetPhaseID(id, 8, 0);
    // Angles go in as doubles but are read back as float-rounded values, which is why the checks
    // compare with double(1.25f) and the like.
    MeasSetEuler1(id, 7, 1.25);
    MeasSetEuler2(id, 7, 0.5);
    MeasSetEuler3(id, 7, 6.0);
    MeasSetBandContrast(id, 9, 201);
    MeasSetBandSlope(id, 9, 99);
    PrjSetFilename(id, target);
    PrjSave(id);
  });
  // The source is untouched.
  EXPECT_EQ(Slurp(source), sourceCpr);
  EXPECT_EQ(Slurp(dir / "source.crc"), sourceCrc);

  // A second, unmodified open of the source is the reference for every field of every untouched
  // point.
  const int32_t before = PrjOpen(source, 0);
  WithProject(target, [&](int32_t id) {
    ASSERT_EQ(PhaseGetCount(id), 2);
    TCrySet cry;
    PhaseGetCrySet(&cry, id, 2);
    EXPECT_STREQ(cry.StructureName, "Iron");
    EXPECT_EQ(cry.aCell, 2.87f);
    EXPECT_EQ(cry.gamma, 90.0f);
    EXPECT_EQ(cry.LaueGroup, 11);
    EXPECT_EQ(cry.SpaceGroup, 229);
    EXPECT_EQ(MeasGetPhaseID(id, 7), 2);
    EXPECT_EQ(MeasGetPhaseID(id, 8), 0);
    EXPECT_EQ(MeasGetEuler1(id, 7), double(1.25f));
    EXPECT_EQ(MeasGetEuler2(id, 7), double(0.5f));
    EXPECT_EQ(MeasGetEuler3(id, 7), double(6.0f));
    EXPECT_EQ(MeasGetBandContrast(id, 9), 201);
    EXPECT_EQ(MeasGetBandSlope(id, 9), 99);
    const std::vector<int32_t> changed = {7, 8, 9};
    for (int32_t i = 0; i < 625; ++i) {
      if (i >= 7 && i <= 9) continue;
      // Field code 2 is left out because, as the range test shows, this project has no such field.
      for (int32_t code : {0, 3, 4, 5, 6, 7, 8, 10, 11, 12})
        ASSERT_EQ(MeasGetField(id, code, i), MeasGetField(before, code, i)) << i << " " << code;
    }
  });
  PrjClose(before);

  // Every line outside [Phases] is the source's, in the source's order; the
  // new phase section follows [Phase1].
  const std::string saved = Slurp(target);
  // The new section's exact text. Numbers are printed in short form (2.87, 90), unlike the
  // four-decimal values of the sample's own phase.
  const std::string phase2 =
      "[Phase2]\nStructureName=Iron\nReference=\nEnabled=True\na=2.87\nb=2.87\nc=2.87\n"
      "alpha=90\nbeta=90\ngamma=90\nLaueGroup=11\nSpaceGroup=229\n";
  // Only two edits separate the saved header from the source: Count becomes 2, and [Phase2] goes
  // in right after the line ID2= and before [Maximum indices].
  const std::string expected =
      Replaced(Replaced(sourceCpr, "[Phases]\nCount=1", "[Phases]\nCount=2"),
               "ID2=\n[Maximum indices]", "ID2=\n" + phase2 + "[Maximum indices]");
  EXPECT_EQ(saved, expected);
}

TEST(ProjectLibrary, RegistryIdsAndRangeChecks) {
  ProjectDir dir;
  const std::string path = dir.Crop();
  const int32_t a = PrjOpen(path, 0);
  const int32_t b = PrjOpen(path, 0);
  EXPECT_GE(a, 1);
  // Ids are handed out in sequence, so opening the same path twice gives a and a + 1, and the
  // index lookup also advances by one.
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(PrjGetIndexFromPrjID(b), PrjGetIndexFromPrjID(a) + 1);

  // Two ids of one project hold their own copies.
  MeasSetPhaseID(a, 0, 0);
  // Changes made through a must not reach b. b still reads phase 1 and its own angle at point 0,
  // so each id holds its own records.
  MeasSetEuler1(a, 0, 0.25);
  EXPECT_EQ(MeasGetPhaseID(b, 0), 1);
  EXPECT_NE(MeasGetEuler1(b, 0), double(0.25f));

  // Each call must throw ProjectError. They cover point indices outside 0 to 624, point phases
  // outside 0 to the count, phase numbers 0 and past the count, an absent field code, a subset not
  // yet added, a file name that is not a project's, id 0 and an id never opened.
  const std::function<void()> bad[] = {
      [&] { MeasGetPhaseID(a, -1); },
      [&] { MeasGetPhaseID(a, 625); },
      [&] { MeasGetEuler3(a, 625); },
      [&] { MeasGetBandContrast(a, INT32_MIN); },
      [&] { MeasSetEuler2(a, 625, 0.0); },
      [&] { MeasSetBandSlope(a, -7, 0); },
      [&] { MeasSetPhaseID(a, 0, 2); },  // one phase only
      [&] { MeasSetPhaseID(a, 0, -1); },
      [&] { PhaseGetCrySet(nullptr, a, 0); },
      [&] { PhaseGetCrySet(nullptr, a, 2); },
      [&] { MeasGetField(a, 2, 0); },  // no X field in this project
      [&] { SubsetSet(a, 1, 0, 1); },  // no subset yet
      [&] { PrjSetFilename(a, dir / "x.txt"); },
      [&] { MeasGetPhaseID(0, 0); },
      [&] { PrjGetXCells(b + 1000); },
  };
  // k in the failure message tells which lambda did not throw.
  for (size_t k = 0; k < std::size(bad); ++k) EXPECT_THROW(bad[k](), ProjectError) << k;

  PrjClose(a);
  // A closed id is dead for every call, a second close included. b, opened on the same path, stays
  // usable.
  EXPECT_THROW(MeasGetPhaseID(a, 0), ProjectError);
  EXPECT_THROW(PrjClose(a), ProjectError);
  EXPECT_EQ(PrjGetXCells(b), 25);
  const int32_t c = PrjOpen(path, 0);
  EXPECT_EQ(c, b + 1);  // ids are not reused
  PrjClose(b);
  PrjClose(c);
}

TEST(ProjectLibrary, SaveReplacesFilesAtomically) {
  ProjectDir dir;
  const std::string source = dir.Crop("source");
  const std::string target = dir.Crop("target");
  const std::string oldTarget = Slurp(target);
  WithProject(source, [&](int32_t id) {
    MeasSetBandContrast(id, 0, 1);
    // The record file cannot be replaced (a folder stands in its place): the
    // save fails, the old header stays and no temporary file is left.
    std::filesystem::remove(dir / "target.crc");
    // A directory at the .crc name makes replacing the record file fail. The target header must
    // then keep its old text, so the pair is not half replaced.
    std::filesystem::create_directory(dir / "target.crc");
    PrjSetFilename(id, target);
    EXPECT_THROW(PrjSave(id), ProjectError);
    EXPECT_EQ(Slurp(target), oldTarget);
    // A folder that does not exist.
    PrjSetFilename(id, dir / "missing/x.cpr");
    // The second failure comes from a missing folder. After both failures, the scan below checks
    // that no temporary survived in the project folder.
    EXPECT_THROW(PrjSave(id), ProjectError);
  });
  // Names containing .tmp- are what the save's temporaries would look like, and none may remain
  // after either failure.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}

TEST(ProjectSubsets, AddedMarkedAndReopened) {
  ProjectDir dir;
  const std::string path = dir.Crop();
  const int32_t id = PrjOpen(path, 0);
  const int32_t other = PrjOpen(path, 0);
  EXPECT_TRUE(SubsetList(id).empty());
  // Subset numbers start at 1. Opening the same path twice shares them, so the other id gets 2.
  EXPECT_EQ(SubsetAdd(id, "GB", 0), 1);
  EXPECT_EQ(SubsetAdd(other, "Twins", 0), 2);  // one project: shared subsets
  // Point 7 is marked twice and then cleared, and duplicate marks are harmless. That leaves 3, 4,
  // 5, 100 and 624: five points.
  for (int32_t i : {624, 3, 4, 5, 100, 7, 7}) SubsetSet(id, 1, i, 1);
  SubsetSet(id, 1, 7, 0);
  SubsetSet(other, 2, 0, 1);
  // Closing writes the pending subsets, so both ids must be closed before the file is compared.
  PrjClose(id);
  PrjClose(other);
  // The file stores runs as start and length. 3, 4, 5 becomes "3 3", followed by "100 1" and "624
  // 1". Points records the grid size of 625, and the file is named after the project's stem.
  EXPECT_EQ(Slurp(dir / "crop.subsets"),
            "[Tavrel Subsets]\nVersion=1\nPoints=625\n\n"
            "[Subset1]\nName=GB\nCount=5\nRuns=3\n3 3\n100 1\n624 1\n\n"
            "[Subset2]\nName=Twins\nCount=1\nRuns=1\n0 1\n");
  // The project's own files are not touched.
  EXPECT_EQ(Slurp(path), Slurp(tavrel::testing::kCropCpr));

  WithProject(path, [&](int32_t again) {
    const auto list = SubsetList(again);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].number, 1);
    EXPECT_EQ(list[0].name, "GB");
    EXPECT_EQ(list[0].count, 5);
    EXPECT_EQ(list[1].name, "Twins");
    EXPECT_EQ(SubsetPoints(again, 1), (std::vector<int32_t>{3, 4, 5, 100, 624}));
    EXPECT_EQ(SubsetPoints(again, 2), (std::vector<int32_t>{0}));
    // A repeated name is accepted and takes the next number, 3.
    EXPECT_EQ(SubsetAdd(again, "GB", 0), 3);
    // Each name takes one Name= line of the file, so a line break in it is refused.
    EXPECT_THROW(SubsetAdd(again, "two\nlines", 0), ProjectError);
  });
}

TEST(ProjectSubsets, OnDiskWhenTheProcessEndsWithoutClosing) {
  ProjectDir dir;
  const std::string path = dir.Crop();
  // A normal end: the marks are written on the way out.
  EXPECT_EXIT(
      {
        const int32_t id = PrjOpen(path, 0);
        const int32_t gb = SubsetAdd(id, "GB", 0);
        for (int32_t i = 0; i < 625; i += 7) SubsetSet(id, gb, i, 1);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  // A stride of 7 over 0 to 624 marks 0, 7, and so on up to 623, which makes 623 / 7 + 1 = 90
  // points.
  WithProject(path, [&](int32_t id) {
    const auto list = SubsetList(id);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "GB");
    const auto points = SubsetPoints(id, list[0].number);
    ASSERT_EQ(points.size(), 90u);
    for (size_t k = 0; k < points.size(); ++k) EXPECT_EQ(points[k], int32_t(7 * k));
  });

  // Killed before anything wrote the subset: it never reaches the file, and
  // the earlier one stays as it was.
  const std::string before = Slurp(dir / "crop.subsets");
  // SIGKILL skips any exit-time writing, so marks still pending at that moment are lost. The
  // subsets file must equal the earlier one byte for byte.
  EXPECT_EXIT(
      {
        const int32_t id = PrjOpen(path, 0);
        const int32_t killed = SubsetAdd(id, "Killed", 0);
        SubsetSet(id, killed, 3, 1);
        SubsetSet(id, 1, 3, 1);
        ::raise(SIGKILL);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  EXPECT_EQ(Slurp(dir / "crop.subsets"), before);
}

TEST(ProjectSubsets, DamagedFileIsRefused) {
  // This is a valid file. Runs "0 2" and "9 1" give points 0, 1 and 9, so Count is 3 and Runs is
  // 2.
  const std::string good =
      "[Tavrel Subsets]\nVersion=1\nPoints=625\n\n[Subset1]\nName=GB\nCount=3\nRuns=2\n0 2\n9 1\n";
  // In the cases below, "1 1" overlaps "0 2", which already covers point 1. "624 2" covers 625,
  // past the last point. Dropping the last four characters removes the whole line "9 1", leaving
  // one of two runs.
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  } cases[] = {
      {"another grid", Replaced(good, "Points=625", "Points=624"), "line 3: the subsets were made"},
      {"not ours", "hello\n", "line 1: the file does not begin"},
      {"count disagrees", Replaced(good, "Count=3", "Count=4"), "Count is 4 but the runs hold 3"},
      {"overlapping runs", Replaced(good, "9 1", "1 1"), "runs must ascend"},
      {"run past the grid", Replaced(good, "9 1", "624 2"), "stay inside the grid"},
      {"truncated", good.substr(0, good.size() - 4), "ends inside a list of runs"},
      {"empty run", Replaced(good, "9 1", "9 0"), "a run 'start length' expected"},
      {"numbers descend", good + "[Subset1]\nName=X\nCount=0\nRuns=0\n", "must ascend from 1"},
  };
  ProjectDir dir;
  const std::string path = dir.Crop();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites only the subsets file, so the project files stay valid and the open
    // succeeds.
    Spit(dir / "crop.subsets", c.text);
    // The project opens (its map is readable); its subsets are refused.
    const std::string error = SubsetsError(path);
    EXPECT_NE(error.find("subsets file " + (dir / "crop.subsets") + " is damaged"),
              std::string::npos)
        << error;
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
  }
  // Restoring the valid file shows that the project reads normally once the damage is gone.
  Spit(dir / "crop.subsets", good);
  WithProject(path, [](int32_t id) {
    EXPECT_EQ(SubsetPoints(id, 1), (std::vector<int32_t>{0, 1, 9}));
  });
}

TEST(ProjectSubsets, FollowTheProjectToANewName) {
  ProjectDir dir;
  const std::string source = dir.Crop("source");
  const std::string bare = dir.Crop("bare");
  // Stale files at both target names check that a save replaces, or removes, the subsets file that
  // goes with the new name.
  Spit(dir / "target.subsets", "stale");
  Spit(dir / "plain.subsets", "stale");
  WithProject(source, [&](int32_t id) {
    SubsetSet(id, SubsetAdd(id, "GB", 0), 12, 1);
    PrjSetFilename(id, dir / "target.cpr");
    PrjSave(id);
  });
  WithProject(dir / "target.cpr", [&](int32_t id) {
    ASSERT_EQ(SubsetList(id).size(), 1u);
    EXPECT_EQ(SubsetPoints(id, 1), (std::vector<int32_t>{12}));
  });
  // A project without subsets saved over a name takes no stale subsets along.
  WithProject(bare, [&](int32_t id) {
    PrjSetFilename(id, dir / "plain.cpr");
    PrjSave(id);
  });
  // The bare project has no subsets, so its save removes plain.subsets rather than leaving the
  // stale one in place.
  EXPECT_FALSE(std::filesystem::exists(dir / "plain.subsets"));
  WithProject(dir / "plain.cpr", [](int32_t id) { EXPECT_TRUE(SubsetList(id).empty()); });
}

// A save is one unit: what one interrupted after its journal was named left
// is completed by the next open, what one interrupted before it left is
// removed, and the old project stays.
TEST(ProjectSubsets, AnInterruptedSaveIsCompletedOrUndoneAtOpen) {
  ProjectDir dir;
  const std::string path = dir.Crop("p");
  const std::string header = Slurp(path);
  const std::string renamed = Replaced(header, "Ni-superalloy", "Renamed");
  const std::string subsets =
      "[Tavrel Subsets]\nVersion=1\nPoints=625\n\n[Subset1]\nName=New\nCount=1\nRuns=1\n3 1\n";
  // The journal sits beside the project as a hidden file named after the .cpr.
  const std::string journal = dir / ".p.cpr.tavrel-set";
  using namespace std::string_literals;
  // Before the commit point: temporaries and no journal.
  Spit(dir / ".p.cpr.tavrel-set-AAAAAA", renamed);
  // With no journal, these temporaries belong to a save that never reached its commit point.
  // Opening must delete them and keep the old header and the empty subsets.
  Spit(dir / ".p.subsets.tavrel-set-BBBBBB", subsets);
  WithProject(path, [](int32_t id) {
    EXPECT_EQ(PhaseName(id), "Ni-superalloy");
    EXPECT_TRUE(SubsetList(id).empty());
  });
  EXPECT_FALSE(std::filesystem::exists(dir / ".p.cpr.tavrel-set-AAAAAA"));
  EXPECT_FALSE(std::filesystem::exists(dir / ".p.subsets.tavrel-set-BBBBBB"));
  // After it: the journal names them, the header's rename done already.
  Spit(path, renamed);
  Spit(dir / ".p.subsets.tavrel-set-BBBBBB", subsets);
  Spit(journal, "tavrel file set 1\n"s + ".p.crc.tavrel-set-CCCCCC\0p.crc\0"s +
                    ".p.cpr.tavrel-set-AAAAAA\0p.cpr\0"s +
                    ".p.subsets.tavrel-set-BBBBBB\0p.subsets\0"s);
  WithProject(path, [](int32_t id) {
    EXPECT_EQ(PhaseName(id), "Renamed");
    ASSERT_EQ(SubsetList(id).size(), 1u);
    EXPECT_EQ(SubsetPoints(id, 1), (std::vector<int32_t>{3}));
  });
  // A completed journal is removed.
  EXPECT_FALSE(std::filesystem::exists(journal));
  // A set that removes the subsets file.
  Spit(journal, "tavrel file set 1\n"s + "\0p.subsets\0"s);
  WithProject(path, [](int32_t id) { EXPECT_TRUE(SubsetList(id).empty()); });
  EXPECT_FALSE(std::filesystem::exists(dir / "p.subsets"));
  // A journal that is not one is refused, naming it; the files stay.
  Spit(journal, "tavrel file set 1\n../x\0p.cpr\0"s);
  const std::string error = OpenError(path);
  EXPECT_NE(error.find(journal + " is damaged"), std::string::npos) << error;
  EXPECT_EQ(Slurp(path), renamed);
}

// Subset numbers are 32-bit: after 2147483647 no subset can be added, and
// saying so is the whole effect.
TEST(ProjectSubsets, TheLastNumberIsRefusedClearly) {
  ProjectDir dir;
  const std::string path = dir.Crop();
  // The only subset carries 2147483647, the largest int32_t, so no next number exists.
  const std::string text =
      "[Tavrel Subsets]\nVersion=1\nPoints=625\n\n[Subset2147483647]\nName=GB\nCount=1\nRuns=1\n"
      "0 1\n";
  Spit(dir / "crop.subsets", text);
  WithProject(path, [&](int32_t id) {
    try {
      SubsetAdd(id, "GB", 0);
      ADD_FAILURE() << "added after 2147483647";
    } catch (const ProjectError& e) {
      EXPECT_NE(std::string(e.what()).find("2147483647"), std::string::npos) << e.what();
    }
    // The refusal changes nothing: there is still one subset, and the file is identical.
    ASSERT_EQ(SubsetList(id).size(), 1u);
  });
  EXPECT_EQ(Slurp(dir / "crop.subsets"), text);
}

TEST(ProjectSubsets, ANewSubsetReachesTheFileOnlyWhenCommitted) {
  ProjectDir dir;
  const std::string path = dir.Crop();
  WithProject(path, [&](int32_t id) {
    // A new subset is only pending, so nothing is written yet, as the existence check shows.
    const int32_t gb = SubsetAdd(id, "GB", 0);
    SubsetSet(id, gb, 5, 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "crop.subsets"));
    // Meanwhile another process writes a subset of its own to the project.
    Spit(
        dir / "crop.subsets",
        "[Tavrel Subsets]\nVersion=1\nPoints=625\n\n[Subset1]\nName=Other\nCount=1\nRuns=1\n9 1\n");
    // This one comes after it, with its marks, and both stay.
    EXPECT_EQ(SubsetCommit(id, gb), 2);
    const auto list = SubsetList(id);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "Other");
    EXPECT_EQ(SubsetPoints(id, 2), (std::vector<int32_t>{5}));
    // A subset dropped before its commit leaves nothing; one on disk cannot
    // be dropped.
    SubsetSet(id, SubsetAdd(id, "Failed", 0), 7, 1);
    SubsetDiscard(id, 3);
    EXPECT_THROW(SubsetDiscard(id, 2), ProjectError);
    EXPECT_EQ(SubsetList(id).size(), 2u);
  });
  WithProject(path, [&](int32_t id) {
    const auto list = SubsetList(id);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].name, "GB");
    // After reopening, the numbers on disk are the ones the commit returned.
    EXPECT_EQ(SubsetPoints(id, 1), (std::vector<int32_t>{9}));
    EXPECT_EQ(SubsetPoints(id, 2), (std::vector<int32_t>{5}));
  });
}

TEST(ProjectSubsets, ConcurrentWritersKeepEverySubset) {
  ProjectDir dir;
  const std::string path = dir.Crop();
  WithProject(path, [&](int32_t id) { SubsetSet(id, SubsetAdd(id, "First", 0), 0, 1); });
  // Eight processes, each with its own copy read at open: every one adds a
  // subset, and changes the marks of the first one.
  constexpr int kWriters = 8;
  std::vector<pid_t> children;
  for (int k = 0; k < kWriters; ++k) {
    const pid_t child = ::fork();
    if (child == 0) {
      // Each child opens its own id after the fork, so it reads the file as it stands at that
      // moment.
      const int32_t id = PrjOpen(path, 0);
      const int32_t mine = SubsetAdd(id, "W" + std::to_string(k), 0);
      // Writer k marks k + 1 points starting at 50 k, so its count identifies it; for example, W3
      // marks 150 to 153.
      for (int32_t i = 0; i <= k; ++i) SubsetSet(id, mine, 50 * k + i, 1);
      // Every writer also marks one point of subset 1, so all of them rewrite the shared subset.
      SubsetSet(id, 1, 10 + k, 1);
      ::usleep(1000 * static_cast<useconds_t>(k % 3));
      // PrjClose writes this child's subsets.
      PrjClose(id);
      // std::exit keeps the child from returning into the rest of the test run.
      std::exit(0);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  WithProject(path, [&](int32_t id) {
    const auto list = SubsetList(id);
    ASSERT_EQ(list.size(), size_t{kWriters} + 1);
    std::vector<bool> seen(kWriters, false);
    for (size_t n = 1; n < list.size(); ++n) {
      // The numbers are dense from 2 up, so no two writers took the same number.
      EXPECT_EQ(list[n].number, int32_t(n + 1));
      // The digits after W give k. seen catches a writer that was lost or duplicated.
      const int k = std::stoi(list[n].name.substr(1));
      seen[k] = true;
      EXPECT_EQ(list[n].count, k + 1) << list[n].name;
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), kWriters);
    // The shared subset is the last writer's copy of it: the first mark and
    // its own at least (and those of the writers it read from the file).
    const auto first = SubsetPoints(id, 1);
    ASSERT_GE(first.size(), 2u);
    EXPECT_EQ(first[0], 0);
  });
}

TEST(ProjectSubsets, AFailedWriteChangesNothing) {
  ProjectDir dir;
  const std::string path = dir.Crop();
  WithProject(path, [&](int32_t id) {
    const int32_t gb = SubsetAdd(id, "GB", 0);
    SubsetSet(id, gb, 5, 1);
    std::filesystem::create_directory(dir / "crop.subsets");  // cannot be replaced
    try {
      SubsetCommit(id, gb);
      ADD_FAILURE() << "no error";
    } catch (const ProjectError& e) {
      EXPECT_NE(std::string(e.what()).find("crop.subsets"), std::string::npos) << e.what();
    }
    // FlushSubsets reports the same failure, so the subset is still pending rather than dropped.
    EXPECT_THROW(FlushSubsets(), ProjectError);
    // Still pending: written once the file can be.
    std::filesystem::remove(dir / "crop.subsets");
    // It gets number 1, since no other subset reached the file.
    EXPECT_EQ(SubsetCommit(id, gb), 1);
  });
  WithProject(path, [](int32_t id) { EXPECT_EQ(SubsetPoints(id, 1), (std::vector<int32_t>{5})); });
}

TEST(CrystalFile, FillsTheRecordFromOurTextFormat) {
  ProjectDir dir;
  // The file has CR LF line ends and every key present.
  Spit(dir / "ti.cry",
       "[Crystal]\r\nStructureName=Titanium alpha\r\nReference=Generic\r\na=2.95\r\nb=2.95\r\n"
       "c=4.68\r\nalpha=90\r\nbeta=90\r\ngamma=120\r\nLaueGroup=9\r\nSpaceGroup=194\r\n");
  // A lower-case section and a spaced key name are read as in project headers. LaueGroup is
  // absent.
  Spit(dir / "nolaue.cry", "[crystal]\nstructure name=Quartz\nA=4.91\n");
  Spit(dir / "long.cry", "[Crystal]\nStructureName=" + std::string(30, 'N') + "\n");
  Spit(dir / "junk.cry", "not a crystal file\n");
  TCrySet cry;
  std::memset(&cry, 0xEE, sizeof cry);
  // InitCrySet puts the file's path in CryName.
  InitCrySet(&cry, dir / "ti.cry");
  EXPECT_EQ(std::string(cry.CryName), dir / "ti.cry");
  EXPECT_STREQ(cry.StructureName, "Titanium alpha");
  EXPECT_STREQ(cry.Reference, "Generic");
  EXPECT_EQ(cry.aCell, 2.95f);
  EXPECT_EQ(cry.cCell, 4.68f);
  EXPECT_EQ(cry.gamma, 120.0f);
  EXPECT_EQ(cry.LaueGroup, 9);
  EXPECT_EQ(cry.SpaceGroup, 194);
  EXPECT_EQ(cry.NSR, 0);

  InitCrySet(&cry, dir / "nolaue.cry");
  EXPECT_STREQ(cry.StructureName, "Quartz");
  EXPECT_EQ(cry.aCell, 4.91f);
  EXPECT_EQ(cry.LaueGroup, 12);  // asked of the user
  EXPECT_EQ(cry.SpaceGroup, 0);

  InitCrySet(&cry, dir / "long.cry");
  // A 30-character name is cut to the 21 bytes compared.
  EXPECT_EQ(std::string(cry.StructureName, 21), std::string(21, 'N'));

  for (const char* laue : {"0", "-1", "13"}) {  // no Laue group: asked of the user
    Spit(dir / "range.cry", std::string("[Crystal]\nStructureName=Z\nLaueGroup=") + laue + "\n");
    InitCrySet(&cry, dir / "range.cry");
    EXPECT_EQ(cry.LaueGroup, 12) << laue;
  }

  // Junk and missing files raise no error. The record keeps the path and is otherwise zeroed,
  // replacing the 0xEE fill.
  for (const std::string& name : {dir / "junk.cry", dir / "missing.cry"}) {
    std::memset(&cry, 0xEE, sizeof cry);
    InitCrySet(&cry, name);
    EXPECT_EQ(std::string(cry.CryName), name);
    EXPECT_EQ(cry.StructureName[0], 0);
    EXPECT_EQ(cry.LaueGroup, 0);
    EXPECT_EQ(cry.aCell, 0.0f);
  }
}

// What InitCrySet fills without a word, CheckCrystalFile refuses, naming the
// file and why; a phase is never built from it.
TEST(CrystalFile, CheckRefusesWhatIsNoCrystalFile) {
  ProjectDir dir;
  // Each case must throw ProjectError, with a message that starts with the file path and contains
  // the reason. The binary case is built with an explicit length so that its zero bytes stay in.
  const std::pair<std::string, std::string> cases[] = {
      {"", "has no [Crystal] section"},
      {"StructureName=Nickel\nLaueGroup=11\n", "comes before the first [Section]"},
      {"hello, world\n", "is not a crystal file: line 1 is neither"},
      {std::string("\x89PNG\r\n\x1a\n\0\0", 10), "is not a crystal file"},
      {"[Crystal]\na=3.5\n", "gives no StructureName"},
      {"[Other]\nStructureName=Nickel\n", "has no [Crystal] section"},
  };
  for (const auto& [text, reason] : cases) {
    Spit(dir / "x.cry", text);
    try {
      CheckCrystalFile(dir / "x.cry");
      ADD_FAILURE() << text;
    } catch (const ProjectError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("crystal file " + (dir / "x.cry"), 0), 0u) << e.what();
      EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
    }
  }
  // A directory and a missing file are refused as well.
  std::filesystem::create_directory(dir / "d.cry");
  EXPECT_THROW(CheckCrystalFile(dir / "d.cry"), ProjectError);
  EXPECT_THROW(CheckCrystalFile(dir / "missing.cry"), ProjectError);
  Spit(dir / "x.cry", "[Crystal]\nStructureName=Nickel\n");
  // A [Crystal] section with a StructureName is enough: this call must not throw.
  CheckCrystalFile(dir / "x.cry");
}
