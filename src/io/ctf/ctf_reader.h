// The CTF ("Channel Text File") reader.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "map/ebsd_map.h"
#include "map/map_io.h"

namespace tavrel {

// A malformed CTF file, e.g.
//   "/x/a.ctf", line 17: Euler2: 'abc' is not a valid floating point value
using CtfFormatError = MapFormatError;

// Reads the CTF file map.filename into `map`: phases, grid, every point and
// the neighbour misorientations. A CTF map is a square grid whose Euler
// angles (degrees) are in the program's own frame; points of phase 0 get the
// angles 0, 0, 0. Columns are found by name: Phase and Euler1..3 are needed,
// BC (and BS) are read when the column exists and options ask for them. A
// phase line whose Laue group is not 1..11 asks options.resolveLaue. Raises
// CtfFormatError for every malformed content (a JobMode other than Grid
// included), FileError when the file cannot be read, and whatever
// resolveLaue raises.
void ReadCtfFile(TEBSDMap& map, const LoadOptions& options);

// The same for a file whose whole content is `text` (map.filename names it in
// messages).
void ReadCtfText(TEBSDMap& map, std::string_view text, const LoadOptions& options);

}  // namespace tavrel
