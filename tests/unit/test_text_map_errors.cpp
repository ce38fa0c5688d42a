// What the ANG and CTF readers both refuse: the same fault of a text map in
// either format raises an error naming the file and, where there is one, the
// line at fault; the map is never complete afterwards.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "io/formats.h"
#include "map/ebsd_map.h"
#include "map/map_io.h"
#include "recording_platform.h"
#include "test_support.h"
#include "text_map_texts.h"

using namespace tavrel;
using tavrel::testing::ScratchDir;
using tavrel::testing::Spit;

// Each case is written once as ANG and once as CTF under the same scratch name per extension, then
// read with TEBSDMap::Read. The MapFormatError it raises must start with the quoted path, followed
// by ", line N: " when a line is expected. It must also contain the case's message and carry that
// line in e.line.
TEST(TextMapReaders, SameFaultsRaiseClearErrorsInBothFormats) {
  using namespace ang_text;
  const std::string good = Point();
  const std::string head = std::string(ang_text::kNickel) + Grid(2, 2, 2);
  // The first data line of the 2 x 2 square ANG text. Faults in the first point name d, and faults
  // in the second point name d + 1.
  const int d = kSquare2x2FirstDataLine;
  // One CTF data row of phase 1. The CTF cases build their files from copies of it, and twoRows
  // holds a 1 x 2 grid with two copies, which the too-few-rows case cuts down to one.
  const std::string one = ctf_text::Row(1);
  const std::string twoRows = ctf_text::Ctf(1, 2, {one, one});
  using ctf_text::Ctf;
  using ctf_text::Replaced;
  using ctf_text::Row;
  struct Fault {
    std::string text;
    int64_t line;  // 0: the file as a whole
    std::string message;
  };
  struct Case {
    const char* name;
    // The same fault as each reader sees it, with its own text, line and message fragment.
    Fault ang, ctf;
  } cases[] = {
      {"empty file",
       {"", 0, "the file ends at line 0, before its phase count line"},
       {"", 1, "the file is empty"}},
      {"an angle that is no number",
       {Square2x2({good, Point("0.1 abc 0.3"), good, good}), d + 1,
        "Phi: 'abc' is not a valid floating point value"},
       {Ctf(1, 2, {one, Row(1, "10\t2O\t30")}), 12,
        "Euler2: '2O' is not a valid floating point value"}},
      {"a short data line",
       {Square2x2({good, "0.1 0.2 0.3 0\n", good, good}), d + 1, "data line has 4 words, 5 needed"},
       {Ctf(1, 2, {one, "1\t0\t0\t8\t0\t10\t20\n"}), 12,
        "data row has 7 fields, 10 needed (up to the \"BC\" column)"}},
      {"an empty data line",
       {Square2x2({good, "\n", good, good}), d + 1, "data line has 0 words, 5 needed"},
       {Ctf(1, 2, {one, "\n", one}), 12, "data row has 0 fields"}},
      {"a phase that is not an integer",
       {Square2x2({Point("0 0 0", "0 0 100 0.5 1.0"), good, good, good}), d,
        "phase: '1.0' is not a valid integer value"},
       {Ctf(1, 1, {"1.0" + one.substr(1)}), 11, "Phase: '1.0' is not a valid integer value"}},
      {"a pattern quality that is no number",
       {Square2x2({Point("0 0 0", "0 0 q 0.5 -1"), good, good, good}), d, "image quality: 'q'"},
       {Ctf(1, 1, {Replaced(one, "\t100\t", "\thigh\t")}), 11,
        "BC: 'high' is not a valid integer value"}},
      {"a lattice constant out of range",
       {"# Phase 1\n# MaterialName X\n# LatticeConstants 1 1 1e39 90 90 90\n", 3,
        "lattice constant c: '1e39' is out of the single precision range"},
       {Ctf(1, 1, {one}, {"3;3;1e39\t90;90;90\tX\t11"}), 9,
        "lattice constant c: '1e39' is out of the single precision range"}},
      {"a grid larger than the file",
       {std::string(ang_text::kNickel) + Grid(1000, 1000, 1000) + good + good, 0,
        "needs 1000000 data lines from line 11 on"},
       {Ctf(1000, 1000, {one, one}), 4,
        "XCells 1000 x YCells 1000 cells need 1000000 data rows from line 11 on, but the"}},
      {"more cells than a map holds",
       {std::string(ang_text::kNickel) + Grid(2000000000, 5, 2000000000) + good, 0,
        "more than the 2147483647 a map can hold"},
       {Ctf(50000, 50000, {one}), 4, "cells are more than the 2147483647 a map can hold"}},
      {"no rows, absurd width",
       {std::string(ang_text::kNickel) + Grid(2000000000, 5, 0), 0,
        "grid of 2000000000 x 0 cells is larger than the"},
       {Ctf(2000000000, 0, {}), 4, "XCells 2000000000 x YCells 0 cells: a side longer than the"}},
      {"too few data lines",
       {head + Point() + Point() + Point(), 0,
        "the file ends after 3 of the 4 data lines that its grid needs (at line 13)"},
       {Replaced(twoRows, one + one, one), 12,
        "the file ends at line 11 after 1 of its 2 data rows (XCells 1 x YCells 2)"}},
  };
  // The recording platform stays installed for the whole loop, so anything a reader shows the user
  // instead of raising is caught by the check after the loop.
  ScratchDir dir("tavrel-text-map-bad-");
  RecordingPlatform rec;
  ScopedPlatform scope(rec);
  for (const Case& c : cases) {
    // Each pair holds an extension and a pointer to that format's fault, so every case runs twice
    // under its own trace label.
    for (const auto& [extension, fault] : {std::pair{"ang", &c.ang}, std::pair{"ctf", &c.ctf}}) {
      SCOPED_TRACE(std::string(c.name) + ", " + extension);
      const std::string path = dir / (std::string("bad.") + extension);
      Spit(path, fault->text);
      TEBSDMap map;
      try {
        map.Read(path, 0, true, false);
        // Reached only when Read returned without throwing, whatever it returned.
        ADD_FAILURE() << "no error";
      } catch (const MapFormatError& e) {
        const std::string what = e.what();
        const std::string where =
            "\"" + path + "\"" +
            (fault->line > 0 ? ", line " + std::to_string(fault->line) + ": " : std::string());
        // rfind with position 0 is a prefix test: the path, and the line when there is one, must
        // open the message rather than appear anywhere in it.
        EXPECT_EQ(what.rfind(where, 0), 0u) << what;
        EXPECT_NE(what.find(fault->message), std::string::npos) << what;
        EXPECT_EQ(e.line, fault->line) << what;
      }
      // Checked after the catch as well as after a failed try, so a refused read must never leave
      // Complete set.
      EXPECT_FALSE(map.Complete);
    }
  }
  // Refusals reach the caller as exceptions only; no case may leave a message with the platform.
  EXPECT_TRUE(rec.messages.empty());
}

