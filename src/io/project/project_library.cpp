// The project library's calls on open projects: registering, opening and
// closing, the header, phases and per-point measurements. (Saving is in
// project_save.cpp, subsets in project_subsets.cpp.)
#include "io/project/project_library.h"

#include <cstring>
#include <memory>

#include "base/files.h"
#include "base/text.h"
#include "io/project/project_data.h"
#include "io/project/project_registry.h"

namespace tavrel {

namespace {

using project::Get;
using project::GetAt;
using project::OpenProject;
using project::ProjectStem;
using project::RecordFileName;
using project::registry;

// Kept out of line and cold so that the per-point setters that call it stay small.
[[noreturn, gnu::noinline, gnu::cold]] void NoField(const OpenProject& p, const char* what) {
  throw ProjectError("the records of project " + p.fileName + " have no " + what + " field");
}

// A callback that ignores all its arguments, passed when ConnectCore registers.
void NotifyNothing(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}

}  // namespace

// Only counts registrations; the name, callback and flag are not kept.
void AppRegister(const std::string&, TNotifyProc, int32_t) { ++registry.registrations; }

void AppUnregister() {
  // An unregister with no registrations left does nothing, so the count never goes below zero.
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
    project::RecoverSave(fileName);
    // The size callback runs before the file is read, so a header above kMaxHeaderBytes (64 MiB)
    // is refused without being loaded.
    const FileBytes header = ReadWholeFile(fileName, "project file", [&](uint64_t size) {
      if (size > kMaxHeaderBytes)
        throw ProjectError("project file " + fileName + ": a header of " + std::to_string(size) +
                           " bytes is larger than a project header can be (" +
                           std::to_string(kMaxHeaderBytes) + " bytes)");
    });
    try {
      // header.owner is passed so that the IniText borrows the file's bytes instead of copying
      // them.
      p->data = ParseProjectHeader(header.Text(), header.owner);
    } catch (const ProjectError& e) {
      throw inProject(e);
    }
    const std::string crc = RecordFileName(fileName);
    // The candidates are tried in order, and the first one that exists is used; the error names
    // the first candidate.
    for (const std::string& candidate :
         {crc, ProjectStem(fileName) + ".crc", ProjectStem(fileName) + ".CRC"}) {
      if (FileExists(candidate)) {
        p->crcName = candidate;
        break;
      }
    }
    if (p->crcName.empty())
      throw ProjectError("project " + fileName + " has no record file " + crc);
    // The record size is checked against the header inside the callback, before the record file is
    // read into memory.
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
    p->subsets = project::OpenSubsets(fileName, p->data.points);
  } catch (const std::bad_alloc&) {
    throw ProjectError("project " + fileName + ": not enough memory to open it");
  } catch (const FileError& e) {
    throw ProjectError(e.what());
  }
  // The PrjID returned is this project's 1-based slot in registry.projects.
  registry.projects.push_back(std::move(p));
  return static_cast<int32_t>(registry.projects.size());
}

int32_t PrjGetIndexFromPrjID(int32_t PrjID) {
  Get(PrjID);
  // The position of the project among the open ones, in the order of opening.
  int32_t index = 0;
  // Closed projects leave null slots, so only the open projects before this one are counted: with
  // IDs 1, 2 and 3 open and 2 closed, ID 3 gives index 1.
  for (int32_t k = 0; k < PrjID - 1; ++k) index += registry.projects[k] ? 1 : 0;
  return index;
}

void UpdateAllClients(int32_t PrjID, int32_t, int32_t, int32_t) { Get(PrjID); }

int32_t PrjGetProjectMode(int32_t PrjID) { return Get(PrjID).data.mode; }

void PrjClose(int32_t PrjID) {
  OpenProject& p = Get(PrjID);
  // The subsets are committed before the slot is emptied; resetting the slot instead of erasing it
  // keeps the IDs of the other projects unchanged.
  p.subsets->Commit();
  registry.projects[PrjID - 1].reset();
  project::ForgetExpiredStores();
}

