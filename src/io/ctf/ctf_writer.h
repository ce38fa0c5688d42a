// The CTF ("Channel Text File") writer.
#pragma once

#include <string>

#include "map/ebsd_map.h"
#include "map/map_io.h"

namespace tavrel {

// Writes `map` to `path` as a CTF file: a header, one line per phase, then one
// tab-separated row per pixel with the Euler angles in degrees; every line
// ends with CR LF. The header's acquisition values and the Bands, Error, MAD,
// BC and BS columns are the map's own where it holds them (map.Acquisition,
// map.Bands, ...) and fixed values where it does not (AcqE 0, Mag 100,
// Coverage 100, KV 15, TiltAngle 70, TiltAxis 0; Bands 8, Error 0, MAD
// 0.0001, BC 0, BS 0). Raises MapRefused for a map on a hexagonal grid (a CTF
// file knows square grids only), SaveError for pixel arrays that do not fit
// the grid and FileError when the file cannot be written.
void WriteCtf(const TEBSDMap& map, const std::string& path, const SaveOptions& options);

// The CTF phase line of a phase (without its line end).
std::string CtfPhaseLine(const TPhase& phase);

}  // namespace tavrel
