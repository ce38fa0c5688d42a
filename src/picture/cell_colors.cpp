/*
 * Turns per-cell map data into colours for one chosen colouring. The CellColors constructor does
 * the per-map work once: Laue groups by phase, quality percentiles, or a colour table indexed by
 * phase or grain number. Row then fills any span of a row from that state, so a picture can ask
 * for its cells in strips. Grain colours come from a greedy colouring of the adjacency graph that
 * GrainColorNumbers builds from the grid. Both tables map numbers through DistinctColor, and 0 or
 * out-of-range numbers show black.
 */
#include "picture/cell_colors.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

#include "picture/names.h"

namespace tavrel {

namespace {

// Indexed by the Coloring value, so the order must match the enum's declaration order.
constexpr std::array<std::string_view, 7> kColoringNames = {"ipf-x", "ipf-y",  "ipf-z", "quality",
                                                            "phase", "grains", "none"};

// Eighteen colours that stay apart on screen and in print.
constexpr std::array<Rgb, 18> kDistinct = {{
    {230, 25, 75},
    {60, 180, 75},
    {255, 225, 25},
    {0, 130, 200},
    {245, 130, 48},
    {145, 30, 180},
    {70, 240, 240},
    {240, 50, 230},
    {210, 245, 60},
    {250, 190, 212},
    {0, 128, 128},
    {170, 110, 40},
    {220, 190, 255},
    {128, 0, 0},
    {170, 255, 195},
    {128, 128, 0},
    {255, 215, 180},
    {0, 0, 128},
}};

// HSV to RGB with h, s and v in [0, 1]. hp picks one of six hue sectors, c is the chroma and x the
// second component. For example, h = 0.25 gives hp = 1.5, which is sector 1: green is c and red is
// x = c/2. At h = 1, hp = 6 wraps to sector 0 with x = 0, which is pure red again.
Rgb FromHsv(double h, double s, double v) {
  const double c = v * s, hp = h * 6, x = c * (1 - std::fabs(std::fmod(hp, 2.0) - 1));
  double r = 0, g = 0, b = 0;
  switch (static_cast<int>(hp) % 6) {
    case 0:
      r = c, g = x;
      break;
    case 1:
      r = x, g = c;
      break;
    case 2:
      g = c, b = x;
      break;
    case 3:
      g = x, b = c;
      break;
    case 4:
      r = x, b = c;
      break;
    default:
      r = c, b = x;
      break;
  }
  const double m = v - c;
  // m lifts each component so that the largest one equals v; rounding to nearest maps v = 1 to
  // 255.
  auto byte = [m](double t) { return static_cast<uint8_t>(std::lround((t + m) * 255)); };
  return {byte(r), byte(g), byte(b)};
}

}  // namespace

std::string_view ColoringName(Coloring coloring) {
  return kColoringNames[static_cast<size_t>(coloring)];
}

bool ColoringFromName(std::string_view name, Coloring& coloring) {
  return FromName(kColoringNames, name, coloring);
}

// Past the table, the hue is k times the golden fraction taken mod 1, so consecutive k land far
// apart on the wheel. Saturation follows k's parity, and value drops for multiples of 3. For
// example, k = 18 gives h ≈ 0.1246, s = 0.55 and v = 0.70.
Rgb DistinctColor(int32_t k) {
  if (k >= 0 && k < static_cast<int32_t>(kDistinct.size())) return kDistinct[k];
  const double golden = 0.6180339887498949;
  const double h = std::fmod(static_cast<double>(k) * golden, 1.0);
  return FromHsv(h, 0.55 + 0.3 * (k % 2), 0.95 - 0.25 * (k % 3 == 0));
}

QualityScale QualityScale::Of(const TEBSDMap& map) {
  QualityScale q;
  // IQ is used only when it holds a value for every cell. Otherwise the default scale
  // (imageQuality false) makes Grey read the band contrast bytes.
  const size_t n = static_cast<size_t>(map.Cells());
  if (map.IQ.size() < n || n == 0) return q;
  q.imageQuality = true;
  std::vector<float> values;
  values.reserve(n);
  for (size_t i = 0; i < n; ++i)
    if (std::isfinite(map.IQ[i])) values.push_back(map.IQ[i]);
  // With no finite IQ, low and high stay 0, so Grey shows mid-grey for any non-NaN value and black
  // for NaN.
  if (values.empty()) return q;
  // Nearest rank: the value at (n - 1) p rounded in the sorted values.
  auto percentile = [&values](double p) {
    // For example, 1001 values with p = 0.005 give rank = floor(5 + 0.5) = 5, the sixth smallest.
    // nth_element reorders values, which does no harm because each call reads only its own rank.
    const auto rank = static_cast<ptrdiff_t>(std::floor(p * (values.size() - 1) + 0.5));
    std::nth_element(values.begin(), values.begin() + rank, values.end());
    return values[rank];
  };
  q.low = percentile(0.005);
  q.high = percentile(0.995);
  return q;
}

uint8_t QualityScale::Grey(const TEBSDMap& map, int64_t i) const {
  // Without IQ, a cell past the end of BC is black, so a map with neither array is all black.
  if (!imageQuality) return i < static_cast<int64_t>(map.BC.size()) ? map.BC[i] : 0;
  const float v = map.IQ[i];
  // v == v is false only for NaN.
  if (!(v == v)) return 0;
  if (!(high > low)) return 128;
  if (v <= low) return 0;
  if (v >= high) return 255;
  // Linear between the percentiles. For example, low = 100, high = 300 and v = 200 give
  // lround(127.5) = 128.
  return static_cast<uint8_t>(std::lround((static_cast<double>(v) - low) / (high - low) * 255));
}

// Throws when there are fewer than xcells * ycells numbers; any extra numbers are ignored. The
// result has one entry for each number from 0 up to the largest grain number, and entry 0 stays
// -1.
std::vector<int32_t> GrainColorNumbers(const std::vector<int32_t>& grainIDs, int32_t xcells,
                                       int32_t ycells, bool hexagonal) {
  const int64_t n = static_cast<int64_t>(xcells) * ycells;
  if (static_cast<int64_t>(grainIDs.size()) < n)
    throw std::invalid_argument("grain numbers do not fit the grid");
  int32_t grains = 0;
  for (int64_t i = 0; i < n; ++i) grains = std::max(grains, grainIDs[i]);

  // Every pair of touching cells in two grains, as (smaller, larger) grain.
  std::vector<uint64_t> pairs;
  // The pair is packed into one 64-bit key with the smaller grain in the high half, so sort and
  // unique can drop duplicates. Zero, negative or equal numbers add no pair.
  auto pair = [&](int32_t a, int32_t b) {
    if (a <= 0 || b <= 0 || a == b) return;
    if (a > b) std::swap(a, b);
    pairs.push_back(static_cast<uint64_t>(a) << 32 | static_cast<uint32_t>(b));
  };
  // Grains also count as neighbours across one cell in no grain (grain 0)
  // that lies between them in a line: in a row, in a column, or on a
  // hexagonal grid along either diagonal of the rows above.
  auto id = [&](int64_t x, int64_t y) { return grainIDs[static_cast<size_t>(y * xcells + x)]; };
  for (int32_t y = 0; y < ycells; ++y) {
    const int32_t* row = grainIDs.data() + static_cast<int64_t>(y) * xcells;
    // up is read only after the y == 0 check, that is, only for rows that have a row above.
    const int32_t* up = row - xcells;
    // On a hexagonal grid a cell touches two cells of the row above: the one
    // above it and the one half a cell to the right (odd rows) or left (even).
    const int32_t diagonal = hexagonal ? (y & 1 ? 1 : -1) : 0;
    for (int32_t x = 0; x < xcells; ++x) {
      if (x > 0) pair(row[x], row[x - 1]);
      // One empty cell between two grains in a row links them: the numbers 5, 0, 7 give the pair
      // (5, 7).
      if (x > 1 && row[x - 1] == 0) pair(row[x], row[x - 2]);
      if (y == 0) continue;
      pair(row[x], up[x]);
      const int32_t d = x + diagonal;
      if (diagonal != 0 && d >= 0 && d < xcells) pair(row[x], up[d]);
      if (y < 2) continue;
      if (!hexagonal) {
        if (up[x] == 0) pair(row[x], id(x, y - 2));
        continue;
      }
      // Two steps up-left and two up-right: the cell between is the upper
      // neighbour on that side.
      const int32_t left = y & 1 ? x : x - 1, right = y & 1 ? x + 1 : x;
      if (x >= 1 && left >= 0 && id(left, y - 1) == 0) pair(row[x], id(x - 1, y - 2));
      if (x + 1 < xcells && right < xcells && id(right, y - 1) == 0) pair(row[x], id(x + 1, y - 2));
    }
  }
  // Each adjacency now appears once, however many cell pairs showed it.
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());

