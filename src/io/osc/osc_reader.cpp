// The .osc layout as read here (little-endian throughout):
//
//   0     eight uint32; [4] + 1 is the longest row (NCOLS_ODD), [5] + 1 the
//         row count, [6] the number of points (data records)
//   ...   the phase block, after the marker B9 0B EF FF 01 00 00 00:
//           uint32  the offset of the data marker
//           float   (1.0)
//           uint32  phase count
//           then one 4300-byte record per phase: name (256 bytes, NUL
//           ended), symmetry (int32), a b c alpha beta gamma (float32, the
//           angles in degrees), the hkl families, elastic constants
//   ...   the data block, after the marker B9 0B EF FF 02 00 00 00:
//           [uint32 the offset where the data ends,] float step X, step Y,
//           then one record per point of `columns` float32: phi1 Phi phi2
//           (radians) x y IQ CI phase [SEM signal, fit, ...]
//
// The points run as the data lines of the .ang file do: row by row, a
// hexagonal grid's rows alternating between NCOLS_ODD and NCOLS_EVEN points.
#include "io/osc/osc_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "base/big_memory.h"
#include "base/files.h"
#include "base/platform.h"
#include "base/thread_team.h"
#include "io/ang/ang_format.h"
#include "orientation/laue_group.h"
#include "orientation/quat.h"

namespace tavrel {

namespace {

constexpr unsigned char kPhaseMarker[8] = {0xB9, 0x0B, 0xEF, 0xFF, 0x01, 0x00, 0x00, 0x00};
constexpr unsigned char kDataMarker[8] = {0xB9, 0x0B, 0xEF, 0xFF, 0x02, 0x00, 0x00, 0x00};
constexpr unsigned char kBlockMarker[4] = {0xB9, 0x0B, 0xEF, 0xFF};
constexpr uint32_t kBlockWord = 0xFFEF0BB9;  // the same, read as a little-endian word
constexpr size_t kPhaseRecord = 4300;
constexpr size_t kPhaseName = 256;

// The bytes of an .osc file: all in memory, or read from the file a window
// at a time, so that a large file is never held whole beside its map.
class OscFile {
 public:
  OscFile(std::string_view bytes, const std::string& file)
      : b_(bytes), size_(bytes.size()), file_(file) {}
  OscFile(ReadableFile& source, const std::string& file)
      : source_(&source), size_(source.Size()), file_(file) {}

  [[noreturn]] void Fail(const std::string& what) const {
    throw MapFormatError(file_ + ": " + what, 0);
  }
  [[noreturn]] void Variant(const std::string& what) const {
    Fail("not an .osc layout this reader knows (" + what + "); export the scan as .ang");
  }

  // Makes bytes [from, to) of the file readable with U32 and F32, which
  // then read nothing from the file and may run on several threads.
  void Load(uint64_t from, uint64_t to) {
    if (!source_ || (from >= start_ && to <= start_ + b_.size())) return;
    to = std::min(to, size_);
    from = std::min(from, to);
    // Huge pages and no zeroing: the window is overwritten whole.
    if (to - from > window_.size()) window_.resize(static_cast<size_t>(to - from));
    source_->ReadExactlyAt(from, window_.data(), to - from);
    start_ = from;
    b_ = std::string_view(window_.data(), static_cast<size_t>(to - from));
  }

  uint32_t U32(uint64_t at) const {
    if (at + 4 > size_) Variant("the file ends at byte " + std::to_string(size_));
    if (at < start_ || at + 4 > start_ + b_.size()) {
      // A value outside the window: only the header and the first rows are
      // read this way, on the reading thread.
      const_cast<OscFile*>(this)->Load(at, at + (1u << 16));
    }
    uint32_t v;
    std::memcpy(&v, b_.data() + (at - start_), 4);
    return v;
  }
  float F32(uint64_t at) const {
    const uint32_t u = U32(at);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
  }
  // The offset of the first `marker` at or after `from`, or npos.
  uint64_t Find(const unsigned char* marker, size_t length, uint64_t from) {
    const std::string_view m(reinterpret_cast<const char*>(marker), length);
    if (from >= size_) return std::string_view::npos;
    if (!source_) return b_.find(m, from);
    // Pieces overlapping by the marker's length less one.
    constexpr uint64_t kPiece = uint64_t{1} << 20;
    for (uint64_t at = from; at < size_; at += kPiece - (length - 1)) {
      Load(at, at + kPiece);
      const size_t hit = b_.find(m, static_cast<size_t>(at - start_));
      if (hit != std::string_view::npos) return start_ + hit;
      if (start_ + b_.size() >= size_) break;
    }
    return std::string_view::npos;
  }
  uint64_t size() const { return size_; }
  // The phase names: n bytes at `at`, read into `out`.
  std::string Bytes(uint64_t at, size_t n) {
    Load(at, at + n);
    if (at + n > start_ + b_.size()) Variant("the file ends at byte " + std::to_string(size_));
    return std::string(b_.data() + (at - start_), n);
  }

