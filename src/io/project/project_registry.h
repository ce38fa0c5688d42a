// Inside the project library: the registry of open projects (by id), the
// subsets shared by every id open on one project file, and the file names of
// a project. Not for use outside io/project.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/files.h"
#include "io/project/project_data.h"
#include "io/project/project_library.h"
#include "io/project/subsets_file.h"

namespace tavrel::project {

// The subsets of one project file, shared by every id open on that file.
//
// SubsetAdd makes a subset in memory only: it is pending, and reaches the
// file complete, with its marks, at the next Commit. Marks set on subsets that
// are on disk already are written by the next Commit too. A Commit is one
// replace of the file, made under an exclusive lock on the project's .cpr:
// it reads the file as it is on disk then (other processes may have added
// subsets since it was read), puts this store's changed subsets over theirs,
// gives the pending ones the numbers after the last one on disk and writes
// the result. Nothing changes in memory when it fails.
//
// The file is read only when a subset is first asked for (Load): opening a
// project to read its map costs nothing for its subsets.
struct SubsetStore {
  std::string path;         // "<name>.subsets"
  std::string projectFile;  // "<name>.cpr", locked while the subsets file is written
  int64_t points = 0;
  bool loaded = false;           // `subsets` holds the file's subsets
  std::vector<Subset> subsets;   // ascending numbers; pending ones last
  std::vector<int32_t> pending;  // numbers of the subsets not on disk yet
  std::vector<int32_t> changed;  // numbers of subsets on disk whose marks changed
  bool HasChanges() const { return !pending.empty() || !changed.empty(); }
  // Reads the file, the first time. Raises ProjectError.
  SubsetStore& Load();

  // Writes the pending and changed subsets (see above). Returns the numbers
  // the pending subsets had, each paired with its number on disk. Raises
  // ProjectError.
  std::vector<std::pair<int32_t, int32_t>> Commit();
  // Removes subset `number` from the file (read again under the lock) and
  // from memory. Raises ProjectError when the file has no such subset.
  void Remove(int32_t number);
};

// The refusal of a subset after number 2147483647 in the subsets file `path`.
ProjectError NoNumberLeft(const std::string& path);

struct OpenProject {
  std::string fileName;  // .cpr
  std::string crcName;   // the record file read at open, or to write
  ProjectData data;
  std::shared_ptr<SubsetStore> subsets;
};

struct Registry {
  Registry() = default;
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;
  // The desktop program never closes its project: subset marks reach the
  // disk here, when the process ends normally.
  ~Registry();

  std::vector<std::unique_ptr<OpenProject>> projects;        // id k is projects[k - 1]
  std::map<std::string, std::weak_ptr<SubsetStore>> stores;  // by canonical path
  int32_t registrations = 0;
};

extern Registry registry;

[[noreturn, gnu::noinline, gnu::cold]] void NoProject(int32_t PrjID);
[[noreturn, gnu::noinline, gnu::cold]] void BadIndex(const OpenProject& p, int32_t index);

// The open project with this id; raises ProjectError for an id that names none.
inline OpenProject& Get(int32_t PrjID) {
  const uint32_t k = static_cast<uint32_t>(PrjID) - 1u;
  if (k >= registry.projects.size() || !registry.projects[k]) NoProject(PrjID);
  return *registry.projects[k];
}

// The same, checking that `index` is a point of its grid.
inline OpenProject& GetAt(int32_t PrjID, int32_t index) {
  OpenProject& p = Get(PrjID);
  if (static_cast<uint32_t>(index) >= static_cast<uint64_t>(p.data.points)) BadIndex(p, index);
  return p;
}

// Runs `write`; a file that cannot be written raises ProjectError, like
// every other failure of the library.
template <class Write>
void AsProjectError(Write&& write) {
  try {
    write();
  } catch (const FileError& e) {
    throw ProjectError(e.what());
  }
}

// An exclusive flock on a project's header file for as long as it lives, so
// that processes writing one project's files take turns. A header replaced
// while this waits (a save under the same name) is opened again: every writer
// locks the file that the name shows. Without a header file, or on a file
// system without locks, nothing is locked.
class ProjectLock {
 public:
  explicit ProjectLock(const std::string& file);
  ~ProjectLock();
  ProjectLock(const ProjectLock&) = delete;
  ProjectLock& operator=(const ProjectLock&) = delete;

 private:
  int fd_ = -1;
};

// A project's files (.cpr, record file, .subsets) are saved as one
// AtomicFileSet whose journal is ".<name>.cpr.tavrel-set" beside them.
std::string SaveJournalName(const std::string& fileName);
// Completes a save of the project `fileName` that was interrupted after its
// commit point, and removes what one interrupted before it left. Every open
// and every save call it first. Raises ProjectError.
void RecoverSave(const std::string& fileName);

// "<name>" of "<name>.cpr" (any case); raises for other names.
std::string ProjectStem(const std::string& fileName);
// The record file name of a project, its extension in the case of the
// header's: x.cpr -> x.crc, x.CPR -> x.CRC.
std::string RecordFileName(const std::string& fileName);
// "<name>.subsets" of "<name>.cpr".
std::string SubsetsFileName(const std::string& fileName);
// The absolute, canonical form of a path, to recognise one file by two names.
std::string CanonicalKey(const std::string& path);

// The subsets of the project file `fileName` with `points` points: the store
// already open on it, or a new one (its file not read yet).
std::shared_ptr<SubsetStore> OpenSubsets(const std::string& fileName, int64_t points);
// Drops the entries of stores that no open project uses any more.
void ForgetExpiredStores();

}  // namespace tavrel::project
