/*
 * Groups grains into parent grains by merging adjacent grains of one phase whose mean orientations
 * classify as sigma3 or twin-10-12. The constructor first collects the distinct pairs of adjacent
 * grains from the grain ID map. It then joins twin-related pairs in a union-find whose root is
 * always the smallest member, numbers the parents, and accumulates per-parent rows and per-phase
 * figures from the statistics' grain rows. WriteParentTable and WriteParentIds only read a
 * finished TParentGrains.
 */
#include "analysis/parent_grains.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "analysis/boundary_class.h"
#include "map/hex_neighbours.h"

namespace tavrel::analysis {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = kTwoPi / 2;

// Equivalent circle diameter, 2 sqrt(area / pi). An area of 100 um2 gives about 11.28 um.
double Ecd(double area) { return 2 * std::sqrt(area / kPi); }

// Writes nothing for NaN or infinity, which leaves an empty CSV field.
char* PutNumber(char* p, char* end, double v) {
  return std::isfinite(v) ? std::to_chars(p, end, v).ptr : p;
}
char* PutInt(char* p, char* end, int64_t v) { return std::to_chars(p, end, v).ptr; }

}  // namespace

TParentGrains::TParentGrains(const TEBSDMap& map, const TGrainID& grainID,
                             const TGrainStatistics& stats) {
  const int32_t G = stats.Grains();
  const size_t slots = static_cast<size_t>(G) + 1;
  const int32_t X = map.XCells, Y = map.YCells;
  const int32_t* const id = grainID.data();
  // Rows are copied by grain number into slot g. Slot 0 stays default and stands for pixels in no
  // grain.
  std::vector<TGrainRow> rows(slots);
  for (int32_t g = 1; g <= G; ++g) rows[static_cast<size_t>(g)] = stats.Row(g);

  // The distinct pairs of adjacent grains, smaller number first.
  std::vector<uint64_t> pairs;
  uint64_t last = 0;
  auto note = [&](int32_t a, int32_t b) {
    if (a > b) std::swap(a, b);
    // Packs the pair into one key with the smaller number in the high half, so sorting orders by
    // first grain, then second. For example, (7, 3) becomes 3 << 32 | 7.
    const uint64_t key = static_cast<uint64_t>(a) << 32 | static_cast<uint32_t>(b);
    // Grain numbers are at least 1, so no key equals the initial 0.
    if (key == last) return;  // along a boundary the same pair comes again and again
    last = key;
    pairs.push_back(key);
  };
  // Hexagonal neighbours are used only when connectivity is 6 and the grid is hexagonal. Otherwise
  // each pixel looks right and down, so every side-sharing pair of pixels is visited once.
  if (stats.Options().connectivity == 6 && map.grid == GridType::kHexagonal) {
    // Six-neighbour detection: grains are adjacent over the hexagonal pairs.
    const THexGrid grid(map);
    for (int64_t i = 0, y = 0; y < Y; ++y) {
      for (int32_t x = 0; x < X; ++x, ++i) {
        const int32_t g = id[i];
        // IDs of 0 or below belong to no grain and link nothing.
        if (g <= 0) continue;
        grid.ForEachLaterNeighbour(x, static_cast<int32_t>(y),
                                   [&](int32_t nx, int32_t ny, int32_t) {
                                     const int32_t h = id[nx + static_cast<int64_t>(ny) * X];
                                     if (h > 0 && h != g) note(g, h);
                                   });
      }
    }
  } else {
    for (int64_t i = 0, y = 0; y < Y; ++y) {
      for (int32_t x = 0; x < X; ++x, ++i) {
        const int32_t g = id[i];
        if (g <= 0) continue;
        if (x + 1 < X && id[i + 1] > 0 && id[i + 1] != g) note(g, id[i + 1]);
        if (y + 1 < Y && id[i + X] > 0 && id[i + X] != g) note(g, id[i + X]);
      }
    }
  }
  // The check against last drops only consecutive repeats, so sort and unique remove the rest.
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());

  std::vector<int32_t> root(slots);
  for (size_t g = 0; g < slots; ++g) root[g] = static_cast<int32_t>(g);
  // Path halving points each visited node at its grandparent, which shortens later searches.
  auto find = [&](int32_t g) {
    while (root[g] != g) {
      root[g] = root[root[g]];
      g = root[g];
    }
    return g;
  };
  const TBoundaryClassifier classifier(map);
  for (const uint64_t key : pairs) {
    const auto a = static_cast<int32_t>(key >> 32);
    const auto b = static_cast<int32_t>(key & 0xffffffffu);
    const TGrainRow& ra = rows[static_cast<size_t>(a)];
    const TGrainRow& rb = rows[static_cast<size_t>(b)];
    // Only pairs sharing a nonzero phase, where both grains have a mean orientation, can be
    // twin-related.
    if (ra.phase == 0 || ra.phase != rb.phase || !ra.hasMean || !rb.hasMean) continue;
    const int32_t fa = find(a), fb = find(b);
    // Grains already in one parent skip the classification.
    if (fa == fb) continue;
    const TBoundaryClass c = classifier.ClassifyOrientations(ra.phase, ra.mean, rb.mean);
    if (c != TBoundaryClass::kSigma3 && c != TBoundaryClass::kTwin1012) continue;
    // The larger root hangs under the smaller, so every root stays the smallest grain number of
    // its component.
    root[std::max(fa, fb)] = std::min(fa, fb);
  }

  // Numbered by the smallest member, which is the root.
  parentOf_.assign(slots, 0);
  for (int32_t g = 1; g <= G; ++g) {
    const int32_t r = find(g);
    // Grains go in increasing order and a root is never larger than its members, so a root is
    // numbered before any member reads its number. With grains 1..4 and 4 twinned to 2, the
    // parents are 1, 2, 3, 2, which makes three parents.
    parentOf_[static_cast<size_t>(g)] = r == g ? ++parents_ : parentOf_[static_cast<size_t>(r)];
  }

  // The rows, and each parent's largest member (ties to the smaller number).
  const double cellArea = map.stepX * map.stepY;
  rows_.assign(static_cast<size_t>(parents_), TParentRow{});
  std::vector<double> sumX(static_cast<size_t>(parents_), 0), sumY(sumX);
  std::vector<int32_t> largest(static_cast<size_t>(parents_), 0);
  for (int32_t g = 1; g <= G; ++g) {
    const TGrainRow& r = rows[static_cast<size_t>(g)];
    const size_t p = static_cast<size_t>(parentOf_[static_cast<size_t>(g)] - 1);
    TParentRow& pr = rows_[p];
    pr.parent = static_cast<int32_t>(p) + 1;
    // The first member sets the phase, and a later member replaces a zero phase.
    if (pr.grains == 0 || pr.phase == 0) pr.phase = r.phase;
    ++pr.grains;
    pr.pixels += r.pixels;
    // Member centroids are weighted by pixel count, giving the centroid of all member pixels.
    sumX[p] += r.xUm * static_cast<double>(r.pixels);
    sumY[p] += r.yUm * static_cast<double>(r.pixels);
    pr.touchesEdge = pr.touchesEdge || r.touchesEdge;
    // The strict > with grains in increasing order keeps the smaller number on ties.
    if (largest[p] == 0 || r.pixels > rows[static_cast<size_t>(largest[p])].pixels) largest[p] = g;
  }
  for (size_t p = 0; p < rows_.size(); ++p) {
    TParentRow& pr = rows_[p];
    pr.areaUm2 = static_cast<double>(pr.pixels) * cellArea;
    pr.ecdUm = Ecd(pr.areaUm2);
    if (pr.pixels > 0) {
      pr.xUm = sumX[p] / static_cast<double>(pr.pixels);
      pr.yUm = sumY[p] / static_cast<double>(pr.pixels);
    }
  }

  // The figures per phase and in total.
  const int32_t P = static_cast<int32_t>(map.ListPhase.size());
  figures_.phases.assign(static_cast<size_t>(P), TParentSummary{});
  struct Acc {
    double ecd = 0, area = 0, twinned = 0, grainArea = 0, twinArea = 0;
  };
  // Slot 0 accumulates over all parents, and slot k over phase k.
  std::vector<Acc> acc(static_cast<size_t>(P) + 1);  // [0]: all
  const TGrainStatsOptions& o = stats.Options();
  for (const TParentRow& pr : rows_) {
    // Phase numbers outside 1..P count as no phase.
    const int32_t ph = pr.phase >= 1 && pr.phase <= P ? pr.phase : 0;
    for (int32_t k : {0, ph}) {
      TParentSummary& s = k == 0 ? figures_.total : figures_.phases[static_cast<size_t>(k - 1)];
      Acc& a = acc[static_cast<size_t>(k)];
      ++s.parents;
      if (pr.grains >= 2) ++a.twinned;
      // Counted parents need a phase and must pass the grains' min-pixel and edge rules. A parent
      // without a phase adds to the total's parents but is never counted, not even there.
      if (ph != 0 && pr.pixels >= o.minPixels && !(o.excludeEdge && pr.touchesEdge)) {
        ++s.parentsCounted;
        a.ecd += pr.ecdUm;
        a.area += pr.areaUm2;
      }
      // Without the break, a phaseless parent would be added to slot 0 twice.
      if (ph == 0) break;  // no phase: in the total only
    }
  }
  for (int32_t g = 1; g <= G; ++g) {
    const TGrainRow& r = rows[static_cast<size_t>(g)];
    if (r.phase < 1 || r.phase > P) continue;
    const size_t p = static_cast<size_t>(parentOf_[static_cast<size_t>(g)] - 1);
    // Every member other than its parent's largest counts as twin area, so a single-grain parent
    // adds none.
    const bool twin = largest[p] != g;
    for (const size_t k : {size_t{0}, static_cast<size_t>(r.phase)}) {
      acc[k].grainArea += r.areaUm2;
      if (twin) acc[k].twinArea += r.areaUm2;
    }
  }
  for (int32_t k = 0; k <= P; ++k) {
    TParentSummary& s = k == 0 ? figures_.total : figures_.phases[static_cast<size_t>(k - 1)];
    const Acc& a = acc[static_cast<size_t>(k)];
    const double counted = static_cast<double>(s.parentsCounted);
    s.meanParentEcdUm = s.parentsCounted > 0 ? a.ecd / counted : kNaN;
    const double meanAreaMm2 = s.parentsCounted > 0 ? a.area / counted * 1e-6 : 0;
    // G comes from the mean counted area, converted from um2 to mm2 by the factor 1e-6. It is NaN
    // when no parent is counted.
    s.astmGParents = meanAreaMm2 > 0 ? -3.3223 * std::log10(meanAreaMm2) - 2.955 : kNaN;
    s.twinnedParentFraction = s.parents > 0 ? a.twinned / static_cast<double>(s.parents) : kNaN;
    s.twinAreaFraction = a.grainArea > 0 ? a.twinArea / a.grainArea : kNaN;
  }
}

