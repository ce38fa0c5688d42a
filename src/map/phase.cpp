#include "map/phase.h"

#include <cstring>

#include "map/text.h"
#include "platform/platform.h"

namespace tavrel {

std::string LaueGroupPrompt(const std::string& Name) {
  static const char* const kLabels[] = {
      "1 : Triclinic",     "2 : Monoclinic",      "3 : Orthorombic", "4 : Tetragonal 4m",
      "5 : Tetragonal 4mmm", "6 : Trigonal 3",    "7 : Trigonal 3m", "8 : Hexagonal 6m",
      "9 : Hexagonal 6mmm", "10: Cubic m3",       "11: Cubic m3m"};
  std::string prompt = "Please enter the Laue group of " + Name + ":\r\n";
  for (const char* label : kLabels) {
    prompt += label;
    prompt += "\r\n";
  }
  return prompt;
}

TPhase::TPhase(const TCrySet& Cry) {
  Name.assign(Cry.StructureName, strnlen(Cry.StructureName, sizeof Cry.StructureName));
  int32_t laue = Cry.LaueGroup;
  if (laue > 11) {
    std::string answer;
    if (!CurrentPlatform().InputQuery("LaueGroup Needed", LaueGroupPrompt(Name), answer))
      answer.clear();
    laue = StrToInt(answer);
  }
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
  if (gamma == 120 && alpha == 90 && beta == 90 && a == b) return 9;
  if (gamma == 90) {
    if (beta != 90) return 1;
    if (alpha != 90) return 2;
    if (a != b) return 3;
    return b != c ? 5 : 11;
  }
  if (a == b && b == c) return 7;
  return 1;
}

TPhase::TPhase(std::string Name_, float a_, float b_, float c_, float alpha_, float beta_,
               float gamma_)
    : Spacegroup(0), Name(std::move(Name_)), a(a_), b(b_), c(c_), alpha(alpha_), beta(beta_),
      gamma(gamma_) {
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