  // Neighbour lists, both ways.
  std::vector<int64_t> start(static_cast<size_t>(grains) + 2, 0);
  for (const uint64_t p : pairs) {
    ++start[(p >> 32) + 1];
    ++start[(p & 0xffffffffu) + 1];
  }
  for (size_t g = 1; g < start.size(); ++g) start[g] += start[g - 1];
  std::vector<int32_t> next(start.begin(), start.end() - 1);
  std::vector<int32_t> neighbours(pairs.size() * 2);
  for (const uint64_t p : pairs) {
    const auto a = static_cast<int32_t>(p >> 32), b = static_cast<int32_t>(p & 0xffffffffu);
    neighbours[next[a]++] = b;
    neighbours[next[b]++] = a;
  }

  // Greedy colouring in increasing grain number. A grain with d neighbours sees at most d taken
  // colours, so d + 1 slots guarantee one of 0 .. d is free. Higher colours cannot block that
  // choice and are skipped. Neighbours not yet coloured read -1.
  std::vector<int32_t> color(static_cast<size_t>(grains) + 1, -1);
  std::vector<uint8_t> taken;
  for (int32_t g = 1; g <= grains; ++g) {
    taken.assign(static_cast<size_t>(start[g + 1] - start[g]) + 1, 0);
    for (int64_t k = start[g]; k < start[g + 1]; ++k) {
      const int32_t c = color[neighbours[k]];
      if (c >= 0 && c < static_cast<int32_t>(taken.size())) taken[c] = 1;
    }
    // For example, neighbours coloured 0 and 2 leave colour 1.
    color[g] = static_cast<int32_t>(std::find(taken.begin(), taken.end(), 0) - taken.begin());
  }
  return color;
}

