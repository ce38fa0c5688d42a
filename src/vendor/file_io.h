// File access of the project library: whole-file reads with a size check
// before anything is allocated. Errors raise ProjectError with the file name
// and the system's reason. Files are replaced atomically with AtomicFile
// (platform/atomic_file.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tavrel {

// The bytes of a whole file.
struct FileBytes {
  const uint8_t* data = nullptr;
  uint64_t size = 0;
  std::shared_ptr<const void> owner;  // keeps the buffer
  std::string_view Text() const {
    return {reinterpret_cast<const char*>(data), static_cast<size_t>(size)};
  }
};

// Reads a whole regular file in one go. `check` sees the size first and may
// raise to refuse it before the buffer is allocated. Raises ProjectError when
// the file is missing or cannot be read; `what` names the file in messages
// ("project file", "record file").
FileBytes ReadWholeFile(const std::string& path, std::string_view what,
                        const std::function<void(uint64_t)>& check);

// Removes a file, ignoring every error.
void RemoveFileQuietly(const std::string& path);

}  // namespace tavrel
