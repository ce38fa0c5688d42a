// Map and phase model, phase construction, text helpers, progress ticker.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "base/text.h"
#include "base/words.h"
#include "map/ebsd_map.h"
#include "orientation/laue_group.h"
#include "recording_platform.h"

using namespace tavrel;

// Checks the phase and map model and the text and progress helpers against fixed tables of cases.
// Tests that reach the user or the screen install a RecordingPlatform through ScopedPlatform for
// their own scope: answers queued in inputAnswers are handed out in order to Laue group prompts,
// and queries, messages and posted record what the code under test showed. The phase tests cover
// the Laue group taken from lattice constants and from a TCrySet; the map tests cover index
// arithmetic, assign and files that cannot be read.
TEST(Phase, LaueGroupFromLattice) {
  struct Case {
    float a, b, c, alpha, beta, gamma;
    int laue;
  } cases[] = {
      {3.21f, 3.21f, 5.21f, 90, 90, 120, 9},
      {4, 4, 4, 90, 90, 90, 11},
      {4, 4, 6, 90, 90, 90, 5},
      {4, 5, 6, 90, 90, 90, 3},
      {4, 5, 6, 100, 90, 90, 2},
      {4, 5, 6, 90, 100, 90, 1},
      {5, 5, 5, 80, 80, 80, 7},
      {3.21f, 3.21f, 5.21f, 90, 90, 119.99f, 1},
      {4, 5, 6, 100, 90, 120, 1},
      {4, 4, 4, 90, 100, 90, 1},
  };
  // Lattices are matched exactly: gamma 119.99 already falls back to group 1. Of the two
  // single-angle cases, alpha off 90 gives group 2 while beta off 90 gives 1.
  for (const auto& c : cases) {
    TPhase p("X", c.a, c.b, c.c, c.alpha, c.beta, c.gamma);
    EXPECT_EQ(p.LaueGroup, c.laue)
        << c.a << " " << c.b << " " << c.c << " " << c.alpha << " " << c.beta << " " << c.gamma;
    EXPECT_EQ(p.Spacegroup, 0);
    // The operator list must have the size that SymOperatorCount gives for the derived group.
    EXPECT_EQ(static_cast<int>(p.Sym.size()), SymOperatorCount(c.laue));
  }
}

namespace {
TCrySet Cry(const char* name, int laue) {
  TCrySet cry;
  // Zeroing the whole struct leaves a zero after a short name, which strncpy alone would not add
  // once the name fills the field.
  std::memset(&cry, 0, sizeof cry);
  std::strncpy(cry.StructureName, name, sizeof cry.StructureName);
  cry.aCell = cry.bCell = cry.cCell = 3.52f;
  cry.alfa = cry.beta = cry.gamma = 90;
  cry.LaueGroup = laue;
  cry.SpaceGroup = 225;
  return cry;
}
}  // namespace

TEST(Phase, FromCrySetAsksOnlyAboveEleven) {
  RecordingPlatform rec;
  ScopedPlatform scope(rec);
  TPhase p11(Cry("Nickel", 11));
  EXPECT_EQ(p11.LaueGroup, 11);
  EXPECT_EQ(p11.Name, "Nickel");
  EXPECT_EQ(p11.Spacegroup, 225);
  EXPECT_EQ(p11.Sym.size(), 24u);
  TPhase p0(Cry("Ni", 0));
  EXPECT_EQ(p0.LaueGroup, 0);
  EXPECT_TRUE(p0.Sym.empty());
  // Groups 11 and 0 are taken as stored, without a prompt; group 0 yields a phase with no
  // operators.
  EXPECT_TRUE(rec.queries.empty());

  // The answer is queued before the construction that consumes it; the phase gets group 7 and its
  // six operators.
  rec.inputAnswers.push_back("7");
  TPhase p12(Cry("Quartz", 12));
  EXPECT_EQ(p12.LaueGroup, 7);
  EXPECT_EQ(p12.Sym.size(), 6u);
  ASSERT_EQ(rec.queries.size(), 1u);
  EXPECT_EQ(rec.queries[0].caption, "LaueGroup Needed");
  EXPECT_EQ(rec.queries[0].prompt,
            "Please enter the Laue group of Quartz:\r\n1 : Triclinic\r\n2 : Monoclinic\r\n"
            "3 : Orthorombic\r\n4 : Tetragonal 4m\r\n5 : Tetragonal 4mmm\r\n6 : Trigonal 3\r\n"
            "7 : Trigonal 3m\r\n8 : Hexagonal 6m\r\n9 : Hexagonal 6mmm\r\n10: Cubic m3\r\n"
            "11: Cubic m3m\r\n");
}

