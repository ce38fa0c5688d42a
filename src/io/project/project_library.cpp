// The project library: a registry of open projects indexed by id, each held in
// memory as its header text and its records as columns; subsets kept in a
// file beside the project.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include "base/text.h"
#include "base/atomic_file.h"
#include "base/files.h"
#include "io/project/project_library.h"
#include "io/project/project_data.h"
#include "io/project/subsets.h"

namespace tavrel {

namespace {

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

// The subsets of one project file, shared by every id open on that file.
struct SubsetStore {
  std::string path;  // "<name>.subsets"
  int64_t points = 0;
  std::vector<Subset> subsets;
  bool dirty = false;

  // Writes the file atomically (removes it when there is no subset).
  void Write() {
    if (subsets.empty())
      RemoveFileQuietly(path);
    else
      AsProjectError([&] { WriteFileAtomic(path, FormatSubsets(subsets, points)); });
    dirty = false;
  }
};

struct OpenProject {
  std::string fileName;  // .cpr
  std::string crcName;   // the record file read at open, or to write
  ProjectData data;
  std::shared_ptr<SubsetStore> subsets;
};

class Registry {
 public:
  Registry() = default;
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;
  // The desktop program never closes its project: subset marks reach the
  // disk here, when the process ends normally.
  ~Registry() {
    try {
      FlushSubsets();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "tavrel: subsets not saved: %s\n", e.what());
    }
  }

