// The EDAX .osc reader: the binary map file of the TSL acquisition software.
#pragma once

#include <string_view>

#include "map/ebsd_map.h"
#include "map/map_io.h"

namespace tavrel {

// Reads the .osc file map.filename into `map`: the map the ANG reader gives
// for the .ang exported from the same scan (phases with their Laue group
// from the lattice, the not-indexed test, frame, hexagonal 30 degree shift
// and hexagonal grid layout, band contrast from the image quality and the
// image quality kept when options ask). The layout is not published; what is
// read is the variant the open EBSD toolboxes read, and a file whose header
// does not match it is refused (MapFormatError naming the file and what did
// not match), never read as garbage.
void ReadOscFile(TEBSDMap& map, const LoadOptions& options);

// The same for a file whose whole content is `bytes` (map.filename names it
// in messages).
void ReadOscBytes(TEBSDMap& map, std::string_view bytes, const LoadOptions& options);

}  // namespace tavrel
