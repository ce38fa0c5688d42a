// The data lines of an .ang file: one line per grid cell that has one, walked
// in place. Words of data lines are split without allocating and parsed with
// the same rules as ParseFloat / ParseInt.
#include "io/ang/ang_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "io/ang/ang_format.h"
#include "io/ang/ang_parser.h"
#include "orientation/laue_group.h"

namespace tavrel {

namespace ang {

namespace {

// Splits the data line at `p` into its first eight words (as SplitDelimited
// gives them) and parses the plain decimals among them on the way. Returns the
// end of the line (its LF, or the end of the text), or nullptr when a word
// begins with a double quote and the line needs the general splitter.
inline const char* ScanDataLine(const char* p, const char* const end, DataWords& d) {
  int n = 0;
  for (; n < 8; ++n) {
    while (p < end && static_cast<unsigned char>(*p) <= 32) {
      if (*p == '\n') {
        d.count = d.total = n;
        return p;
      }
      if (*p == '\0') goto words_end;  // a NUL ends the words of the line
      ++p;
    }
    if (p == end) {
      d.count = d.total = n;
      return p;
    }
    if (*p == '"') return nullptr;
    const char* const b = p;
    p = ScanDecimalWord(p, end, d.num[n]);
    d.w[n] = std::string_view(b, static_cast<size_t>(p - b));
  }
  // The words after the eighth are only counted.
  d.count = d.total = n;
  for (;;) {
    while (p < end && static_cast<unsigned char>(*p) <= 32) {
      if (*p == '\n') return p;
      if (*p == '\0') goto nul;
      ++p;
    }
    if (p == end) return p;
    if (*p == '"') return nullptr;
    ++d.total;
    while (p<end&& static_cast<unsigned char>(*p)> 32) ++p;
  }
words_end:
  d.count = n;
  d.total = n;
nul : {
  const void* nl = std::memchr(p, '\n', static_cast<size_t>(end - p));
  return nl ? static_cast<const char*>(nl) : end;
}
}

}  // namespace

// The line at `p` (without its line end) for messages.
Line AngParser::LineAt(const char* p, const char* end, int64_t number) const {
  const void* nl = std::memchr(p, '\n', static_cast<size_t>(end - p));
  size_t len = static_cast<size_t>((nl ? static_cast<const char*>(nl) : end) - p);
  if (nl && len > 0 && p[len - 1] == '\r') --len;
  return {std::string_view(p, len), std::string_view(), number, false};
}

double AngParser::SlowReal(const char* line, const char* end, int64_t number, const DataWords& d,
                           int k, int needed) const {
  if (k >= d.count) FailWords(LineAt(line, end, number), d.count, needed);
  double v;
  if (!ParseFloat(d.w[k], v)) FailNumber(LineAt(line, end, number), k, d.w[k], false);
  return v;
}

// One data line, the point of cell s. Returns the start of the next line.
inline const char* AngParser::ReadPoint(const char* line, const Lines& at, int64_t number,
                                        int64_t s, bool GetBC) {
  const char* const end = at.end;
  DataWords d;
  const char* eol = ScanDataLine(line, end, d);
  if (!eol) {
    // A quoted word: the general splitter, and the general number rules.
    const Line l = LineAt(line, end, number);
    std::vector<std::string_view> all(l.text.size() / 2 + 1);
    d.total = SplitWords(l.text, all.data(), static_cast<int>(all.size()), *at.scratch);
    d.count = SplitWords(l.text, d.w, 8, *at.scratch);
    for (DecimalWord& x : d.num) x.fast = false;
    eol = l.text.data() + l.text.size();
    if (eol < end && *eol == '\r') ++eol;
  }
  auto real = [&](int k, int needed) {
    return k < d.count && d.num[k].fast ? d.num[k].Value()
                                        : SlowReal(line, end, number, d, k, needed);
  };
  // Words 0 to 4: the angles, then x and y (checked, not used).
  const double e1 = real(0, 5), e2 = real(1, 5);
  double e3 = real(2, 5);
  for (int k = 3; k < 5; ++k)
    if (!(k < d.count && d.num[k].fast)) SlowReal(line, end, number, d, k, 5);
  // Not-indexed test: all three angles at 4*pi; else phase -1, else a
  // negative image quality, else a confidence index of -1 (a later word is
  // read only when the earlier tests failed).
  int32_t phase = 0;
  bool haveIq = false;
  double iq = 0;
  const double d1 = e1 - kAngFourPi, d2 = e2 - kAngFourPi, d3 = e3 - kAngFourPi;
  if (!(d1 * d1 < 0.01 && d2 * d2 < 0.01 && d3 * d3 < 0.01)) {
    if (d.count < 8) FailWords(LineAt(line, end, number), d.count, 8);
    int32_t p7;
    if (!ParseInt(d.w[7], p7)) FailNumber(LineAt(line, end, number), 7, d.w[7], true);
    bool indexed = false;
    if (p7 != -1) {
      iq = real(5, 8);
      haveIq = true;
      if (!(iq < 0)) indexed = real(6, 8) != -1;
    }
    if (indexed) phase = nph_ == 1 ? 1 : p7;
  }
  map_.PhaseID[s] = phase;
  if (GetBC || keepIq_) {
    if (!haveIq) iq = real(5, 6);
    if (GetBC) map_.BC[s] = AngBandContrastByte(iq);
    if (keepIq_) map_.IQ[s] = static_cast<float>(iq);
  }
  if (keepCi_) map_.CI[s] = d.count > 6 ? static_cast<float>(real(6, 7)) : -1.f;
  if (phase > 0 && map_.LaueOf(phase) == LaueNumber(LaueGroup::kHexagonalHigh)) e3 += kAngHexShift;
  TQuat q;
  EulerToQuat({e1, e2, e3}, q, false);
  QuatMultiply(R_, q, map_.G[s]);
  if (d.total != dataWords_) FailWordCount(LineAt(line, end, number), d.total);
  return eol < end ? eol + 1 : end;
}

// Rows alternate between two lengths in data lines: XCells, and XCells - 1
// for the rows whose last cell has no line.
int64_t AngParser::CellOfLine(int64_t line) const {
  const int32_t nx = map_.XCells;
  const auto rowLines = [&](int32_t y) {
    return nx -
           (AngCellHasNoLine(map_.square, map_.ncol_odd, map_.ncol_even, nx, nx - 1, y) ? 1 : 0);
  };
  const int64_t even = rowLines(0), odd = rowLines(1), pair = even + odd;
  const int64_t rows = 2 * (line / pair);
  int64_t rest = line % pair;
  int64_t y = rows;
  if (rest >= even) {
    rest -= even;
    ++y;
  }
  return y * nx + rest;
}

bool AngParser::IsFilled(int64_t s) const {
  if (map_.square) return false;
  const int32_t nx = map_.XCells;
  return AngCellHasNoLine(map_.square, map_.ncol_odd, map_.ncol_even, nx,
                          static_cast<int32_t>(s % nx), static_cast<int32_t>(s / nx));
}

void AngParser::ReadLines(const char* p, const char* end, int64_t first, int64_t last, bool GetBC) {
  std::vector<std::string> scratch;
  const Lines at{end, &scratch};
  const int64_t n = map_.Cells();
  int64_t s = CellOfLine(first);
  for (int64_t line = first; line < last; ++line) {
    p = ReadPoint(p, at, firstDataLine_ + line, s, GetBC);
    // A cell with no data line repeats its left neighbour; BC stays 0 and
    // the image quality is the neighbour's too.
    for (++s; s < n && IsFilled(s); ++s) {
      map_.G[s] = map_.G[s - 1];
      map_.PhaseID[s] = map_.PhaseID[s - 1];
      if (keepIq_) map_.IQ[s] = map_.IQ[s - 1];
      if (keepCi_) map_.CI[s] = map_.CI[s - 1];
    }
  }
}

std::string AngParser::MoreLinesWarning(int64_t lines) const {
  return file_ + ", line " + std::to_string(firstDataLine_ + lines) +
         ": the file holds data lines beyond the " + std::to_string(lines) + " that its grid of " +
         std::to_string(map_.XCells) + " x " + std::to_string(map_.YCells) +
         " cells needs; they are not read";
}

void AngParser::FailShort(int64_t linesRead) const {
  FailWords({std::string_view(), std::string_view(), firstDataLine_ + linesRead, true}, 0, 5);
}

void AngParser::Run(const LoadOptions& options) {
  getBC_ = options.bandContrast;
  keepIq_ = options.imageQuality;
  keepCi_ = options.confidenceIndex;
  warn_ = options.warn;
  R_ = AngFrameQuat();
  const uint64_t at = ReadHeader();
  // Words 5, 6, 8 and 9 of a data line; 7 is the phase.
  map_.SourceColumns.clear();
  for (auto [word, name] : {std::pair{5, "IQ"}, {6, "CI"}, {8, "SEM signal"}, {9, "Fit"}})
    if (dataWords_ > word) map_.SourceColumns.emplace_back(name);
  if (!skippedPhases_.empty()) warn_(skippedPhases_);

  map_.SizePixelArrays(getBC_, false, options.threads);
  if (keepIq_) map_.SizeImageQuality(options.threads);
  map_.CI.assign(keepCi_ ? static_cast<size_t>(map_.Cells()) : 0, 0.f);
  LoadTextMapLines(map_, source_, at, linesNeeded_, *this, options);
}

}  // namespace ang

void ReadAngText(TEBSDMap& map, std::string_view text, const LoadOptions& options) {
  TextWindows source(text);
  ang::AngParser parser(map, source);
  parser.Run(options);
}

void ReadAngFile(TEBSDMap& map, const LoadOptions& options) {
  TextWindows source(map.filename, "map file");
  ang::AngParser parser(map, source);
  parser.Run(options);
}

}  // namespace tavrel
