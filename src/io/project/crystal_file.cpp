// Crystal files (.cry): one crystal description in INI text,
//
//   [Crystal]
//   StructureName=Nickel
//   Reference=Generic nickel
//   a=3.524
//   b=3.524
//   c=3.524
//   alpha=90
//   beta=90
//   gamma=90
//   LaueGroup=11
//   SpaceGroup=225
//
// Keys are looked up case-insensitively with spaces ignored, like the project
// header's. Missing lengths and angles read as 0, a missing space group as 0,
// and a missing, empty, non-numeric or out-of-range Laue group as 12, so that
// building a phase from the record asks the user for it.
#include <algorithm>
#include <cstring>

#include "base/files.h"
#include "base/text.h"
#include "io/project/ini_text.h"
#include "io/project/project_library.h"
#include "io/project/project_map.h"
#include "orientation/laue_group.h"

namespace tavrel {

namespace {

constexpr uint64_t kMaxCrystalFileBytes = 1u << 20;

float Real(const IniText& ini, std::string_view key) {
  double v = 0;
  const auto text = ini.Get("Crystal", key);
  return text && ParseFloat(*text, v) ? static_cast<float>(v) : 0.0f;
}

}  // namespace

void InitCrySet(TCrySet* cry, const std::string& fileName) {
  std::memset(cry, 0, sizeof *cry);
  SetRecordText(cry->CryName, std::string_view(fileName).substr(0, sizeof cry->CryName - 1));
  // A file that cannot be read or is not a crystal file leaves the record
  // zeroed: the caller builds its phase from the record as it is.
  IniText ini;
  try {
    const FileBytes bytes = ReadWholeFile(fileName, "crystal file", [](uint64_t size) {
      if (size > kMaxCrystalFileBytes) throw ProjectError("crystal file too large");
    });
    ini = IniText(bytes.Text());
  } catch (const std::exception&) {
    return;
  }
  if (!ini.HasSection("Crystal")) return;
  SetRecordText(cry->StructureName, ini.Get("Crystal", "StructureName").value_or(""));
  SetRecordText(cry->Reference, ini.Get("Crystal", "Reference").value_or(""));
  cry->aCell = Real(ini, "a");
  cry->bCell = Real(ini, "b");
  cry->cCell = Real(ini, "c");
  cry->alfa = Real(ini, "alpha");
  cry->beta = Real(ini, "beta");
  cry->gamma = Real(ini, "gamma");
  int32_t v;
  const auto laue = ini.Get("Crystal", "LaueGroup");
  cry->LaueGroup = laue && ParseInt(*laue, v) && IsLaueGroup(v) ? v : kNoLaueGroup;
  const auto space = ini.Get("Crystal", "SpaceGroup");
  cry->SpaceGroup = space && ParseInt(*space, v) ? v : 0;
}

void CheckCrystalFile(const std::string& fileName) {
  const std::string name = "crystal file " + fileName;
  IniText ini;
  try {
    const FileBytes bytes = ReadWholeFile(fileName, "crystal file", [&](uint64_t size) {
      if (size > kMaxCrystalFileBytes)
        throw ProjectError(name + " is too large (" + std::to_string(size) +
                           " bytes) to be a crystal file");
    });
    ini = IniText(bytes.Text());
  } catch (const FileError& e) {
    throw ProjectError(e.what());
  } catch (const IniError& e) {
    throw ProjectError(name + " is not a crystal file: " + e.what());
  }
  if (!ini.HasSection("Crystal")) throw ProjectError(name + " has no [Crystal] section");
  if (ini.Get("Crystal", "StructureName").value_or("").empty())
    throw ProjectError(name + " gives no StructureName in its [Crystal] section");
}

void AddPhaseFromCrystalFile(TEBSDMap& map, const std::string& cryPath,
                             const LaueGroupResolver& resolveLaue) {
  // A file that is not a crystal file would give a phase without a name,
  // lattice or Laue group: refused.
  CheckCrystalFile(cryPath);
  // Parts of the record that the crystal file does not fill stay zero.
  TCrySet cry;
  std::memset(&cry, 0, sizeof cry);
  InitCrySet(&cry, cryPath);
  map.ListPhase.push_back(TPhase(cry, resolveLaue));
}

}  // namespace tavrel
