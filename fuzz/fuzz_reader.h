// What the fuzz targets of the readers that take a whole file in memory
// (ANG, OSC) share: the input is the whole file. Errors raised for malformed
// content are expected; crashes, hangs, out-of-bounds access and large
// allocations are not. A successful load must leave arrays of the sizes the
// grid implies, and the map must draw.
#pragma once

#include <cstdint>
#include <exception>
#include <string_view>

#include "map/ebsd_map.h"
#include "map/map_io.h"
#include "picture/map_picture.h"
#include "recording_platform.h"

namespace tavrel::fuzz {

using TextReader = void (*)(TEBSDMap&, std::string_view, const LoadOptions&);

inline int FuzzWholeFileReader(const uint8_t* data, size_t size, const char* filename,
                               TextReader read) {
  static RecordingPlatform* rec = [] {
    auto* r = new RecordingPlatform;
    SetPlatform(r);
    return r;
  }();
  rec->posted.clear();
  rec->messages.clear();
  TEBSDMap map;
  map.filename = filename;
  const bool GetBC = (size & 1) == 0;
  const bool GetIQ = (size & 2) == 0;
  LoadOptions options;
  options.handle = 1;
  options.bandContrast = GetBC;
  options.imageQuality = GetIQ;
  try {
    read(map, std::string_view(reinterpret_cast<const char*>(data), size), options);
    {
      const int64_t n = map.Cells();
      if (n < 0 || map.PhaseID.size() != static_cast<size_t>(n) ||
          map.G.size() != static_cast<size_t>(n) || map.MisL.size() != static_cast<size_t>(n) + 1 ||
          map.MisT.size() != static_cast<size_t>(n + map.XCells) ||
          map.BC.size() != (GetBC ? static_cast<size_t>(n) : 0u) ||
          map.IQ.size() != (GetIQ ? static_cast<size_t>(n) : 0u))
        __builtin_trap();
      for (double v : map.MisL)
        if (!(v == -1.0 || (v >= 0 && v <= 3.1415927))) __builtin_trap();
    }
    // Whatever the steps and grid, a picture of the map draws: a tile of
    // its top rows and one around its middle.
    if (map.Cells() > 0) {
      const Coloring coloring = GetIQ ? Coloring::kQuality : Coloring::kIpfZ;
      const MapPicture picture(map, {coloring, (size & 4) ? 3.0 : 0.7, true});
      uint8_t tile[16 * 4 * 3];
      for (const int32_t top : {0, picture.height() / 2 - 2, picture.height() - 4})
        picture.Render({tile, 16, 4, 16 * 3, top, picture.width() / 3});
    }
  } catch (const std::exception&) {
  }
  return 0;
}

}  // namespace tavrel::fuzz
