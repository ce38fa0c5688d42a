// The table of map formats, loading and saving through it, and the map's own
// Read, SaveAs and AddPhase, which add the program's dialogs and message boxes.
#include "io/formats.h"

#include <array>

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

void LoadMapFile(TEBSDMap& map, const std::string& path, const LoadOptions& options) {
  map.Complete = false;
  if (!FileExists(path)) throw MapRefused(messages::FileDoesNotExist(path));
  map.filename = path;
  const MapFormat* format = FindMapFormat(path);
  if (!format || !format->read) throw MapRefused(messages::FormatNotSupported(LastThree(path)));
  format->read(map, options);
  map.Complete = true;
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
