// The three map writers behind TEBSDMap::SaveAs, and the pieces of the CTF
// format that tests and tools use on their own.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "map/ebsd_map.h"

namespace tavrel {

// Raised when a map cannot be written: pixel arrays that do not fit the grid,
// an ANG template without enough data lines or words.
class SaveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Each writer returns false (after its message) on the expected failures and
// raises on the others; a file is only ever replaced by a complete one.
bool SaveCtf(const TEBSDMap& map, const std::string& MyFilename, uint32_t handle);
bool SaveAng(TEBSDMap& map, const std::string& MyFilename, uint32_t handle);
bool SaveProject(const TEBSDMap& map, const std::string& MyFilename, uint32_t handle);

// The CTF phase line of a phase (without its line end).
std::string CtfPhaseLine(const TPhase& phase);

// Raises SaveError unless PhaseID and G hold a value for every cell and BC and
// BS are empty or do.
void CheckPixelArrays(const TEBSDMap& map);

}  // namespace tavrel
