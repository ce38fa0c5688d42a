// Loading a map from a project through the project library.
#include <cstring>
#include <memory>
#include <stdexcept>

#include "map/ebsd_map.h"
#include "map/text.h"
#include "platform/platform.h"
#include "vendor/hkl.h"

namespace tavrel {

bool TEBSDMap::ReadProject(uint32_t handle, bool GetBC, bool GetBS) {
  // Registering and opening: any error here is a project that does not open.
  try {
    ConnectCore(true);
    PrjID = PrjOpen(filename, 0);
    const int32_t i = PrjGetIndexFromPrjID(PrjID);
    UpdateAllClients(PrjID, 9, 1, i);
    directory = FolderPart(filename);
  } catch (...) {
    ShowMessage("An error occur when opening the Channel 5 project!");
    return false;
  }

  // A project whose mode is not 2 is closed and refused; by then only PrjID and directory have
  // changed.
  if (PrjGetProjectMode(PrjID) != 2) {
    PrjClose(PrjID);
    return false;
  }

  alignas(8) uint8_t header[kProjectHeaderSize];
  HeadGet(header, PrjID);
  // The header is raw bytes, so memcpy reads the steps at fixed offsets without alignment or
  // aliasing trouble.
  std::memcpy(&stepX, header + kHeaderStepXOffset, sizeof stepX);
  std::memcpy(&stepY, header + kHeaderStepYOffset, sizeof stepY);

  const int32_t nPhases = PhaseGetCount(PrjID);
  ListPhase.clear();
  ListPhase.resize(static_cast<size_t>(nPhases));
  {
    // One record on the heap is reused for every phase; the library numbers phases from 1.
    // TPhase(*cry) may show the Laue group box.
    auto cry = std::make_unique<TCrySet>();
    for (int32_t k = 0; k < nPhases; ++k) {
      PhaseGetCrySet(cry.get(), PrjID, k + 1);
      ListPhase[k] = TPhase(*cry);
    }
  }

  XCells = PrjGetXCells(PrjID);
  YCells = PrjGetYCells(PrjID);
  const int64_t N = Cells();
  // Pixel indices are 32-bit and MisT needs N + XCells entries.
  if (XCells < 1 || YCells < 1 || N + XCells > INT32_MAX)
    throw std::runtime_error("project grid of " + std::to_string(XCells) + " x " +
                             std::to_string(YCells) + " points cannot be loaded");

  SizePixelArrays(GetBC, GetBS);

  ProgressTicker progress(handle, N, 50, 0);
  const int32_t prj = PrjID;
  for (int32_t i = 0; i < N; ++i) {
    progress.At(i);
    PumpMessages();
    const int32_t p = MeasGetPhaseID(prj, i);
    PhaseID[i] = p;
    TEulAng euler{0.0, 0.0, 0.0};
    // Phase 0 keeps zero Euler angles.
    if (p != 0) {
      euler[0] = MeasGetEuler1(prj, i);
      euler[1] = MeasGetEuler2(prj, i);
      euler[2] = MeasGetEuler3(prj, i);
    }
    // Only the low byte is kept: 300 becomes 44.
    if (GetBC) BC[i] = static_cast<uint8_t>(MeasGetBandContrast(prj, i) & 0xFF);
    if (GetBS) BS[i] = static_cast<uint8_t>(MeasGetBandSlope(prj, i) & 0xFF);
    EulerToQuat(euler, G[i], false);
  }

  // This runs last because it reads PhaseID, G and ListPhase, all of which are filled by now.
  ComputeNeighbourMisorientations(handle);
  return true;
}

}  // namespace tavrel