void WriteParentTable(const TParentGrains& parents, TTextSink& sink) {
  TTextBuffer out(sink);
  out.Write("parent,phase,grains,pixels,area_um2,ecd_um,x_um,y_um,touches_edge\n");
  // The reservation allows 21 characters for each of four integer fields, 25 for each of four
  // numbers, and 16 for separators, edge flag and newline.
  constexpr size_t kRow = 4 * 21 + 4 * 25 + 16;
  for (const TParentRow& r : parents.Rows()) {
    char* const start = out.Reserve(kRow);
    char* const end = start + kRow;
    char* p = PutInt(start, end, r.parent);
    for (const int64_t v : {int64_t{r.phase}, int64_t{r.grains}, r.pixels}) {
      *p++ = ',';
      p = PutInt(p, end, v);
    }
    for (const double v : {r.areaUm2, r.ecdUm}) {
      *p++ = ',';
      p = PutNumber(p, end, v);
    }
    for (const double v : {r.xUm, r.yUm}) {
      *p++ = ',';
      // A parent without pixels has no centroid, so these two fields stay empty.
      if (r.pixels > 0) p = PutNumber(p, end, v);
    }
    *p++ = ',';
    *p++ = r.touchesEdge ? '1' : '0';
    *p++ = '\n';
    out.Advance(p);
  }
  out.Flush();
}

void WriteParentIds(const TParentGrains& parents, const TGrainID& grainID, TTextSink& sink) {
  TTextBuffer out(sink);
  const std::vector<int32_t>& parentOf = parents.ParentOfGrain();
  // Writes one line per grainID entry, in its order. IDs of 0 or below, or beyond the table, give
  // 0.
  for (const int32_t g : grainID) {
    char* const start = out.Reserve(24);
    char* p = PutInt(
        start, start + 24,
        g > 0 && static_cast<size_t>(g) < parentOf.size() ? parentOf[static_cast<size_t>(g)] : 0);
    *p++ = '\n';
    out.Advance(p);
  }
  out.Flush();
}

}  // namespace tavrel::analysis
