// libFuzzer target for the CTF reader: the input is the whole file. Errors
// raised for malformed content are expected; crashes, hangs, out-of-bounds
// access and large allocations are not. A successful load must leave arrays
// of the sizes the grid implies.
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "io/ctf/ctf_reader.h"
#include "map/ebsd_map.h"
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
  map.filename = "fuzz.ctf";
  tavrel::LoadOptions options;
  options.handle = 1;
  options.bandContrast = (size & 1) == 0;
  options.bandSlope = (size & 2) == 0;
  // Any answer, valid Laue group or not.
  options.resolveLaue = [](const std::string& name) {
    return static_cast<int32_t>(name.size() % 14);
  };
  try {
    tavrel::ReadCtfText(map, std::string_view(reinterpret_cast<const char*>(data), size), options);
    const int64_t n = map.Cells();
    auto fits = [n](size_t s) { return s == 0 || s == static_cast<size_t>(n); };
    if (n < 0 || map.PhaseID.size() != static_cast<size_t>(n) ||
        map.G.size() != static_cast<size_t>(n) || map.MisL.size() != static_cast<size_t>(n) + 1 ||
        map.MisT.size() != static_cast<size_t>(n + map.XCells) || !fits(map.BC.size()) ||
        !fits(map.BS.size()) || (!options.bandContrast && !map.BC.empty()) ||
        (!options.bandSlope && !map.BS.empty()))
      __builtin_trap();
    for (double v : map.MisL)
      if (!(v == -1.0 || (v >= 0 && v <= 3.1415927))) __builtin_trap();
  } catch (const std::exception&) {
  }
  return 0;
}
