/*
 * Builds phases from a crystal record or from a name and lattice parameters, and asks for a Laue
 * group when a record lacks a usable one. Both building constructors finish by filling Sym from
 * the chosen Laue group with BuildSymQuat, so LaueGroup and Sym always agree. The record
 * constructor calls the resolver only for a group above the high cubic number. AskLaueGroup turns
 * AskLaueGroupOrCancel's Cancel into a failed conversion.
 */
#include "map/phase.h"

#include <cstring>

#include "base/messages.h"
#include "base/platform.h"
#include "base/text.h"
#include "orientation/laue_group.h"

namespace tavrel {

std::optional<int32_t> AskLaueGroupOrCancel(const std::string& phaseName) {
  // A number outside 1 to 11 would build a phase without symmetry operators
  // (or with the wrong ones): the box is shown again.
  for (;;) {
    std::string answer;
    if (!CurrentPlatform().InputQuery(std::string(messages::kLaueGroupCaption),
                                      messages::LaueGroupPrompt(phaseName), answer))
      return std::nullopt;
    const int32_t laue = StrToInt(answer);
    if (IsLaueGroup(laue)) return laue;
  }
}

int32_t AskLaueGroup(const std::string& phaseName) {
  if (const auto laue = AskLaueGroupOrCancel(phaseName)) return *laue;
  // Cancel thus fails the same way as a typed non-number, so callers of AskLaueGroup handle one
  // kind of failure.
  return StrToInt("");  // Cancel: the empty text, which does not convert
}

TPhase::TPhase(const TCrySet& Cry, const LaueGroupResolver& resolveLaue) {
  // strnlen stops at the field's size, so a name filling the whole array without a terminator is
  // still read without running past it.
  Name.assign(Cry.StructureName, strnlen(Cry.StructureName, sizeof Cry.StructureName));
  int32_t laue = Cry.LaueGroup;
  // Zero and negative groups are not sent to the resolver; they pass straight to BuildSymQuat.
  if (laue > LaueNumber(tavrel::LaueGroup::kCubicHigh)) laue = resolveLaue(Name);
  BuildSymQuat(Sym, laue);
  a = Cry.aCell;
  b = Cry.bCell;
  c = Cry.cCell;
  alpha = Cry.alfa;
  beta = Cry.beta;
  gamma = Cry.gamma;
  LaueGroup = laue;
  Spacegroup = Cry.SpaceGroup;
}

int32_t LaueGroupFromLattice(float a, float b, float c, float alpha, float beta, float gamma) {
  LaueGroup g = LaueGroup::kTriclinic;
  // Comparisons are exact: a = b = 3.2, c = 5.2, alpha = beta = 90, gamma = 120 gives high
  // hexagonal, while gamma = 119.99 misses this branch.
  if (gamma == 120 && alpha == 90 && beta == 90 && a == b) {
    g = LaueGroup::kHexagonalHigh;
  } else if (gamma == 90) {
    if (beta != 90)
      g = LaueGroup::kTriclinic;
    else if (alpha != 90)
      g = LaueGroup::kMonoclinic;
    else if (a != b)
      g = LaueGroup::kOrthorhombic;
    else
      g = b != c ? LaueGroup::kTetragonalHigh : LaueGroup::kCubicHigh;
  } else if (a == b && b == c) {
    g = LaueGroup::kTrigonalHigh;
  }
  return LaueNumber(g);
}

TPhase::TPhase(std::string Name_, float a_, float b_, float c_, float alpha_, float beta_,
               float gamma_)
    : Spacegroup(0),
      Name(std::move(Name_)),
      a(a_),
      b(b_),
      c(c_),
      alpha(alpha_),
      beta(beta_),
      gamma(gamma_) {
  // Spacegroup stays 0 here, because no record supplies one.
  LaueGroup = LaueGroupFromLattice(a, b, c, alpha, beta, gamma);
  BuildSymQuat(Sym, LaueGroup);
}

void TPhase::assign(const TPhase& Phase) {
  Name = Phase.Name;
  Sym = Phase.Sym;
  a = Phase.a;
  b = Phase.b;
  c = Phase.c;
  alpha = Phase.alpha;
  beta = Phase.beta;
  gamma = Phase.gamma;
  LaueGroup = Phase.LaueGroup;
  Spacegroup = Phase.Spacegroup;
}

}  // namespace tavrel
