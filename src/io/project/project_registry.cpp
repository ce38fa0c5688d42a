// The registry of open projects, the subsets store of each project file,
// and the names of a project's files.
#include "io/project/project_registry.h"

#include <cstdio>
#include <filesystem>

#include "base/atomic_file.h"
#include "base/files.h"
#include "base/text.h"

namespace tavrel::project {

Registry registry;

Registry::~Registry() {
  try {
    FlushSubsets();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tavrel: subsets not saved: %s\n", e.what());
  }
}

void SubsetStore::Write() {
  if (subsets.empty())
    RemoveFileQuietly(path);
  else
    AsProjectError([&] { WriteFileAtomic(path, FormatSubsets(subsets, points)); });
  dirty = false;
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
  if (fileName.size() < 5 ||
      !SameText(std::string_view(fileName).substr(fileName.size() - 4), ".cpr"))
    throw ProjectError("not a project file name (<name>.cpr): " + fileName);
  return fileName.substr(0, fileName.size() - 4);
}

// The record file name of a project, its extension in the case of the
// header's: x.cpr -> x.crc, x.CPR -> x.CRC.
std::string RecordFileName(const std::string& fileName) {
  std::string crc = fileName;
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
  store->points = points;
  if (FileExists(path)) {
    const FileBytes bytes = ReadWholeFile(path, "subsets file", {});
    try {
      store->subsets = ParseSubsets(bytes.Text(), points);
    } catch (const SubsetFileError& e) {
      throw ProjectError("subsets file " + path + " is damaged (" + e.what() +
                         "); move it away to open the project without its subsets");
    }
  }
  registry.stores[key] = store;
  return store;
}

void ForgetExpiredStores() {
  for (auto it = registry.stores.begin(); it != registry.stores.end();)
    it = it->second.expired() ? registry.stores.erase(it) : std::next(it);
}

}  // namespace tavrel::project