TEST(Phase, CancelOrNonNumberRaises) {
  RecordingPlatform rec;
  ScopedPlatform scope(rec);
  rec.inputAnswers.push_back(std::nullopt);  // Cancel counts as the empty text
  EXPECT_THROW(TPhase(Cry("A", 12)), ConvertError);
  // Each construction consumes one queued answer, and a text that is not a number throws
  // ConvertError just as Cancel does.
  rec.inputAnswers.push_back("cubic");
  EXPECT_THROW(TPhase(Cry("A", 99)), ConvertError);
}

// Answers outside 1 to 11 would build a phase without (or with the wrong)
// operators: the box comes again. Cancel is the caller's to decide.
TEST(Phase, AnswersOutsideTheLaueGroupsAskAgain) {
  RecordingPlatform rec;
  ScopedPlatform scope(rec);
  // The four answers outside 1 to 11 are each refused and asked again, and the fifth, 11, is kept,
  // so five queries are recorded.
  for (const char* answer : {"0", "12", "99", "-5", "11"}) rec.inputAnswers.push_back(answer);
  EXPECT_EQ(TPhase(Cry("A", 12)).LaueGroup, 11);
  EXPECT_EQ(rec.queries.size(), 5u);
  rec.inputAnswers.push_back("13");
  rec.inputAnswers.push_back(std::nullopt);
  // After an out-of-range answer, Cancel makes AskLaueGroupOrCancel return nullopt, while
  // AskLaueGroup throws for the same sequence.
  EXPECT_EQ(AskLaueGroupOrCancel("A"), std::nullopt);
  rec.inputAnswers.push_back("0");
  rec.inputAnswers.push_back(std::nullopt);
  EXPECT_THROW(AskLaueGroup("A"), ConvertError);
}

TEST(Phase, NameStopsAtZeroOrFillsTheField) {
  TCrySet cry = Cry("Fe", 11);
  EXPECT_EQ(TPhase(cry).Name, "Fe");
  std::memset(cry.StructureName, 'x', sizeof cry.StructureName);
  cry.Reference[0] = 'R';  // the next field must not leak into the name
  // With no zero byte the name takes the whole 21-byte field and stops at its end.
  EXPECT_EQ(TPhase(cry).Name, std::string(21, 'x'));
}

