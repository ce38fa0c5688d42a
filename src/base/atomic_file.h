// Writing a file so that its name only ever shows a complete file: the text
// goes to a temporary file in the target's folder, which replaces the target
// (by rename) once everything is written and flushed to disk. An error, a full
// disk or an object destroyed before Commit leaves the target as it was and
// removes the temporary file.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/files.h"

namespace tavrel {

class AtomicFile {
 public:
  // Creates the temporary file next to `target`. Raises FileError.
  explicit AtomicFile(std::string target);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  void Write(std::string_view text) {
    if (text.size() > capacity_ - used_) Flush();
    if (text.size() > capacity_ - used_) {
      WriteThrough(text);
      return;
    }
    std::memcpy(buffer_.get() + used_, text.data(), text.size());
    used_ += text.size();
  }

  // Room for at least n bytes (n up to the buffer size): write them at the
  // returned pointer, then hand the end to Advance.
  char* Reserve(size_t n) {
    if (n > capacity_ - used_) Flush();
    return buffer_.get() + used_;
  }
  void Advance(char* end) { used_ = static_cast<size_t>(end - buffer_.get()); }

  // Writes what is buffered and flushes the temporary file to disk, without
  // replacing the target yet (to replace several files only once all of them
  // are complete). Raises FileError.
  void Finish();

  // Finishes, renames the temporary file over the target and flushes the
  // folder. Raises FileError; the target is then unchanged.
  void Commit();

  const std::string& target() const { return target_; }

  static constexpr size_t kBufferSize = size_t{1} << 20;

 private:
  void Flush();
  void WriteThrough(std::string_view text);
  void WriteAll(const char* data, size_t size);
  [[noreturn]] void Fail(const std::string& what, int err);

  std::string target_;
  std::string temp_;
  int fd_ = -1;
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = kBufferSize;
  size_t used_ = 0;
  bool finished_ = false;
};

// Replaces `target` by a file holding `data`, atomically.
void WriteFileAtomic(const std::string& target, std::string_view data);

}  // namespace tavrel
