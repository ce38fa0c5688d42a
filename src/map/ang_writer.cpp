// The ANG writer: copies the header of a template ANG file unchanged and
// rewrites its data lines with the map's orientations and phases. Lines keep
// the line end (LF or CR LF) of the template line they come from.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "map/ang_format.h"
#include "map/ang_reader.h"
#include "map/format.h"
#include "map/text.h"
#include "map/writers.h"
#include "platform/atomic_file.h"
#include "platform/platform.h"

namespace tavrel {

namespace {

// Reads a file line by line. A line ends at LF or CR LF; the line end is
// reported apart from the text (empty for a last line without one).
class LineReader {
 public:
  explicit LineReader(const std::string& path) : path_(path) {
    file_.reset(std::fopen(path.c_str(), "rb"));
    if (!file_) {
      const int err = errno;
      throw FileError("cannot open " + path + ": " + std::strerror(err));
    }
    buffer_.resize(size_t{1} << 20);
  }

  // The next line, valid until the following call; false at the end.
  bool Next(std::string_view& text, std::string_view& eol) {
    for (;;) {
      const char* base = buffer_.data();
      const void* nl = std::memchr(base + begin_, '\n', end_ - begin_);
      if (nl) {
        const size_t stop = static_cast<size_t>(static_cast<const char*>(nl) - base);
        Take(stop, stop + 1, text, eol);
        return true;
      }
      if (eof_) {
        if (begin_ == end_) return false;
        Take(end_, end_, text, eol);
        return true;
      }
      Fill();
    }
  }

  int64_t lineNumber() const { return line_; }

 private:
  void Take(size_t stop, size_t next, std::string_view& text, std::string_view& eol) {
    const char* base = buffer_.data();
    size_t textEnd = stop;
    if (textEnd > begin_ && base[textEnd - 1] == '\r') --textEnd;
    text = std::string_view(base + begin_, textEnd - begin_);
    eol = std::string_view(base + textEnd, next - textEnd);
    begin_ = next;
    ++line_;
  }

  void Fill() {
    if (begin_ > 0) {
      std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
    const size_t got = std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, file_.get());
    end_ += got;
    if (got == 0) {
      if (std::ferror(file_.get())) throw FileError("cannot read " + path_);
      eof_ = true;
    }
  }

  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::string path_;
  std::unique_ptr<std::FILE, Closer> file_;
  std::vector<char> buffer_;
  size_t begin_ = 0, end_ = 0;
  bool eof_ = false;
  int64_t line_ = 0;
};

std::string_view From(std::string_view s, size_t pos) {
  return pos < s.size() ? s.substr(pos) : std::string_view();
}

}  // namespace

bool SaveAng(TEBSDMap& map, const std::string& MyFilename, uint32_t handle) {
  CheckPixelArrays(map);
  // A map from a project has no ANG file of its own: the user picks one whose
  // header and unindexed lines are taken over.
  std::string templ = map.filename;
  if (SameText(LastThree(map.filename), "CPR")) {
    ShowMessage(
        "Impossible to write an ANG file. Please select an original ANG file that will be copied "
        "and modified.");
    if (!CurrentPlatform().SaveFileDialog("TSL files|*.ang", templ)) return false;
  }

  LineReader in(templ);
  // The output replaces MyFilename only when complete, so the template may be
  // the target itself.
  AtomicFile out(MyFilename);
  TQuat Rinv = AngFrameQuat();
  QuatInverse(Rinv);

  std::string_view text, eol;
  bool haveLine = false;
  while (in.Next(text, eol)) {
    if (text.empty() || text[0] != '#') {
      haveLine = true;
      break;
    }
    out.Write(text);
    out.Write(eol);
    try {
      if (StartsWithText(text, "# GRID:")) {
        const std::string_view grid = Trim(From(text, 8));
        if (SameText(grid, "SqrGrid")) map.square = true;
        if (SameText(grid, "HexGrid")) map.square = false;
      } else if (StartsWithText(text, "# NCOLS_ODD:")) {
        map.ncol_odd = StrToInt(From(text, 12));
      } else if (StartsWithText(text, "# NCOLS_EVEN:")) {
        map.ncol_even = StrToInt(From(text, 13));
      }
    } catch (const ConvertError& e) {
      throw ConvertError(templ + " line " + std::to_string(in.lineNumber()) + ": " + e.what());
    }
  }

  const int64_t n = map.Cells();
  std::string_view words[10];
  std::vector<std::string> scratch;  // words of a line that uses quoting
  std::string line;
  char num[kMaxFixedChars + 8];
  int64_t s = -1;
  TQuat q;
  TEulAng e;
  for (int32_t y = 0; y < map.YCells; ++y) {
    // Progress at the start of each row, for the last cell handled so far.
    if (s >= 0 && n > 0 && (s * 100) % n == 0)
      PostProgress(handle, static_cast<int32_t>(s * 100 / n));
    for (int32_t x = 0; x < map.XCells; ++x) {
      ++s;
      if (AngCellHasNoLine(map.square, map.ncol_odd, map.ncol_even, map.XCells, x, y)) continue;
      if (!haveLine)
        throw SaveError(templ + " has too few data lines: none left for cell (" +
                        std::to_string(x) + ", " + std::to_string(y) + ") at line " +
                        std::to_string(in.lineNumber() + 1));
      const int32_t phase = map.PhaseID[static_cast<size_t>(s)];
      if (phase == 0) {
        out.Write(text);
        out.Write(eol);
      } else {
        const int count = SplitAngWords(text, words, 10, scratch);
        if (count < 10)
          throw SaveError(templ + " line " + std::to_string(in.lineNumber()) +
                          ": a data line needs 10 words, this one has " +
                          std::to_string(count));
        QuatMultiply(Rinv, map.G[static_cast<size_t>(s)], q);
        QuatToEuler(q, e, false);
        if (map.LaueOf(phase) == 9) e[2] += kAngHexShift;
        line.clear();
        for (int k = 0; k < 3; ++k) {
          char* end = AppendFixed(num, e[static_cast<size_t>(k)], 5);
          const std::string_view v(num, static_cast<size_t>(end - num));
          if (v.size() < 9) line.append(9 - v.size(), ' ');
          line += v;
          line += ' ';
        }
        auto word = [&](size_t i, size_t width) {
          const std::string_view w = words[i];
          if (w.size() < width) line.append(width - w.size(), ' ');
          line += w;
        };
        word(3, 12);
        line += ' ';
        word(4, 12);
        line += ' ';
        word(5, 6);
        line += ' ';
        word(6, 6);
        line += ' ';
        {
          char* end = AppendInt(num, phase);
          const std::string_view v(num, static_cast<size_t>(end - num));
          if (v.size() < 2) line.append(2 - v.size(), ' ');
          line += v;
        }
        line += ' ';
        word(8, 6);
        line += ' ';
        word(9, 6);
        line += eol;
        out.Write(line);
      }
      haveLine = in.Next(text, eol);
    }
  }
  out.Commit();
  return true;
}

}  // namespace tavrel