// Data after the lines a grid needs is not read, and is told once as a
// warning naming the line where it starts; blank lines after the data are
// not data.
TEST(TextMapReaders, DataBeyondTheGridIsToldNotRead) {
  using namespace ang_text;
  const std::string good = Point();
  const std::string one = ctf_text::Row(1);
  struct Case {
    const char* name;
    std::string file;
    // The expected warning follows the quoted path and begins with ", line N" for the line where
    // the extra data starts.
    std::string warning;  // empty: none
  } cases[] = {
      {"ANG line beyond", Square2x2({good, good, good, good, good}) + "\n",
       ", line 15: the file holds data lines beyond the 4 that its grid of 2 x 2 cells needs"},
      {"ANG blank lines after", Square2x2({good, good, good, good}) + "\n \n\t\n", ""},
      {"CTF row beyond", ctf_text::Ctf(1, 2, {one, one, one}),
       ", line 13: the file holds data rows beyond the 2 of its grid (XCells 1 x YCells 2)"},
      {"CTF XCells 0 with rows", ctf_text::Ctf(0, 2, {one, one}),
       ", line 11: the header says XCells 0 and YCells 2, a map without cells, but the file "
       "holds data rows"},
      {"CTF blank line after", ctf_text::Ctf(1, 2, {one, one}) + "\r\n", ""},
  };
  ScratchDir dir("tavrel-text-map-more-");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The extension comes from the case name's first letter: names beginning with 'A' are read as
    // ANG, all others as CTF.
    const std::string path = dir / (std::string("more.") + (c.name[0] == 'A' ? "ang" : "ctf"));
    Spit(path, c.file);
    std::vector<std::string> told;
    LoadOptions options;
    // Warnings go to this callback instead of being raised, so the load can finish and the test
    // can count them.
    options.warn = [&](const std::string& w) { told.push_back(w); };
    TEBSDMap map;
    LoadMapFile(map, path, options);
    // Extra data or trailing blank lines must not stop the map from loading completely.
    EXPECT_TRUE(map.Complete);
    if (c.warning.empty()) {
      // The streamed front() is evaluated only when the expectation fails, that is when told is
      // not empty.
      EXPECT_TRUE(told.empty()) << told.front();
    } else {
      ASSERT_EQ(told.size(), 1u);
      // A prefix test again: the single warning must be the quoted path immediately followed by
      // the case's text.
      EXPECT_EQ(told[0].rfind("\"" + path + "\"" + c.warning, 0), 0u) << told[0];
    }
  }
}
