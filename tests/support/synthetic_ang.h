// A synthetic map as the text of a TSL .ang file, with the column widths of
// real files: Euler angles "%9.5f", x and y, image quality, confidence index,
// phase, SEM signal and fit. Unindexed points hold the angles 4*pi and the
// confidence index -1. About 78 bytes per point.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "synthetic_map.h"

namespace tavrel::bench {

inline std::string SyntheticAngText(const SyntheticMap& m, double step = 0.5) {
  std::string out;
  char buf[256];
  out +=
      "# TEM_PIXperUM          1.000000\n"
      "# x-star                0.512300\n"
      "# y-star                0.689300\n"
      "# z-star                0.710100\n"
      "# WorkingDistance       15.000000\n"
      "#\n"
      "# Phase 1\n"
      "# MaterialName  \tNickel\n"
      "# Formula     \tNi\n"
      "# Info \t\t\n"
      "# Symmetry              43\n"
      "# LatticeConstants      3.524 3.524 3.524  90.000  90.000  90.000\n"
      "# NumberFamilies        4\n"
      "# hklFamilies   \t 1  1  1 1 0.000000\n"
      "# hklFamilies   \t 2  0  0 1 0.000000\n"
      "# hklFamilies   \t 2  2  0 1 0.000000\n"
      "# hklFamilies   \t 3  1  1 1 0.000000\n"
      "# Categories 0 0 0 0 0 \n"
      "#\n"
      "# GRID: SqrGrid\n";
  std::snprintf(buf, sizeof buf,
                "# XSTEP: %.6f\n# YSTEP: %.6f\n# NCOLS_ODD: %d\n# NCOLS_EVEN: %d\n# NROWS: %d\n",
                step, step, m.nx, m.nx, m.ny);
  out += buf;
  out += "#\n# OPERATOR: \ttavrel\n#\n# SAMPLEID: \tsynthetic\n#\n# SCANID: \t\n#\n";
  out.reserve(out.size() + static_cast<size_t>(m.nx) * m.ny * 79);
  uint64_t h = 0x9e3779b97f4a7c15ull;
  for (int32_t y = 0; y < m.ny; ++y) {
    for (int32_t x = 0; x < m.nx; ++x) {
      const size_t i = static_cast<size_t>(y) * m.nx + x;
      h ^= h >> 12, h ^= h << 25, h ^= h >> 27;  // xorshift: CI, SEM signal, fit
      const double u = static_cast<double>((h * 0x2545f4914f6cdd1dull) >> 11) * 0x1.0p-53;
      const bool indexed = m.phase[i] > 0;
      const int len = std::snprintf(
          buf, sizeof buf, "%9.5f %9.5f %9.5f %8.2f %8.2f %6.1f %6.3f %2d %5d %6.3f\n",
          m.euler[i][0], m.euler[i][1], m.euler[i][2], x * step, y * step,
          static_cast<double>(m.iq[i]), indexed ? 0.1 + 0.9 * u : -1.0, indexed ? 1 : 0,
          static_cast<int>(m.iq[i] / 4), indexed ? 0.3 + 1.2 * u : 0.0);
      out.append(buf, static_cast<size_t>(len));
    }
  }
  return out;
}

}  // namespace tavrel::bench
