// The project writer: opens the map's source project again through the
// project library, adds the phases it lacks, sets every pixel and saves the
// project under the new name (the library replaces files only when complete).
#include "map/text.h"
#include "map/writers.h"
#include "platform/platform.h"
#include "vendor/hkl.h"

namespace tavrel {

bool SaveProject(const TEBSDMap& map, const std::string& MyFilename, uint32_t handle) {
  const std::string source = LastThree(map.filename);
  if (!SameText(source, "CPR")) {
    ShowMessage("Impossible to convert a " + source + " file in a CPR");
    return false;
  }
  CheckPixelArrays(map);
  int32_t p;
  try {
    p = PrjOpen(map.filename, 0);
  } catch (...) {
    ShowMessage("An error occur when saving the Channel 5 project!");
    return false;
  }
  // Phases at or beyond the project's count are new to it.
  const int32_t count = PhaseGetCount(p);
  for (size_t k = 0; k < map.ListPhase.size(); ++k) {
    if (static_cast<int64_t>(k) < count) continue;
    const TPhase& ph = map.ListPhase[k];
    PhaseAdd(p, ph.Name, "", ph.a, ph.b, ph.c, ph.alpha, ph.beta, ph.gamma, ph.LaueGroup,
             ph.Spacegroup, "", "");
  }
  const int64_t n = map.Cells();
  const bool haveBC = !map.BC.empty();
  const bool haveBS = !map.BS.empty();
  ProgressTicker progress(handle, n, 100, 0);
  TEulAng e;
  for (int64_t i = 0; i < n; ++i) {
    progress.At(i);
    const auto idx = static_cast<int32_t>(i);
    const auto s = static_cast<size_t>(i);
    MeasSetPhaseID(p, idx, map.PhaseID[s]);
    QuatToEuler(map.G[s], e, false);
    MeasSetEuler1(p, idx, e[0]);
    MeasSetEuler2(p, idx, e[1]);
    MeasSetEuler3(p, idx, e[2]);
    if (haveBC) MeasSetBandContrast(p, idx, map.BC[s]);
    if (haveBS) MeasSetBandSlope(p, idx, map.BS[s]);
  }
  PrjSetFilename(p, MyFilename);
  PrjSave(p);
  UpdateAllClients(p, 9, 1, 0);
  // The project stays open, like the one the map was read from.
  return true;
}

}  // namespace tavrel
