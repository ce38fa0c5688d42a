// The header of an .ang file: phases, grid, and the check of the grid
// against the file's size; and the reader's error messages.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "base/text.h"
#include "base/words.h"
#include "io/ang/ang_parser.h"

namespace tavrel::ang {

namespace {
constexpr const char* kWordNames[8] = {
    "phi1", "Phi", "phi2", "x", "y", "image quality", "confidence index", "phase"};
}  // namespace

void AngParser::FailAt(int64_t line, const std::string& what) const {
  throw AngFormatError(file_ + ", line " + std::to_string(line) + ": " + what, line);
}

void AngParser::FailFile(const std::string& what) const {
  throw AngFormatError(file_ + ": " + what, 0);
}

void AngParser::FailHeader(const TagLine& h, std::string_view label,
                           const std::string& convertError) const {
  if (h.line.pastEnd)
    FailFile("the file ends at line " + std::to_string(h.line.number - 1) + ", before its " +
             std::string(label) + " line");
  std::string what;
  if (h.missing)
    what = "no \"" + std::string(h.tag) +
           "\" line before the end of the file (the last line read stands for it): ";
  FailAt(h.line.number, what + std::string(label) + ": " + convertError);
}

void AngParser::FailWords(const Line& l, int count, int needed) const {
  if (l.pastEnd)  // counted in data lines on both sides
    FailFile("the file ends after " + std::to_string(l.number - firstDataLine_) + " of the " +
             std::to_string(linesNeeded_) + " data lines that its grid needs (at line " +
             std::to_string(l.number - 1) + ")");
  FailAt(l.number, "data line has " + std::to_string(count) +
                       (count == 1 ? " word, " : " words, ") + std::to_string(needed) + " needed");
}

void AngParser::FailWordCount(const Line& l, int count) const {
  FailAt(l.number, "data line has " + std::to_string(count) + (count == 1 ? " word" : " words") +
                       ", but the first data line (line " + std::to_string(firstDataLine_) +
                       ") has " + std::to_string(dataWords_) + ": a column is missing or added");
}

void AngParser::FailNumber(const Line& l, int word, std::string_view text, bool integer) const {
  FailAt(l.number, std::string(kWordNames[word]) + ": '" + std::string(text) +
                       (integer ? "' is not a valid integer value"
                                : "' is not a valid floating point value"));
}

TagLine AngParser::FindTag(std::string_view tag) {
  TagLine h;
  h.tag = tag;
  bool match;
  do {
    h.line = lines_.Next();
    match = StartsWithText(h.line.text, tag);
  } while (!match && !lines_.AtEnd());
  h.missing = !match;
  return h;
}

TagLine AngParser::NextLine(std::string_view tag) {
  TagLine h;
  h.tag = tag;
  h.line = lines_.Next();
  return h;
}

int32_t AngParser::HeaderInt(const TagLine& h, std::string_view value,
                             std::string_view label) const {
  int32_t v;
  if (!ParseInt(value, v))
    FailHeader(h, label, "'" + std::string(value) + "' is not a valid integer value");
  return v;
}

double AngParser::HeaderFloat(const TagLine& h, std::string_view value,
                              std::string_view label) const {
  double v;
  if (!ParseFloat(value, v))
    FailHeader(h, label, "'" + std::string(value) + "' is not a valid floating point value");
  return v;
}

void AngParser::ReadPhases() {
  const TagLine count = FindTag("# Phase");
  nph_ = HeaderInt(count, Trim(After(count.line.text, 8)), "phase count");
  if (nph_ < 0) FailAt(count.line.number, "phase count " + std::to_string(nph_) + " is negative");

  // Phase blocks come in reverse order: the first block of the file is phase
  // number nph, the last one phase number 1. A file whose blocks count up
  // instead ("# Phase 1", "# Phase 2", ...) has each block under its own
  // number. They are gathered here first, so a count far beyond what the file
  // holds allocates nothing before the blocks run out (each block takes at
  // least two lines).
  const int32_t countingUp = nph_ == 1 ? BlocksCountingUp() : 0;
  if (countingUp > 1) nph_ = countingUp;
  std::vector<TPhase> blocks;
  std::vector<std::string> words;
  static constexpr const char* kLattice[6] = {"a", "b", "c", "alpha", "beta", "gamma"};
  for (int32_t k = nph_ - 1; k >= 0; --k) {
    const TagLine name = FindTag("# MaterialName");
    const std::string phaseName(Trim(After(name.line.text, 14)));
    const TagLine lattice = FindTag("# LatticeConstants");
    SplitDelimited(' ', lattice.line.text, words);
    float v[6];
    for (int i = 0; i < 6; ++i) {
      if (words.size() <= static_cast<size_t>(i + 2)) {
        if (lattice.line.pastEnd)
          FailFile("the file ends at line " + std::to_string(lattice.line.number - 1) +
                   ", before its lattice constants line");
        FailAt(lattice.line.number,
               std::string(lattice.missing ? "no \"# LatticeConstants\" line before the end of "
                                             "the file (the last line read stands for it): "
                                           : "") +
                   "lattice constants: the line has " + std::to_string(words.size()) +
                   " words, 8 needed");
      }
      const std::string& w = words[static_cast<size_t>(i) + 2];
      const std::string label = std::string("lattice constant ") + kLattice[i];
      const double d = HeaderFloat(lattice, w, label);
      if (std::fabs(d) > std::numeric_limits<float>::max())
        FailAt(lattice.line.number, label + ": '" + w + "' is out of the single precision range");
      v[i] = static_cast<float>(d);
    }
    blocks.emplace_back(phaseName, v[0], v[1], v[2], v[3], v[4], v[5]);
  }
  map_.ListPhase.clear();
  map_.ListPhase.reserve(blocks.size());
  if (countingUp > 1) {
    for (TPhase& p : blocks) map_.ListPhase.push_back(std::move(p));
  } else {
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
      map_.ListPhase.push_back(std::move(*it));
  }
}

int32_t AngParser::BlocksCountingUp() const {
  LineCursor ahead = lines_;  // the rest of the header, read without moving
  int32_t blocks = 1;
  for (Line l = ahead.Next(); !l.pastEnd && !l.text.empty() && l.text[0] == '#'; l = ahead.Next()) {
    if (!StartsWithText(l.text, "# Phase")) continue;
    int32_t number;
    if (!ParseInt(Trim(After(l.text, 8)), number) || number != blocks + 1) return 0;
    ++blocks;
  }
  return blocks;
}

std::string AngParser::SkippedPhasesWarning() const {
  LineCursor ahead = lines_;  // the rest of the header, read without moving
  std::string skipped;
  int32_t count = 0;
  for (Line l = ahead.Next(); !l.pastEnd && !l.text.empty() && l.text[0] == '#'; l = ahead.Next()) {
    if (StartsWithText(l.text, "# Phase")) {
      skipped +=
          std::string(count++ ? ", " : "") + "\"" + std::string(Trim(l.text.substr(1))) + "\"";
    } else if (count > 0 && StartsWithText(l.text, "# MaterialName")) {
      skipped += " (" + std::string(Trim(After(l.text, 14))) + ")";
    }
  }
  if (count == 0) return {};
  return file_ + ": the phase count is " + std::to_string(nph_) +
         " (the first \"# Phase\" line), " + "so " +
         (count == 1 ? "this later phase block is" : "these later phase blocks are") +
         " not read: " + skipped +
         "; the blocks count up from \"# Phase 1\", while the first block read is the highest "
         "phase number";
}

bool AngParser::ReadGrid() {
  const TagLine grid = FindTag("# GRID:");
  const std::string_view gridType = Trim(After(grid.line.text, 8));
  if (SameText(gridType, "SqrGrid")) {
    map_.square = true;
  } else if (SameText(gridType, "HexGrid")) {
    map_.square = false;
  } else {
    return false;
  }
  map_.grid = map_.square ? GridType::kSquare : GridType::kHexagonal;
  const TagLine xstep = NextLine("# XSTEP:");
  map_.stepX = HeaderFloat(xstep, After(xstep.line.text, 8), "step X");
  const TagLine ystep = NextLine("# YSTEP:");
  map_.stepY = HeaderFloat(ystep, After(ystep.line.text, 8), "step Y");
  const TagLine odd = FindTag("# NCOLS_ODD:");
  map_.ncol_odd = HeaderInt(odd, After(odd.line.text, 12), "NCOLS_ODD");
  const TagLine even = NextLine("# NCOLS_EVEN:");
  map_.ncol_even = HeaderInt(even, After(even.line.text, 13), "NCOLS_EVEN");
  const TagLine rows = NextLine("# NROWS:");
  map_.YCells = HeaderInt(rows, After(rows.line.text, 8), "NROWS");
  map_.XCells = std::max(map_.ncol_odd, map_.ncol_even);
  return true;
}

// Checks the grid against the file before any pixel array is sized.
//
// Every data line that is read successfully holds at least 15 characters:
// words 0 to 4 are always read as numbers (at least one character each), and
// either the point fails the 4*pi test and words 5 to 7 are read too (eight
// words and seven separators: 15 characters), or all three angles lie within
// 0.1 of 4*pi, which no text shorter than four characters ("12.5") does
// (three such words, two more, four separators: 18). A quoted word is never
// shorter than the same word unquoted with its separator. Every needed line
// but the last also ends with a line feed, so L needed lines take at least
// 16 L - 1 bytes from the first data line on. A file shorter than that must
// fail while reading its data; it is refused here instead, before sizing
// arrays of 53 bytes per cell.
void AngParser::CheckGrid(const Line& firstData) {
  const int32_t nx = map_.XCells, ny = map_.YCells;
  if (nx < 0 || ny < 0)
    FailFile("the header gives a grid of " + std::to_string(nx) + " x " + std::to_string(ny) +
             " cells (NCOLS_ODD " + std::to_string(map_.ncol_odd) + ", NCOLS_EVEN " +
             std::to_string(map_.ncol_even) + ", NROWS " + std::to_string(ny) +
             "); a grid size cannot be negative");
  const int64_t n = static_cast<int64_t>(nx) * ny;
  // Pixel indices are 32-bit and MisT holds n + XCells entries.
  if (n + nx > std::numeric_limits<int32_t>::max())
    FailFile("the header gives a grid of " + std::to_string(nx) + " x " + std::to_string(ny) +
             " cells, more than the " + std::to_string(std::numeric_limits<int32_t>::max()) +
             " a map can hold");
  // Rows one point shorter than XCells fill their last cell from the left.
  int64_t shortRows = 0;
  if (!map_.square && nx > 0) {
    if (map_.ncol_even < map_.ncol_odd)
      shortRows = ny / 2;  // odd rows
    else if (map_.ncol_even > map_.ncol_odd)
      shortRows = (ny + 1) / 2;  // even rows
    if (nx == 1 && map_.ncol_even > map_.ncol_odd && ny > 0)
      FailFile("the hexagonal grid is one column wide and its first row (NCOLS_ODD " +
               std::to_string(map_.ncol_odd) + ") has no data line for its only cell");
  }
  linesNeeded_ = n - shortRows;
  firstDataLine_ = firstData.number;
  if (!firstData.pastEnd) {
    std::vector<std::string> scratch;
    std::vector<std::string_view> words(firstData.text.size() / 2 + 1);
    dataWords_ = SplitWords(firstData.text, words.data(), static_cast<int>(words.size()), scratch);
  }
  const int64_t available =
      firstData.pastEnd
          ? 0
          : static_cast<int64_t>(source_.Size() -
                                 static_cast<uint64_t>(firstData.text.data() - text_.data()));
  if (linesNeeded_ > 0 && linesNeeded_ > (available + 1) / 16)
    FailFile("the header's grid of " + std::to_string(nx) + " x " + std::to_string(ny) +
             " cells needs " + std::to_string(linesNeeded_) + " data lines from line " +
             std::to_string(firstData.number) + " on, but the " + std::to_string(available) +
             " bytes left in the file can hold at most " + std::to_string((available + 1) / 16));
  // A grid without cells needs no data line, but MisT still takes XCells
  // entries and every row is still walked (here and in the neighbour step):
  // a side longer than the whole file has bytes is refused too.
  if (n == 0 && static_cast<uint64_t>(std::max(nx, ny)) > source_.Size())
    FailFile("the header's grid of " + std::to_string(nx) + " x " + std::to_string(ny) +
             " cells is larger than the " + std::to_string(source_.Size()) +
             " bytes of the file could describe");
}

uint64_t AngParser::ReadHeader() {
  return ReadTextMapHeader(
      source_, [&](std::string_view text, bool whole) -> std::optional<uint64_t> {
        text_ = text;
        lines_ = LineCursor(text_);
        // A tag searched for to the end of the file, or a failure at the end of
        // a window that is not the whole file, needs a larger window.
        try {
          ReadPhases();
          skippedPhases_ = warn_ ? SkippedPhasesWarning() : std::string();
          // Any other grid type loads nothing, without a word.
          if (!ReadGrid())
            throw MapRefused("", file_ + ": the grid type is neither SqrGrid nor HexGrid");
          // Further header lines are skipped; the first line that does not
          // begin with '#' (an empty one included) is the first data line.
          Line cur = lines_.Next();
          while (!cur.pastEnd && !cur.text.empty() && cur.text[0] == '#') cur = lines_.Next();
          if (!whole && lines_.AtEnd()) return std::nullopt;
          CheckGrid(cur);
          return cur.pastEnd ? source_.Size()
                             : static_cast<uint64_t>(cur.text.data() - text_.data());
        } catch (...) {
          if (whole || !lines_.AtEnd()) throw;
          return std::nullopt;
        }
      });
}

}  // namespace tavrel::ang
