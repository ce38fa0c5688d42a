/*
 * Computes each grain's row and each phase's summary from a map and its per-pixel grain numbers.
 * The constructor checks the array sizes, takes the highest grain number as the size of every
 * per-grain array, and runs one first walk: the square one here or WalkHexPixels on hexagonal
 * grids. That walk fills the pixel sums, phase counts, segment and angle counters and neighbour
 * counts, then calls ChoosePhases. MeanOrientations must come after the walk because it reads the
 * chosen phases. Row and Summary only read the arrays these steps leave.
 */
#include "analysis/grain_statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

#include "analysis/grain_tables.h"
#include "orientation/mean_orientation.h"
#include "orientation/misorientation.h"

namespace tavrel::analysis {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = kTwoPi / 2;

// The distinct unordered pairs of neighbouring grains: open addressing over
// 64-bit keys, doubled when half full.
class TPairSet {
 public:
  // The slot count is a power of two, since Slot and the probing mask with slots - 1, and at least
  // twice the expected pairs; e.g. 100 expected gives 256.
  explicit TPairSet(size_t expected) {
    size_t slots = 64;
    while (slots < 2 * expected) slots *= 2;
    Resize(slots);
  }

  void Insert(int32_t a, int32_t b) {
    if (a > b) std::swap(a, b);
    // The smaller number goes in the high half, so (a, b) and (b, a) give one key. Both numbers
    // are at least 1 where WalkPixels inserts, so a key is never 0, the empty marker.
    const uint64_t key = static_cast<uint64_t>(a) << 32 | static_cast<uint32_t>(b);
    // Along a boundary the same pair comes again and again.
    if (key == last_) return;
    last_ = key;
    size_t h = Slot(key);
    // Linear probing: an equal key means the pair is already in the set, and an empty slot ends
    // the search.
    while (keys_[h] != 0) {
      if (keys_[h] == key) return;
      h = (h + 1) & mask_;
    }
    keys_[h] = key;
    // Growing once more than half the slots are used keeps at least one slot empty, so every probe
    // loop ends.
    if (2 * ++size_ > keys_.size()) Grow();
  }

  // f(a, b) for every pair once.
  template <class F>
  void ForEach(F&& f) const {
    for (const uint64_t k : keys_)
      if (k != 0) f(static_cast<int32_t>(k >> 32), static_cast<int32_t>(k & 0xffffffffu));
  }

 private:
  size_t Slot(uint64_t key) const {
    // The top bits of the multiplied key pick the slot: with 256 slots shift_ is 56, which leaves
    // 8 bits.
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_) & mask_;
  }
  void Resize(size_t slots) {
    keys_.assign(slots, 0);
    mask_ = slots - 1;
    shift_ = 64;
    // shift_ = 64 - log2(slots): 256 slots take eight halvings, giving 56.
    for (size_t s = slots; s > 1; s /= 2) --shift_;
  }
  void Grow() {
    std::vector<uint64_t> old;
    old.swap(keys_);
    // Every old key is placed again, because slot positions depend on the table size; size_ and
    // last_ stay as they are.
    Resize(old.size() * 2);
    for (const uint64_t k : old) {
      if (k == 0) continue;
      size_t h = Slot(k);
      while (keys_[h] != 0) h = (h + 1) & mask_;
      keys_[h] = k;
    }
  }

  std::vector<uint64_t> keys_;  // 0: empty (grain numbers start at 1)
  size_t mask_ = 0;
  int shift_ = 64;
  size_t size_ = 0;
  uint64_t last_ = 0;
};

// Diameter of the circle of equal area: an area of 100π gives 20.
double Ecd(double area) { return 2 * std::sqrt(area / kPi); }

// The median of the ECDs of grains with these pixel counts (sorted here).
double MedianEcd(std::vector<int32_t>& pixels, double cellArea) {
  if (pixels.empty()) return kNaN;
  // ECD grows with pixel count, so sorting the counts sorts the diameters. Counts {4, 1, 9, 16}
  // sort to 1, 4, 9, 16, and with n = 4 the result is the mean of Ecd(4) and Ecd(9).
  std::sort(pixels.begin(), pixels.end());
  const size_t n = pixels.size();
  const double upper = Ecd(pixels[n / 2] * cellArea);
  return n % 2 == 1 ? upper : (Ecd(pixels[n / 2 - 1] * cellArea) + upper) / 2;
}

}  // namespace

