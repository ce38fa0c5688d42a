// The TSL .ang reader.
//
// The file is mapped (or read whole) and its lines are walked in place; the
// header is read tag by tag, then one data line per grid cell that has one.
// Words of data lines are split without allocating and parsed with the same
// rules as ParseFloat / ParseInt.
#include "map/ang_reader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "map/ang_format.h"
#include "map/text.h"
#include "platform/platform.h"

namespace tavrel {

namespace {
// Words are runs of characters above code 32.
inline bool IsWordChar(char c) { return static_cast<unsigned char>(c) > 32; }
}  // namespace

int SplitAngWords(std::string_view line, std::string_view* words, int max,
                  std::vector<std::string>& scratch) {
  const char* p = line.data();
  const char* const end = p + line.size();
  int n = 0;
  while (n < max) {
    // Separators are the codes 1..32; a NUL ends the text.
    while (p < end && static_cast<unsigned char>(*p) <= 32) {
      if (*p == '\0') return n;
      ++p;
    }
    if (p == end) return n;
    if (*p == '"') {
      // A quoted word: let the general splitter apply the quoting rules.
      SplitDelimited(' ', line, scratch);
      const int count = static_cast<int>(std::min<size_t>(scratch.size(), max));
      for (int k = 0; k < count; ++k) words[k] = scratch[k];
      return count;
    }
    const char* start = p;
    while (p < end && IsWordChar(*p)) ++p;
    words[n++] = std::string_view(start, static_cast<size_t>(p - start));
  }
  return n;
}

namespace {

// A word scanned as a plain decimal: [sign] digits [. digits], at most 19
// digits in all, mantissa at most 2^53 (`fast`), its value being
// +-m / 10^frac. Then m and 10^frac are exact and one correctly rounded
// division gives the correctly rounded value of the decimal, the value the
// general route (ParseFloat) gives.
struct Decimal {
  uint64_t m = 0;
  int32_t frac = 0;
  bool negative = false;
  bool fast = false;

  double Value() const {
    static constexpr double kPow10[20] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,
                                          1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13,
                                          1e14, 1e15, 1e16, 1e17, 1e18, 1e19};
    double r = static_cast<double>(m);
    if (frac > 0) r /= kPow10[frac];
    return negative ? -r : r;
  }
};

// Scans the word at p (up to the first character of code 0..32 or `end`),
// noting whether it is a plain decimal. Returns the end of the word.
inline const char* ScanWord(const char* p, const char* const end, Decimal& d) {
  d.negative = false;
  if (p < end && (*p == '-' || *p == '+')) {
    d.negative = *p == '-';
    ++p;
  }
  uint64_t m = 0;
  const char* const intStart = p;
  while (p < end && static_cast<unsigned>(*p - '0') < 10u)
    m = m * 10 + static_cast<unsigned>(*p++ - '0');
  const long intDigits = p - intStart;
  long fracDigits = 0;
  bool dotOk = true;
  if (p < end && *p == '.') {
    const char* const fracStart = ++p;
    while (p < end && static_cast<unsigned>(*p - '0') < 10u)
      m = m * 10 + static_cast<unsigned>(*p++ - '0');
    fracDigits = p - fracStart;
    dotOk = fracDigits > 0;
  }
  const bool plain = p == end || static_cast<unsigned char>(*p) <= 32;
  if (!plain)
    while (p < end && IsWordChar(*p)) ++p;
  d.fast =
      plain && dotOk && intDigits > 0 && intDigits + fracDigits <= 19 && m <= (uint64_t{1} << 53);
  d.m = m;
  d.frac = static_cast<int32_t>(fracDigits);
  return p;
}

}  // namespace

bool ParseAngFloat(std::string_view s, double& value) {
  const char* const end = s.data() + s.size();
  Decimal d;
  if (ScanWord(s.data(), end, d) == end && d.fast) {
    value = d.Value();
    return true;
  }
  // Anything else (an exponent, blanks, a bare '.', more digits) takes the
  // general route.
  return ParseFloat(s, value);
}

