#include "base/text_windows.h"

#include <algorithm>
#include <cstring>

#include "base/big_memory.h"
#include "base/files.h"

namespace tavrel {

TextWindows::TextWindows(const std::string& path, std::string_view what)
    : file_(std::make_unique<ReadableFile>(path, what)), size_(file_->Size()) {}

TextWindows::TextWindows(std::string_view text) : size_(text.size()), memory_(text) {}

TextWindows::~TextWindows() = default;

// Reads until the buffer holds `upTo` bytes or the file's end.
void TextWindows::ReadMore(size_t upTo) {
  upTo = static_cast<size_t>(std::min<uint64_t>(upTo, size_ - bufferAt_));
  if (buffer_.size() < upTo) {
    // Whole huge pages with room to spare, left unfilled: each page is faulted
    // in once, by the read into it.
    const size_t room = (upTo + (size_t{1} << 20) + kHugePage - 1) & ~(kHugePage - 1);
    buffer_.reserve(std::max(room, 2 * buffer_.size()));
    buffer_.resize(buffer_.capacity());
  }
  if (have_ < upTo) {
    file_->ReadExactly(buffer_.data() + have_, upTo - have_);
    have_ = upTo;
  }
}

std::string_view TextWindows::Lines(uint64_t from, size_t want) {
  want = std::max<size_t>(want, 1);
  if (from >= size_) return {};
  if (!file_) {  // in memory: a view, cut the same way
    const std::string_view rest = memory_.substr(static_cast<size_t>(from));
    if (rest.size() <= want) return rest;
    const size_t nl = rest.find('\n', want - 1);
    return nl == std::string_view::npos ? rest : rest.substr(0, nl + 1);
  }
  // Let go of the bytes before `from`.
  const size_t drop = static_cast<size_t>(from - bufferAt_);
  if (drop > 0) {
    std::memmove(buffer_.data(), buffer_.data() + drop, have_ - drop);
    have_ -= drop;
    bufferAt_ = from;
  }
  // The window ends at the first line feed from byte want - 1 on. A little
  // more than `want` is read, then more and more for a long line: the bytes
  // read past the window are moved to the front at the next call.
  size_t searched = want - 1;
  for (size_t target = want + 4096, more = 4096;; more *= 2, target += more) {
    ReadMore(target);
    if (have_ > searched) {
      const void* nl = std::memchr(buffer_.data() + searched, '\n', have_ - searched);
      if (nl) {
        const auto* cut = static_cast<const char*>(nl) + 1;
        return {buffer_.data(), static_cast<size_t>(cut - buffer_.data())};
      }
      searched = have_;
    }
    if (bufferAt_ + have_ == size_) return {buffer_.data(), have_};
  }
}

}  // namespace tavrel
