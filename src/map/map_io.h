// What the map readers and writers of every format share: how a map is to be
// loaded or saved, and how they refuse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "base/text.h"
#include "map/ebsd_map.h"
#include "map/phase.h"

namespace tavrel {

struct LoadOptions {
  uint32_t handle = 0;       // window shown the progress (0: none)
  bool bandContrast = true;  // read the band contrast (GetBC)
  bool bandSlope = false;    // read the band slope (GetBS)
  // Keep the image quality of every point as a float in map.IQ (ANG files;
  // other formats have none), for pictures of the pattern quality.
  bool imageQuality = false;
  // Keep the confidence index (map.CI, ANG files) and the mean angular
  // deviation (map.MAD, CTF files and projects), for quality thresholds.
  bool confidenceIndex = false;
  bool meanAngularDeviation = false;
  // Keep the number of bands and the error code of every point (map.Bands,
  // map.Error: CTF files, projects, H5OINA), for writing them to another file.
  bool bandsAndError = false;
  // Threads that parse, decode and compare neighbours: 0 for every core the
  // process may run on. The map does not depend on it.
  int threads = 0;
  // Bytes of text parsed at a time (0: the reader's own choice); small
  // windows only serve tests of the window seams.
  size_t window = 0;
  // Asked for the Laue group of a phase whose file gives none.
  LaueGroupResolver resolveLaue = AskLaueGroup;
  // Told what a reader passes over without refusing the file (an ANG file's
  // phase blocks beyond its phase count); empty: nothing is told.
  std::function<void(const std::string&)> warn;
  // The scan to read from a file that holds several (HDF5 map files); empty:
  // the first in the file's order.
  std::string scan;
  // Read an H5OINA scan's "Data Processing" results instead of its "EBSD"
  // acquisition.
  bool processed = false;
};

// Asks for every per-point column a CTF file carries beyond the phase and the
// orientation (MAD, BC, BS, Bands, Error), for converting a map to CTF; the
// other commands leave them out and save their memory.
inline void RequestCtfColumns(LoadOptions& options) {
  options.bandContrast = true;
  options.bandSlope = true;
  options.meanAngularDeviation = true;
  options.bandsAndError = true;
}

// One scan of a file that can hold several (HDF5 map files), in the file's
// order; `processed` when it also holds processed results (an H5OINA "Data
// Processing" group).
struct MapScan {
  std::string name;
  bool processed = false;
};

struct SaveOptions {
  uint32_t handle = 0;  // window shown the progress (0: none)
  // The ANG file whose header and unindexed lines an ANG file takes over; when
  // empty, the map's own file (which must then be an ANG file).
  std::string angTemplate;
};

// A map that was not read from an ANG file (a project, a CTF file) has no ANG
// file of its own: saving it as ANG needs a template.
inline bool NeedsAngTemplate(const TEBSDMap& map) {
  return !SameText(LastThree(map.filename), "ang");
}

// An expected failure of loading or saving (a missing file, an unsupported
// format, a project that does not open): the map is refused, with the
// program's message for it (empty where the program says nothing). `reason`,
// when there is more to say, is a sentence naming the file, for tools that
// can show it.
class MapRefused : public std::runtime_error {
 public:
  explicit MapRefused(const std::string& message, std::string why = {})
      : std::runtime_error(message), reason(std::move(why)) {}
  std::string reason;
};

// A malformed map file. what() names the file and, where there is one, the
// 1-based line, then says what was wrong; `line` is 0 when the error concerns
// the file as a whole.
class MapFormatError : public std::runtime_error {
 public:
  MapFormatError(const std::string& what, int64_t lineNumber)
      : std::runtime_error(what), line(lineNumber) {}
  int64_t line;
};

// Raised when a map cannot be written: pixel arrays that do not fit the grid,
// an ANG template without enough data lines or words.
class SaveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The message of a writer of square grids only (`format`: "a CTF file")
// refusing a map on a hexagonal grid, naming the way to resample it.
std::string HexagonalRefusal(const std::string& source, const std::string& format);

// Raises SaveError unless PhaseID and G hold a value for every cell and BC and
// BS are empty or do.
void CheckPixelArrays(const TEBSDMap& map);

}  // namespace tavrel
