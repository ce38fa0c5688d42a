// Small ANG and CTF texts for the tests of the text map readers: a nickel
// phase, grids, data lines and rows.
#pragma once

#include <string>
#include <vector>

namespace ang_text {

inline constexpr const char* kNickel =
    "# Phase 1\n"
    "# MaterialName  \tNickel\n"
    "# LatticeConstants      3.520 3.520 3.520  90.000  90.000  90.000\n";

inline std::string Grid(int odd, int even, int rows, const std::string& type = "SqrGrid") {
  return "# GRID: " + type + "\n# XSTEP: 0.5\n# YSTEP: 0.25\n# NCOLS_ODD: " + std::to_string(odd) +
         "\n# NCOLS_EVEN: " + std::to_string(even) + "\n# NROWS: " + std::to_string(rows) + "\n#\n";
}

// A data line with the given angles and the columns after them.
inline std::string Point(const char* angles = "0.10000 0.20000 0.30000",
                         const char* rest = "0.00000 0.00000 1000.0 0.500 1 100 0.500") {
  return std::string(angles) + " " + rest + "\n";
}

// A 2 x 2 square nickel map whose data lines are `lines` (one each).
inline std::string Square2x2(const std::vector<std::string>& lines) {
  std::string text = std::string(kNickel) + Grid(2, 2, 2);
  for (const auto& l : lines) text += l;
  return text;
}

inline constexpr int kSquare2x2FirstDataLine = 11;

}  // namespace ang_text

namespace ctf_text {

// `text` with every `from` replaced by `to`.
inline std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

inline constexpr const char* kNickel = "3.524;3.524;3.524\t90;90;90\tNickel\t11\t225";
inline constexpr const char* kColumns =
    "Phase\tX\tY\tBands\tError\tEuler1\tEuler2\tEuler3\tMAD\tBC\tBS";

// A data row of the usual eleven columns.
inline std::string Row(int phase, const std::string& angles = "10.5\t20.25\t30.125", int bc = 100) {
  return std::to_string(phase) + "\t0.0000\t0.0000\t8\t0\t" + angles + "\t0.5\t" +
         std::to_string(bc) + "\t7\n";
}

// A CTF text: lines 1..7 the format line and the keys, line 8 "Phases", then
// the phase lines, the column names and the rows (with one phase the column
// names are line 10 and the first row line 11).
inline std::string Ctf(int xcells, int ycells, const std::vector<std::string>& rows,
                       const std::vector<std::string>& phases = {kNickel},
                       const std::string& columns = kColumns) {
  std::string t = "Channel Text File\nPrj\tC:\\x.cpr\nJobMode\tGrid\nXCells\t" +
                  std::to_string(xcells) + "\nYCells\t" + std::to_string(ycells) +
                  "\nXStep\t0.5\nYStep\t0.25\nPhases\t" + std::to_string(phases.size()) + "\n";
  for (const auto& p : phases) t += p + "\n";
  t += columns + "\n";
  for (const auto& r : rows) t += r;
  return t;
}

}  // namespace ctf_text
