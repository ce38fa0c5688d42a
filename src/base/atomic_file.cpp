#include "base/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>

namespace tavrel {

namespace {

constexpr std::string_view kTempTag = ".tavrel-tmp-";
constexpr std::string_view kSetTag = ".tavrel-set-";
constexpr std::string_view kJournalHead = "tavrel file set 1\n";
constexpr size_t kRandomChars = 6;
constexpr size_t kNameMax = 255;  // bytes of one name in a folder

std::string Reason(int err) { return std::strerror(err); }

// Permission bits a newly created file gets (0666 less the umask).
mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// "dir/name" -> "dir", "name"; "name" -> ".", "name"; "/name" -> "/", "name".
void SplitPath(const std::string& path, std::string& folder, std::string& name) {
  const size_t slash = path.rfind('/');
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// The start of the temporary names of a target called `name`:
// ".<name>.tavrel-tmp-", with a name too long to leave room for the tag and
// the random characters cut short and given a hash of the whole name.
std::string TempPrefix(const std::string& name, std::string_view tag = kTempTag) {
  const size_t room = kNameMax - 1 - tag.size() - kRandomChars;
  std::string kept = name;
  if (kept.size() > room) {
    uint64_t hash = 14695981039346656037u;  // FNV-1a
    for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
    char hex[10];
    std::snprintf(hex, sizeof hex, "~%08x", static_cast<unsigned>(hash ^ (hash >> 32)));
    kept = name.substr(0, room - 9) + hex;
  }
  return "." + kept + std::string(tag);
}

std::string RandomChars() {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 rng{std::random_device{}()};
  std::string out(kRandomChars, 'x');
  for (char& c : out) c = kAlphabet[rng() % (sizeof kAlphabet - 1)];
  return out;
}

// Removes the temporary files of earlier writes to the same target that no
// living writer holds: a writer keeps an exclusive flock on its temporary
// file from its creation to the rename, so a file whose lock can be taken
// was left by a process that died (one on a file system without locks is
// left alone).
void RemoveStaleTemporaries(const std::string& folder, const std::vector<std::string>& prefixes) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const int dfd = ::dirfd(dir);
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    bool match = false;
    for (const std::string& prefix : prefixes)
      match |=
          name.size() == prefix.size() + kRandomChars && name.substr(0, prefix.size()) == prefix;
    if (!match) continue;
    const int fd = ::openat(dfd, e->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
      ::unlinkat(dfd, e->d_name, 0);
    ::close(fd);
  }
  ::closedir(dir);
}

#ifdef O_TMPFILE
// An O_TMPFILE file is named through /proc/self/fd (linkat with
// AT_SYMLINK_FOLLOW needs no privilege); without /proc it could not be named.
bool CanNameUnnamedFiles() {
  static const bool can = ::access("/proc/self/fd", X_OK) == 0;
  return can;
}
#endif

void SyncFolder(const std::string& folder) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

std::string NameInFolder(const std::string& path) {
  std::string folder, name;
  SplitPath(path, folder, name);
  return name;
}

}  // namespace

AtomicFile::AtomicFile(std::string target) : target_(std::move(target)), shown_(target_) { Open(); }

AtomicFile::AtomicFile(std::string target, InSet)
    : target_(std::move(target)), shown_(target_), inSet_(true) {
  Open();
}

void AtomicFile::Open() {
  buffer_.reset(new char[capacity_]);
  if (target_ == "-") {
    shown_ = "standard output";
    std::fflush(stdout);  // what stdio holds goes first
    fd_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0) Fail("cannot write", errno);
    direct_ = true;
    return;
  }
  struct stat st;
  const bool exists = ::stat(target_.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode))
    throw FileError("cannot write " + target_ + ": it is a folder");
  if (exists && S_ISBLK(st.st_mode))
    throw FileError("cannot write " + target_ + ": it is a block device");
  if (exists && !S_ISREG(st.st_mode)) {
    // A character device or a FIFO: written into, never replaced.
    fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) {
      const int err = errno;
      throw FileError("cannot open " + target_ + ": " + Reason(err));
    }
    direct_ = true;
    return;
  }
  // Keep the permissions of a file being replaced; a new file gets the usual
  // ones.
  OpenTemporary(exists ? (st.st_mode & 07777) : NewFileMode());
}