double TPhaseSummary::BoundaryLength() const {
  double sum = 0;
  for (const double l : boundaryLengthUm) sum += l;
  return sum;
}

double TPhaseSummary::BoundaryFraction(TBoundaryClass c) const {
  const double all = BoundaryLength();
  return all > 0 ? boundaryLengthUm[static_cast<int>(c)] / all : kNaN;
}

double TPhaseSummary::TwinFraction() const {
  // Σ3, Σ9 and the 10-12 twin are the related classes; the denominator adds the high-angle length
  // to them.
  const double related = boundaryLengthUm[static_cast<int>(TBoundaryClass::kSigma3)] +
                         boundaryLengthUm[static_cast<int>(TBoundaryClass::kSigma9)] +
                         boundaryLengthUm[static_cast<int>(TBoundaryClass::kTwin1012)];
  const double high = boundaryLengthUm[static_cast<int>(TBoundaryClass::kHigh)] + related;
  return high > 0 ? related / high : kNaN;
}

TGrainStatistics::TGrainStatistics(const TEBSDMap& map, const TGrainID& grainID,
                                   const TGrainStatsOptions& options, const TStatsStreams& streams)
    : options_(options),
      phases_(static_cast<int32_t>(map.ListPhase.size())),
      stepX_(map.stepX),
      stepY_(map.stepY),
      hexagonal_(map.grid == GridType::kHexagonal) {
  const int64_t n = map.Cells();
  // Pixel counts and grain numbers are int32_t, so the cell count must fit in one.
  if (n >= std::numeric_limits<int32_t>::max())
    throw std::length_error("map too large for grain statistics");
  if (static_cast<int64_t>(grainID.size()) < n || static_cast<int64_t>(map.PhaseID.size()) < n ||
      static_cast<int64_t>(map.G.size()) < n || static_cast<int64_t>(map.MisL.size()) < n + 1 ||
      static_cast<int64_t>(map.MisT.size()) < n + map.XCells)
    throw std::invalid_argument("grain numbers or map arrays do not cover the map");
  // Numbers of 0 or below leave grains_ unchanged; a map with no grain gives 0.
  for (int64_t i = 0; i < n; ++i) grains_ = std::max(grains_, grainID[static_cast<size_t>(i)]);
  // Every per-grain array has grains_ + 1 entries, so this bound also caps their size at the pixel
  // count.
  if (grains_ > n) throw std::invalid_argument("grain numbers above the number of pixels");
  if (hexagonal_) {
    WalkHexPixels(map, grainID.data(), streams);
  } else {
    WalkPixels(map, grainID.data(), streams);
  }
  // Needs phase_, which the walk sets last through ChoosePhases.
  MeanOrientations(map, grainID.data());
}

