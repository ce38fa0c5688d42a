// The CTF ("Channel Text File") writer.
#pragma once

#include <string>

#include "map/ebsd_map.h"
#include "map/map_io.h"

namespace tavrel {

// Writes `map` to `path` as a CTF file: a fixed header, one line per phase,
// then one tab-separated row per pixel with the Euler angles in degrees; every
// line ends with CR LF. Raises SaveError for pixel arrays that do not fit the
// grid and FileError when the file cannot be written.
void WriteCtf(const TEBSDMap& map, const std::string& path, const SaveOptions& options);

// The CTF phase line of a phase (without its line end).
std::string CtfPhaseLine(const TPhase& phase);

}  // namespace tavrel
