/*
 * Opens, reads and compares files through plain descriptors and raises FileError with the file's
 * name and the system's reason. ReadableFile checks at open that the path is a regular file and
 * records its size; ReadExactly and ReadExactlyAt loop until every byte requested has arrived.
 * ReadWholeFile builds on ReadableFile: the size goes to `check` first, then a BigAllocator buffer
 * is allocated, handed to a shared_ptr owner and filled.
 */
#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/big_memory.h"

namespace tavrel {

namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path, int err) {
  throw FileError("cannot " + what + " " + path + ": " + std::strerror(err));
}

}  // namespace

ReadableFile::ReadableFile(const std::string& path, std::string_view what)
    : path_(path), what_(what) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    if (errno == ENOENT) throw FileError(what_ + " " + path + " does not exist");
    Fail("open " + what_, path, errno);
  }
  struct stat st;
  if (::fstat(fd_, &st) != 0) {
    // errno is saved before close, which may overwrite it.
    const int err = errno;
    ::close(fd_);
    Fail("read " + what_, path, err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd_);
    throw FileError(what_ + " " + path + " is not a regular file");
  }
  // The size at open fixes ReadWholeFile's buffer, so a file that shrinks later makes ReadExactly
  // raise instead of returning fewer bytes.
  size_ = static_cast<uint64_t>(st.st_size);
  ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);  // read front to back
}

ReadableFile::~ReadableFile() { ::close(fd_); }

void ReadableFile::ReadExactly(void* to, uint64_t n) {
  auto* p = static_cast<uint8_t*>(to);
  uint64_t done = 0;
  while (done < n) {
    const ssize_t r = ::read(fd_, p + done, n - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      Fail("read " + what_, path_, errno);
    }
    // A zero return before n bytes means end of file, so the file became shorter since Size was
    // taken.
    if (r == 0) throw FileError(what_ + " " + path_ + " became shorter while it was read");
    done += static_cast<uint64_t>(r);
  }
}

void ReadableFile::ReadExactlyAt(uint64_t offset, void* to, uint64_t n) {
  auto* p = static_cast<uint8_t*>(to);
  uint64_t done = 0;
  while (done < n) {
    // pread takes an explicit offset and leaves the descriptor's position alone, so sequential
    // ReadExactly calls continue where they were.
    const ssize_t r = ::pread(fd_, p + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      Fail("read " + what_, path_, errno);
    }
    if (r == 0) throw FileError(what_ + " " + path_ + " became shorter while it was read");
    done += static_cast<uint64_t>(r);
  }
}

FileBytes ReadWholeFile(const std::string& path, std::string_view what,
                        const std::function<void(uint64_t)>& check) {
  ReadableFile file(path, what);
  FileBytes out;
  out.size = file.Size();
  if (check) check(out.size);
  // An empty file gets a static byte so data is never null; nothing is allocated and owner stays
  // empty.
  if (out.size == 0) {
    static const uint8_t kNothing = 0;
    out.data = &kNothing;
    return out;
  }
  // Large buffers get huge pages.
  auto* buffer = BigAllocator<uint8_t>().allocate(out.size);
  const uint64_t length = out.size;
  // The deleter captures the length because BigAllocator::deallocate picks std::free or
  // std::allocator by size and must match allocate: a 3 MiB file came from aligned_alloc and goes
  // to free, a 1 KiB one goes back to std::allocator.
  out.owner = std::shared_ptr<const void>(buffer, [length](const void* p) {
    BigAllocator<uint8_t>().deallocate(static_cast<uint8_t*>(const_cast<void*>(p)), length);
  });
  out.data = buffer;
  // The owner is set before reading, so if ReadExactly raises, the buffer is freed along with
  // `out`.
  file.ReadExactly(buffer, out.size);
  return out;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  const bool hasA = ::stat(a.c_str(), &sa) == 0, hasB = ::stat(b.c_str(), &sb) == 0;
  if (hasA && hasB) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  // Exactly one exists: they cannot be one file. Neither exists: compare resolved absolute paths,
  // and an error in either yields an empty path, which never counts as equal.
  if (hasA != hasB) return false;
  const auto canonical = [](const std::string& path) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) return std::filesystem::path();
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, ec);
    return ec ? std::filesystem::path() : resolved;
  };
  const std::filesystem::path ca = canonical(a);
  return !ca.empty() && ca == canonical(b);
}

void RemoveFileQuietly(const std::string& path) { ::unlink(path.c_str()); }

}  // namespace tavrel