void AtomicFile::OpenTemporary(unsigned mode) {
  // The temporary file lives in the target's folder so that the final rename
  // stays on one file system.
  std::string name;
  SplitPath(target_, folder_, name);
  const std::string prefix = TempPrefix(name, inSet_ ? kSetTag : kTempTag);
  prefix_ = folder_ + "/" + prefix;
  // A set's temporaries are left to AtomicFileSet::Recover: after the set's
  // commit point they are the new files.
  if (!inSet_) RemoveStaleTemporaries(folder_, {prefix});
#ifdef O_TMPFILE
  if (CanNameUnnamedFiles()) {
    fd_ = ::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      unnamed_ = true;
      ::flock(fd_, LOCK_EX);  // held through the moment it has a name
      ::fchmod(fd_, mode);
      return;
    }
    // Kernels or file systems without O_TMPFILE: a named temporary file.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      const int err = errno;
      throw FileError("cannot create " + target_ + ": " + Reason(err));
    }
  }
#endif
  for (int attempt = 0;; ++attempt) {
    std::string temp = prefix_ + "XXXXXX";
    fd_ = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd_ < 0) {
      const int err = errno;
      throw FileError("cannot create " + target_ + ": " + Reason(err));
    }
    temp_ = temp;
    // Another writer to this target may have taken it for a stale file in
    // the moment before it was locked, and removed it: then make another.
    ::flock(fd_, LOCK_EX);
    struct stat mine, named;
    if (::fstat(fd_, &mine) == 0 && ::stat(temp_.c_str(), &named) == 0 &&
        mine.st_ino == named.st_ino && mine.st_dev == named.st_dev)
      break;
    ::close(fd_);
    fd_ = -1;
    temp_.clear();
    if (attempt == 10) throw FileError("cannot create " + target_ + ": " + Reason(EEXIST));
  }
  ::fchmod(fd_, mode);
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

void AtomicFile::Fail(const std::string& what, int err) {
  throw FileError(what + " " + shown_ + ": " + Reason(err));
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
  // Streams and devices have nothing to flush to a disk.
  if (!direct_ && ::fsync(fd_) != 0) Fail("cannot write", errno);
  finished_ = true;
}

std::string AtomicFile::NameTemporary() {
  Finish();
  if (unnamed_) {
    // Name the complete file, then move it over the target: the name exists
    // only for that moment (and a later write removes it if this process
    // dies in between).
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0; temp_.empty(); ++attempt) {
      std::string temp = prefix_ + RandomChars();
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0)
        temp_ = temp;
      else if (errno != EEXIST || attempt == 100)
        Fail("cannot write", errno);
    }
    unnamed_ = false;
  }
  return NameInFolder(temp_);
}

