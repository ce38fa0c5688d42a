// File access of the project library: whole-file reads with a size check
// before anything is allocated, and atomic replacement of files.
//
// A file is replaced by writing a temporary file "<target>.tmp-<pid>" in the
// same folder, flushing it to disk, and renaming it over the target: a crash
// or a full disk leaves either the old file or the new one, never a mix.
// Errors raise ProjectError with the file name and the system's reason.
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

// True when a regular file of that name exists.
bool RegularFileExists(const std::string& path);

// Writes `data` to a temporary file beside `target` and flushes it to disk;
// returns the temporary file's name. Nothing is left behind on failure.
std::string WriteTempFile(const std::string& target, std::string_view data);

// Renames a temporary file over its target and flushes the folder.
void CommitTempFile(const std::string& temp, const std::string& target);

// WriteTempFile + CommitTempFile.
void WriteFileAtomic(const std::string& target, std::string_view data);

// Removes a file, ignoring every error.
void RemoveFileQuietly(const std::string& path);

}  // namespace tavrel