namespace {

// The whole content of a file: mapped when possible, read otherwise.
class FileText {
 public:
  explicit FileText(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) Fail(path, "cannot open the file");
    struct stat st;
    if (::fstat(fd_, &st) != 0) Fail(path, "cannot read the file");
    if (S_ISREG(st.st_mode) && st.st_size > 0) {
      size_ = static_cast<size_t>(st.st_size);
      void* a = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd_, 0);
      if (a != MAP_FAILED) {
        addr_ = a;
        ::madvise(addr_, size_, MADV_SEQUENTIAL);
        return;
      }
      size_ = 0;
    }
    // Not mappable (empty, or not a regular file): read it whole.
    char buf[1 << 16];
    for (;;) {
      const ssize_t got = ::read(fd_, buf, sizeof buf);
      if (got < 0) {
        if (errno == EINTR) continue;
        Fail(path, "cannot read the file");
      }
      if (got == 0) break;
      copy_.append(buf, static_cast<size_t>(got));
    }
  }
  ~FileText() {
    if (addr_) ::munmap(addr_, size_);
    if (fd_ >= 0) ::close(fd_);
  }
  FileText(const FileText&) = delete;
  FileText& operator=(const FileText&) = delete;

  std::string_view Text() const {
    return addr_ ? std::string_view(static_cast<const char*>(addr_), size_)
                 : std::string_view(copy_);
  }

 private:
  [[noreturn]] void Fail(const std::string& path, const char* what) {
    const int err = errno;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    throw std::runtime_error("\"" + path + "\": " + what + ": " + std::strerror(err));
  }
  int fd_ = -1;
  void* addr_ = nullptr;
  size_t size_ = 0;
  std::string copy_;
};

// One line of the text. Reading past the end gives the empty text (as reading
// a text file at its end does) with pastEnd set and the number after the last.
struct Line {
  std::string_view text;
  int64_t number = 0;
  bool pastEnd = false;
};

// Walks the lines of a text in place. A line ends at LF or CR LF; a final
// line without a line end is still a line.
class LineCursor {
 public:
  explicit LineCursor(std::string_view text) : text_(text) {}

  bool AtEnd() const { return pos_ >= text_.size(); }

  Line Next() {
    if (pos_ >= text_.size()) return {std::string_view(), count_ + 1, true};
    const char* b = text_.data() + pos_;
    const size_t rest = text_.size() - pos_;
    const void* nl = std::memchr(b, '\n', rest);
    size_t len = rest;
    if (nl) {
      len = static_cast<size_t>(static_cast<const char*>(nl) - b);
      pos_ += len + 1;
      if (len > 0 && b[len - 1] == '\r') --len;
    } else {
      pos_ = text_.size();
    }
    ++count_;
    return {std::string_view(b, len), count_, false};
  }

  // Bytes from the start of a line returned by Next (not past the end) to the
  // end of the text.
  size_t BytesFrom(const Line& l) const {
    return text_.size() - static_cast<size_t>(l.text.data() - text_.data());
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  int64_t count_ = 0;
};

// A header line found by a tag search; `missing` when the search reached the
// end of the file and the last line read stands for the tag line.
struct TagLine {
  Line line;
  std::string_view tag;
  bool missing = false;
};

// Text from the 1-based character `pos` to the end; empty when the line is
// shorter.
std::string_view From(std::string_view s, size_t pos) {
  return s.size() >= pos ? s.substr(pos - 1) : std::string_view();
}

// The band-contrast byte of an image quality: iq * 256 / 4000 rounded to the
// nearest integer, halves to even, and its low eight bits. A rounded value of
// 2^63 or more in magnitude is a multiple of 2^11 (doubles that large have no
// lower bits), so its low eight bits are 0.
inline uint8_t BandContrastByte(double iq) {
  const double r = std::nearbyint(iq * 256 / 4000);
  if (!(std::fabs(r) < 9223372036854775808.0)) return 0;
  return static_cast<uint8_t>(static_cast<uint64_t>(static_cast<int64_t>(r)) & 0xffu);
}

constexpr const char* kWordNames[8] = {
    "phi1", "Phi", "phi2", "x", "y", "image quality", "confidence index", "phase"};

// The first eight words of a data line; num[k].fast when w[k] is a plain
// decimal, whose value is then computed only when the word is read.
struct DataWords {
  std::string_view w[8];
  Decimal num[8];
  int count = 0;
};

class AngParser {
 public:
  AngParser(TEBSDMap& map, std::string_view text)
      : map_(map), text_(text), lines_(text), file_("\"" + map.filename + "\"") {}

  bool Run(uint32_t handle, bool GetBC);

