// The H5OINA reader: the HDF5 map files of the Oxford acquisition software.
#pragma once

#include <string>
#include <vector>

#include "map/ebsd_map.h"
#include "map/map_io.h"

namespace tavrel {

// The newest major version of the H5OINA layout that is read.
inline constexpr int kH5oinaNewestMajor = 8;

// Reads the scan options.scan (the first without it) of the H5OINA file
// map.filename into `map`: its EBSD group, or its "Data Processing" group
// with options.processed. The map is the one the CTF file exported from the
// same acquisition gives: a square grid, the Euler angles in the program's
// frame, phase 0 not indexed (angles 0, 0, 0), and pixels whose angles are
// not numbers (outside an irregular acquisition area) not indexed. A phase
// whose Laue group is not 1..11 asks options.resolveLaue. Raises
// MapFormatError naming the file and dataset for everything malformed.
void ReadH5oinaFile(TEBSDMap& map, const LoadOptions& options);

// The scans of an H5OINA file, in the file's order, each with whether it
// holds "Data Processing" results.
std::vector<MapScan> H5oinaScans(const std::string& path);

}  // namespace tavrel
