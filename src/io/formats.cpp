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
#include "io/project/project_map.h"

namespace tavrel {

namespace {

void WriteCtfFormat(TEBSDMap& map, const std::string& path, const SaveOptions& options) {
  WriteCtf(map, path, options);
}

void WriteProjectFormat(TEBSDMap& map, const std::string& path, const SaveOptions& options) {
  WriteProjectMap(map, path, options);
}

constexpr std::array<MapFormat, 3> kFormats{{
    {"cpr", "EBSD project (.cpr with its .crc records)", "application/x-tavrel-project", false,
     ReadProjectMap, WriteProjectFormat},
    {"ang", "TSL EBSD map", "application/x-tsl-ang", true, ReadAngFile, WriteAng},
    {"ctf", "CTF EBSD map (Channel Text File)", "application/x-ctf", true, ReadCtfFile,
     WriteCtfFormat},
}};

}  // namespace

std::span<const MapFormat> MapFormats() { return kFormats; }

const MapFormat* FindMapFormat(std::string_view fileName) {
  const std::string ext = LastThree(fileName);
  for (const MapFormat& f : kFormats)
    if (SameText(ext, f.extension)) return &f;
  return nullptr;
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
  return path + ": maps are read from " + readable +
         " files (by the last three characters of the name)";
}

}  // namespace

void LoadMapFile(TEBSDMap& map, const std::string& path, const LoadOptions& options) {
  map.Complete = false;
  if (!FileExists(path)) throw MapRefused(messages::FileDoesNotExist(path), NotAFile(path));
  map.filename = path;
  const MapFormat* format = FindMapFormat(path);
  if (!format || !format->read)
    throw MapRefused(messages::FormatNotSupported(LastThree(path)), NotRead(path, format));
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
  try {
    LoadMapFile(*this, MyFilename, options);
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