TEST(Map, GetIndexAndAssign) {
  TEBSDMap m;
  m.XCells = 10;
  m.YCells = 4;
  // The index runs row by row: (3, 2) on a map 10 cells wide is 2 * 10 + 3 = 23.
  EXPECT_EQ(m.GetIndex(3, 2), 23);
  EXPECT_EQ(m.GetIndex(0, 0), 0);
  EXPECT_EQ(m.GetIndex(9, 3), 39);

  TEBSDMap src;
  src.XCells = 4;
  src.YCells = 3;
  src.PrjID = 5;
  src.filename = "a.cpr";
  src.ListPhase.emplace_back("Ni", 3.52f, 3.52f, 3.52f, 90, 90, 90);
  src.PhaseID.assign(12, 1);
  src.G.assign(12, TQuat{1, 0, 0, 0});
  src.MisL.assign(13, 0.5);
  src.MisT.assign(16, 0.5);
  TEBSDMap copy;
  copy.ListPhase.emplace_back("old", 1, 2, 3, 90, 90, 90);
  // The copy's old phase is dropped; only the source's phase remains, with its 24 cubic operators.
  copy.assign(src);
  EXPECT_EQ(copy.PrjID, 5);
  EXPECT_EQ(copy.filename, "a.cpr");
  ASSERT_EQ(copy.ListPhase.size(), 1u);
  EXPECT_EQ(copy.ListPhase[0].Name, "Ni");
  EXPECT_EQ(copy.ListPhase[0].Sym.size(), 24u);
  // Arrays left unset in the source stay empty in the copy.
  EXPECT_TRUE(copy.BC.empty());
  EXPECT_TRUE(copy.BS.empty());
  // MisL and MisT keep the source's lengths, 13 and 16, but entries from index 12 on, past the 4 *
  // 3 = 12 pixels, read -1 while earlier ones keep 0.5.
  ASSERT_EQ(copy.MisL.size(), 13u);
  ASSERT_EQ(copy.MisT.size(), 16u);
  EXPECT_EQ(copy.MisL[11], 0.5);
  EXPECT_EQ(copy.MisL[12], -1.0);
  for (int i = 12; i < 16; ++i) EXPECT_EQ(copy.MisT[i], -1.0);
}

TEST(Map, ReadRefusesMissingAndUnknownFiles) {
  RecordingPlatform rec;
  ScopedPlatform scope(rec);
  TEBSDMap m;
  EXPECT_FALSE(m.Read("/nonexistent/dir/x.cpr", 0, true, false));
  ASSERT_EQ(rec.messages.size(), 1u);
  // A missing file gives exactly one message and leaves filename empty.
  EXPECT_EQ(rec.messages[0], "The file /nonexistent/dir/x.cpr does not exist!");
  EXPECT_EQ(m.filename, "");

  // The process id in the name keeps runs that share the temporary folder apart.
  const std::string txt = ::testing::TempDir() + "/map_" + std::to_string(::getpid()) + ".txt";
  FILE* f = std::fopen(txt.c_str(), "w");
  std::fputs("x", f);
  std::fclose(f);
  EXPECT_FALSE(m.Read(txt, 0, true, false));
  EXPECT_EQ(rec.messages.back(), "This file formattxtis not supported!");
  // Unlike a missing file, an existing one of unknown format sets filename before being refused,
  // and Complete stays false.
  EXPECT_EQ(m.filename, txt);
  EXPECT_FALSE(m.Complete);
}

TEST(Text, SplitDelimited) {
  struct Case {
    const char* text;
    std::vector<std::string> words;
  } cases[] = {
      {"  1.5 \t 2  x\r", {"1.5", "2", "x"}},
      {"", {}},
      {" \t ", {}},
      {"\"a b\" c", {"a b", "c"}},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {"\"open", {"open"}},
      {"\"\" z", {"", "z"}},
      {"# LatticeConstants 3.5 3.5 3.5  90.000  90.000  90.000",
       {"#", "LatticeConstants", "3.5", "3.5", "3.5", "90.000", "90.000", "90.000"}},
  };
  // Words start out holding "stale" to show that each call replaces the output, so empty or blank
  // text yields an empty list.
  std::vector<std::string> words{"stale"};
  for (const auto& c : cases) {
    SplitDelimited(' ', c.text, words);
    EXPECT_EQ(words, c.words) << c.text;
  }
}

