// The registry of open projects, the subsets store of each project file,
// and the names of a project's files.
#include "io/project/project_registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "base/atomic_file.h"
#include "base/files.h"
#include "base/text.h"

namespace tavrel::project {

// A static object: its destructor, and the subset flush in it, runs when the process ends
// normally, not when it aborts.
Registry registry;

// An exception may not leave this destructor, so a failed flush is only reported on standard error
// and the unwritten marks are lost.
Registry::~Registry() {
  try {
    FlushSubsets();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tavrel: subsets not saved: %s\n", Printable(e.what()).c_str());
  }
}

namespace {

// The subsets in the file `path` now; none when there is no such file.
std::vector<Subset> ReadSubsetsFile(const std::string& path, int64_t points) {
  // A missing file counts as no subsets, so the first Commit creates it.
  if (!FileExists(path)) return {};
  const FileBytes bytes = ReadWholeFile(path, "subsets file", {});
  try {
    return ParseSubsets(bytes.Text(), points);
  } catch (const SubsetFileError& e) {
    // A parse failure is raised, not replaced by an empty list, so Load and Commit stop before a
    // damaged file can be overwritten.
    throw ProjectError("subsets file " + path + " is damaged (" + e.what() +
                       "); move it away to use the project without its subsets");
  }
}

}  // namespace

// Returns the error rather than throwing it, so callers write `throw NoNumberLeft(path)`.
ProjectError NoNumberLeft(const std::string& path) {
  return ProjectError("subsets file " + path + " has subset " + std::to_string(INT32_MAX) +
                      ", the highest number a subset can have: no subset can be added after "
                      "it (remove that subset to add others)");
}

namespace {

// A linear search; a number with no subset raises.
const Subset& Numbered(const std::vector<Subset>& list, int32_t number) {
  for (const Subset& s : list)
    if (s.number == number) return s;
  throw ProjectError("no subset " + std::to_string(number));
}

}  // namespace

SubsetStore& SubsetStore::Load() {
  // `loaded` is set only after a successful read, so a read that raised is tried again on the next
  // call.
  if (!loaded) {
    AsProjectError([&] { subsets = ReadSubsetsFile(path, points); });
    loaded = true;
  }
  return *this;
}

std::vector<std::pair<int32_t, int32_t>> SubsetStore::Commit() {
  std::vector<std::pair<int32_t, int32_t>> renumbered;
  // Nothing to write: no lock is taken and no file is read.
  if (!HasChanges()) return renumbered;
  AsProjectError([&] {
    const ProjectLock lock(projectFile);
    std::vector<Subset> merged = ReadSubsetsFile(path, points);
    for (const int32_t n : changed) {
      // lower_bound relies on the file's subsets being in ascending number order.
      const auto at = std::lower_bound(merged.begin(), merged.end(), n,
                                       [](const Subset& s, int32_t k) { return s.number < k; });
      if (at != merged.end() && at->number == n)
        *at = Numbered(subsets, n);
      else  // removed from the file meanwhile: it comes back
        merged.insert(at, Numbered(subsets, n));
    }
    // Example: the disk holds 1, 2 and 5, and pending holds [3, 4]. They become 6 and 7, and
    // renumbered is {(3,6), (4,7)}.
    for (const int32_t n : pending) {
      const int64_t next = merged.empty() ? 1 : int64_t{merged.back().number} + 1;
      // Raising here writes nothing. The clears below are skipped, so pending and changed stay for
      // a later attempt.
      if (next > INT32_MAX) throw NoNumberLeft(path);
      renumbered.emplace_back(n, static_cast<int32_t>(next));
      merged.push_back(Numbered(subsets, n));
      merged.back().number = static_cast<int32_t>(next);
    }
    WriteFileAtomic(path, FormatSubsets(merged, points));
    subsets = std::move(merged);
    loaded = true;
  });
  // Cleared only after the file was replaced.
  pending.clear();
  changed.clear();
  return renumbered;
}

void SubsetStore::Remove(int32_t number) {
  AsProjectError([&] {
    const ProjectLock lock(projectFile);
    std::vector<Subset> merged = ReadSubsetsFile(path, points);
    const auto at = std::find_if(merged.begin(), merged.end(),
                                 [&](const Subset& s) { return s.number == number; });
    if (at == merged.end())
      throw ProjectError("subsets file " + path + " has no subset " + std::to_string(number));
    merged.erase(at);
    WriteFileAtomic(path, FormatSubsets(merged, points));
    // The disk list, minus the removed subset, becomes the in-memory list. The pending subsets are
    // appended after it because they have no number on disk yet.
    loaded = true;
    // The pending subsets stay in memory, after the ones on disk.
    for (Subset& s : subsets)
      if (std::find(pending.begin(), pending.end(), s.number) != pending.end())
        merged.push_back(std::move(s));
    subsets = std::move(merged);
    // Without this, a later Commit would find the number missing from the file and insert the
    // subset again.
    std::erase(changed, number);
  });
}

ProjectLock::ProjectLock(const std::string& file) {
  // The name can point to a new file after a save replaced the header while this waited. After 100
  // such retries, the lock gives up with nothing locked.
  for (int attempt = 0; attempt < 100; ++attempt) {
    fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    // No header file: fd_ stays negative and nothing is locked.
    if (fd_ < 0) return;
    int r;
    // A signal can interrupt the blocking wait; it is restarted.
    do r = ::flock(fd_, LOCK_EX);
    while (r != 0 && errno == EINTR);
    struct stat held, named;
    // If flock failed (for example, no lock support), the descriptor is kept but unlocked.
    // Otherwise the lock is kept only if the locked inode is still the one the name shows.
    if (r != 0 || (::fstat(fd_, &held) == 0 && ::stat(file.c_str(), &named) == 0 &&
                   held.st_ino == named.st_ino && held.st_dev == named.st_dev))
      return;
    ::close(fd_);
    fd_ = -1;
  }
}

ProjectLock::~ProjectLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::string SaveJournalName(const std::string& fileName) {
  // Example: "dir/x.cpr" gives "dir/.x.cpr.tavrel-set", and "x.cpr" gives ".x.cpr.tavrel-set".
  const size_t slash = fileName.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : fileName.substr(0, slash + 1);
  return folder + "." + fileName.substr(slash == std::string::npos ? 0 : slash + 1) + ".tavrel-set";
}

void RecoverSave(const std::string& fileName) {
  AsProjectError([&] {
    AtomicFileSet::Recover(SaveJournalName(fileName),
                           {fileName, RecordFileName(fileName), SubsetsFileName(fileName)});
  });
}

[[noreturn, gnu::noinline, gnu::cold]] void NoProject(int32_t PrjID) {
  throw ProjectError("no open project with id " + std::to_string(PrjID));
}

[[noreturn, gnu::noinline, gnu::cold]] void BadIndex(const OpenProject& p, int32_t index) {
  throw ProjectError("point index " + std::to_string(index) + " is outside the grid of " +
                     std::to_string(p.data.points) + " points of project " + p.fileName);
}

// "<name>" of "<name>.cpr" (any case); raises for other names.
std::string ProjectStem(const std::string& fileName) {
  // At least one character must come before the extension; the extension is compared in any case.
  if (fileName.size() < 5 ||
      !SameText(std::string_view(fileName).substr(fileName.size() - 4), ".cpr"))
    throw ProjectError("not a project file name (<name>.cpr): " + fileName);
  return fileName.substr(0, fileName.size() - 4);
}

// The record file name of a project, its extension in the case of the
// header's: x.cpr -> x.crc, x.CPR -> x.CRC.
std::string RecordFileName(const std::string& fileName) {
  std::string crc = fileName;
  // The last two letters are replaced, each taking the case of the letter it replaces. For
  // example, "x.Cpr" becomes "x.Crc" and "x.CPR" becomes "x.CRC".
  const size_t e = crc.size() - 3;
  auto cased = [](char model, char c) {
    return model >= 'A' && model <= 'Z' ? static_cast<char>(c - 32) : c;
  };
  crc[e + 1] = cased(fileName[e + 1], 'r');
  crc[e + 2] = cased(fileName[e + 2], 'c');
  return crc;
}

std::string SubsetsFileName(const std::string& fileName) {
  return ProjectStem(fileName) + ".subsets";
}

std::string CanonicalKey(const std::string& path) {
  std::error_code ec;
  // If the path cannot be made absolute, it is returned as given. If canonicalising fails, the
  // absolute form is used.
  const auto abs = std::filesystem::absolute(path, ec);
  if (ec) return path;
  const auto canon = std::filesystem::weakly_canonical(abs, ec);
  return ec ? abs.string() : canon.string();
}

std::shared_ptr<SubsetStore> OpenSubsets(const std::string& fileName, int64_t points) {
  const std::string path = SubsetsFileName(fileName);
  const std::string key = CanonicalKey(path);
  if (auto it = registry.stores.find(key); it != registry.stores.end())
    if (auto live = it->second.lock(); live && live->points == points) return live;
  auto store = std::make_shared<SubsetStore>();
  store->path = path;
  store->projectFile = fileName;
  store->points = points;
  registry.stores[key] = store;
  return store;
}

void ForgetExpiredStores() {
  // Entries whose store every project has released are erased.
  for (auto it = registry.stores.begin(); it != registry.stores.end();)
    it = it->second.expired() ? registry.stores.erase(it) : std::next(it);
}

}  // namespace tavrel::project
