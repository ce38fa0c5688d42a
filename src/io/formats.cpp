// The table of map formats, loading and saving through it, and the map's own
// Read, SaveAs and AddPhase, which add the program's dialogs and message boxes.
#include "io/formats.h"

#include <sys/stat.h>

#include <array>
#include <new>

#include "base/files.h"
#include "base/messages.h"
#include "base/platform.h"
#include "base/text.h"
#include "io/ang/ang_reader.h"
#include "io/ang/ang_writer.h"
#include "io/ctf/ctf_reader.h"
#include "io/ctf/ctf_writer.h"
#include "io/edax_h5/edax_h5_reader.h"
#include "io/h5oina/h5oina_reader.h"
#include "io/osc/osc_reader.h"
#include "io/project/project_map.h"

namespace tavrel {

namespace {

void WriteCtfFormat(TEBSDMap& map, const std::string& path, const SaveOptions& options) {
  WriteCtf(map, path, options);
}

void WriteProjectFormat(TEBSDMap& map, const std::string& path, const SaveOptions& options) {
  WriteProjectMap(map, path, options);
}

constexpr std::array<MapFormat, 8> kFormats{{
    {"cpr", "EBSD project (.cpr with its .crc records)", "application/x-tavrel-project", false,
     ReadProjectMap, WriteProjectFormat, true, nullptr},
    {"ang", "TSL EBSD map", "application/x-tsl-ang", true, ReadAngFile, WriteAng, true, nullptr},
    {"ctf", "CTF EBSD map (Channel Text File)", "application/x-ctf", true, ReadCtfFile,
     WriteCtfFormat, true, nullptr},
    {"h5oina", "H5OINA EBSD map (Oxford HDF5)", "application/x-h5oina", false, ReadH5oinaFile,
     nullptr, false, H5oinaScans},
    {"h5", "EDAX HDF5 EBSD map", "application/x-edax-h5", false, ReadEdaxH5File, nullptr, false,
     EdaxH5Scans},
    {"oh5", "EDAX HDF5 EBSD map", "application/x-edax-oh5", false, ReadEdaxH5File, nullptr, false,
     EdaxH5Scans},
    {"edaxh5", "EDAX HDF5 EBSD map", "application/x-edax-edaxh5", false, ReadEdaxH5File, nullptr,
     false, EdaxH5Scans},
    {"osc", "EDAX OSC EBSD map (binary)", "application/x-edax-osc", false, ReadOscFile, nullptr,
     false, nullptr},
}};

}  // namespace

std::span<const MapFormat> MapFormats() { return kFormats; }

std::string_view FileExtension(std::string_view fileName) {
  const size_t at = fileName.find_last_of("./\\");
  if (at == std::string_view::npos || fileName[at] != '.') return {};
  return fileName.substr(at + 1);
}

const MapFormat* FindMapFormat(std::string_view fileName) {
  const std::string lastThree = LastThree(fileName);
  const std::string_view ext = FileExtension(fileName);
  for (const MapFormat& f : kFormats)
    if (SameText(f.byLastThree ? std::string_view(lastThree) : ext, f.extension)) return &f;
  return nullptr;
}

std::vector<MapScan> MapScans(const std::string& path) {
  const MapFormat* format = FindMapFormat(path);
  if (!format || !format->scans) return {};
  return format->scans(path);
}

namespace {

// What a file that is not a map file is, when its name exists.
std::string NotAFile(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return {};
  return path + (S_ISDIR(st.st_mode) ? " is a folder, not a map file" : " is not a regular file");
}

// Why a file of this name is not read, and what would be.
std::string NotRead(const std::string& path, const MapFormat* format) {
  std::string readable;
  for (const MapFormat& f : kFormats)
    if (f.read) readable += (readable.empty() ? "." : " and .") + std::string(f.extension);
  const std::string ext = LastThree(path);
  if (SameText(ext, "crc") && path.size() > 4) {
    const bool upper = ext[0] >= 'A' && ext[0] <= 'Z';
    return path + " is the record file of a project: load the project " +
           path.substr(0, path.size() - 3) + (upper ? "CPR" : "cpr") + " instead";
  }
  if (format)
    return path + ": " + std::string(format->description) + " files are written, not read; maps " +
           "are read from " + readable + " files";
  return path + ": maps are read from " + readable + " files (by the extension of the name)";
}

}  // namespace

void LoadMapFile(TEBSDMap& map, const std::string& path, const LoadOptions& options) {
  map.Complete = false;
  if (!FileExists(path)) throw MapRefused(messages::FileDoesNotExist(path), NotAFile(path));
  map.filename = path;
  const MapFormat* format = FindMapFormat(path);
  if (!format || !format->read)
    throw MapRefused(messages::FormatNotSupported(LastThree(path)), NotRead(path, format));
  if ((!options.scan.empty() || options.processed) && !format->scans)
    throw MapFormatError(
        path + ": " + std::string(format->description) +
            " files hold one map, with no scans to choose from" +
            (options.scan.empty() ? "" : " (scan \"" + options.scan + "\" asked)") +
            (options.processed ? " and no processed results" : ""),
        0);
  try {
    format->read(map, options);
  } catch (const std::bad_alloc&) {
    throw MapRefused(messages::NotEnoughMemoryToLoad(path));
  }
  map.Complete = true;
}

TEBSDMap ReadMap(const std::string& path, const LoadOptions& options) {
  TEBSDMap map;
  LoadMapFile(map, path, options);
  return map;
}

void SaveMapFile(TEBSDMap& map, const std::string& path, const SaveOptions& options) {
  const MapFormat* format = FindMapFormat(path);
  if (!format || !format->write) throw MapRefused(messages::FormatNotSupported(LastThree(path)));
  format->write(map, path, options);
}

bool TEBSDMap::Read(const std::string& MyFilename, uint32_t handle, bool GetBC, bool GetBS) {
  LoadOptions options;
  options.handle = handle;
  options.bandContrast = GetBC;
  options.bandSlope = GetBS;
  // The picture "GO" saves for a map with no project shows the image quality
  // of an ANG file in grey, where band contrast would be shown.
  options.imageQuality = GetBC;
  return ReadMapShown(*this, MyFilename, options);
}

bool ReadMapShown(TEBSDMap& map, const std::string& path, LoadOptions options) {
  try {
    // A file of several scans: the user picks one from a list.
    std::vector<MapScan> scans;
    if (FileExists(path)) {
      try {
        scans = MapScans(path);
      } catch (const std::exception&) {
        // The load below refuses the file with its own message.
      }
    }
    if (scans.size() > 1) {
      std::vector<std::string> names;
      for (const MapScan& s : scans) names.push_back(s.name);
      int chosen = 0;
      if (!CurrentPlatform().ChooseItem("Scans", path + " holds several scans: which one?", names,
                                        chosen))
        return false;
      options.scan = names[static_cast<size_t>(chosen)];
    }
    LoadMapFile(map, path, options);
    return true;
  } catch (const MapRefused& e) {
    if (*e.what()) ShowMessage(e.what());
    return false;
  }
}

bool TEBSDMap::SaveAs(const std::string& MyFilename, uint32_t handle) {
  SaveOptions options;
  options.handle = handle;
  // A map from a project or a CTF file has no ANG file of its own: the user
  // picks one whose header and unindexed lines are taken over.
  if (SameText(LastThree(MyFilename), "ang") && NeedsAngTemplate(*this)) {
    CheckPixelArrays(*this);
    ShowMessage(std::string(messages::kAngTemplateNeeded));
    options.angTemplate = filename;
    if (!CurrentPlatform().SaveFileDialog(std::string(messages::kAngTemplateFilter),
                                          options.angTemplate))
      return false;
  }
  try {
    SaveMapFile(*this, MyFilename, options);
    return true;
  } catch (const MapRefused& e) {
    if (*e.what()) ShowMessage(e.what());
    return false;
  }
}

void TEBSDMap::AddPhase() {
  // The folder is the suite's own; a platform on which it does not exist
  // starts the dialog in the current folder.
  std::string path;
  if (!CurrentPlatform().OpenFileDialog(std::string(messages::kCrystalFileFilter),
                                        std::string(messages::kCrystalFileFolder), path))
    return;
  AddPhaseFromCrystalFile(*this, path, AskLaueGroup);
}

}  // namespace tavrel
