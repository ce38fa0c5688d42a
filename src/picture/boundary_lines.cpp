#include "picture/boundary_lines.h"

#include <algorithm>

#include "io/ang/ang_format.h"

namespace tavrel {

bool CellIsDrawn(const TEBSDMap& map, int32_t x, int32_t y) {
  return !AngCellHasNoLine(map.grid != GridType::kHexagonal, map.ncol_odd, map.ncol_even,
                           map.XCells, x, y);
}

namespace {

// Corners as integer keys. Square grid: (c, r) as r (X + 1) + c. Hexagonal:
// x in half cells, y in sixths of a row pitch from the map's top, as
// y6 (2 X + 3) + x2.
struct Corners {
  bool hex;
  int64_t stride;

  uint64_t Key(int64_t x, int64_t y) const { return static_cast<uint64_t>(y * stride + x); }
  void Point(uint64_t key, float& x, float& y) const {
    const auto k = static_cast<int64_t>(key);
    if (hex) {
      x = static_cast<float>(static_cast<double>(k % stride) / 2);
      y = static_cast<float>(static_cast<double>(k / stride) / 6);
    } else {
      x = static_cast<float>(k % stride);
      y = static_cast<float>(k / stride);
    }
  }
};

struct Segment {
  uint64_t a, b;
};

Polylines Join(std::vector<Segment>& segments, const Corners& corners) {
  Polylines out;
  if (segments.empty()) return out;
  // Corners by number, and the segments at each corner.
  std::vector<uint64_t> keys;
  keys.reserve(segments.size() * 2);
  for (const Segment& s : segments) keys.push_back(s.a), keys.push_back(s.b);
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  auto number = [&keys](uint64_t k) {
    return static_cast<uint32_t>(std::lower_bound(keys.begin(), keys.end(), k) - keys.begin());
  };
  std::vector<uint32_t> ends(segments.size() * 2);
  std::vector<uint32_t> first(keys.size() + 1, 0);
  for (size_t s = 0; s < segments.size(); ++s) {
    ends[2 * s] = number(segments[s].a);
    ends[2 * s + 1] = number(segments[s].b);
    ++first[ends[2 * s] + 1];
    ++first[ends[2 * s + 1] + 1];
  }
  for (size_t v = 1; v < first.size(); ++v) first[v] += first[v - 1];
  std::vector<uint32_t> at(ends.size());
  {
    std::vector<uint32_t> next(first.begin(), first.end() - 1);
    for (uint32_t e = 0; e < ends.size(); ++e) at[next[ends[e]]++] = e;
  }
  std::vector<uint8_t> used(segments.size(), 0);
  std::vector<uint32_t> cursor(first.begin(), first.end() - 1);
  auto unused = [&](uint32_t v) -> int64_t {
    for (uint32_t& k = cursor[v]; k < first[v + 1]; ++k)
      if (!used[at[k] / 2]) return at[k];
    return -1;
  };
  auto push = [&](uint32_t v) {
    float x, y;
    corners.Point(keys[v], x, y);
    out.xy.push_back(x);
    out.xy.push_back(y);
  };
  auto walk = [&](uint32_t v) {
    push(v);
    for (int64_t e = unused(v); e >= 0; e = unused(v)) {
      used[static_cast<size_t>(e) / 2] = 1;
      v = ends[static_cast<size_t>(e) ^ 1];
      push(v);
      if (first[v + 1] - first[v] != 2) break;  // an end or a junction
    }
    out.start.push_back(static_cast<uint32_t>(out.points()));
  };
  // Lines from the corners where other than two sides meet, then the closed
  // loops that are left.
  for (uint32_t v = 0; v < keys.size(); ++v)
    if (first[v + 1] - first[v] != 2)
      while (unused(v) >= 0) walk(v);
  for (uint32_t v = 0; v < keys.size(); ++v)
    while (unused(v) >= 0) walk(v);
  return out;
}

}  // namespace

std::array<Polylines, kBoundaryStrokeCount> BoundaryPolylines(
    const TEBSDMap& map, const BoundaryLayer& layer, const std::vector<int32_t>* groups,
    std::array<Polylines, kBoundaryStrokeCount>* inner) {
  const int32_t X = map.XCells, Y = map.YCells;
  const bool hex = map.grid == GridType::kHexagonal;
  const Corners corners{hex, hex ? 2 * int64_t{X} + 3 : int64_t{X} + 1};
  std::array<std::vector<Segment>, kBoundaryStrokeCount> outerSegments, innerSegments;
  const bool split = groups && inner;
  // The list an edge between cells i and j of class k goes to.
  auto segments = [&](size_t i, size_t j, uint8_t k) -> std::vector<Segment>& {
    if (split && (*groups)[i] > 0 && (*groups)[i] == (*groups)[j]) return innerSegments[k];
    return outerSegments[k];
  };
  const std::vector<uint8_t>& left = layer.leftEdges();
  const std::vector<uint8_t>& top = layer.topEdges();
  const std::vector<uint8_t>& cross = layer.crossEdges();
  const bool holes = hex && map.ncol_odd != map.ncol_even;
  auto drawn = [&](int32_t x, int32_t y) { return !holes || CellIsDrawn(map, x, y); };
  for (int32_t y = 0; y < Y; ++y) {
    const int64_t row = int64_t{y} * X;
    for (int32_t x = 0; x < X; ++x) {
      const size_t i = static_cast<size_t>(row + x);
      const uint8_t l = x > 0 ? left[i] : 0, t = y > 0 ? top[i] : 0;
      const uint8_t c = y > 0 && !cross.empty() ? cross[i] : 0;
      if ((l | t | c) == 0 || !drawn(x, y)) continue;
      if (!hex) {
        if (l) segments(i, i - 1, l).push_back({corners.Key(x, y), corners.Key(x, y + 1)});
        if (t) segments(i, i - X, t).push_back({corners.Key(x, y), corners.Key(x + 1, y)});
        continue;
      }
      // The hexagon's centre in half cells and its top corner in sixths.
      const int64_t cx = 2 * int64_t{x} + 1 + (y & 1), top6 = 6 * int64_t{y};
      const uint64_t apex = corners.Key(cx, top6), upperLeft = corners.Key(cx - 1, top6 + 2),
                     upperRight = corners.Key(cx + 1, top6 + 2);
      if (l && drawn(x - 1, y))
        segments(i, i - 1, l).push_back({upperLeft, corners.Key(cx - 1, top6 + 6)});
      // Odd rows: the cell above (same x) is up-left and the cross one
      // up-right; even rows the other way round.
      const bool odd = y & 1;
      if (t && drawn(x, y - 1))
        segments(i, i - X, t).push_back({apex, odd ? upperLeft : upperRight});
      if (c && drawn(x + (odd ? 1 : -1), y - 1))
        segments(i, odd ? i - X + 1 : i - X - 1, c).push_back({apex, odd ? upperRight : upperLeft});
    }
  }
  std::array<Polylines, kBoundaryStrokeCount> lines;
  for (size_t k = 1; k < kBoundaryStrokeCount; ++k) {
    lines[k] = Join(outerSegments[k], corners);
    std::vector<Segment>().swap(outerSegments[k]);
    if (split) (*inner)[k] = Join(innerSegments[k], corners);
    std::vector<Segment>().swap(innerSegments[k]);
  }
  return lines;
}

}  // namespace tavrel
