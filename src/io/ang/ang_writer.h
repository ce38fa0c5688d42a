// The TSL .ang writer.
#pragma once

#include <string>

#include "map/ebsd_map.h"
#include "map/map_io.h"

namespace tavrel {

// Writes `map` to `path` by rewriting the data lines of an ANG template
// (options.angTemplate, or the map's own file when that is empty): the header
// is copied unchanged and gives the map its square, ncol_odd and ncol_even; a
// not-indexed pixel keeps its template line byte for byte, every other pixel
// gets its orientation and phase. The template may be `path` itself. Raises
// MapRefused (with the program's message) when the map comes from a project
// or a CTF file and no template is given, SaveError for a template with too few data lines
// or words, FileError when a file cannot be read or written.
void WriteAng(TEBSDMap& map, const std::string& path, const SaveOptions& options);

}  // namespace tavrel