void HeadGet(void* header, int32_t PrjID) {
  const ProjectData& d = Get(PrjID).data;
  auto* bytes = static_cast<uint8_t*>(header);
  // The buffer must hold at least kProjectHeaderSize bytes; everything except the two steps is
  // left zero.
  std::memset(bytes, 0, kProjectHeaderSize);
  // memcpy writes the doubles at their byte offsets whatever the alignment of the buffer.
  std::memcpy(bytes + kHeaderStepXOffset, &d.stepX, sizeof d.stepX);
  std::memcpy(bytes + kHeaderStepYOffset, &d.stepY, sizeof d.stepY);
}

int32_t PhaseGetCount(int32_t PrjID) { return static_cast<int32_t>(Get(PrjID).data.phases.size()); }

void PhaseGetCrySet(TCrySet* cry, int32_t PrjID, int32_t phase) {
  const OpenProject& p = Get(PrjID);
  const auto& phases = p.data.phases;
  // Phase numbers are 1-based here, so 0 and anything above the count are refused.
  if (phase < 1 || phase > static_cast<int32_t>(phases.size()))
    throw ProjectError("project " + p.fileName + " has no phase " + std::to_string(phase) +
                       " (it has " + std::to_string(phases.size()) + ")");
  const ProjectPhase& ph = phases[phase - 1];
  std::memset(cry, 0, sizeof *cry);
  // Texts shorter than their field end with a zero byte; longer ones fill it.
  SetRecordText(cry->StructureName, ph.name);
  SetRecordText(cry->Reference, ph.reference);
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
              float b, float c, float alpha, float beta, float gamma, int32_t laue, int32_t space,
              const std::string&, const std::string&) {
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
  // Validation, the 255-phase limit and the header edit are all done by AddProjectPhase; the last
  // two string arguments are not used.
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
  // A project without this Euler column reads as 0, whereas setting the value raises an error.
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
  // 0 up to the phase count is the same range that LoadRecords accepts, so the invariant that
  // every phase number names a phase (or is 0) holds after a change.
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
  // Code 0 means the phase column, which is not part of the layout.
  if (code == 0) return p.data.records.phase[index];
  const int32_t f = p.data.layout.Find(code);
  if (f < 0) NoField(p, ("code " + std::to_string(code)).c_str());
  const RecordColumns::Column& col = p.data.records.columns[f];
  // A field is stored either as reals or as bytes; an empty real vector means it is a byte field.
  return col.real.empty() ? static_cast<double>(col.byte[index]) : col.real[index];
}

bool MeasHasField(int32_t PrjID, int32_t code) { return Get(PrjID).data.layout.Find(code) >= 0; }

std::vector<int32_t> MeasFieldCodes(int32_t PrjID) {
  std::vector<int32_t> codes;
  // The codes come back in layout order.
  for (const RecordLayout::Field& f : Get(PrjID).data.layout.fields) codes.push_back(f.code);
  return codes;
}

std::optional<std::string> PrjGetHeaderValue(int32_t PrjID, const std::string& section,
                                             const std::string& key) {
  const std::optional<std::string_view> v = Get(PrjID).data.header.Get(section, key);
  if (!v) return std::nullopt;
  // The value is copied because the view points into the header text, which any later header
  // change rewrites.
  return std::string(*v);
}

std::string PrjGetFilename(int32_t PrjID) { return Get(PrjID).fileName; }

std::vector<std::string> PrjFileNames(const std::string& fileName) {
  const std::string stem = ProjectStem(fileName);
  // Lists the header, every candidate name PrjOpen tries for the record file, and the subsets
  // file.
  return {fileName, RecordFileName(fileName), stem + ".crc", stem + ".CRC",
          project::SubsetsFileName(fileName)};
}

}  // namespace tavrel
