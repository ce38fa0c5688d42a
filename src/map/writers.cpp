// Saving a map (format chosen by the target's name) and adding phases.
#include "map/writers.h"

#include <cstring>

#include "map/text.h"
#include "platform/platform.h"
#include "vendor/hkl.h"

namespace tavrel {

bool TEBSDMap::SaveAs(const std::string& MyFilename, uint32_t handle) {
  const std::string ext = LastThree(MyFilename);
  if (SameText(ext, "CPR")) return SaveProject(*this, MyFilename, handle);
  if (SameText(ext, "ang")) return SaveAng(*this, MyFilename, handle);
  if (SameText(ext, "ctf")) return SaveCtf(*this, MyFilename, handle);
  ShowMessage("This file format" + ext + "is not supported!");
  return false;
}

void TEBSDMap::AddPhase() {
  // The folder is the suite's own; a platform on which it does not exist
  // starts the dialog in the current folder.
  std::string path;
  if (!CurrentPlatform().OpenFileDialog("CRY files (*.cry)|*.cry|", "C:\\Channel5\\examples",
                                        path))
    return;
  // Parts of the record that the crystal file does not fill stay zero.
  TCrySet cry;
  std::memset(&cry, 0, sizeof cry);
  InitCrySet(&cry, path);
  TPhase phase(cry);
  ListPhase.push_back(std::move(phase));
}

void TEBSDMap::AddPhase(const std::string& AStructureName, const std::string& /*AReference*/,
                        float a, float b, float c, float alpha, float beta, float gamma,
                        int32_t Laue, int32_t Space) {
  // A phase keeps no reference text; the second parameter only mirrors the
  // order of the library's phase description.
  TPhase phase;
  phase.Name = AStructureName;
  phase.a = a;
  phase.b = b;
  phase.c = c;
  phase.alpha = alpha;
  phase.beta = beta;
  phase.gamma = gamma;
  phase.LaueGroup = Laue;
  phase.Spacegroup = Space;
  BuildSymQuat(phase.Sym, Laue);
  ListPhase.push_back(std::move(phase));
}

}  // namespace tavrel
