// The project writer: opens the map's source project again through the
// project library, adds the phases it lacks, sets every pixel and saves the
// project under the new name (the library replaces files only when complete).
#include "base/messages.h"
#include "base/platform.h"
#include "base/text.h"
#include "io/project/project_library.h"
#include "io/project/project_map.h"

namespace tavrel {

void WriteProjectMap(const TEBSDMap& map, const std::string& MyFilename,
                     const SaveOptions& options) {
  const std::string source = LastThree(map.filename);
  if (!SameText(source, "CPR")) throw MapRefused(messages::CannotConvertToCpr(source));
  CheckPixelArrays(map);
  if (map.grid == GridType::kHexagonal)
    throw MapRefused(HexagonalRefusal(map.filename, "a project"));
  int32_t p;
  try {
    p = PrjOpen(map.filename, 0);
  } catch (const std::exception& e) {
    throw MapRefused(std::string(messages::kProjectSaveError), e.what());
  } catch (...) {
    throw MapRefused(std::string(messages::kProjectSaveError));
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
  ProgressTicker progress(options.handle, n, 100, 0);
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
}

}  // namespace tavrel