void TGrainStatistics::WalkPixels(const TEBSDMap& map, const int32_t* grainID,
                                  const TStatsStreams& streams) {
  const int32_t X = map.XCells, Y = map.YCells, P = phases_;
  const size_t slots = static_cast<size_t>(grains_) + 1;
  sums_.assign(slots, Sums{});
  phaseCount_.assign(slots * static_cast<size_t>(P), 0);
  // Phase slot 0 holds the totals over all segments; slots 1 and up hold segments between two
  // pixels of that phase.
  segments_.assign(static_cast<size_t>(P + 1) * kBoundaryClassCount * 2, 0);
  angles_.assign(static_cast<size_t>(P + 1) * kAngleBins * 2, 0);
  TPairSet pairs(4 * slots);

  const int32_t* const phase = map.PhaseID.data();
  const double* const misL = map.MisL.data();
  const double* const misT = map.MisT.data();
  const double kamMax = options_.kamMaxDeg * kDegToRad;
  const TBoundaryClassifier classifier(map);

  std::optional<TKamTableWriter> kamOut;
  std::optional<TSegmentTableWriter> segOut;
  if (streams.kam) kamOut.emplace(*streams.kam);
  if (streams.boundaries) segOut.emplace(*streams.boundaries, map.stepX, map.stepY);

  // A boundary segment between pixel i (x, y) in grain g and its neighbour j
  // in grain h; below: j is under i. When one of them is in no grain (0) the
  // segment is of class unindexed and counts in the total only.
  auto segment = [&](int64_t i, int32_t x, int32_t y, int32_t g, int64_t j, int32_t h, int below) {
    // The stored angle at j is the one to its left or top neighbour, and that neighbour is i.
    const double angle = below ? misT[j] : misL[j];
    const bool edgeOfNoGrain = g == 0 || h == 0;
    const TBoundaryClass c =
        edgeOfNoGrain ? TBoundaryClass::kUnindexed : classifier.Classify(i, j, angle);
    const int32_t p = phase[i];
    const size_t cls = static_cast<size_t>(c);
    ++segments_[cls * 2 + static_cast<size_t>(below)];
    // A segment counts for a phase only when both pixels are of that phase and it is indexed; the
    // total above counts it either way.
    if (!edgeOfNoGrain && p == phase[j] && classifier.Indexed(p)) {
      ++segments_[(static_cast<size_t>(p) * kBoundaryClassCount + cls) * 2 +
                  static_cast<size_t>(below)];
      // Truncates to whole degrees: 37.8° goes in bin 37, 180° is clamped into bin 179 and a
      // negative angle into bin 0.
      const int32_t bin = std::clamp(static_cast<int32_t>(angle * kRadToDeg), 0, kAngleBins - 1);
      ++angles_[(static_cast<size_t>(p) * kAngleBins + static_cast<size_t>(bin)) * 2 +
                static_cast<size_t>(below)];
    }
    if (!edgeOfNoGrain) pairs.Insert(g, h);
    if (segOut) segOut->Row(x, y, g, h, below, angle, c);
  };

  int64_t i = 0;
  for (int32_t y = 0; y < Y; ++y) {
    const int32_t shift = hexagonal_ && (y & 1) ? 1 : 0;
    const bool edgeRow = y == 0 || y == Y - 1;
    for (int32_t x = 0; x < X; ++x, ++i) {
      const int32_t g = grainID[i];
      const int32_t p = phase[i];
      const bool indexed = classifier.Indexed(p);

      // KAM from the stored neighbour angles: those of a pair of two pixels
      // of one phase of the map are never negative.
      double kamDeg = -1;
      if (indexed) {
        double sum = 0;
        int32_t count = 0;
        TakeStoredKam(misL, misT, i, x, y, X, Y, kamMax, sum, count);
        if (count > 0) kamDeg = sum / count * kRadToDeg;
      }
      if (kamOut) kamOut->Row(i, kamDeg);

      // An unassigned pixel only emits segments to later neighbours that are in a grain. Pairs of
      // two unassigned pixels give no segment, and the reverse case is caught below through h ≤ 0.
      if (g <= 0) {
        ++unassigned_;
        if (x + 1 < X && grainID[i + 1] > 0) segment(i, x, y, 0, i + 1, grainID[i + 1], 0);
        if (y + 1 < Y && grainID[i + X] > 0) segment(i, x, y, 0, i + X, grainID[i + X], 1);
        continue;
      }
      // x2 is 2x so that Row can halve sumX2; the edge flag marks the first or last row or column.
      AddPixel(g, p, indexed, 2 * x + shift, y, edgeRow || x == 0 || x == X - 1, kamDeg);
      if (x + 1 < X) {
        const int32_t h = grainID[i + 1];
        if (h != g) segment(i, x, y, g, i + 1, h > 0 ? h : 0, 0);
      }
      if (y + 1 < Y) {
        const int32_t h = grainID[i + X];
        if (h != g) segment(i, x, y, g, i + X, h > 0 ? h : 0, 1);
      }
    }
  }
  if (kamOut) kamOut->Flush();
  if (segOut) segOut->Flush();

  neighbours_.assign(slots, 0);
  // Each distinct pair adds one neighbour to both of its grains.
  pairs.ForEach([&](int32_t a, int32_t b) {
    ++neighbours_[static_cast<size_t>(a)];
    ++neighbours_[static_cast<size_t>(b)];
  });

  // Must run after the walk, because it reads the finished phase counts.
  ChoosePhases();
}

void TGrainStatistics::ChoosePhases() {
  const size_t slots = static_cast<size_t>(grains_) + 1;
  const int32_t P = phases_;
  phase_.assign(slots, 0);
  for (size_t g = 1; g < slots; ++g) {
    const int32_t* counts = &phaseCount_[g * static_cast<size_t>(P)];
    int32_t best = 0;
    for (int32_t k = 0; k < P; ++k)
      if (counts[k] > best) best = counts[k], phase_[g] = k + 1;
  }
}