  std::vector<std::unique_ptr<OpenProject>> projects;  // id k is projects[k - 1]
  std::map<std::string, std::weak_ptr<SubsetStore>> stores;  // by canonical path
  int32_t registrations = 0;
};

Registry registry;

[[noreturn, gnu::noinline, gnu::cold]] void NoProject(int32_t PrjID) {
  throw ProjectError("no open project with id " + std::to_string(PrjID));
}

[[noreturn, gnu::noinline, gnu::cold]] void BadIndex(const OpenProject& p, int32_t index) {
  throw ProjectError("point index " + std::to_string(index) + " is outside the grid of " +
                     std::to_string(p.data.points) + " points of project " + p.fileName);
}

[[noreturn, gnu::noinline, gnu::cold]] void NoField(const OpenProject& p, const char* what) {
  throw ProjectError("the records of project " + p.fileName + " have no " + what + " field");
}

inline OpenProject& Get(int32_t PrjID) {
  const uint32_t k = static_cast<uint32_t>(PrjID) - 1u;
  if (k >= registry.projects.size() || !registry.projects[k]) NoProject(PrjID);
  return *registry.projects[k];
}

inline OpenProject& GetAt(int32_t PrjID, int32_t index) {
  OpenProject& p = Get(PrjID);
  if (static_cast<uint32_t>(index) >= static_cast<uint64_t>(p.data.points)) BadIndex(p, index);
  return p;
}

bool HasLineBreak(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// "<name>" of "<name>.cpr" (any case); raises for other names.
std::string ProjectStem(const std::string& fileName) {
  if (fileName.size() < 5 || !SameText(std::string_view(fileName).substr(fileName.size() - 4),
                                       ".cpr"))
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

template <size_t N>
void CopyText(char (&field)[N], std::string_view text) {
  std::memcpy(field, text.data(), std::min(text.size(), N));
}

void NotifyNothing(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}

}  // namespace

void AppRegister(const std::string&, TNotifyProc, int32_t) { ++registry.registrations; }

void AppUnregister() {
  if (registry.registrations > 0) --registry.registrations;
}

void ConnectCore(bool connect) {
  if (connect)
    AppRegister("CHANNEL5.INI", NotifyNothing, 0);
  else
    AppUnregister();
}

int32_t PrjOpen(const std::string& fileName, int32_t) {
  ProjectStem(fileName);
  auto p = std::make_unique<OpenProject>();
  p->fileName = fileName;
  auto inProject = [&](const ProjectError& e) {
    return ProjectError("project " + fileName + ": " + e.what());
  };
  try {
    const FileBytes header = ReadWholeFile(fileName, "project file", [](uint64_t size) {
      if (size > kMaxHeaderBytes)
        throw ProjectError("a header of " + std::to_string(size) + " bytes is not a project");
    });
    try {
      p->data = ParseProjectHeader(header.Text());
    } catch (const ProjectError& e) {
      throw inProject(e);
    }
    const std::string crc = RecordFileName(fileName);
    for (const std::string& candidate :
         {crc, ProjectStem(fileName) + ".crc", ProjectStem(fileName) + ".CRC"}) {
      if (FileExists(candidate)) {
        p->crcName = candidate;
        break;
      }
    }
    if (p->crcName.empty())
      throw ProjectError("project " + fileName + " has no record file " + crc);
    const FileBytes records = ReadWholeFile(p->crcName, "record file", [&](uint64_t size) {
      try {
        CheckRecordBytes(p->data, size);
      } catch (const ProjectError& e) {
        throw inProject(e);
      }
    });
    try {
      LoadRecords(p->data, records.data, records.size);
    } catch (const ProjectError& e) {
      throw inProject(e);
    }
    p->subsets = OpenSubsets(fileName, p->data.points);
  } catch (const std::bad_alloc&) {
    throw ProjectError("project " + fileName + ": not enough memory to open it");
  } catch (const FileError& e) {
    throw ProjectError(e.what());
  }
  registry.projects.push_back(std::move(p));
  return static_cast<int32_t>(registry.projects.size());
}

int32_t PrjGetIndexFromPrjID(int32_t PrjID) {
  Get(PrjID);
  // The position of the project among the open ones, in the order of opening.
  int32_t index = 0;
  for (int32_t k = 0; k < PrjID - 1; ++k) index += registry.projects[k] ? 1 : 0;
  return index;
}

void UpdateAllClients(int32_t PrjID, int32_t, int32_t, int32_t) { Get(PrjID); }

int32_t PrjGetProjectMode(int32_t PrjID) { return Get(PrjID).data.mode; }

void PrjClose(int32_t PrjID) {
  OpenProject& p = Get(PrjID);
  if (p.subsets->dirty) p.subsets->Write();
  registry.projects[PrjID - 1].reset();
  ForgetExpiredStores();
}

void HeadGet(void* header, int32_t PrjID) {
  const ProjectData& d = Get(PrjID).data;
  auto* bytes = static_cast<uint8_t*>(header);
  std::memset(bytes, 0, kProjectHeaderSize);
  std::memcpy(bytes + kHeaderStepXOffset, &d.stepX, sizeof d.stepX);
  std::memcpy(bytes + kHeaderStepYOffset, &d.stepY, sizeof d.stepY);
}

int32_t PhaseGetCount(int32_t PrjID) {
  return static_cast<int32_t>(Get(PrjID).data.phases.size());
}

void PhaseGetCrySet(TCrySet* cry, int32_t PrjID, int32_t phase) {
  const OpenProject& p = Get(PrjID);
  const auto& phases = p.data.phases;
  if (phase < 1 || phase > static_cast<int32_t>(phases.size()))
    throw ProjectError("project " + p.fileName + " has no phase " + std::to_string(phase) +
                       " (it has " + std::to_string(phases.size()) + ")");
  const ProjectPhase& ph = phases[phase - 1];
  std::memset(cry, 0, sizeof *cry);
  // Texts shorter than their field end with a zero byte; longer ones fill it.
  CopyText(cry->StructureName, ph.name);
  CopyText(cry->Reference, ph.reference);
  cry->aCell = ph.a;
  cry->bCell = ph.b;
  cry->cCell = ph.c;
  cry->alfa = ph.alpha;
  cry->beta = ph.beta;
  cry->gamma = ph.gamma;
  cry->LaueGroup = ph.laue;
  cry->SpaceGroup = ph.space;
}

void PhaseAdd(int32_t PrjID, const std::string& name, const std::string& reference, float a,
              float b, float c, float alpha, float beta, float gamma, int32_t laue,
              int32_t space, const std::string&, const std::string&) {
  ProjectPhase ph;
  ph.name = name;
  ph.reference = reference;
  ph.a = a;
  ph.b = b;
  ph.c = c;
  ph.alpha = alpha;
  ph.beta = beta;
  ph.gamma = gamma;
  ph.laue = laue;
  ph.space = space;
  AddProjectPhase(Get(PrjID).data, ph);
}

int32_t PrjGetXCells(int32_t PrjID) { return Get(PrjID).data.xCells; }
int32_t PrjGetYCells(int32_t PrjID) { return Get(PrjID).data.yCells; }

int32_t MeasGetPhaseID(int32_t PrjID, int32_t index) {
  return GetAt(PrjID, index).data.records.phase[index];
}

namespace {
inline double Euler(int32_t PrjID, int32_t index, int k) {
  const float* column = GetAt(PrjID, index).data.euler[k];
  return column ? column[index] : 0.0;
}
inline void SetEuler(int32_t PrjID, int32_t index, int k, double angle) {
  OpenProject& p = GetAt(PrjID, index);
  float* column = p.data.euler[k];
  if (!column) NoField(p, k == 0 ? "Euler1" : k == 1 ? "Euler2" : "Euler3");
  column[index] = static_cast<float>(angle);
}
}  // namespace

double MeasGetEuler1(int32_t PrjID, int32_t index) { return Euler(PrjID, index, 0); }
double MeasGetEuler2(int32_t PrjID, int32_t index) { return Euler(PrjID, index, 1); }
double MeasGetEuler3(int32_t PrjID, int32_t index) { return Euler(PrjID, index, 2); }

uint8_t MeasGetBandContrast(int32_t PrjID, int32_t index) {
  const uint8_t* column = GetAt(PrjID, index).data.bandContrast;
  return column ? column[index] : 0;
}

uint8_t MeasGetBandSlope(int32_t PrjID, int32_t index) {
  const uint8_t* column = GetAt(PrjID, index).data.bandSlope;
  return column ? column[index] : 0;
}

void MeasSetPhaseID(int32_t PrjID, int32_t index, int32_t phase) {
  OpenProject& p = GetAt(PrjID, index);
  const auto count = static_cast<int32_t>(p.data.phases.size());
  if (phase < 0 || phase > count)
    throw ProjectError("phase " + std::to_string(phase) + " is not a phase of project " +
                       p.fileName + " (0 to " + std::to_string(count) + ")");
  p.data.records.phase[index] = static_cast<uint8_t>(phase);
}

void MeasSetEuler1(int32_t PrjID, int32_t index, double angle) { SetEuler(PrjID, index, 0, angle); }
void MeasSetEuler2(int32_t PrjID, int32_t index, double angle) { SetEuler(PrjID, index, 1, angle); }
void MeasSetEuler3(int32_t PrjID, int32_t index, double angle) { SetEuler(PrjID, index, 2, angle); }

void MeasSetBandContrast(int32_t PrjID, int32_t index, uint8_t value) {
  OpenProject& p = GetAt(PrjID, index);
  if (!p.data.bandContrast) NoField(p, "band contrast");
  p.data.bandContrast[index] = value;
}

void MeasSetBandSlope(int32_t PrjID, int32_t index, uint8_t value) {
  OpenProject& p = GetAt(PrjID, index);
  if (!p.data.bandSlope) NoField(p, "band slope");
  p.data.bandSlope[index] = value;
}

double MeasGetField(int32_t PrjID, int32_t code, int32_t index) {
  const OpenProject& p = GetAt(PrjID, index);
  if (code == 0) return p.data.records.phase[index];
  const int32_t f = p.data.layout.Find(code);
  if (f < 0) NoField(p, ("code " + std::to_string(code)).c_str());
  const RecordColumns::Column& col = p.data.records.columns[f];
  return col.real.empty() ? static_cast<double>(col.byte[index]) : col.real[index];
}

std::string PrjGetFilename(int32_t PrjID) { return Get(PrjID).fileName; }

void PrjSetFilename(int32_t PrjID, const std::string& fileName) {
  OpenProject& p = Get(PrjID);
  ProjectStem(fileName);
  if (fileName != p.fileName) {
    p.fileName = fileName;
    p.crcName = RecordFileName(fileName);
  }
}

void PrjSave(int32_t PrjID) {
  OpenProject& p = Get(PrjID);
  const std::string records = EncodeRecords(p.data.layout, p.data.records);
  const std::string header = p.data.header.Text();
  // Both new files are complete on disk before either replaces its old one.
  // The records go first: an interruption between the two renames leaves the
  // new records under the old header, whose grid and field list they still
  // match (neither ever changes); records that use a phase added since then
  // are refused at open, as their phase number names no phase of the old
  // header.
  AsProjectError([&] {
    AtomicFile crc(p.crcName), cpr(p.fileName);
    crc.Write(records);
    cpr.Write(header);
    crc.Finish();
    cpr.Finish();
    crc.Commit();
    cpr.Commit();
  });

  // The subsets follow the project to its new name.
  const std::string path = SubsetsFileName(p.fileName);
  const std::string key = CanonicalKey(path);
  if (key != CanonicalKey(p.subsets->path)) {
    std::shared_ptr<SubsetStore> target;
    if (auto it = registry.stores.find(key); it != registry.stores.end())
      target = it->second.lock();
    if (!target) target = std::make_shared<SubsetStore>();
    target->path = path;
    target->points = p.data.points;
    target->subsets = p.subsets->subsets;
    registry.stores[key] = target;
    p.subsets = target;
    target->Write();
  } else if (p.subsets->dirty) {
    p.subsets->Write();
  }
}

int32_t SubsetAdd(int32_t PrjID, const std::string& name, int32_t) {
  OpenProject& p = Get(PrjID);
  if (HasLineBreak(name)) throw ProjectError("a subset name may not contain a line break");
  SubsetStore& store = *p.subsets;
  const int32_t number = store.subsets.empty() ? 1 : store.subsets.back().number + 1;
  store.subsets.emplace_back(number, name, store.points);
  const bool wasDirty = store.dirty;
  try {
    store.Write();
  } catch (...) {
    store.subsets.pop_back();
    store.dirty = wasDirty;
    throw;
  }
  return number;
}

namespace {
Subset& FindSubset(OpenProject& p, int32_t number) {
  auto& list = p.subsets->subsets;
  // Numbers ascend from 1 and usually without gaps.
  const size_t k = static_cast<size_t>(number) - 1;
  if (number >= 1 && k < list.size() && list[k].number == number) return list[k];
  const auto it = std::lower_bound(list.begin(), list.end(), number,
                                   [](const Subset& s, int32_t n) { return s.number < n; });
  if (it == list.end() || it->number != number)
    throw ProjectError("project " + p.fileName + " has no subset " + std::to_string(number));
  return *it;
}
}  // namespace

void SubsetSet(int32_t PrjID, int32_t subset, int32_t index, int32_t value) {
  OpenProject& p = GetAt(PrjID, index);
  if (FindSubset(p, subset).Mark(index, value != 0)) p.subsets->dirty = true;
}

std::vector<SubsetInfo> SubsetList(int32_t PrjID) {
  std::vector<SubsetInfo> out;
  for (const Subset& s : Get(PrjID).subsets->subsets) out.push_back({s.number, s.name, s.count});
  return out;
}

std::vector<int32_t> SubsetPoints(int32_t PrjID, int32_t subset) {
  return FindSubset(Get(PrjID), subset).Points();
}

void FlushSubsets() {
  std::string failures;
  for (const auto& p : registry.projects) {
    if (!p || !p->subsets->dirty) continue;
    try {
      p->subsets->Write();
    } catch (const std::exception& e) {
      failures += failures.empty() ? e.what() : std::string("; ") + e.what();
    }
  }
  if (!failures.empty()) throw ProjectError(failures);
}

}  // namespace tavrel
