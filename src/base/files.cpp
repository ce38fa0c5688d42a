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

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

FileBytes ReadWholeFile(const std::string& path, std::string_view what,
                        const std::function<void(uint64_t)>& check) {
  const std::string name = std::string(what) + " " + path;
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) throw FileError(name + " does not exist");
    Fail("open " + std::string(what), path, errno);
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) Fail("read " + std::string(what), path, errno);
  if (!S_ISREG(st.st_mode)) throw FileError(name + " is not a regular file");
  FileBytes out;
  out.size = static_cast<uint64_t>(st.st_size);
  if (check) check(out.size);
  if (out.size == 0) {
    static const uint8_t kNothing = 0;
    out.data = &kNothing;
    return out;
  }
  // Read, not mapped: a file that another program shortens meanwhile then
  // gives an error rather than a bus error. Large buffers get huge pages.
  auto* buffer = BigAllocator<uint8_t>().allocate(out.size);
  const uint64_t length = out.size;
  out.owner = std::shared_ptr<const void>(buffer, [length](const void* p) {
    BigAllocator<uint8_t>().deallocate(static_cast<uint8_t*>(const_cast<void*>(p)), length);
  });
  out.data = buffer;
  uint64_t done = 0;
  while (done < out.size) {
    const ssize_t r = ::read(fd.get(), buffer + done, out.size - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      Fail("read " + std::string(what), path, errno);
    }
    if (r == 0) throw FileError(name + " became shorter while it was read");
    done += static_cast<uint64_t>(r);
  }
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
