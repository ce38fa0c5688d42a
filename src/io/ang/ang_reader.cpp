// The data lines of an .ang file: one line per grid cell that has one, walked
// in place. Words of data lines are split without allocating and parsed with
// the same rules as ParseFloat / ParseInt.
#include "io/ang/ang_reader.h"

#include <cmath>
#include <cstring>

#include "base/big_memory.h"
#include "base/files.h"
#include "base/platform.h"
#include "io/ang/ang_format.h"
#include "io/ang/ang_parser.h"
#include "orientation/laue_group.h"

namespace tavrel {

namespace ang {

namespace {

// The band-contrast byte of an image quality: iq * 256 / 4000 rounded to the
// nearest integer, halves to even, and its low eight bits. A rounded value of
// 2^63 or more in magnitude is a multiple of 2^11 (doubles that large have no
// lower bits), so its low eight bits are 0.
inline uint8_t BandContrastByte(double iq) {
  const double r = std::nearbyint(iq * 256 / 4000);
  if (!(std::fabs(r) < 9223372036854775808.0)) return 0;
  return static_cast<uint8_t>(static_cast<uint64_t>(static_cast<int64_t>(r)) & 0xffu);
}

}  // namespace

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
        d.count = n;
        return p;
      }
      if (*p == '\0') goto words_end;  // a NUL ends the words of the line
      ++p;
    }
    if (p == end) {
      d.count = n;
      return p;
    }
    if (*p == '"') return nullptr;
    const char* const b = p;
    p = ScanDecimalWord(p, end, d.num[n]);
    d.w[n] = std::string_view(b, static_cast<size_t>(p - b));
  }
words_end:
  d.count = n;
  const void* nl = std::memchr(p, '\n', static_cast<size_t>(end - p));
  return nl ? static_cast<const char*>(nl) : end;
}

}  // namespace

// The line at `p` (without its line end) for messages.
Line AngParser::LineAt(const char* p, int64_t number) const {
  const char* const end = text_.data() + text_.size();
  const void* nl = std::memchr(p, '\n', static_cast<size_t>(end - p));
  size_t len = static_cast<size_t>((nl ? static_cast<const char*>(nl) : end) - p);
  if (nl && len > 0 && p[len - 1] == '\r') --len;
  return {std::string_view(p, len), std::string_view(), number, false};
}

double AngParser::SlowReal(const char* line, int64_t number, const DataWords& d, int k,
                           int needed) const {
  if (k >= d.count) FailWords(LineAt(line, number), d.count, needed);
  double v;
  if (!ParseFloat(d.w[k], v)) FailNumber(LineAt(line, number), k, d.w[k], false);
  return v;
}

// One data line, the point of cell s. Returns the start of the next line.
inline const char* AngParser::ReadPoint(const char* line, int64_t number, int64_t s, bool GetBC) {
  const char* const end = text_.data() + text_.size();
  DataWords d;
  const char* eol = ScanDataLine(line, end, d);
  if (!eol) {
    // A quoted word: the general splitter, and the general number rules.
    const Line l = LineAt(line, number);
    d.count = SplitWords(l.text, d.w, 8, scratch_);
    for (DecimalWord& x : d.num) x.fast = false;
    eol = l.text.data() + l.text.size();
    if (eol < end && *eol == '\r') ++eol;
  }
  auto real = [&](int k, int needed) {
    return k < d.count && d.num[k].fast ? d.num[k].Value() : SlowReal(line, number, d, k, needed);
  };
  // Words 0 to 4: the angles, then x and y (checked, not used).
  const double e1 = real(0, 5), e2 = real(1, 5);
  double e3 = real(2, 5);
  for (int k = 3; k < 5; ++k)
    if (!(k < d.count && d.num[k].fast)) SlowReal(line, number, d, k, 5);
  // Not-indexed test: all three angles at 4*pi; else phase -1, else a
  // negative image quality, else a confidence index of -1 (a later word is
  // read only when the earlier tests failed).
  int32_t phase = 0;
  bool haveIq = false;
  double iq = 0;
  const double d1 = e1 - kAngFourPi, d2 = e2 - kAngFourPi, d3 = e3 - kAngFourPi;
  if (!(d1 * d1 < 0.01 && d2 * d2 < 0.01 && d3 * d3 < 0.01)) {
    if (d.count < 8) FailWords(LineAt(line, number), d.count, 8);
    int32_t p7;
    if (!ParseInt(d.w[7], p7)) FailNumber(LineAt(line, number), 7, d.w[7], true);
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
    if (GetBC) map_.BC[s] = BandContrastByte(iq);
    if (keepIq_) map_.IQ[s] = static_cast<float>(iq);
  }
  if (phase > 0 && map_.LaueOf(phase) == LaueNumber(LaueGroup::kHexagonalHigh)) e3 += kAngHexShift;
  TQuat q;
  EulerToQuat({e1, e2, e3}, q, false);
  QuatMultiply(R_, q, map_.G[s]);
  return eol < end ? eol + 1 : end;
}

