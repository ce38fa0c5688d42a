// The EDAX HDF5 reader (.h5, .oh5, .edaxh5 files of the TSL software).
#pragma once

#include <string>
#include <vector>

#include "map/ebsd_map.h"
#include "map/map_io.h"

namespace tavrel {

// Reads the scan options.scan (the first without it) of the EDAX HDF5 file
// map.filename into `map`. A scan is any top-level group holding EBSD/Data
// and EBSD/Header. The map is the one the ANG reader gives for the .ang
// exported from the same scan: the same phases (numbered as the file's
// Phase/<n> groups), not-indexed test, frame, hexagonal 30 degree shift,
// hexagonal grid layout, band contrast from the image quality and image
// quality kept when options ask. Raises MapFormatError naming the file and
// dataset for everything malformed, and for a file of another maker.
void ReadEdaxH5File(TEBSDMap& map, const LoadOptions& options);

// The scans of an EDAX HDF5 file, in the file's order.
std::vector<MapScan> EdaxH5Scans(const std::string& path);

}  // namespace tavrel
