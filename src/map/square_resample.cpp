#include "map/square_resample.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/thread_team.h"
#include "map/hex_neighbours.h"

namespace tavrel {

namespace {

// The number of measured cells of row y: the stored row but for the filled
// last cell of a short row.
int32_t MeasuredInRow(const TEBSDMap& m, int32_t y) {
  return m.XCells - (m.XCells > 0 && THexGrid(m).Filled(m.XCells - 1, y) ? 1 : 0);
}

template <typename T>
void Gather(const std::vector<T>& from, std::vector<T>& to, const std::vector<int32_t>& source,
            ThreadTeam& team) {
  if (from.empty()) return;
  to.resize(source.size());
  ForRanges(team, static_cast<int64_t>(source.size()), team.Size(), [&](int64_t b, int64_t e) {
    for (int64_t i = b; i < e; ++i)
      to[static_cast<size_t>(i)] = from[static_cast<size_t>(source[static_cast<size_t>(i)])];
  });
}

}  // namespace

TEBSDMap ResampledToSquare(const TEBSDMap& hex, int threads) {
  TEBSDMap out;
  if (hex.grid != GridType::kHexagonal) {
    out.assign(hex);
    return out;
  }
  const int32_t ny = hex.YCells;
  if (!(hex.stepX > 0) || !(hex.stepY > 0))
    throw std::runtime_error(hex.filename + ": a hexagonal grid with steps " +
                             std::to_string(hex.stepX) + " and " + std::to_string(hex.stepY) +
                             " cannot be resampled");
  // Positions in units of stepX: the centre of cell (c, r) is at
  // (c + shift(r), r * h).
  const double h = hex.stepY / hex.stepX;
  auto shift = [](int32_t r) { return r % 2 == 1 ? 0.5 : 0.0; };
  std::vector<int32_t> len(static_cast<size_t>(std::max(ny, 0)));
  double minX = std::numeric_limits<double>::infinity(), maxX = -minX;
  int32_t firstRow = -1, lastRow = -1;
  for (int32_t r = 0; r < ny; ++r) {
    len[static_cast<size_t>(r)] = MeasuredInRow(hex, r);
    if (len[static_cast<size_t>(r)] <= 0) continue;
    if (firstRow < 0) firstRow = r;
    lastRow = r;
    minX = std::min(minX, shift(r));
    maxX = std::max(maxX, shift(r) + len[static_cast<size_t>(r)] - 1);
  }

  for (const TPhase& phase : hex.ListPhase) {
    TPhase copy;
    copy.assign(phase);
    out.ListPhase.push_back(std::move(copy));
  }
  out.PrjID = hex.PrjID;
  out.directory = hex.directory;
  out.filename = hex.filename;
  out.SourceColumns = hex.SourceColumns;
  out.Acquisition = hex.Acquisition;
  out.grid = GridType::kSquare;
  out.square = true;
  out.stepX = out.stepY = hex.stepX;
  if (firstRow < 0) {
    out.SizePixelArrays(!hex.BC.empty(), !hex.BS.empty(), threads);
    out.FinishMisorientations();
    out.Complete = true;
    return out;
  }
  const double minY = firstRow * h, maxY = lastRow * h;
  const int64_t nx64 = std::lround(maxX - minX) + 1;
  const int64_t ny64 = std::lround(maxY - minY) + 1;
  if (nx64 * ny64 + nx64 > std::numeric_limits<int32_t>::max())
    throw std::runtime_error(hex.filename + ": the square grid of " + std::to_string(nx64) + " x " +
                             std::to_string(ny64) + " cells is more than a map can hold");
  const auto nx = static_cast<int32_t>(nx64), sy = static_cast<int32_t>(ny64);
  out.XCells = out.ncol_odd = out.ncol_even = nx;
  out.YCells = sy;

  // For every square cell, the index of the nearest measured hexagonal cell.
  // Rows are searched outwards from the one at or above the cell; in each
  // direction the search stops at the first row farther away (vertically)
  // than the best cell so far. Within a row the nearest centre is the
  // rounded column, a tie going to the lower one, within the measured ones.
  const int64_t n = out.Cells();
  std::vector<int32_t> source(static_cast<size_t>(n));
  ThreadTeam team(ThreadsFor(threads, n, 1 << 14));
  const int32_t hexX = hex.XCells;
  ForRanges(team, sy, team.Size(), [&](int64_t jb, int64_t je) {
    for (int64_t j = jb; j < je; ++j) {
      const double Y = minY + static_cast<double>(j);
      const auto r0 = static_cast<int32_t>(std::clamp(
          std::floor(Y / h), static_cast<double>(firstRow), static_cast<double>(lastRow)));
      for (int32_t i = 0; i < nx; ++i) {
        const double X = minX + i;
        double best = std::numeric_limits<double>::infinity();
        int64_t bestIndex = -1;
        auto tryRow = [&](int32_t r) {
          const double dy = Y - r * h;
          if (dy * dy > best) return false;
          const int32_t m = len[static_cast<size_t>(r)];
          if (m <= 0) return true;
          const double u = X - shift(r);
          const auto c =
              static_cast<int32_t>(std::clamp(std::ceil(u - 0.5), 0.0, static_cast<double>(m - 1)));
          const double dx = u - c;
          const double d = dx * dx + dy * dy;
          const int64_t index = static_cast<int64_t>(r) * hexX + c;
          if (d < best || (d == best && index < bestIndex)) {
            best = d;
            bestIndex = index;
          }
          return true;
        };
        for (int32_t r = r0; r >= firstRow && tryRow(r); --r) {
        }
        for (int32_t r = r0 + 1; r <= lastRow && tryRow(r); ++r) {
        }
        source[static_cast<size_t>(j) * static_cast<size_t>(nx) + static_cast<size_t>(i)] =
            static_cast<int32_t>(bestIndex);
      }
    }
  });

  out.SizePixelArrays(false, false, threads);
  Gather(hex.PhaseID, out.PhaseID, source, team);
  Gather(hex.G, out.G, source, team);
  Gather(hex.BC, out.BC, source, team);
  Gather(hex.BS, out.BS, source, team);
  Gather(hex.IQ, out.IQ, source, team);
  Gather(hex.CI, out.CI, source, team);
  Gather(hex.MAD, out.MAD, source, team);
  Gather(hex.Bands, out.Bands, source, team);
  Gather(hex.Error, out.Error, source, team);
  out.ComputeNeighbourMisorientations(0, threads);
  out.Complete = true;
  return out;
}

}  // namespace tavrel
