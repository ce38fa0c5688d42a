// Helpers of the grain detection tests: hand-made maps and a recording
// callback object.
#pragma once

#include <array>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "grains/detection.h"
#include "map/ebsd_map.h"
#include "map/grain_callbacks.h"
#include "orientation/quat.h"

namespace tavrel::detect_test {

// A small map with hand-set phases and edge misorientations (in degrees).
// Every edge starts at `background`; Map() applies the loader's rule that an
// edge on the map edge, next to a pixel of phase 0 or a phase number naming
// no phase, or between two phases holds -1.
class TinyMap {
 public:
  TinyMap(int x, int y, double background = 0.5)
      : X(x), Y(y), phase_(x * y, 1), left_(x * y, background), top_(x * y, background) {}

  TinyMap& Left(int x, int y, double deg) { return left_[x + y * X] = deg, *this; }
  TinyMap& Top(int x, int y, double deg) { return top_[x + y * X] = deg, *this; }
  TinyMap& Phase(int x, int y, int p) { return phase_[x + y * X] = p, *this; }
  // Left edges of column x, rows y0..y1.
  TinyMap& LeftColumn(int x, int y0, int y1, double deg) {
    for (int y = y0; y <= y1; ++y) Left(x, y, deg);
    return *this;
  }

  TEBSDMap Map(int phases = 2) const {
    TEBSDMap m;
    m.XCells = X;
    m.YCells = Y;
    for (int k = 0; k < phases; ++k)
      m.ListPhase.emplace_back("P" + std::to_string(k + 1), 4.f, 4.f, 4.f, 90.f, 90.f, 90.f);
    const int n = X * Y;
    m.PhaseID = phase_;
    m.MisL.assign(n + 1, -1.0);
    m.MisT.assign(n + X, -1.0);
    for (int i = 0; i < n; ++i) {
      const int p = phase_[i];
      if (p < 1 || p > phases) continue;
      const int x = i % X, y = i / X;
      if (x > 0 && phase_[i - 1] == p) m.MisL[i] = left_[i] * kDegToRad;
      if (y > 0 && phase_[i - X] == p) m.MisT[i] = top_[i] * kDegToRad;
    }
    m.Complete = true;
    return m;
  }

  const int X, Y;

 private:
  std::vector<int> phase_;
  std::vector<double> left_, top_;
};

struct Recorder : TDoOnGrain, TDoAtBoundary {
  std::vector<std::array<int, 3>> pixels;  // X, Y, Grain
  std::vector<std::array<int, 6>> edges;   // X1, Y1, X2, Y2, Kind, Grain
  void OnGrain(int32_t X, int32_t Y, int32_t Grain) override { pixels.push_back({X, Y, Grain}); }
  void AtBoundary(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t Kind,
                  int32_t Grain) override {
    edges.push_back({X1, Y1, X2, Y2, Kind, Grain});
  }
};

struct Detection {
  TGrainID ids;
  Recorder rec;
  grains::TDetectStats stats;
  bool ok = false;
};

inline Detection Detect(const TEBSDMap& map, double angleDeg, double closeDeg,
                        grains::TDetectOptions options = {}, const TProgress& progress = {}) {
  Detection d;
  d.ok = grains::RunGrainDetection(map, angleDeg * kDegToRad, closeDeg * kDegToRad, d.ids, d.rec,
                                   d.rec, progress, options, &d.stats);
  return d;
}

// The grain numbers as rows of characters: '.' for 0, '1'..'9', then letters.
inline std::vector<std::string> Rows(const TGrainID& ids, int X) {
  std::vector<std::string> rows;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i % X == 0) rows.emplace_back();
    const int g = ids[i];
    rows.back() += g == 0   ? '.'
                   : g < 10 ? static_cast<char>('0' + g)
                            : static_cast<char>('a' + g - 10);
  }
  return rows;
}

// Grain numbers that the plain threshold must give: connected components of
// "same phase > 0 and shared edge below the angle", numbered in row order of
// their first pixel.
inline TGrainID ThresholdComponents(const TEBSDMap& map, double angle) {
  const int X = map.XCells, n = X * map.YCells;
  std::vector<int> parent(n);
  std::iota(parent.begin(), parent.end(), 0);
  auto find = [&](int a) {
    while (parent[a] != a) a = parent[a] = parent[parent[a]];
    return a;
  };
  auto unite = [&](int a, int b) { parent[find(a)] = find(b); };
  for (int i = 0; i < n; ++i) {
    const int p = map.PhaseID[i];
    if (p <= 0) continue;
    if (i % X > 0 && map.PhaseID[i - 1] == p && map.MisL[i] < angle) unite(i, i - 1);
    if (i / X > 0 && map.PhaseID[i - X] == p && map.MisT[i] < angle) unite(i, i - X);
  }
  TGrainID ids(n, 0);
  std::map<int, int> number;
  for (int i = 0; i < n; ++i) {
    if (map.PhaseID[i] <= 0) continue;
    auto [it, fresh] = number.emplace(find(i), static_cast<int>(number.size()) + 1);
    ids[i] = it->second;
  }
  return ids;
}

}  // namespace tavrel::detect_test
