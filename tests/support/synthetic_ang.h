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

// The header of the file, up to its first data line.
inline std::string SyntheticAngHeader(int32_t nx, int32_t ny, double step) {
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
                step, step, nx, nx, ny);
  out += buf;
  out += "#\n# OPERATOR: \ttavrel\n#\n# SAMPLEID: \tsynthetic\n#\n# SCANID: \t\n#\n";
  return out;
}

// Appends the data lines of row y (nx points); `h` carries the generator of
// the columns that are not read from one row to the next (start: kAngRowSeed).
inline constexpr uint64_t kAngRowSeed = 0x9e3779b97f4a7c15ull;
inline void AppendAngRow(std::string& out, int32_t y, int32_t nx, const int32_t* phase,
                         const TEulAng* euler, const float* iq, double step, uint64_t& h) {
  char buf[256];
  for (int32_t x = 0; x < nx; ++x) {
    h ^= h >> 12, h ^= h << 25, h ^= h >> 27;  // xorshift: CI, SEM signal, fit
    const double u = static_cast<double>((h * 0x2545f4914f6cdd1dull) >> 11) * 0x1.0p-53;
    const bool indexed = phase[x] > 0;
    const int len =
        std::snprintf(buf, sizeof buf, "%9.5f %9.5f %9.5f %8.2f %8.2f %6.1f %6.3f %2d %5d %6.3f\n",
                      euler[x][0], euler[x][1], euler[x][2], x * step, y * step,
                      static_cast<double>(iq[x]), indexed ? 0.1 + 0.9 * u : -1.0, indexed ? 1 : 0,
                      static_cast<int>(iq[x] / 4), indexed ? 0.3 + 1.2 * u : 0.0);
    out.append(buf, static_cast<size_t>(len));
  }
}

inline std::string SyntheticAngText(const SyntheticMap& m, double step = 0.5) {
  std::string out = SyntheticAngHeader(m.nx, m.ny, step);
  out.reserve(out.size() + static_cast<size_t>(m.nx) * m.ny * 79);
  uint64_t h = kAngRowSeed;
  for (int32_t y = 0; y < m.ny; ++y) {
    const size_t at = static_cast<size_t>(y) * m.nx;
    AppendAngRow(out, y, m.nx, m.phase.data() + at, m.euler.data() + at, m.iq.data() + at, step, h);
  }
  return out;
}

}  // namespace tavrel::bench
