// One crystallographic phase of a map: name, lattice, Laue group and the
// proper rotations of that group.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "map/crystal_record.h"
#include "orientation/quat.h"

namespace tavrel {

// Answers the Laue group of a phase whose source gives none (or gives a number
// above 11), by the phase's name. It may raise (an answer that is not a whole
// number raises ConvertError).
using LaueGroupResolver = std::function<int32_t(const std::string& phaseName)>;

// The program's own resolver: the "LaueGroup Needed" input box of the
// platform, shown again until the typed number is a Laue group from 1 to 11;
// a text that is not a whole number raises ConvertError (Cancel gives the
// empty text, which raises too).
int32_t AskLaueGroup(const std::string& phaseName);

// The same question for callers that handle Cancel themselves (a tool whose
// input has ended): nullopt on Cancel.
std::optional<int32_t> AskLaueGroupOrCancel(const std::string& phaseName);

class TPhase {
 public:
  TSymQuat Sym;
  int32_t LaueGroup = 0;
  int32_t Spacegroup = 0;
  std::string Name;
  float a = 0, b = 0, c = 0;
  float alpha = 0, beta = 0, gamma = 0;

  TPhase() = default;

  // From a crystal description. A Laue group above 11 is asked of
  // `resolveLaue`; the record's other values, 0 and negative ones included,
  // are taken as they are.
  TPhase(const TCrySet& Cry, const LaueGroupResolver& resolveLaue);
  // The same, asking with AskLaueGroup.
  explicit TPhase(const TCrySet& Cry) : TPhase(Cry, AskLaueGroup) {}

  // From a name and lattice parameters; the Laue group follows from exact
  // comparisons of the single-precision values.
  TPhase(std::string Name, float a, float b, float c, float alpha, float beta, float gamma);

  void assign(const TPhase& Phase);
};

// The Laue group that lattice parameters imply (1, 2, 3, 5, 7, 9 or 11).
int32_t LaueGroupFromLattice(float a, float b, float c, float alpha, float beta, float gamma);

}  // namespace tavrel
