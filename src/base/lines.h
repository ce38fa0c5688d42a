// Walking the lines of a text held in memory. A line ends at LF or CR LF; a
// last line without a line end is still a line. Every text format of the
// program is read with this cursor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tavrel {

struct Line {
  std::string_view text;  // without its line end
  std::string_view end;   // "\n", "\r\n", or "" for a last line without one
  int64_t number = 0;     // from 1
  // Reading past the end gives the empty text (as reading a text file at its
  // end does), with pastEnd set and the number after the last line's.
  bool pastEnd = false;
};

class LineCursor {
 public:
  explicit LineCursor(std::string_view text) : text_(text) {}

  bool AtEnd() const { return pos_ >= text_.size(); }

  Line Next() {
    if (pos_ >= text_.size()) return {std::string_view(), std::string_view(), count_ + 1, true};
    const char* b = text_.data() + pos_;
    const size_t rest = text_.size() - pos_;
    const void* nl = std::memchr(b, '\n', rest);
    size_t len = rest, endLen = 0;
    if (nl) {
      len = static_cast<size_t>(static_cast<const char*>(nl) - b);
      endLen = 1;
      if (len > 0 && b[len - 1] == '\r') --len, ++endLen;
    }
    pos_ += len + endLen;
    ++count_;
    return {std::string_view(b, len), std::string_view(b + len, endLen), count_, false};
  }

  // The next line that is not empty; past the end when there is none.
  Line NextContent() {
    Line l = Next();
    while (!l.pastEnd && l.text.empty()) l = Next();
    return l;
  }

  // Lines returned so far.
  int64_t LinesRead() const { return count_; }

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

}  // namespace tavrel
