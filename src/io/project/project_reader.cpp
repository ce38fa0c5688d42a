// Loading a map from a project through the project library.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>

#include "base/messages.h"
#include "base/platform.h"
#include "base/text.h"
#include "base/thread_team.h"
#include "io/project/crc_records.h"
#include "io/project/project_library.h"
#include "io/project/project_map.h"

namespace tavrel {

namespace {

std::string EulerName(int32_t k) { return "Euler" + std::to_string(k + 1); }

// A point whose stored orientation is not finite would be merged with its
// neighbours (a misorientation of 0): the map is refused, naming the point.
[[noreturn, gnu::noinline, gnu::cold]] void RefuseAngles(TEBSDMap& map, int32_t i,
                                                         const TEulAng& euler) {
  std::string values;
  for (int32_t k = 0; k < 3; ++k)
    if (!std::isfinite(euler[k]))
      values += (values.empty() ? "" : ", ") + EulerName(k) + " = " + std::to_string(euler[k]);
  PrjClose(map.PrjID);
  throw MapRefused(std::string(messages::kProjectOpenError),
                   map.filename + ": point " + std::to_string(i) + " (column " +
                       std::to_string(i % map.XCells) + ", row " + std::to_string(i / map.XCells) +
                       ") has an orientation that is not a finite angle (" + values + ")");
}

// The per-point columns of the records beyond the phase and the orientation,
// by their names in the program (CTF column names where a CTF file has them).
std::vector<std::string> ColumnNames(int32_t prj) {
  std::vector<std::string> names;
  bool edx = false;
  for (const int32_t code : MeasFieldCodes(prj)) {
    switch (code) {
      case kFieldMAD:
        names.emplace_back("MAD");
        break;
      case kFieldBC:
        names.emplace_back("BC");
        break;
      case kFieldBS:
        names.emplace_back("BS");
        break;
      case kFieldBands:
        names.emplace_back("Bands");
        break;
      case kFieldError:
        names.emplace_back("Error");
        break;
      default:
        if (code > 12 && !edx) {
          names.emplace_back("EDX window counts");
          edx = true;
        }
    }
  }
  return names;
}

// The acquisition values of the header: [Job] and [Acquisition Surface].
TAcquisition ReadAcquisition(int32_t prj) {
  TAcquisition a;
  auto value = [prj](const char* section, const char* key, double& to) {
    const std::optional<std::string> v = PrjGetHeaderValue(prj, section, key);
    double d;
    if (v && ParseFloat(Trim(*v), d)) to = d;
  };
  value("Job", "Magnification", a.magnification);
  value("Job", "kV", a.kV);
  value("Job", "TiltAngle", a.tiltAngle);
  value("Job", "TiltAxis", a.tiltAxis);
  value("Job", "Coverage", a.coverage);
  value("Acquisition Surface", "Euler1", a.euler[0]);
  value("Acquisition Surface", "Euler2", a.euler[1]);
  value("Acquisition Surface", "Euler3", a.euler[2]);
  return a;
}

}  // namespace

void ReadProjectMap(TEBSDMap& map, const LoadOptions& options) {
  // Registering and opening: any error here is a project that does not open.
  try {
    ConnectCore(true);
    map.PrjID = PrjOpen(map.filename, 0);
    const int32_t i = PrjGetIndexFromPrjID(map.PrjID);
    UpdateAllClients(map.PrjID, 9, 1, i);
    map.directory = FolderPart(map.filename);
  } catch (const std::exception& e) {
    throw MapRefused(std::string(messages::kProjectOpenError), e.what());
  } catch (...) {
    throw MapRefused(std::string(messages::kProjectOpenError));
  }

  if (PrjGetProjectMode(map.PrjID) != kRegularGridMode) {
    PrjClose(map.PrjID);
    throw MapRefused("", map.filename + ": the project is not a regular grid map");
  }
  // Without its Euler angles every point would load as the identity.
  std::string missing;
  for (int32_t k = 0; k < 3; ++k)
    if (!MeasHasField(map.PrjID, kFieldEuler1 + k))
      missing += (missing.empty() ? "" : ", ") + EulerName(k) + " (code " +
                 std::to_string(kFieldEuler1 + k) + ")";
  if (!missing.empty()) {
    PrjClose(map.PrjID);
    throw MapRefused(std::string(messages::kProjectOpenError),
                     map.filename + ": the header's [Fields] lists no " + missing +
                         "; an orientation map needs all three Euler angles");
  }
  const uint32_t handle = options.handle;
  const bool GetBC = options.bandContrast, GetBS = options.bandSlope;
  const bool GetMAD = options.meanAngularDeviation && MeasHasField(map.PrjID, kFieldMAD);
  const bool GetBands = options.bandsAndError && MeasHasField(map.PrjID, kFieldBands);
  const bool GetError = options.bandsAndError && MeasHasField(map.PrjID, kFieldError);
  map.SourceColumns = ColumnNames(map.PrjID);
  map.Acquisition = ReadAcquisition(map.PrjID);

  alignas(8) uint8_t header[kProjectHeaderSize];
  HeadGet(header, map.PrjID);
  std::memcpy(&map.stepX, header + kHeaderStepXOffset, sizeof map.stepX);
  std::memcpy(&map.stepY, header + kHeaderStepYOffset, sizeof map.stepY);

  const int32_t nPhases = PhaseGetCount(map.PrjID);
  map.ListPhase.clear();
  map.ListPhase.resize(static_cast<size_t>(nPhases));
  {
    auto cry = std::make_unique<TCrySet>();
    for (int32_t k = 0; k < nPhases; ++k) {
      PhaseGetCrySet(cry.get(), map.PrjID, k + 1);
      map.ListPhase[k] = TPhase(*cry, options.resolveLaue);
    }
  }

  map.XCells = PrjGetXCells(map.PrjID);
  map.YCells = PrjGetYCells(map.PrjID);
  const int64_t N = map.Cells();
  // Pixel indices are 32-bit and MisT needs N + XCells entries.
  if (map.XCells < 1 || map.YCells < 1 || N + map.XCells > INT32_MAX)
    throw std::runtime_error("project grid of " + std::to_string(map.XCells) + " x " +
                             std::to_string(map.YCells) + " points cannot be loaded");

  map.grid = GridType::kSquare;
  map.SizePixelArrays(GetBC, GetBS, options.threads);
  map.MAD.assign(GetMAD ? static_cast<size_t>(N) : 0, 0.f);
  map.Bands.assign(GetBands ? static_cast<size_t>(N) : 0, 0);
  map.Error.assign(GetError ? static_cast<size_t>(N) : 0, 0);

  // The points are decoded in ranges across the threads; each range stops at
  // its first point with an angle that is not finite, and the first of
  // those in the map is the one refused.
  ProgressTicker progress(handle, N, 50, 0);
  const int32_t prj = map.PrjID;
  ThreadTeam team(ThreadsFor(options.threads, N, 1024));
  const int64_t block = int64_t{1} << 18;
  for (int64_t from = 0; from < N; from += block) {
    const int64_t to = std::min<int64_t>(N, from + block);
    for (int64_t i = from; i < to; ++i) progress.At(i);
    PumpMessages();
    std::atomic<int64_t> bad{N};
    ForRanges(team, to - from, team.Size(), [&](int64_t b, int64_t e) {
      for (int32_t i = static_cast<int32_t>(from + b); i < from + e; ++i) {
        const int32_t p = MeasGetPhaseID(prj, i);
        map.PhaseID[i] = p;
        TEulAng euler{0.0, 0.0, 0.0};
        if (p != 0) {
          euler[0] = MeasGetEuler1(prj, i);
          euler[1] = MeasGetEuler2(prj, i);
          euler[2] = MeasGetEuler3(prj, i);
          // NaN or an infinity in any of the three makes the sum one too.
          if (!std::isfinite(euler[0] + euler[1] + euler[2])) {
            int64_t seen = bad.load();
            while (i < seen && !bad.compare_exchange_weak(seen, i)) {
            }
            return;
          }
        }
        if (GetBC) map.BC[i] = static_cast<uint8_t>(MeasGetBandContrast(prj, i) & 0xFF);
        if (GetBS) map.BS[i] = static_cast<uint8_t>(MeasGetBandSlope(prj, i) & 0xFF);
        if (GetMAD) map.MAD[i] = static_cast<float>(MeasGetField(prj, kFieldMAD, i));
        if (GetBands) map.Bands[i] = static_cast<uint8_t>(MeasGetField(prj, kFieldBands, i));
        if (GetError) map.Error[i] = static_cast<uint8_t>(MeasGetField(prj, kFieldError, i));
        EulerToQuat(euler, map.G[i], false);
      }
    });
    if (bad.load() < N) {
      const int32_t i = static_cast<int32_t>(bad.load());
      RefuseAngles(map, i, {MeasGetEuler1(prj, i), MeasGetEuler2(prj, i), MeasGetEuler3(prj, i)});
    }
  }

  map.ComputeNeighbourMisorientations(handle, options.threads);
}

}  // namespace tavrel
