// Reading files. Files are read with read(2) into memory of their own, never
// mapped: a file that another program shortens while it is read then gives an
// error instead of a bus error. A file is read whole (ReadWholeFile), after a
// size check that may refuse it before anything is allocated, or, for the
// text of a large map, window by window (base/text_windows.h). Errors raise
// FileError with the file name and the system's reason. Files are written
// with AtomicFile (base/atomic_file.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavrel {

// Raised when a file cannot be read, created, written or renamed; what() names
// the file and the system's reason.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The bytes of a whole file.
struct FileBytes {
  const uint8_t* data = nullptr;
  uint64_t size = 0;
  std::shared_ptr<const void> owner;  // keeps the buffer
  std::string_view Text() const {
    return {reinterpret_cast<const char*>(data), static_cast<size_t>(size)};
  }
};

// A regular file open for reading; the descriptor closes with the object.
// Raises FileError when the file is missing, is not a regular file or cannot
// be opened; `what` names it in messages ("map file").
class ReadableFile {
 public:
  ReadableFile(const std::string& path, std::string_view what);
  ~ReadableFile();
  ReadableFile(const ReadableFile&) = delete;
  ReadableFile& operator=(const ReadableFile&) = delete;

  // The size when it was opened.
  uint64_t Size() const { return size_; }
  // Reads the next n bytes; raises FileError when the file cannot be read or
  // ends before them (it became shorter).
  void ReadExactly(void* to, uint64_t n);
  // Reads n bytes from `offset`, wherever the sequential reads are; raises
  // as ReadExactly does.
  void ReadExactlyAt(uint64_t offset, void* to, uint64_t n);

 private:
  std::string path_, what_;
  int fd_ = -1;
  uint64_t size_ = 0;
};

// Reads a whole regular file in one go. `check` sees the size first and may
// raise to refuse it before the buffer is allocated. Raises FileError when
// the file is missing or cannot be read; `what` names the file in messages
// ("project file", "record file").
FileBytes ReadWholeFile(const std::string& path, std::string_view what,
                        const std::function<void(uint64_t)>& check);

// True when a regular file (not a folder) of that name exists.
bool FileExists(const std::string& path);

// True when both names lead to one file: the same device and inode where
// both exist, else the same absolute path once ".", ".." and symbolic links
// are resolved (for a file that is still to be made).
bool SameFile(const std::string& a, const std::string& b);

// Removes a file, ignoring every error.
void RemoveFileQuietly(const std::string& path);

}  // namespace tavrel
