#include "base/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace tavrel {

namespace {

std::string Reason(int err) { return std::strerror(err); }

// Permission bits a newly created file gets (0666 less the umask).
mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

AtomicFile::AtomicFile(std::string target) : target_(std::move(target)) {
  // The temporary file lives in the target's folder so that the final rename
  // stays on one file system.
  std::vector<char> name(target_.begin(), target_.end());
  const char suffix[] = ".tmp-XXXXXX";
  name.insert(name.end(), suffix, suffix + sizeof suffix);
  fd_ = ::mkstemp(name.data());
  if (fd_ < 0) {
    const int err = errno;
    throw FileError("cannot create " + target_ + ": " + Reason(err));
  }
  temp_.assign(name.data());
  // Keep the permissions of a file being replaced; a new file gets the usual
  // ones rather than mkstemp's 0600.
  struct stat st;
  const mode_t mode = ::stat(target_.c_str(), &st) == 0 ? (st.st_mode & 07777) : NewFileMode();
  ::fchmod(fd_, mode);
  buffer_.reset(new char[capacity_]);
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

void AtomicFile::Fail(const std::string& what, int err) {
  throw FileError(what + " " + target_ + ": " + Reason(err));
}

void AtomicFile::WriteAll(const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("cannot write", errno);
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void AtomicFile::Flush() {
  WriteAll(buffer_.get(), used_);
  used_ = 0;
}

void AtomicFile::WriteThrough(std::string_view text) { WriteAll(text.data(), text.size()); }

void AtomicFile::Finish() {
  if (finished_) return;
  Flush();
  if (::fsync(fd_) != 0) Fail("cannot write", errno);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) Fail("cannot write", errno);
  finished_ = true;
}

void AtomicFile::Commit() {
  Finish();
  if (::rename(temp_.c_str(), target_.c_str()) != 0) Fail("cannot replace", errno);
  temp_.clear();
  // Make the rename itself durable. A folder that cannot be flushed is no
  // reason to fail: the file is in place.
  const size_t slash = target_.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : target_.substr(0, slash);
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

void WriteFileAtomic(const std::string& target, std::string_view data) {
  AtomicFile file(target);
  file.Write(data);
  file.Commit();
}

}  // namespace tavrel
