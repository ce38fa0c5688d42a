// The map file formats: one table that reading, saving, the command-line help
// and the desktop program's file types all use. A file's format is chosen by
// its name's extension, in any case; the project, ANG and CTF formats by the
// last three characters of the name (so "mapang" is an ANG file too).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "map/ebsd_map.h"
#include "map/map_io.h"

namespace tavrel {

struct MapFormat {
  std::string_view extension;    // the extension (without its point), lower case
  std::string_view description;  // for help texts and the desktop's file types
  std::string_view mimeType;     // the desktop's name of the file type
  bool text;                     // a text format (a kind of text/plain to the desktop)
  // Fills a fresh map from the file named by map.filename; nullptr when the
  // format is not read. Raises MapRefused on the expected failures.
  void (*read)(TEBSDMap& map, const LoadOptions& options);
  // Writes the map to `path`; nullptr when the format is not written. Raises
  // MapRefused on the expected failures.
  void (*write)(TEBSDMap& map, const std::string& path, const SaveOptions& options);
  // Found by the last three characters of a name rather than by the whole
  // extension after its last point.
  bool byLastThree;
  // The scans of a file of the format; nullptr for formats of one map.
  // Raises MapFormatError as the reader does.
  std::vector<MapScan> (*scans)(const std::string& path);
};

// The extension of a file name: the text after its last point, when no
// folder separator follows that point; empty otherwise.
std::string_view FileExtension(std::string_view fileName);

// Every format, in the order help texts list them.
std::span<const MapFormat> MapFormats();

// The format of a file name (by its extension, or by its last three
// characters for the formats keyed that way; any case), or nullptr.
const MapFormat* FindMapFormat(std::string_view fileName);

// The scans of `path` when its format holds several (the first is the one
// read without LoadOptions::scan); empty for the other formats.
std::vector<MapScan> MapScans(const std::string& path);

// Loads `path` into `map` (first made empty): the whole map with its
// neighbour misorientations, then Complete is set. Raises MapRefused when the
// file does not exist (or is a folder), its format is not read, the format's
// reader refuses it, or memory runs out; other errors raise as they come.
// TEBSDMap::Read is this, with the refusals shown in a message box.
void LoadMapFile(TEBSDMap& map, const std::string& path, const LoadOptions& options);

// TEBSDMap::Read with the columns `options` asks for: the scan of a file of
// several is chosen through the platform's list, refusals are shown in a
// message box (false), other errors raise.
bool ReadMapShown(TEBSDMap& map, const std::string& path, LoadOptions options);

// The map of the file `path`, loaded as LoadMapFile loads it (Complete);
// raises as LoadMapFile does. The face of the readers for tools and scripts
// that take a file and want its map.
TEBSDMap ReadMap(const std::string& path, const LoadOptions& options = {});

// Writes `map` to `path` in the format its name gives. Raises MapRefused when
// the format is not written or its writer refuses. TEBSDMap::SaveAs is this,
// with the template dialog and the refusals shown in a message box.
void SaveMapFile(TEBSDMap& map, const std::string& path, const SaveOptions& options);

}  // namespace tavrel
