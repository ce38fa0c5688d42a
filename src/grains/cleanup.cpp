/*
 * Cleans a segmentation held in flat arrays. Before detection, quality thresholds make weak pixels
 * unindexed. After detection, a dilation fill and a small-grain merge rewrite the grain numbers in
 * place. FillWith and MergeWith are written once over a neighbour functor: TFourNeighbours for the
 * stored grid, TSixNeighbours for a hexagonal one. The public overloads only pick the functor and
 * the pixel count. CleanSegmentation runs the fill before the merge, so the merge counts filled
 * pixels as members of their grains.
 */
#include "grains/cleanup.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>
#include <utility>
#include <vector>

namespace tavrel::grains {

namespace {

// True only when n is positive and the field has an entry for each of the n pixels; a shorter
// field, or any field on a map of no pixels, counts as absent.
bool Holds(const std::vector<float>& v, int64_t n) {
  return n > 0 && static_cast<int64_t>(v.size()) >= n;
}
bool Holds(const std::vector<uint8_t>& v, int64_t n) {
  return n > 0 && static_cast<int64_t>(v.size()) >= n;
}

}  // namespace

// With no threshold it returns at once, so `every` alone never asks for fields.
void RequestThresholdFields(LoadOptions& load, const TCleanupOptions& options, bool every) {
  if (!options.AnyThreshold()) return;
  if (every || options.minCi) load.confidenceIndex = true;
  if (every || options.maxMadDeg) load.meanAngularDeviation = true;
  if (every || options.minQuality) {
    load.imageQuality = true;  // ANG files: the value as read
    load.bandContrast = true;  // the others
  }
}

std::string QualityFieldsOf(const TEBSDMap& map) {
  const int64_t n = map.Cells();
  std::string out;
  auto add = [&](const char* what) {
    if (!out.empty()) out += ", ";
    out += what;
  };
  if (Holds(map.CI, n)) add("confidence index (--min-ci)");
  if (Holds(map.MAD, n)) add("mean angular deviation (--max-mad)");
  // IQ takes the place of the band contrast when both are held, matching the field that
  // ApplyQualityThresholds compares.
  if (Holds(map.IQ, n)) {
    add("image quality (--min-quality)");
  } else if (Holds(map.BC, n)) {
    add("band contrast (--min-quality)");
  }
  return out.empty() ? "none" : out;
}

int64_t ApplyQualityThresholds(TEBSDMap& map, const TCleanupOptions& options) {
  const int64_t n = map.Cells();
  const bool iq = Holds(map.IQ, n);
  auto refuse = [&](const char* option, const char* field) {
    throw TThresholdRefused(option + std::string(" needs the ") + field + ", which " +
                            (map.filename.empty() ? std::string("the map") : map.filename) +
                            " does not have; its quality fields: " + QualityFieldsOf(map));
  };
  // The refusals come before the check for an empty map, so on a map of no pixels any threshold
  // given is refused, Holds being false for every field.
  if (options.minCi && !Holds(map.CI, n)) refuse("--min-ci", "confidence index");
  if (options.maxMadDeg && !Holds(map.MAD, n)) refuse("--max-mad", "mean angular deviation");
  if (options.minQuality && !iq && !Holds(map.BC, n))
    refuse("--min-quality", "image quality or band contrast");
  if (!options.AnyThreshold() || n <= 0) return 0;

  const int32_t X = map.XCells;
  // CI, MAD and IQ are compared as they are stored (floats), so that a
  // value that reads as the threshold stays.
  const auto minCi = static_cast<float>(options.minCi.value_or(0));
  const auto maxMad = static_cast<float>(options.maxMadDeg.value_or(0));
  const double minQ = options.minQuality.value_or(0);
  const auto minIq = static_cast<float>(minQ);
  const bool ci = options.minCi.has_value(), mad = options.maxMadDeg.has_value(),
             q = options.minQuality.has_value();
  int32_t* const phase = map.PhaseID.data();
  double* const misL = map.MisL.data();
  double* const misT = map.MisT.data();
  int64_t removed = 0;
  for (int64_t i = 0; i < n; ++i) {
    bool drop = false;
    if (ci && map.CI[i] < minCi) drop = true;
    if (mad && map.MAD[i] > maxMad) drop = true;
    // Example: minQuality 50 with IQ held drops a pixel reading 49.9 and keeps one reading 50;
    // without IQ, the band contrast is compared with the double value itself.
    if (q && (iq ? map.IQ[i] < minIq : map.BC[i] < minQ)) drop = true;
    if (!drop) continue;
    // A pixel that was already phase 0 is reset again but not counted.
    if (phase[i] != 0) ++removed;
    phase[i] = 0;
    // A pixel of phase 0 compares with nothing: its own two angles and those
    // its right and lower neighbours hold towards it.
    misL[i] = misT[i] = -1.0;
    misL[i + 1] = -1.0;
    misT[i + X] = -1.0;
  }
  return removed;
}

namespace {

// The neighbours of pixel i, j for each: f(j). Four sides of the stored grid.
struct TFourNeighbours {
  int32_t X, Y;
  template <class F>
  void operator()(int64_t i, F&& f) const {
    // x and y are taken from the flat index, so i must lie in 0..X*Y-1.
    const int32_t x = static_cast<int32_t>(i % X);
    const int64_t y = i / X;
    if (x > 0) f(i - 1);
    if (x + 1 < X) f(i + 1);
    if (y > 0) f(i - X);
    if (y + 1 < Y) f(i + X);
  }
};

// The six of a hexagonal grid; a filled cell has none and is none's.
struct TSixNeighbours {
  const THexGrid& grid;
  template <class F>
  void operator()(int64_t i, F&& f) const {
    const int32_t X = grid.X;
    grid.ForEachNeighbour(
        static_cast<int32_t>(i % X), static_cast<int32_t>(i / X),
        [&](int32_t nx, int32_t ny, int32_t) { f(nx + static_cast<int64_t>(ny) * X); });
  }
};

// The filled cells of short rows take their left neighbour's number.
void CopyToFilledCells(const THexGrid& grid, int32_t* id) {
  if (!grid.HasFilledCells() || grid.X < 2) return;
  for (int32_t y = 0; y < grid.Y; ++y) {
    // Only the last column can hold a filled cell. It copies the number its left neighbour has
    // after the fill, so it never votes and is never voted on.
    const int64_t i = grid.X - 1 + static_cast<int64_t>(y) * grid.X;
    if (grid.Filled(grid.X - 1, y)) id[i] = id[i - 1];
  }
}

template <class Neighbours>
int64_t FillWith(int64_t n, const Neighbours& around, TGrainID& grainID) {
  if (n <= 0) return 0;
  int32_t* const id = grainID.data();
  // Numbers below 0 count as no grain, which frees -1 to mark pixels waiting in a frontier.
  for (int64_t i = 0; i < n; ++i)
    if (id[i] < 0) id[i] = 0;

  // Pixels waiting for a round are marked -1 (in no grain, and listed).
  std::vector<int32_t> frontier, next;
  std::vector<int32_t> value;
  auto list = [&](std::vector<int32_t>& into, int64_t i) {
    if (id[i] != 0) return;
    id[i] = -1;
    into.push_back(static_cast<int32_t>(i));
  };
  // The first frontier is every unassigned pixel touching a grain; an unassigned area that touches
  // no grain stays 0 after all rounds.
  for (int64_t i = 0; i < n; ++i) {
    if (id[i] != 0) continue;
    bool near = false;
    around(i, [&](int64_t j) { near = near || id[j] > 0; });
    if (near) list(frontier, i);
  }
  int64_t filled = 0;
  while (!frontier.empty()) {
    // The most frequent grain among the neighbours, ties to the smallest.
    value.resize(frontier.size());
    for (size_t k = 0; k < frontier.size(); ++k) {
      const int64_t i = frontier[k];
      // Six slots cover the largest neighbourhood either functor gives; waiting pixels (-1) and
      // unassigned ones do not vote.
      int32_t g[6];
      int c = 0;
      around(i, [&](int64_t j) {
        if (id[j] > 0) g[c++] = id[j];
      });
      int32_t best = 0, bestCount = 0;
      for (int a = 0; a < c; ++a) {
        int count = 0;
        for (int b = 0; b < c; ++b) count += g[b] == g[a];
        // Example: neighbours 5, 3, 5, 3 give a count of 2 to each; 5 is taken first, then 3
        // replaces it as an equal count with the smaller number.
        if (count > bestCount || (count == bestCount && g[a] < best))
          best = g[a], bestCount = count;
      }
      value[k] = best;
    }
    // Writing only after every vote keeps a pixel filled this round from voting for its frontier
    // fellows, so the result does not depend on the order of the frontier.
    for (size_t k = 0; k < frontier.size(); ++k) id[frontier[k]] = value[k];
    filled += static_cast<int64_t>(frontier.size());
    next.clear();
    // Each new frontier pixel neighbours a pixel that was just given a positive number, so its
    // vote never comes out 0.
    for (const int32_t p : frontier) around(p, [&](int64_t j) { list(next, j); });
    frontier.swap(next);
  }
  return filled;
}

template <class Neighbours>
int32_t MergeWith(int64_t n, const Neighbours& around, TGrainID& grainID, int32_t minGrain,
                  int32_t* grainsOut) {
  int32_t* const id = grainID.data();
  int32_t G = 0;
  for (int64_t i = 0; i < n; ++i) {
    if (id[i] < 0) id[i] = 0;
    G = std::max(G, id[i]);
  }
  // This bound keeps the per-grain arrays, which are indexed by grain number, at no more than one
  // slot per pixel plus one.
  if (G > n) throw std::invalid_argument("grain numbers above the number of pixels");
  const size_t slots = static_cast<size_t>(G) + 1;
  std::vector<int32_t> count(slots, 0), owner(slots), seed(slots, -1);
  for (size_t g = 0; g < slots; ++g) owner[g] = static_cast<int32_t>(g);
  for (int64_t i = 0; i < n; ++i) {
    const int32_t g = id[i];
    if (g == 0) continue;
    // seed holds each grain's first pixel in row order. Pixel numbers are not rewritten while
    // merging, so the seed keeps the grain's own number and stays a valid start for a fill of the
    // grain and everything merged into it.
    if (count[g]++ == 0) seed[g] = static_cast<int32_t>(i);
  }
  auto find = [&](int32_t g) {
    while (owner[g] != g) {
      owner[g] = owner[owner[g]];
      g = owner[g];
    }
    return g;
  };

  int32_t merged = 0;
  if (minGrain >= 2) {
    using Entry = std::pair<int32_t, int32_t>;  // pixels, grain
    // This min-heap on (pixels, number) pops the smallest grain first and, among equals, the
    // smaller number.
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap;
    for (int32_t g = 1; g <= G; ++g)
      if (count[g] > 0 && count[g] < minGrain) heap.emplace(count[g], g);
    std::vector<int32_t> stack, pixels;
    std::vector<std::pair<int32_t, int32_t>> pairs;  // neighbour grain, shared pairs
    while (!heap.empty()) {
      // Plain names, not a structured binding: the lambdas below capture g.
      const int32_t c = heap.top().first, g = heap.top().second;
      heap.pop();
      if (owner[g] != g || count[g] != c) continue;  // merged away, or grown since
      // The grain's pixels by a fill over its current members (a grain is
      // connected: detection's are, and fill and merging join neighbours),
      // marked negative while it runs.
      pixels.clear();
      stack.assign(1, seed[g]);
      id[seed[g]] = -id[seed[g]];
      pairs.clear();
      while (!stack.empty()) {
        const int64_t i = stack.back();
        stack.pop_back();
        pixels.push_back(static_cast<int32_t>(i));
        // Signs flip on the set's own pixels as they are pushed, so each is pushed once. Other
        // grains are tallied once per adjacent pixel pair, so a neighbour touching two of the
        // grain's pixels counts twice.
        around(i, [&](int64_t j) {
          if (id[j] <= 0) return;  // in no grain, or seen
          const int32_t h = find(id[j]);
          if (h == g) {
            id[j] = -id[j];
            stack.push_back(static_cast<int32_t>(j));
            return;
          }
          auto it =
              std::find_if(pairs.begin(), pairs.end(),
                           [h](const std::pair<int32_t, int32_t>& e) { return e.first == h; });
          if (it == pairs.end()) {
            pairs.emplace_back(h, 1);
          } else {
            ++it->second;
          }
        });
      }
      for (const int32_t i : pixels) id[i] = -id[i];
      if (pairs.empty()) continue;  // isolated: it stays, and nothing can reach it
      int32_t to = pairs[0].first, shared = pairs[0].second;
      for (const auto& [h, s] : pairs) {
        // Example: a 3-pixel grain sharing 4 pairs with grain 2 (40 pixels) and 4 pairs with grain
        // 9 (12 pixels) goes to grain 2.
        if (s > shared ||
            (s == shared && (count[h] > count[to] || (count[h] == count[to] && h < to))))
          to = h, shared = s;
      }
      owner[g] = to;
      count[to] += count[g];
      count[g] = 0;
      ++merged;
      // A target still below minGrain goes back in with its new count; its older entry then fails
      // the count test and is skipped.
      if (count[to] < minGrain) heap.emplace(count[to], to);
    }
  }

  // Renumber 1..n in the order of the surviving numbers.
  std::vector<int32_t> number(slots, 0);
  int32_t grains = 0;
  // Roots that hold pixels are numbered in increasing old number; merged-away numbers and numbers
  // no pixel held get none. With minGrain below 2, this renumbering is all that happens.
  for (int32_t g = 1; g <= G; ++g)
    if (owner[g] == g && count[g] > 0) number[g] = ++grains;
  // find maps each pixel's unchanged old number to its final root. This also carries hexagonal
  // filled cells, which no fill reaches, along with their left neighbour's grain.
  for (int64_t i = 0; i < n; ++i)
    if (id[i] > 0) id[i] = number[find(id[i])];
  if (grainsOut) *grainsOut = grains;
  return merged;
}

}  // namespace

int64_t FillUnassigned(int32_t xcells, int32_t ycells, TGrainID& grainID) {
  return FillWith(static_cast<int64_t>(xcells) * ycells, TFourNeighbours{xcells, ycells}, grainID);
}

int64_t FillUnassigned(const THexGrid& grid, TGrainID& grainID) {
  const int64_t filled =
      FillWith(static_cast<int64_t>(grid.X) * grid.Y, TSixNeighbours{grid}, grainID);
  CopyToFilledCells(grid, grainID.data());
  return filled;
}

int32_t MergeSmallGrains(int32_t xcells, int32_t ycells, TGrainID& grainID, int32_t minGrain,
                         int32_t* grains) {
  return MergeWith(static_cast<int64_t>(xcells) * ycells, TFourNeighbours{xcells, ycells}, grainID,
                   minGrain, grains);
}

int32_t MergeSmallGrains(const THexGrid& grid, TGrainID& grainID, int32_t minGrain,
                         int32_t* grains) {
  return MergeWith(static_cast<int64_t>(grid.X) * grid.Y, TSixNeighbours{grid}, grainID, minGrain,
                   grains);
}

void CleanSegmentation(const TEBSDMap& map, TGrainID& grainID, int32_t detected,
                       const TCleanupOptions& options, TCleanupStats& stats, int32_t connectivity) {
  stats.grainsBeforeCleanup = detected;
  stats.grains = detected;
  stats.pixelsFilled = 0;
  stats.grainsMergedSmall = 0;
  // Six neighbours are used only for a detection at connectivity 6 on a hexagonal map; any other
  // combination uses the four of the stored grid.
  const bool six = connectivity == 6 && map.grid == GridType::kHexagonal;
  const THexGrid grid(map);
  if (options.fill)
    stats.pixelsFilled =
        six ? FillUnassigned(grid, grainID) : FillUnassigned(map.XCells, map.YCells, grainID);
  if (options.minGrain >= 2) {
    int32_t grains = 0;
    stats.grainsMergedSmall =
        six ? MergeSmallGrains(grid, grainID, options.minGrain, &grains)
            : MergeSmallGrains(map.XCells, map.YCells, grainID, options.minGrain, &grains);
    // grains changes only with merging; after a fill alone it keeps the detected count.
    stats.grains = grains;
  }
}

}  // namespace tavrel::grains
