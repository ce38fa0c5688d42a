#include "map/ebsd_map.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "base/big_memory.h"
#include "base/platform.h"
#include "base/thread_team.h"
#include "map/map_io.h"
#include "orientation/laue_group.h"
#include "orientation/misorientation.h"

namespace tavrel {

void TEBSDMap::assign(const TEBSDMap& Map) {
  PrjID = Map.PrjID;
  square = Map.square;
  ncol_odd = Map.ncol_odd;
  ncol_even = Map.ncol_even;
  XCells = Map.XCells;
  YCells = Map.YCells;
  stepX = Map.stepX;
  stepY = Map.stepY;
  directory = Map.directory;
  filename = Map.filename;
  ListPhase.clear();
  ListPhase.reserve(Map.ListPhase.size());
  for (const TPhase& phase : Map.ListPhase) {
    TPhase copy;
    copy.assign(phase);
    ListPhase.push_back(std::move(copy));
  }
  PhaseID = Map.PhaseID;
  G = Map.G;
  MisL = Map.MisL;
  MisT = Map.MisT;
  BC = Map.BC;
  BS = Map.BS;
  IQ = Map.IQ;
  CI = Map.CI;
  MAD = Map.MAD;
  Bands = Map.Bands;
  Error = Map.Error;
  SourceColumns = Map.SourceColumns;
  Acquisition = Map.Acquisition;
  const size_t n = PhaseID.size();
  if (MisL.size() > n) MisL[n] = -1.0;
  for (size_t i = n; i < MisT.size(); ++i) MisT[i] = -1.0;
  Complete = Map.Complete;
  grid = Map.grid;
}

namespace {

// SizeZeroed, with the memory faulted in on every thread of `team` first: on
// a fresh block each page fault has the kernel clear the page, which is most
// of the cost of sizing the arrays. The threads write one byte a page (raw
// storage of a trivial type, before resize creates the elements), so the
// kernel clears the pages on all of them; resize then writes the zeros, the
// only pass over the bytes, into pages that are there.
template <typename T>
void SizeZeroedOn(ThreadTeam& team, std::vector<T>& v, size_t n) {
  static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_copyable_v<T>);
  std::vector<T>().swap(v);
  v.reserve(n);
  AdviseHugePages(v.data(), n * sizeof(T));
  auto* const raw = reinterpret_cast<volatile unsigned char*>(v.data());
  const auto bytes = static_cast<int64_t>(n * sizeof(T));
  constexpr int64_t kPage = 4096;
  if (team.Size() > 1)
    ForRanges(team, (bytes + kHugePage - 1) / static_cast<int64_t>(kHugePage), 4 * team.Size(),
              [&](int64_t b, int64_t e) {
                const int64_t to = std::min(bytes, e * static_cast<int64_t>(kHugePage));
                for (int64_t at = b * static_cast<int64_t>(kHugePage); at < to; at += kPage)
                  raw[at] = 0;
              });
  v.resize(n);
}

}  // namespace

void TEBSDMap::SizePixelArrays(bool withBC, bool withBS, int threads) {
  const size_t n = static_cast<size_t>(Cells());
  ThreadTeam team(ThreadsFor(threads, static_cast<int64_t>(n), int64_t{1} << 18));
  SizeZeroedOn(team, PhaseID, n);
  SizeZeroedOn(team, G, n);
  SizeZeroedOn(team, MisL, n + 1);
  SizeZeroedOn(team, MisT, n + static_cast<size_t>(XCells));
  if (withBC) SizeZeroedOn(team, BC, n);
  if (withBS) SizeZeroedOn(team, BS, n);
}

void TEBSDMap::SizeImageQuality(int threads) {
  ThreadTeam team(ThreadsFor(threads, Cells(), int64_t{1} << 18));
  SizeZeroedOn(team, IQ, static_cast<size_t>(Cells()));
}

void TEBSDMap::ComputeMisorientations(int64_t begin, int64_t end) {
  const int32_t nx = XCells;
  const int32_t nphases = static_cast<int32_t>(ListPhase.size());
  int32_t x = nx > 0 ? static_cast<int32_t>(begin % nx) : 0;
  for (int64_t idx = begin; idx < end; ++idx, ++x) {
    if (x == nx) x = 0;
    const int32_t p = PhaseID[idx];
    // A phase number that names no phase of the map compares with nothing.
    if (p < 1 || p > nphases) {
      MisL[idx] = -1.0;
      MisT[idx] = -1.0;
      continue;
    }
    const int32_t laue = ListPhase[p - 1].LaueGroup;
    MisL[idx] =
        x > 0 && PhaseID[idx - 1] == p ? MisorientationAngle(G[idx], G[idx - 1], laue) : -1.0;
    MisT[idx] =
        idx >= nx && PhaseID[idx - nx] == p ? MisorientationAngle(G[idx], G[idx - nx], laue) : -1.0;
  }
}

void TEBSDMap::FinishMisorientations() {
  const int64_t n = Cells();
  MisL[n] = -1.0;
  for (int64_t i = n; i < n + XCells; ++i) MisT[i] = -1.0;
}

void TEBSDMap::ComputeNeighbourMisorientations(uint32_t handle, int threads) {
  const int64_t n = Cells();
  ProgressTicker progress(handle, n, 50, 50);
  // Blocks of rows a few at a time, so that progress and messages go on.
  const int64_t block = std::max<int64_t>(int64_t{1} << 16, XCells);
  ThreadTeam team(ThreadsFor(threads, n, 1024));
  for (int64_t from = 0; from < n; from += block * team.Size()) {
    for (int64_t i = from, last = std::min(n, from + block * team.Size()); i < last; ++i)
      progress.At(i);
    PumpMessages();
    const int64_t to = std::min(n, from + block * team.Size());
    ForRanges(team, to - from, team.Size(),
              [&](int64_t b, int64_t e) { ComputeMisorientations(from + b, from + e); });
  }
  FinishMisorientations();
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

void CheckPixelArrays(const TEBSDMap& map) {
  const int64_t n = map.Cells();
  auto fits = [n](size_t size) { return static_cast<int64_t>(size) >= n; };
  if (map.XCells < 0 || map.YCells < 0 || !fits(map.PhaseID.size()) || !fits(map.G.size()) ||
      (!map.BC.empty() && !fits(map.BC.size())) || (!map.BS.empty() && !fits(map.BS.size())))
    throw SaveError("the map's pixel data do not fit its grid of " + std::to_string(map.XCells) +
                    " x " + std::to_string(map.YCells) + " cells");
}

std::string HexagonalRefusal(const std::string& source, const std::string& format) {
  return source + " is a map on a hexagonal grid, and " + format +
         " holds square grids only: it is not written. Resample the map onto a square grid "
         "first (tavrel-cli convert --to-square): each square cell then takes the pixel of the "
         "nearest measured hexagonal cell, so the square map is resampled, not measured.";
}

int64_t FirstUnknownPhase(const TEBSDMap& map) {
  const auto phases = static_cast<uint32_t>(map.ListPhase.size());
  const int32_t* const id = map.PhaseID.data();
  const int64_t n = static_cast<int64_t>(map.PhaseID.size());
  for (int64_t s = 0; s < n; ++s)
    if (static_cast<uint32_t>(id[s]) > phases) return s;
  return -1;
}

}  // namespace tavrel