void AtomicFile::Adopted() {
  temp_.clear();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void AtomicFile::Commit() {
  Finish();
  if (direct_) {
    const int fd = fd_;
    fd_ = -1;
    ::close(fd);
    return;
  }
  NameTemporary();
  if (::rename(temp_.c_str(), target_.c_str()) != 0) Fail("cannot replace", errno);
  Adopted();
  // Make the rename itself durable. A folder that cannot be flushed is no
  // reason to fail: the file is in place.
  SyncFolder(folder_);
}

void WriteFileAtomic(const std::string& target, std::string_view data) {
  AtomicFile file(target);
  file.Write(data);
  file.Commit();
}

AtomicFileSet::AtomicFileSet(std::string journal) : journal_(std::move(journal)) {
  std::string name;
  SplitPath(journal_, folder_, name);
}

AtomicFile& AtomicFileSet::Add(const std::string& target) {
  std::string folder, name;
  SplitPath(target, folder, name);
  if (folder != folder_)
    throw FileError("cannot write " + target + " with " + journal_ + ": another folder");
  auto file = std::make_unique<AtomicFile>(target, AtomicFile::InSet{});
  if (file->direct())
    throw FileError("cannot write " + target + " as part of a project: not a regular file");
  files_.push_back(std::move(file));
  return *files_.back();
}

void AtomicFileSet::Remove(const std::string& target) { removed_.push_back(NameInFolder(target)); }

namespace {

// Renames or removes what the journal lists; then the journal goes.
void Apply(const std::string& folder, const std::string& journal,
           const std::vector<std::pair<std::string, std::string>>& members) {
  for (const auto& [temp, target] : members) {
    const std::string to = folder + "/" + target;
    if (temp.empty()) {
      if (::unlink(to.c_str()) != 0 && errno != ENOENT) {
        const int err = errno;
        throw FileError("cannot remove " + to + ": " + Reason(err));
      }
    } else if (::rename((folder + "/" + temp).c_str(), to.c_str()) != 0 && errno != ENOENT) {
      const int err = errno;
      throw FileError("cannot replace " + to + ": " + Reason(err));
    }
  }
  SyncFolder(folder);
  if (::unlink(journal.c_str()) != 0 && errno != ENOENT) {
    const int err = errno;
    throw FileError("cannot remove " + journal + ": " + Reason(err));
  }
  SyncFolder(folder);
}

}  // namespace

void AtomicFileSet::Commit() {
  std::vector<std::pair<std::string, std::string>> members;
  std::string text(kJournalHead);
  for (const auto& file : files_)
    members.emplace_back(file->NameTemporary(), NameInFolder(file->target()));
  for (const std::string& target : removed_) members.emplace_back("", target);
  for (const auto& [temp, target] : members) {
    text += temp;
    text += '\0';
    text += target;
    text += '\0';
  }
  // The commit point: once the journal has its name, the set is done.
  WriteFileAtomic(journal_, text);
  // From here on a failure leaves the temporaries for Recover to rename; the
  // writers keep their locks on them until then.
  try {
    Apply(folder_, journal_, members);
  } catch (...) {
    for (const auto& file : files_) file->temp_.clear();
    throw;
  }
  for (const auto& file : files_) file->Adopted();
}

void AtomicFileSet::Recover(const std::string& journal, const std::vector<std::string>& targets) {
  std::string folder, name;
  SplitPath(journal, folder, name);
  const int fd = ::open(journal.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0) {
    std::string text;
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(fd, chunk, sizeof chunk)) > 0 && text.size() < (size_t{1} << 20))
      text.append(chunk, static_cast<size_t>(n));
    const int err = n < 0 ? errno : 0;
    ::close(fd);
    if (err != 0) throw FileError("cannot read " + journal + ": " + Reason(err));
    std::vector<std::pair<std::string, std::string>> members;
    bool sound = text.starts_with(kJournalHead) && text.back() == '\0';
    size_t at = kJournalHead.size();
    while (sound && at < text.size()) {
      const size_t a = text.find('\0', at);
      const size_t b = a == std::string::npos ? a : text.find('\0', a + 1);
      if (b == std::string::npos) {
        sound = false;
        break;
      }
      std::string temp = text.substr(at, a - at), target = text.substr(a + 1, b - a - 1);
      // Only names inside the folder, and temporaries of the set's own kind.
      sound = !target.empty() && target.find('/') == std::string::npos &&
              temp.find('/') == std::string::npos &&
              (temp.empty() || temp.find(kSetTag) != std::string::npos);
      members.emplace_back(std::move(temp), std::move(target));
      at = b + 1;
    }
    if (!sound)
      throw FileError(journal +
                      " is damaged: it is not a list of files to replace; move it "
                      "away, and check the files it names");
    try {
      Apply(folder, journal, members);
    } catch (const FileError& e) {
      throw FileError(std::string("an interrupted write is not complete: ") + e.what());
    }
  } else if (errno != ENOENT) {
    const int err = errno;
    throw FileError("cannot read " + journal + ": " + Reason(err));
  }
  // The journal's own temporary file, of a set interrupted while naming it.
  std::vector<std::string> prefixes{TempPrefix(name)};
  for (const std::string& target : targets)
    prefixes.push_back(TempPrefix(NameInFolder(target), kSetTag));
  RemoveStaleTemporaries(folder, prefixes);
}

}  // namespace tavrel
