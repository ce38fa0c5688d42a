// One crystallographic phase of a map: name, lattice, Laue group and the
// proper rotations of that group.
#pragma once

#include <cstdint>
#include <string>

#include "orientation/quat.h"
#include "vendor/hkl_types.h"

namespace tavrel {

class TPhase {
 public:
  TSymQuat Sym;
  int32_t LaueGroup = 0;
  int32_t Spacegroup = 0;
  std::string Name;
  float a = 0, b = 0, c = 0;
  float alpha = 0, beta = 0, gamma = 0;

  TPhase() = default;

  // From a crystal description. A Laue group above 11 is asked of the user
  // through the platform's input box; an answer that is not a whole number
  // (Cancel included) raises ConvertError.
  explicit TPhase(const TCrySet& Cry);

  // From a name and lattice parameters; the Laue group follows from exact
  // comparisons of the single-precision values.
  TPhase(std::string Name, float a, float b, float c, float alpha, float beta, float gamma);

  void assign(const TPhase& Phase);
};

// The Laue group that lattice parameters imply (1, 2, 3, 5, 7, 9 or 11).
int32_t LaueGroupFromLattice(float a, float b, float c, float alpha, float beta, float gamma);

// The text of the Laue-group prompt for a phase of this name.
std::string LaueGroupPrompt(const std::string& Name);

}  // namespace tavrel
