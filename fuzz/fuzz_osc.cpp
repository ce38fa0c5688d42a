// libFuzzer target for the .osc reader: the input is the whole file. Errors
// raised for malformed content are expected; crashes, hangs, out-of-bounds
// access and large allocations are not. A successful load must leave arrays
// of the sizes the grid implies, and the map must draw.
#include <cstdint>
#include <exception>
#include <string_view>

#include "io/osc/osc_reader.h"
#include "map/ebsd_map.h"
#include "picture/map_picture.h"
#include "recording_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tavrel::RecordingPlatform* rec = [] {
    auto* r = new tavrel::RecordingPlatform;
    tavrel::SetPlatform(r);
    return r;
  }();
  rec->posted.clear();
  rec->messages.clear();
  tavrel::TEBSDMap map;
  map.filename = "fuzz.osc";
  const bool GetBC = (size & 1) == 0;
  const bool GetIQ = (size & 2) == 0;
  tavrel::LoadOptions options;
  options.handle = 1;
  options.bandContrast = GetBC;
  options.imageQuality = GetIQ;
  try {
    tavrel::ReadOscBytes(map, std::string_view(reinterpret_cast<const char*>(data), size), options);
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
      const tavrel::Coloring coloring =
          GetIQ ? tavrel::Coloring::kQuality : tavrel::Coloring::kIpfZ;
      const tavrel::MapPicture picture(map, {coloring, (size & 4) ? 3.0 : 0.7, true});
      uint8_t tile[16 * 4 * 3];
      for (const int32_t top : {0, picture.height() / 2 - 2, picture.height() - 4})
        picture.Render({tile, 16, 4, 16 * 3, top, picture.width() / 3});
    }
  } catch (const std::exception&) {
  }
  return 0;
}