void TGrainStatistics::MeanOrientations(const TEBSDMap& map, const int32_t* grainID) {
  const int64_t n = map.Cells();
  const size_t slots = static_cast<size_t>(grains_) + 1;
  const int32_t* const phase = map.PhaseID.data();
  const TQuat* const G = map.G.data();
  std::vector<int32_t> laue(static_cast<size_t>(phases_) + 1, 0);
  for (int32_t p = 1; p <= phases_; ++p) laue[static_cast<size_t>(p)] = map.LaueOf(p);
  const int32_t* const grainPhase = phase_.data();

  // A grain's own pixels of its own phase, in row order.
  auto forEach = [&](auto&& f) {
    for (int64_t i = 0; i < n; ++i) {
      const int32_t g = grainID[i];
      // Skips grains of phase 0 and the pixels of other phases, so each grain's mean and spread
      // use the same pixel set.
      if (g > 0 && phase[i] == grainPhase[g] && phase[i] > 0) f(i, g, laue[phase[i]]);
    }
  };
  {
    std::vector<TMeanOrientationSum> acc(slots);
    forEach([&](int64_t i, int32_t g, int32_t l) { acc[g].Add(G[i], l); });
    // Two passes over the same pixels, with NextPass between them, before Mean writes each grain's
    // quaternion; slot 0 is never filled.
    for (TMeanOrientationSum& a : acc) a.NextPass();
    forEach([&](int64_t i, int32_t g, int32_t l) { acc[g].Add(G[i], l); });
    mean_.assign(slots, TQuat{});
    for (size_t g = 1; g < slots; ++g) acc[g].Mean(mean_[g]);
  }
  spread_.assign(slots, 0);
  forEach([&](int64_t i, int32_t g, int32_t l) {
    // Grains left with the all-zero mean get no spread.
    if (mean_[g][0] != 0 || mean_[g][1] != 0 || mean_[g][2] != 0 || mean_[g][3] != 0)
      spread_[g] += MisorientationAngle(G[i], mean_[g], l);
  });
}

TGrainRow TGrainStatistics::Row(int32_t grain) const {
  TGrainRow r;
  r.grain = grain;
  // An out-of-range number gives a row with only `grain` set.
  if (grain < 1 || grain > grains_) return r;
  const size_t g = static_cast<size_t>(grain);
  const Sums& s = sums_[g];
  r.phase = phase_[g];
  r.pixels = s.pixels;
  r.indexedPixels = s.indexed;
  r.areaUm2 = s.pixels * stepX_ * stepY_;
  r.ecdUm = Ecd(r.areaUm2);
  if (s.pixels > 0) {
    // sumX2 counts half-steps: pixels at x = 0 and 1 sum to 2, which gives 0.5 steps.
    r.xUm = static_cast<double>(s.sumX2) / (2.0 * s.pixels) * stepX_;
    r.yUm = static_cast<double>(s.sumY) / s.pixels * stepY_;
  }
  r.touchesEdge = s.edge != 0;
  const TQuat& m = mean_[g];
  r.hasMean = m[0] != 0 || m[1] != 0 || m[2] != 0 || m[3] != 0;
  if (r.hasMean) {
    r.mean = m;
    QuatToEuler(m, r.eulerDeg, true);
    const int32_t own =
        phaseCount_[g * static_cast<size_t>(phases_) + static_cast<size_t>(r.phase - 1)];
    // own is the number of pixels that forEach summed into spread_, so gosDeg is their mean angle.
    r.gosDeg = spread_[g] / own * kRadToDeg;
  }
  r.neighbours = neighbours_[g];
  r.hasKam = s.kamCount > 0;
  if (r.hasKam) r.kamDeg = s.kamSumDeg / s.kamCount;
  return r;
}

int64_t TGrainStatistics::Segments(int32_t phase, TBoundaryClass c) const {
  // Phase 0 gives the total over all segments.
  if (phase < 0 || phase > phases_) return 0;
  const size_t k = (static_cast<size_t>(phase) * kBoundaryClassCount + static_cast<size_t>(c)) * 2;
  return segments_[k] + segments_[k + 1];
}