 private:
  ReadableFile* source_ = nullptr;
  std::string_view b_;  // the bytes from start_ in memory
  uint64_t start_ = 0;
  uint64_t size_ = 0;
  BigVector<char> window_;
  const std::string& file_;
};

std::string Num(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

}  // namespace

namespace {

// A phase number stored as a float: its whole part, or a number that names no
// phase where the value lies outside the integers (NaN included).
inline int32_t PhaseOfFloat(float v) {
  if (!(v >= -2147483648.0f)) return std::numeric_limits<int32_t>::min();
  if (v >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

}  // namespace

namespace {

void ReadOsc(TEBSDMap& map, OscFile& f, const LoadOptions& options) {
  if (f.size() < 32)
    f.Fail("the file is " + std::to_string(f.size()) + " bytes long, too short for an .osc file");
  const int64_t longest = static_cast<int64_t>(f.U32(16)) + 1;
  const int64_t rows = static_cast<int64_t>(f.U32(20)) + 1;
  const int64_t points = f.U32(24);

  // Phases.
  const size_t phaseMarker = f.Find(kPhaseMarker, 8, 0);
  if (phaseMarker == std::string_view::npos) f.Variant("no phase block marker");
  const size_t dataMarker = f.Find(kDataMarker, 8, phaseMarker + 8);
  if (dataMarker == std::string_view::npos) f.Variant("no data block marker");
  const size_t ph = phaseMarker + 8;
  if (f.U32(ph) != dataMarker)
    f.Variant("the phase block gives the data block at byte " + std::to_string(f.U32(ph)) +
              ", but it is at byte " + std::to_string(dataMarker));
  const uint32_t nph = f.U32(ph + 8);
  const size_t phaseBytes = dataMarker - (ph + 12);
  if (nph > 1000 || phaseBytes != nph * kPhaseRecord)
    f.Variant(std::to_string(nph) + " phases in a phase block of " + std::to_string(phaseBytes) +
              " bytes, not " + std::to_string(kPhaseRecord) + " bytes each");
  map.ListPhase.clear();
  for (uint32_t k = 0; k < nph; ++k) {
    const size_t at = ph + 12 + k * kPhaseRecord;
    const std::string bytes = f.Bytes(at, kPhaseName);
    const size_t len = strnlen(bytes.data(), kPhaseName);
    float v[6];
    for (int i = 0; i < 6; ++i) v[i] = f.F32(at + kPhaseName + 4 + 4 * static_cast<size_t>(i));
    map.ListPhase.emplace_back(bytes.substr(0, len), v[0], v[1], v[2], v[3], v[4], v[5]);
  }

  // Data: with or without the offset of its end before the steps.
  uint64_t at = dataMarker + 8;
  // The offset given first, when the file ends there or a block starts
  // there, spares searching the data for the next block.
  const uint32_t given = f.U32(at);
  const bool givenEnds =
      given > at + 4 && given <= f.size() &&
      (given == f.size() || (given + 4 <= f.size() && f.U32(given) == kBlockWord));
  const size_t nextMarker = givenEnds ? given : f.Find(kBlockMarker, 4, at);
  size_t end = nextMarker == std::string_view::npos ? f.size() : nextMarker;
  if (given == end || (given > at && given <= f.size() && nextMarker == std::string_view::npos)) {
    end = given;
    at += 4;
  }
  map.stepX = f.F32(at);
  map.stepY = f.F32(at + 4);
  at += 8;
  if (!(map.stepX > 0) || !(map.stepY > 0))
    f.Variant("steps " + Num(map.stepX) + " and " + Num(map.stepY) + " where positive steps are");
  if (points <= 0 || end < at || (end - at) % (4 * static_cast<size_t>(points)) != 0)
    f.Variant("the data block of " + std::to_string(end >= at ? end - at : 0) +
              " bytes is not a whole number of records for " + std::to_string(points) + " points");
  const int64_t columns = static_cast<int64_t>((end - at) / (4 * static_cast<size_t>(points)));
  if (columns < 8 || columns > 64)
    f.Variant(std::to_string(columns) +
              " values per point, where 8 or more (phi1 Phi phi2 x y "
              "IQ CI phase ...) are read");
  const auto value = [&](int64_t p, int c) {
    return f.F32(at + 4 * static_cast<size_t>(p * columns + c));
  };

  // The grid: the first row's length, the second row's, and the rows the
  // header gives must account for every point.
  const float y0 = value(0, 4);
  int64_t odd = 0;
  while (odd < points && value(odd, 4) == y0) ++odd;
  int64_t even = 0;
  if (odd < points) {
    const float y1 = value(odd, 4);
    while (odd + even < points && value(odd + even, 4) == y1) ++even;
  }
  if (rows == 1) even = odd;
  const bool hexagonal =
      odd != even ||
      (odd < points && std::fabs(value(odd, 3) - value(0, 3) - map.stepX / 2) < map.stepX / 4);
  const int64_t lines = (rows + 1) / 2 * odd + rows / 2 * even;
  if (std::max(odd, even) != longest || lines != points || std::abs(odd - even) > 1 ||
      (odd > 1 && std::fabs(value(1, 3) - value(0, 3) - map.stepX) > map.stepX * 1e-3))
    f.Variant("rows of " + std::to_string(odd) + " and " + std::to_string(even) +
              " points by their positions, " + std::to_string(rows) + " rows of at most " +
              std::to_string(longest) + " and " + std::to_string(points) + " points by the header");
  if (longest * rows + longest > std::numeric_limits<int32_t>::max())
    f.Fail("a grid of " + std::to_string(longest) + " x " + std::to_string(rows) +
           " cells, more than a map can hold");
  map.square = !hexagonal;
  map.grid = hexagonal ? GridType::kHexagonal : GridType::kSquare;
  map.ncol_odd = static_cast<int32_t>(odd);
  map.ncol_even = static_cast<int32_t>(even);
  map.XCells = static_cast<int32_t>(longest);
  map.YCells = static_cast<int32_t>(rows);
  map.PrjID = 0;
  // Values 5, 6, 8 and 9 of a point; 7 is the phase.
  map.SourceColumns.clear();
  for (auto [column, name] : {std::pair{5, "IQ"}, {6, "CI"}, {8, "SEM signal"}, {9, "Fit"}})
    if (columns > column) map.SourceColumns.emplace_back(name);

  const bool getBC = options.bandContrast, keepIq = options.imageQuality;
  map.SizePixelArrays(getBC, false, options.threads);
  if (keepIq) map.SizeImageQuality(options.threads);
  const int32_t nx = map.XCells;
  const int32_t hexLaue = LaueNumber(LaueGroup::kHexagonalHigh);
  const TQuat R = AngFrameQuat();
  // The first point of every row.
  std::vector<int64_t> rowStart(static_cast<size_t>(rows) + 1, 0);
  for (int64_t y = 0; y < rows; ++y)
    rowStart[static_cast<size_t>(y) + 1] = rowStart[static_cast<size_t>(y)] + (y % 2 ? even : odd);
  ThreadTeam team(ThreadsFor(options.threads, points, 16384));
  ProgressTicker progress(options.handle, rows, 50, 0);
  // Blocks of rows of about 16 MiB of records (at least one row), read whole
  // before the threads convert them.
  const uint64_t rowBytes = 4 * static_cast<uint64_t>(columns) * static_cast<uint64_t>(longest);
  const int64_t blockRows =
      std::clamp<int64_t>(static_cast<int64_t>((uint64_t{16} << 20) / rowBytes), 1, 256);
  for (int64_t from = 0; from < rows; from += blockRows) {
    PumpMessages();
    const int64_t to = std::min<int64_t>(rows, from + blockRows);
    f.Load(at + 4 * static_cast<uint64_t>(rowStart[static_cast<size_t>(from)] * columns),
           at + 4 * static_cast<uint64_t>(rowStart[static_cast<size_t>(to)] * columns));
    ForRanges(team, to - from, team.Size(), [&](int64_t b, int64_t e) {
      for (int64_t y = from + b; y < from + e; ++y) {
        const int64_t first = rowStart[static_cast<size_t>(y)];
        const int64_t count = rowStart[static_cast<size_t>(y) + 1] - first;
        for (int64_t x = 0; x < count; ++x) {
          const int64_t p = first + x, s = y * nx + x;
          const double e1 = value(p, 0), e2 = value(p, 1);
          double e3 = value(p, 2);
          const float iq = value(p, 5);
          const int32_t phase = AngPointPhase(e1, e2, e3, PhaseOfFloat(value(p, 7)), iq,
                                              value(p, 6), static_cast<int32_t>(nph));
          map.PhaseID[s] = phase;
          if (getBC) map.BC[s] = AngBandContrastByte(iq);
          if (keepIq) map.IQ[s] = iq;
          if (phase > 0 && map.LaueOf(phase) == hexLaue) e3 += kAngHexShift;
          TQuat q;
          EulerToQuat({e1, e2, e3}, q, false);
          QuatMultiply(R, q, map.G[s]);
        }
        // A row one point short repeats its last point in its last cell.
        if (count < nx && count > 0) {
          const int64_t s = y * nx + nx - 1;
          map.G[s] = map.G[s - 1];
          map.PhaseID[s] = map.PhaseID[s - 1];
          if (keepIq) map.IQ[s] = map.IQ[s - 1];
        }
      }
    });
    for (int64_t y = from; y < to; ++y) progress.At(y);
  }
  map.ComputeNeighbourMisorientations(options.handle, options.threads);
}

}  // namespace

void ReadOscBytes(TEBSDMap& map, std::string_view bytes, const LoadOptions& options) {
  OscFile f(bytes, map.filename);
  ReadOsc(map, f, options);
}

void ReadOscFile(TEBSDMap& map, const LoadOptions& options) {
  ReadableFile file(map.filename, "map file");
  OscFile f(file, map.filename);
  ReadOsc(map, f, options);
}

}  // namespace tavrel