TEST(Text, NumberParsing) {
  struct FloatCase {
    const char* s;
    bool ok;
    double v;
  } floats[] = {
      {"1.5", true, 1.5},   {" -2e3 ", true, -2000}, {"+.5", true, 0.5},  {"3.", true, 3},
      {"1E-2", true, 0.01}, {"", false, 0},          {"  ", false, 0},    {"abc", false, 0},
      {"1.5x", false, 0},   {"inf", false, 0},       {"nan", false, 0},   {"0x10", false, 0},
      {"1e", false, 0},     {"\t1", false, 0},       {"1e999", false, 0}, {"1e-999", true, 0},
      {".", false, 0},      {"-", false, 0},
  };
  // The value is only compared on success; leading or trailing spaces are allowed but a tab is
  // not, and inf, nan, hex and overflow fail while underflow gives 0.
  for (const auto& c : floats) {
    double v = -1;
    EXPECT_EQ(ParseFloat(c.s, v), c.ok) << c.s;
    if (c.ok) {
      EXPECT_EQ(v, c.v) << c.s;
    }
  }
  struct IntCase {
    const char* s;
    bool ok;
    int32_t v;
  } ints[] = {
      {"7", true, 7},
      {"  -1", true, -1},
      {"+3", true, 3},
      {"3 ", false, 0},
      {"", false, 0},
      {"1.0", false, 0},
      {"x", false, 0},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0},
  };
  // Leading spaces pass but trailing ones fail, and the full int32 range is accepted up to but not
  // past 2147483647.
  for (const auto& c : ints) {
    int32_t v = -99;
    EXPECT_EQ(ParseInt(c.s, v), c.ok) << c.s;
    if (c.ok) {
      EXPECT_EQ(v, c.v) << c.s;
    }
  }
  try {
    StrToInt("");
    FAIL();
  } catch (const ConvertError& e) {
    // The message quotes the text it refused, here the empty one.
    EXPECT_STREQ(e.what(), "'' is not a valid integer value");
  }
  EXPECT_THROW(StrToFloat("1,5"), ConvertError);
}

TEST(Text, FileNameRules) {
  // LastThree gives the whole text when it is shorter than three characters; FolderPart keeps the
  // trailing separator of either kind, or is empty when there is none.
  EXPECT_EQ(LastThree("C:\\maps\\a.Cpr"), "Cpr");
  EXPECT_EQ(LastThree("ab"), "ab");
  EXPECT_TRUE(SameText("cpr", "CPR"));
  EXPECT_EQ(FolderPart("C:\\maps\\a.cpr"), "C:\\maps\\");
  EXPECT_EQ(FolderPart("/data/maps/a.cpr"), "/data/maps/");
  EXPECT_EQ(FolderPart("a.cpr"), "");
}

TEST(Text, PrintableEscapesWhatActsOnATerminal) {
  using namespace std::string_literals;
  const std::pair<std::string, std::string> cases[] = {
      {"plain text, tabs\tand\nlines\r\n"s, "plain text, tabs\tand\nlines\r\n"s},
      {"xCells=25\x1b[2J\x1b]0;owned\x07"s, "xCells=25\\x1b[2J\\x1b]0;owned\\x07"s},
      {"cr\rnul\x00"
       "del\x7f"s,
       "cr\\x0dnul\\x00del\\x7f"s},
      {"\xc2\x9b"
       "2J C1"s,
       "\\xc2\\x9b2J C1"s},  // CSI as a C1 control
      {"Ni \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"s, "Ni \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"s},
      {"latin-1 \xe9, cut \xe2\x82"s, "latin-1 \\xe9, cut \\xe2\\x82"s},
      {"overlong \xc0\xaf, surrogate \xed\xa0\x80"s,
       "overlong \\xc0\\xaf, surrogate \\xed\\xa0\\x80"s},
  };
  // CR is kept only before LF; ESC, BEL, NUL, DEL, the two-byte C1 CSI and every byte of an
  // invalid sequence (lone Latin-1, cut, overlong, surrogate) become \x escapes, while valid
  // multi-byte UTF-8 passes through.
  for (const auto& [in, out] : cases) EXPECT_EQ(Printable(in), out) << out;
}