 private:
  // ---- errors -------------------------------------------------------------
  [[noreturn]] void FailAt(int64_t line, const std::string& what) const {
    throw AngFormatError(file_ + ", line " + std::to_string(line) + ": " + what, line);
  }
  [[noreturn]] void FailFile(const std::string& what) const {
    throw AngFormatError(file_ + ": " + what, 0);
  }
  // A header value that is not a number: `convertError` is the text of the
  // conversion error ("'x' is not a valid ... value").
  [[noreturn]] void FailHeader(const TagLine& h, std::string_view label,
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
  [[noreturn]] __attribute__((noinline, cold)) void FailWords(const Line& l, int count,
                                                              int needed) const {
    if (l.pastEnd)
      FailFile("file ends at line " + std::to_string(l.number - 1) + " but the grid needs " +
               std::to_string(linesNeeded_) + " data lines");
    FailAt(l.number, "data line has " + std::to_string(count) +
                         (count == 1 ? " word, " : " words, ") + std::to_string(needed) +
                         " needed");
  }
  [[noreturn]] __attribute__((noinline, cold)) void FailNumber(const Line& l, int word,
                                                               std::string_view text,
                                                               bool integer) const {
    FailAt(l.number, std::string(kWordNames[word]) + ": '" + std::string(text) +
                         (integer ? "' is not a valid integer value"
                                  : "' is not a valid floating point value"));
  }

  // ---- header -------------------------------------------------------------
  // The first following line that begins with `tag` (any case); at the end of
  // the file the last line read stands for it.
  TagLine FindTag(std::string_view tag) {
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
  // The very next line, whatever it holds.
  TagLine NextLine(std::string_view tag) {
    TagLine h;
    h.tag = tag;
    h.line = lines_.Next();
    return h;
  }
  int32_t HeaderInt(const TagLine& h, std::string_view value, std::string_view label) const {
    int32_t v;
    if (!ParseInt(value, v))
      FailHeader(h, label, "'" + std::string(value) + "' is not a valid integer value");
    return v;
  }
  double HeaderFloat(const TagLine& h, std::string_view value, std::string_view label) const {
    double v;
    if (!ParseFloat(value, v))
      FailHeader(h, label, "'" + std::string(value) + "' is not a valid floating point value");
    return v;
  }

  void ReadPhases();
  void CheckGrid(const Line& firstData);
  Line LineAt(const char* p, int64_t number) const;
  double SlowReal(const char* line, int64_t number, const DataWords& d, int k, int needed) const;
  const char* ReadPoint(const char* line, int64_t number, int64_t s, bool GetBC);

  TEBSDMap& map_;
  std::string_view text_;
  LineCursor lines_;
  std::string file_;  // the file name in double quotes
  std::vector<std::string> scratch_;
  TQuat R_{};
  int32_t nph_ = 0;
  int64_t linesNeeded_ = 0;
};

void AngParser::ReadPhases() {
  const TagLine count = FindTag("# Phase");
  nph_ = HeaderInt(count, Trim(From(count.line.text, 9)), "phase count");
  if (nph_ < 0) FailAt(count.line.number, "phase count " + std::to_string(nph_) + " is negative");

  // Phase blocks come in reverse order: the first block of the file is phase
  // number nph, the last one phase number 1. They are gathered here first, so
  // a count far beyond what the file holds allocates nothing before the
  // blocks run out (each block takes at least two lines).
  std::vector<TPhase> blocks;
  std::vector<std::string> words;
  static constexpr const char* kLattice[6] = {"a", "b", "c", "alpha", "beta", "gamma"};
  for (int32_t k = nph_ - 1; k >= 0; --k) {
    const TagLine name = FindTag("# MaterialName");
    const std::string phaseName(Trim(From(name.line.text, 15)));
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
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
    map_.ListPhase.push_back(std::move(*it));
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
  if (n > std::numeric_limits<int32_t>::max())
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
  const int64_t available =
      firstData.pastEnd ? 0 : static_cast<int64_t>(lines_.BytesFrom(firstData));
  if (linesNeeded_ > 0 && linesNeeded_ > (available + 1) / 16)
    FailFile("the header's grid of " + std::to_string(nx) + " x " + std::to_string(ny) +
             " cells needs " + std::to_string(linesNeeded_) + " data lines from line " +
             std::to_string(firstData.number) + " on, but the " + std::to_string(available) +
             " bytes left in the file can hold at most " + std::to_string((available + 1) / 16));
  // A grid without cells needs no data line, but MisT still takes XCells
  // entries and every row is still walked (here and in the neighbour step):
  // a side longer than the whole file has bytes is refused too.
  if (n == 0 && static_cast<uint64_t>(std::max(nx, ny)) > text_.size())
    FailFile("the header's grid of " + std::to_string(nx) + " x " + std::to_string(ny) +
             " cells is larger than the " + std::to_string(text_.size()) +
             " bytes of the file could describe");
}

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
    p = ScanWord(p, end, d.num[n]);
    d.w[n] = std::string_view(b, static_cast<size_t>(p - b));
  }
words_end:
  d.count = n;
  const void* nl = std::memchr(p, '\n', static_cast<size_t>(end - p));
  return nl ? static_cast<const char*>(nl) : end;
}

// The line at `p` (without its line end) for messages.
Line AngParser::LineAt(const char* p, int64_t number) const {
  const char* const end = text_.data() + text_.size();
  const void* nl = std::memchr(p, '\n', static_cast<size_t>(end - p));
  size_t len = static_cast<size_t>((nl ? static_cast<const char*>(nl) : end) - p);
  if (nl && len > 0 && p[len - 1] == '\r') --len;
  return {std::string_view(p, len), number, false};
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
    d.count = SplitAngWords(l.text, d.w, 8, scratch_);
    for (Decimal& x : d.num) x.fast = false;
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
  if (GetBC) map_.BC[s] = BandContrastByte(haveIq ? iq : real(5, 6));
  if (phase > 0 && map_.LaueOf(phase) == 9) e3 += kAngHexShift;
  TQuat q;
  EulerToQuat({e1, e2, e3}, q, false);
  QuatMultiply(R_, q, map_.G[s]);
  return eol < end ? eol + 1 : end;
}

bool AngParser::Run(uint32_t handle, bool GetBC) {
  R_ = AngFrameQuat();
  ReadPhases();

  const TagLine grid = FindTag("# GRID:");
  const std::string_view gridType = Trim(From(grid.line.text, 9));
  if (SameText(gridType, "SqrGrid")) {
    map_.square = true;
  } else if (SameText(gridType, "HexGrid")) {
    map_.square = false;
  } else {
    return false;
  }
  const TagLine xstep = NextLine("# XSTEP:");
  map_.stepX = HeaderFloat(xstep, From(xstep.line.text, 9), "step X");
  const TagLine ystep = NextLine("# YSTEP:");
  map_.stepY = HeaderFloat(ystep, From(ystep.line.text, 9), "step Y");
  const TagLine odd = FindTag("# NCOLS_ODD:");
  map_.ncol_odd = HeaderInt(odd, From(odd.line.text, 13), "NCOLS_ODD");
  const TagLine even = NextLine("# NCOLS_EVEN:");
  map_.ncol_even = HeaderInt(even, From(even.line.text, 14), "NCOLS_EVEN");
  const TagLine rows = NextLine("# NROWS:");
  map_.YCells = HeaderInt(rows, From(rows.line.text, 9), "NROWS");
  map_.XCells = std::max(map_.ncol_odd, map_.ncol_even);

  // Further header lines are skipped; the first line that does not begin
  // with '#' (an empty one included) is the first data line.
  Line cur = lines_.Next();
  while (!cur.pastEnd && !cur.text.empty() && cur.text[0] == '#') cur = lines_.Next();

  CheckGrid(cur);
  const int32_t nx = map_.XCells, ny = map_.YCells;
  const int64_t n = static_cast<int64_t>(nx) * ny;
  map_.SizePixelArrays(GetBC, false);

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
        // No data line: the cell repeats its left neighbour; BC stays 0.
        map_.G[s] = map_.G[s - 1];
        map_.PhaseID[s] = map_.PhaseID[s - 1];
        continue;
      }
      if (pos >= end) FailWords({std::string_view(), number, true}, 0, 5);
      pos = ReadPoint(pos, number, s, GetBC);
      ++number;
    }
  }
  map_.ComputeNeighbourMisorientations(handle);
  return true;
}

}  // namespace

bool ReadAngText(TEBSDMap& map, std::string_view text, uint32_t handle, bool GetBC) {
  AngParser parser(map, text);
  return parser.Run(handle, GetBC);
}

bool TEBSDMap::ReadAng(uint32_t handle, bool GetBC) {
  const FileText file(filename);
  return ReadAngText(*this, file.Text(), handle, GetBC);
}

}  // namespace tavrel