double TGrainStatistics::AngleLengthUm(int32_t phase, int32_t bin) const {
  if (phase < 1 || phase > phases_ || bin < 0 || bin >= kAngleBins) return 0;
  const size_t k = (static_cast<size_t>(phase) * kAngleBins + static_cast<size_t>(bin)) * 2;
  if (hexagonal_)  // every segment is a hexagon side
    return static_cast<double>(angles_[k] + angles_[k + 1]) * (stepX_ / std::sqrt(3.0));
  // A right-neighbour segment (index 0) is a vertical cell side, stepY long; a below segment is
  // stepX long.
  return static_cast<double>(angles_[k]) * stepY_ + static_cast<double>(angles_[k + 1]) * stepX_;
}

double TGrainStatistics::LengthOf(int32_t phase, TBoundaryClass c) const {
  const size_t k = (static_cast<size_t>(phase) * kBoundaryClassCount + static_cast<size_t>(c)) * 2;
  if (hexagonal_)  // every segment is a hexagon side
    return static_cast<double>(segments_[k] + segments_[k + 1]) * (stepX_ / std::sqrt(3.0));
  return static_cast<double>(segments_[k]) * stepY_ +
         static_cast<double>(segments_[k + 1]) * stepX_;
}

TGrainSummary TGrainStatistics::Summary() const {
  TGrainSummary out;
  out.phases.resize(static_cast<size_t>(phases_));
  out.unassignedPixels = unassigned_;
  const double cellArea = stepX_ * stepY_;

  struct Acc {
    double area = 0, ecd = 0, areaEcd = 0;
    std::vector<int32_t> pixels;  // of the counted grains
  };
  std::vector<Acc> acc(static_cast<size_t>(phases_) + 1);  // [0]: all
  for (int32_t grain = 1; grain <= grains_; ++grain) {
    const size_t g = static_cast<size_t>(grain);
    const int32_t p = phase_[g];
    ++out.total.grains;
    // Grains without a phase count in total.grains only, never in a phase's figures.
    if (p == 0) {
      ++out.grainsWithoutPhase;
      continue;
    }
    TPhaseSummary& ps = out.phases[static_cast<size_t>(p - 1)];
    ++ps.grains;
    const Sums& s = sums_[g];
    // Grains below minPixels, or touching the edge when excludeEdge is set, still count in
    // `grains` but not in the averages.
    if (s.pixels < options_.minPixels || (options_.excludeEdge && s.edge)) continue;
    ++ps.grainsCounted;
    ++out.total.grainsCounted;
    const double area = s.pixels * cellArea;
    const double ecd = Ecd(area);
    // Each counted grain adds to the total (acc[0]) and to its own phase.
    for (Acc* a : {&acc[0], &acc[static_cast<size_t>(p)]}) {
      a->area += area;
      a->ecd += ecd;
      a->areaEcd += area * ecd;
      a->pixels.push_back(s.pixels);
    }
  }

  for (int32_t p = 0; p <= phases_; ++p) {
    TPhaseSummary& ps = p == 0 ? out.total : out.phases[static_cast<size_t>(p - 1)];
    Acc& a = acc[static_cast<size_t>(p)];
    for (int32_t c = 0; c < kBoundaryClassCount; ++c)
      ps.boundaryLengthUm[c] = LengthOf(p, static_cast<TBoundaryClass>(c));
    if (ps.grainsCounted == 0) {
      ps.meanEcdUm = ps.medianEcdUm = ps.areaWeightedMeanEcdUm = ps.meanAreaUm2 = ps.astmG = kNaN;
      continue;
    }
    const double count = static_cast<double>(ps.grainsCounted);
    ps.meanEcdUm = a.ecd / count;
    ps.medianEcdUm = MedianEcd(a.pixels, cellArea);
    ps.areaWeightedMeanEcdUm = a.area > 0 ? a.areaEcd / a.area : kNaN;
    ps.meanAreaUm2 = a.area / count;
    const double meanAreaMm2 = ps.meanAreaUm2 * 1e-6;
    // A mean area of 1000 µm² is 0.001 mm², which gives G = 3.3223·3 - 2.955 ≈ 7.01.
    ps.astmG = meanAreaMm2 > 0 ? -3.3223 * std::log10(meanAreaMm2) - 2.955 : kNaN;
  }
  return out;
}

}  // namespace tavrel::analysis
