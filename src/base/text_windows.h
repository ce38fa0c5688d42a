// A text file read window by window with read(2), so that it is never held
// whole: the readers ask for whole lines from a byte offset on, and bytes
// before that offset are let go. A text held in memory is served the same
// way (tests, fuzzers). Errors raise FileError with the messages of
// ReadWholeFile.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/big_memory.h"
#include "base/files.h"

namespace tavrel {

// The bytes of text a load reads at a time for `threads` threads: 4 MiB a
// thread, at most 32 MiB (the memory of a load does not grow with threads).
inline size_t WindowBytes(int threads) {
  return (size_t{4} << 20) * static_cast<size_t>(std::clamp(threads, 1, 8));
}

class TextWindows {
 public:
  // Opens a regular file; `what` names it in messages ("map file").
  TextWindows(const std::string& path, std::string_view what);
  // A text in memory (not copied: it must outlive this object).
  explicit TextWindows(std::string_view text);
  ~TextWindows();
  TextWindows(const TextWindows&) = delete;
  TextWindows& operator=(const TextWindows&) = delete;

  // The file's size when it was opened; bytes past it are never read.
  uint64_t Size() const { return size_; }

  // Whole lines from byte `from` on: `want` bytes or more when the file has
  // them, ending just after a line feed or at the end of the file (a line
  // longer than `want` is given whole). Empty at the end of the file. The
  // view holds until the next call; `from` never goes back before the last
  // call's, nor past the end of the window it gave.
  std::string_view Lines(uint64_t from, size_t want);

 private:
  void ReadMore(size_t upTo);

  std::unique_ptr<ReadableFile> file_;  // none for a text in memory
  uint64_t size_ = 0;
  std::string_view memory_;  // the text, for a text in memory
  BigVector<char> buffer_;
  uint64_t bufferAt_ = 0;  // file offset of buffer_[0]
  size_t have_ = 0;        // bytes in buffer_
};

}  // namespace tavrel
