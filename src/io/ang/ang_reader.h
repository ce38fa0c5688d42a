// The TSL .ang reader.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "map/ebsd_map.h"
#include "map/map_io.h"

namespace tavrel {

// A malformed .ang file, e.g.
//   "/x/a.ang", line 17: phi1: 'abc' is not a valid floating point value
using AngFormatError = MapFormatError;

// Reads the .ang file map.filename into `map`: phases, grid, every point and
// the neighbour misorientations. Raises MapRefused (with no message) when the
// grid type is neither SqrGrid nor HexGrid, AngFormatError for every malformed
// content, FileError when the file cannot be read. Progress goes to
// options.handle.
void ReadAngFile(TEBSDMap& map, const LoadOptions& options);

// The same for a file whose whole content is `text` (map.filename names it in
// messages).
void ReadAngText(TEBSDMap& map, std::string_view text, const LoadOptions& options);

}  // namespace tavrel