void AngParser::Run(const LoadOptions& options) {
  const uint32_t handle = options.handle;
  const bool GetBC = options.bandContrast;
  keepIq_ = options.imageQuality;
  warn_ = options.warn;
  R_ = AngFrameQuat();
  ReadPhases();
  if (warn_) WarnSkippedPhases();

  // Any other grid type loads nothing, without a word.
  if (!ReadGrid()) throw MapRefused("", file_ + ": the grid type is neither SqrGrid nor HexGrid");

  // Further header lines are skipped; the first line that does not begin
  // with '#' (an empty one included) is the first data line.
  Line cur = lines_.Next();
  while (!cur.pastEnd && !cur.text.empty() && cur.text[0] == '#') cur = lines_.Next();

  CheckGrid(cur);
  const int32_t nx = map_.XCells, ny = map_.YCells;
  const int64_t n = static_cast<int64_t>(nx) * ny;
  map_.SizePixelArrays(GetBC, false);
  if (keepIq_) SizeZeroed(map_.IQ, static_cast<size_t>(n));

  // The data lines are walked in place from the first one on.
  const char* const end = text_.data() + text_.size();
  const char* pos = cur.pastEnd ? end : cur.text.data();
  int64_t number = cur.number;
  ProgressTicker progress(handle, n, 50, 0);
  int64_t s = 0;
  for (int32_t y = 0; y < ny; ++y) {
    PumpMessages();
    const bool fillLast =
        AngCellHasNoLine(map_.square, map_.ncol_odd, map_.ncol_even, nx, nx - 1, y);
    for (int32_t x = 0; x < nx; ++x, ++s) {
      progress.At(s);
      PumpMessages();
      if (fillLast && x == nx - 1) {
        // No data line: the cell repeats its left neighbour; BC stays 0 and
        // the image quality is the neighbour's too.
        map_.G[s] = map_.G[s - 1];
        map_.PhaseID[s] = map_.PhaseID[s - 1];
        if (keepIq_) map_.IQ[s] = map_.IQ[s - 1];
        continue;
      }
      if (pos >= end) FailWords({std::string_view(), std::string_view(), number, true}, 0, 5);
      pos = ReadPoint(pos, number, s, GetBC);
      ++number;
    }
  }
  map_.ComputeNeighbourMisorientations(handle);
}

}  // namespace ang

void ReadAngText(TEBSDMap& map, std::string_view text, const LoadOptions& options) {
  ang::AngParser parser(map, text);
  parser.Run(options);
}

void ReadAngFile(TEBSDMap& map, const LoadOptions& options) {
  const FileBytes file = ReadWholeFile(map.filename, "map file", {});
  ReadAngText(map, file.Text(), options);
}

}  // namespace tavrel