// Names as every output prints them: one line, one field of a tab-separated
// listing, well-formed UTF-8, and the bytes can be had back.
TEST(Text, PrintableNameIsOneFieldOfUtf8AndReversible) {
  using namespace std::string_literals;
  const std::pair<std::string, std::string> cases[] = {
      {"Ni \xc3\xa9 \xe2\x82\xac"s, "Ni \xc3\xa9 \xe2\x82\xac"s},
      {"a\tb\nc\r\nd\\e"s, "a\\tb\\nc\\r\\nd\\\\e"s},
      {"e\x1b[1m\xff.png"s, "e\\x1b[1m\\xff.png"s},
      {"nul\x00 del\x7f csi\xc2\x9b"s, "nul\\x00 del\\x7f csi\\xc2\\x9b"s},
  };
  // PrintableName also writes tab, LF and CR as \t, \n and \r and doubles the backslash, so no
  // control byte is left and every escape can be read back.
  for (const auto& [in, out] : cases) EXPECT_EQ(PrintableName(in), out) << out;
  // Undoing the escapes gives every byte back, in any company.
  auto unescape = [](const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '\\') {
        out += text[i];
        continue;
      }
      // After a backslash, x takes two hex digits, t, n and r map to their controls, and any other
      // character, here only the backslash, stands for itself.
      const char c = text[++i];
      if (c == 'x') {
        out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
      }
    }
    return out;
  };
  std::string all;
  // Each byte value appears alone, after 'x' and after the lead byte 0xc3, which makes a valid
  // pair for 0x80 to 0xbf and an invalid one otherwise.
  for (int b = 0; b < 256; ++b) all += {static_cast<char>(b), 'x', '\xc3', static_cast<char>(b)};
  const std::string printed = PrintableName(all);
  EXPECT_EQ(unescape(printed), all);
  for (const char c : printed) {
    const auto u = static_cast<unsigned char>(c);
    EXPECT_TRUE(u >= 0x20 && u != 0x7f) << static_cast<int>(u);
  }
  EXPECT_EQ(Printable(printed), printed);  // nothing left that is not UTF-8 or acts on a terminal
}

TEST(Progress, TickerPostsMultiplesOnly) {
  RecordingPlatform rec;
  ScopedPlatform scope(rec);
  auto run = [&](int64_t n, int64_t span, int64_t offset, uint32_t handle) {
    rec.posted.clear();
    ProgressTicker t(handle, n, span, offset);
    for (int64_t i = 0; i < n; ++i) t.At(i);
    return rec.Positions(handle);
  };
  std::vector<int> expected;
  for (int i = 0; i < 50; ++i) expected.push_back(i);
  // A position is posted only when i * span is a multiple of n: for 100 pixels and span 50 that is
  // each even i, giving i / 2 = 0 to 49.
  EXPECT_EQ(run(100, 50, 0, 7), expected);
  // With 53 pixels, i * 50 is a multiple of 53 only at i = 0, so only offset 50 is posted.
  EXPECT_EQ(run(53, 50, 50, 7), std::vector<int>{50});
  // Handle 0 posts nothing, and neither do zero pixels.
  EXPECT_TRUE(run(100, 50, 0, 0).empty());
  EXPECT_TRUE(run(0, 50, 0, 7).empty());
  // Beyond 2^31 / 50 pixels the products stay exact.
  rec.posted.clear();
  // 60 million * 50 exceeds 2^31, so i * span must be formed in 64 bits; a multiple every 1.2
  // million pixels gives 50 positions.
  const int64_t big = 60'000'000;
  ProgressTicker t(7, big, 50, 0);
  for (int64_t i = 0; i < big; ++i) t.At(i);
  const std::vector<int> got = rec.Positions(7);
  ASSERT_EQ(got.size(), 50u);
  EXPECT_EQ(got[25], 25);
  EXPECT_EQ(got.back(), 49);
}
