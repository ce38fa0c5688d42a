// Four-neighbour regions of a map labelled on a team of threads: bands of
// rows are labelled at once, each with a union-find of its own, the regions
// that cross a seam between bands are joined afterwards, and the regions are
// numbered by their first pixel in row order. That is the numbering of a
// sequential fill that seeds a region at every pixel not yet taken, in row
// order, so both give the same numbers whatever the count of threads.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/thread_team.h"
#include "grains/detection_state.h"

namespace tavrel::grains {

namespace band_fill {

// The root of pixel i, the labels being parent + 1, halving the path.
inline int32_t Root(int32_t* parent1, int32_t i) {
  while (parent1[i] - 1 != i) {
    const int32_t up = parent1[i] - 1;
    parent1[i] = parent1[up];
    i = up;
  }
  return i;
}

// Joins the sets of a and b; the smaller index stays the root.
inline void Join(int32_t* parent1, int32_t a, int32_t b) {
  a = Root(parent1, a);
  b = Root(parent1, b);
  if (a == b) return;
  if (a < b) {
    parent1[b] = a + 1;
  } else {
    parent1[a] = b + 1;
  }
}

// The same on a small array of plain parents.
inline uint32_t SideRoot(std::vector<uint32_t>& up, uint32_t i) {
  while (up[i] != i) {
    up[i] = up[up[i]];
    i = up[i];
  }
  return i;
}

}  // namespace band_fill

// Labels every pixel of an X x Y grid: 0 when !member(i), else the number of
// its region, from 1 in the order of each region's first pixel. joinLeft(i)
// and joinTop(i), asked only of a member i with a left (top) neighbour,
// tell whether i shares a region with i - 1 (i - X); true implies that the
// neighbour is a member, and the relation must be the one a fill uses from
// either side. labels has X * Y entries; nothing needs to be in them before.
// checkRow(y) runs once per row on the thread labelling it (it may throw;
// the exception of the first band that throws is raised here). Returns the
// count of regions.
template <class Member, class JoinLeft, class JoinTop, class CheckRow>
int32_t LabelRegionsInBands(ThreadTeam& team, int32_t X, int32_t Y, int32_t* labels,
                            const Member& member, const JoinLeft& joinLeft, const JoinTop& joinTop,
                            const CheckRow& checkRow) {
  if (X <= 0 || Y <= 0) return 0;
  const int32_t bands = std::min<int32_t>(Y, team.Size() == 1 ? 1 : 4 * team.Size());
  auto bandStart = [&](int32_t b) { return static_cast<int32_t>(int64_t{Y} * b / bands); };
  // Per band, its regions' first pixels in row order; each member's label
  // becomes -(its region's position in that list + 1).
  std::vector<std::vector<int32_t>> roots(static_cast<size_t>(bands));
  team.Run(bands, [&](int64_t bk) {
    const auto b = static_cast<int32_t>(bk);
    const int32_t y0 = bandStart(b), y1 = bandStart(b + 1);
    for (int32_t y = y0; y < y1; ++y) {
      checkRow(y);
      int32_t i = y * X;
      for (int32_t x = 0; x < X; ++x, ++i) {
        if (!member(i)) {
          labels[i] = 0;
          continue;
        }
        labels[i] = i + 1;
        if (x > 0 && joinLeft(i)) band_fill::Join(labels, i, i - 1);
        if (y > y0 && joinTop(i)) band_fill::Join(labels, i, i - X);
      }
    }
    // Each parent lies before its child, so in row order a parent's label is
    // final when its children are reached.
    std::vector<int32_t>& first = roots[static_cast<size_t>(b)];
    const int32_t end = y1 * X;
    for (int32_t i = y0 * X; i < end; ++i) {
      const int32_t l = labels[i];
      if (l == 0) continue;
      if (l - 1 == i) {
        first.push_back(i);
        labels[i] = -static_cast<int32_t>(first.size());
      } else {
        labels[i] = labels[l - 1];
      }
    }
  });

  // The regions of all bands in one list, in row order of their first pixels.
  std::vector<uint32_t> offset(static_cast<size_t>(bands) + 1, 0);
  for (int32_t b = 0; b < bands; ++b)
    offset[b + 1] = offset[b] + static_cast<uint32_t>(roots[static_cast<size_t>(b)].size());
  std::vector<std::vector<int32_t>>().swap(roots);
  std::vector<uint32_t> up(offset[bands]);
  for (uint32_t k = 0; k < up.size(); ++k) up[k] = k;
  // The seams: the first row of each band against the last row of the one
  // before; the earlier region stays the root.
  for (int32_t b = 1; b < bands; ++b) {
    const int32_t y = bandStart(b);
    int32_t i = y * X;
    for (int32_t x = 0; x < X; ++x, ++i) {
      if (labels[i] == 0 || !joinTop(i)) continue;
      uint32_t r = band_fill::SideRoot(up, offset[b] + static_cast<uint32_t>(-labels[i] - 1));
      uint32_t s =
          band_fill::SideRoot(up, offset[b - 1] + static_cast<uint32_t>(-labels[i - X] - 1));
      if (r == s) continue;
      if (r < s) std::swap(r, s);
      up[r] = s;
    }
  }
  // Numbers in the order of the regions' first pixels. Every parent comes
  // before its children (up[k] <= k), so in this order a parent already
  // points at its root.
  std::vector<uint32_t> number(up.size());
  int32_t count = 0;
  for (uint32_t k = 0; k < up.size(); ++k) {
    if (up[k] == k) {
      number[k] = static_cast<uint32_t>(++count);
    } else {
      up[k] = up[up[k]];
      number[k] = number[up[k]];
    }
  }
  team.Run(bands, [&](int64_t bk) {
    const auto b = static_cast<int32_t>(bk);
    const int32_t end = bandStart(b + 1) * X;
    const uint32_t* const numbers = number.data() + offset[b];
    for (int32_t i = bandStart(b) * X; i < end; ++i)
      if (labels[i] != 0) labels[i] = static_cast<int32_t>(numbers[-labels[i] - 1]);
  });
  return count;
}

}  // namespace tavrel::grains