CellColors::CellColors(const TEBSDMap& map, Coloring coloring, const std::vector<int32_t>* grainIDs)
    : map_(map), coloring_(coloring) {
  const int32_t phases = static_cast<int32_t>(map.ListPhase.size());
  switch (coloring) {
    case Coloring::kIpfX:
    case Coloring::kIpfY:
    case Coloring::kIpfZ:
      // kIpfX, kIpfY and kIpfZ are consecutive, so this sets the x, y or z component of axis_ to
      // 1.
      axis_[static_cast<size_t>(coloring) - static_cast<size_t>(Coloring::kIpfX)] = 1;
      laue_.assign(static_cast<size_t>(phases) + 1, 0);
      // laue_ is indexed by phase number with entry 0 unused, so Row can look up a cell's phase
      // directly.
      for (int32_t p = 1; p <= phases; ++p) laue_[p] = map.LaueOf(p);
      break;
    case Coloring::kQuality:
      quality_ = QualityScale::Of(map);
      break;
    case Coloring::kPhase:
      table_.assign(static_cast<size_t>(phases) + 1, kBlack);
      // Phase 1 takes colour 0, and phase 0 stays black.
      for (int32_t p = 1; p <= phases; ++p) table_[p] = DistinctColor(p - 1);
      break;
    case Coloring::kGrains: {
      if (!grainIDs || static_cast<int64_t>(grainIDs->size()) < map.Cells())
        throw std::invalid_argument("the grain colouring needs a grain number per cell");
      const std::vector<int32_t> numbers =
          GrainColorNumbers(*grainIDs, map.XCells, map.YCells, map.grid == GridType::kHexagonal);
      table_.assign(numbers.size(), kBlack);
      for (size_t g = 1; g < numbers.size(); ++g) table_[g] = DistinctColor(numbers[g]);
      // Only the pointer is kept, so the vector must stay alive and unchanged while Row is used.
      grainIDs_ = grainIDs->data();
      break;
    }
    case Coloring::kNone:
      break;
  }
}

// The caller keeps y inside the map and 0 <= x0 <= x1 <= XCells; out receives x1 - x0 colours.
void CellColors::Row(int32_t y, int32_t x0, int32_t x1, Rgb* out) const {
  const int64_t base = static_cast<int64_t>(y) * map_.XCells;
  const int32_t* const phase = map_.PhaseID.data() + base;
  // Numbers of 0 or below, or past the table, show black; an unindexed cell with phase 0 is one
  // example.
  auto lookup = [&](const int32_t* key) {
    const auto size = static_cast<int32_t>(table_.size());
    for (int32_t x = x0; x < x1; ++x) {
      const int32_t k = key[x];
      *out++ = k > 0 && k < size ? table_[k] : kBlack;
    }
  };
  switch (coloring_) {
    case Coloring::kIpfX:
    case Coloring::kIpfY:
    case Coloring::kIpfZ: {
      const auto phases = static_cast<int32_t>(laue_.size());
      const TQuat* const g = map_.G.data() + base;
      for (int32_t x = x0; x < x1; ++x) {
        const int32_t p = phase[x];
        *out++ = p > 0 && p < phases ? IpfColor(g[x], laue_[p], axis_) : kBlack;
      }
      break;
    }
    case Coloring::kQuality:
      for (int32_t x = x0; x < x1; ++x) {
        const uint8_t v = quality_.Grey(map_, base + x);
        *out++ = {v, v, v};
      }
      break;
    case Coloring::kPhase:
      lookup(phase);
      break;
    case Coloring::kGrains:
      lookup(grainIDs_ + base);
      break;
    case Coloring::kNone:
      std::fill(out, out + (x1 - x0), kBlack);
      break;
  }
}

}  // namespace tavrel
