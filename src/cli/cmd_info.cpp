// tavrel-cli info MAP [--json] [-o FILE]
#include <cstdio>
#include <string>
#include <utility>

#include "base/json.h"
#include "base/text.h"
#include "cli/cli.h"
#include "io/ang/ang_format.h"
#include "io/formats.h"

namespace tavrel::cli {
namespace {

// Tallies over the whole grid: cells counts every grid position, filled the ones with no data
// line, measured is cells minus filled, and indexed counts only measured cells whose phase
// map.Indexed accepts.
struct Counts {
  int64_t cells = 0, measured = 0, filled = 0, indexed = 0;  // indexed: of the measured
};

// On a hexagonal grid the last cell of a row one point shorter than XCells
// has no data line: it is filled from its left neighbour, not measured.
Counts Count(const TEBSDMap& map) {
  Counts c;
  c.cells = map.Cells();
  // The grid type, the two row lengths and XCells together decide which cells have no data line.
  const bool square = map.grid == GridType::kSquare;
  for (int32_t y = 0; y < map.YCells; ++y) {
    for (int32_t x = 0; x < map.XCells; ++x) {
      // A filled cell skips the indexed test, so indexed can never exceed measured.
      if (AngCellHasNoLine(square, map.ncol_odd, map.ncol_even, map.XCells, x, y)) {
        ++c.filled;
        continue;
      }
      // Cells are stored row by row: with XCells 3, cell (x=1, y=2) is at 1 + 2 * 3 = 7; y is
      // widened to 64 bits before the multiply so large maps cannot overflow int32.
      c.indexed += map.Indexed(map.PhaseID[x + static_cast<int64_t>(y) * map.XCells]) ? 1 : 0;
    }
  }
  // Measured is derived, not counted: 100 cells with 5 filled gives 95 measured.
  c.measured = c.cells - c.filled;
  return c;
}

// Indexed over measured, so filled cells never lower it: 90 of 95 gives about 0.947; with no
// measured cells it returns 0 rather than dividing by zero.
double Fraction(const Counts& c) {
  return c.measured > 0 ? static_cast<double>(c.indexed) / static_cast<double>(c.measured) : 0.0;
}

// The scans of a file that holds several, and the one read.
std::string ScanLines(const std::vector<MapScan>& scans, const std::string& read, bool h5oina) {
  // No scans gives an empty string, so Text adds no scan lines.
  if (scans.empty()) return {};
  // For scans "a" and "b" with "a" read this builds `scans: "a" (read), "b"`; the comma is left
  // off the last entry by comparing its address with scans.back().
  std::string out = "scans:";
  for (const MapScan& s : scans)
    out += " \"" + PrintableName(s.name) + "\"" + (s.name == read ? " (read)" : "") +
           (&s == &scans.back() ? "" : ",");
  out += "\n";
  // The processed flag is printed in text only for .h5oina files, one yes or no per scan in the
  // same order.
  if (h5oina) {
    out += "data processing:";
    for (const MapScan& s : scans)
      out += " \"" + PrintableName(s.name) + "\" " + (s.processed ? "yes" : "no") +
             (&s == &scans.back() ? "" : ",");
    out += "\n";
  }
  return out;
}

// The scan lines come in already formatted from ScanLines; everything else is read from the map
// and the counts.
std::string Text(const TEBSDMap& map, const Counts& c, const std::string& scans) {
  const bool regular = map.grid == GridType::kSquare;
  // Each formatted line goes through this fixed buffer; snprintf cuts anything longer than 511
  // characters.
  char line[512];
  std::string out = "file: " + PrintableName(map.filename) + "\n" + scans;
  // The size is cells times step, computed in double: 200 x 100 cells at 0.5 µm steps prints 100 x
  // 50 µm.
  std::snprintf(line, sizeof line,
                "grid: %d x %d (%lld pixels)\nstep: %g x %g µm\nsize: %g x %g µm\ngrid type: %s\n",
                map.XCells, map.YCells, static_cast<long long>(c.cells), map.stepX, map.stepY,
                map.XCells * static_cast<double>(map.stepX),
                map.YCells * static_cast<double>(map.stepY), regular ? "square" : "hexagonal");
  out += line;
  // Only a hexagonal grid has rows of two lengths and filled cells worth reporting.
  if (!regular) {
    std::snprintf(line, sizeof line,
                  "columns: odd rows %d, even rows %d\n"
                  "cells: %lld measured, %lld filled from their left neighbour\n",
                  map.ncol_odd, map.ncol_even, static_cast<long long>(c.measured),
                  static_cast<long long>(c.filled));
    out += line;
  }
  out += "phases: " + std::to_string(map.ListPhase.size()) + "\n";
  for (size_t k = 0; k < map.ListPhase.size(); ++k) {
    const TPhase& p = map.ListPhase[k];
    std::snprintf(line, sizeof line, "  a=%g b=%g c=%g alpha=%g beta=%g gamma=%g  Laue group %d\n",
                  p.a, p.b, p.c, p.alpha, p.beta, p.gamma, p.LaueGroup);
    // Phases are numbered from 1; the formatted line after the name begins with its own two
    // spaces.
    out += "  " + std::to_string(k + 1) + ": " + PrintableName(p.Name) + line;
  }
  // On a hexagonal grid the denominator leaves out the filled cells, so the line says "measured
  // cells"; the percentage has two decimals.
  std::snprintf(line, sizeof line, "indexed: %lld of %lld%s (%.2f%%)\n",
                static_cast<long long>(c.indexed), static_cast<long long>(c.measured),
                regular ? "" : " measured cells", 100.0 * Fraction(c));
  return out + line;
}

// Writes one JSON object into out; each nested array or object is opened after its key and closed
// before its parent writes its next key.
std::string Json(const TEBSDMap& map, const Counts& c, const std::vector<MapScan>& scans,
                 const std::string& read) {
  const bool regular = map.grid == GridType::kSquare;
  std::string out;
  TJsonObject o(out, 0);
  o.String("file", map.filename);
  if (!scans.empty()) {
    // The scan read is the --scan value when given, else the first scan's name.
    o.String("scan", read);
    o.Key("scans");
    TJsonArray list(out, kJsonInline);
    for (const MapScan& s : scans) {
      list.Next();
      TJsonObject scan(out, kJsonInline);
      scan.String("name", s.name);
      scan.Bool("processed", s.processed);
      // Each scan object is closed before list.Next starts the next one.
      scan.Close();
    }
    list.Close();
  }
  o.Int("xcells", map.XCells);
  o.Int("ycells", map.YCells);
  o.Number("step_x", map.stepX);
  o.Number("step_y", map.stepY);
  o.String("grid", regular ? "square" : "hexagonal");
  if (!regular) {
    o.Int("columns_odd_rows", map.ncol_odd);
    o.Int("columns_even_rows", map.ncol_even);
  }
  // The four counts go out in a fixed order from one list of name and value pairs.
  for (const auto& [key, count] : {std::pair{"cells", c.cells},
                                   {"measured_cells", c.measured},
                                   {"filled_cells", c.filled},
                                   {"indexed_cells", c.indexed}})
    o.Int(key, count);
  o.Number("indexed_fraction", Fraction(c));
  o.Key("phases");
  TJsonArray phases(out, {1, 1});
  for (size_t k = 0; k < map.ListPhase.size(); ++k) {
    const TPhase& p = map.ListPhase[k];
    phases.Next();
    TJsonObject phase(out, kJsonInline);
    phase.Int("number", static_cast<int64_t>(k + 1));
    phase.String("name", p.Name);
    phase.Key("lattice");
    TJsonObject lattice(out, kJsonInline);
    for (const auto& [key, v] : {std::pair{"a", p.a},
                                 {"b", p.b},
                                 {"c", p.c},
                                 {"alpha", p.alpha},
                                 {"beta", p.beta},
                                 {"gamma", p.gamma}})
      lattice.Number(key, v);
    lattice.Close();
    phase.Int("laue_group", p.LaueGroup);
    phase.Close();
  }
  phases.Close();
  // The top object is closed last, then one newline ends the output.
  o.Close();
  out += '\n';
  return out;
}

// Checks the arguments and the output path first, then loads and counts the map, then lists its
// scans, and writes text or JSON to -o or standard output.
int RunInfo(const Args& args) {
  if (args.positional.size() != 1) throw UsageError("expected one MAP");
  const std::string out = args.Value("-o").value_or("-");
  // The output is refused when it would land on one of the map's input files, before anything is
  // loaded.
  RefuseOutputsOntoInputs({out}, MapInputs(args.positional[0]));
  TEBSDMap map;
  LoadMap(map, args.positional[0]);
  const Counts counts = Count(map);
  // The scans of a file that holds several: the first one unless --scan.
  std::vector<MapScan> scans;
  // Any exception from MapScans leaves the list empty, so info still describes the map and just
  // omits the scan lines and keys.
  try {
    scans = MapScans(args.positional[0]);
  } catch (const std::exception&) {
  }
  // The name read is --scan when given, else the first scan's name, else empty when the file lists
  // no scans.
  const std::string read =
      args.Value("--scan").value_or(scans.empty() ? std::string() : scans.front().name);
  // This only decides whether text output shows the processed flags; JSON always includes them.
  const bool h5oina = SameText(FileExtension(args.positional[0]), "h5oina");
  WriteOutput(out, args.Has("--json") ? Json(map, counts, scans, read)
                                      : Text(map, counts, ScanLines(scans, read, h5oina)));
  return 0;
}

const Register reg{{"info",
                    "MAP...",
                    "scans of a file that holds several (and whether an H5OINA scan has "
                    "processed data), grid, steps and size (µm), grid type, phases (name, lattice "
                    "constants, Laue group), measured and filled cells of a hexagonal grid, "
                    "indexed fraction",
                    {{"--json", "",
                      "writes JSON: file, scan and scans (name, processed) of a file that holds "
                      "several, xcells, ycells, step_x, step_y (µm), grid, cells, measured_cells, "
                      "filled_cells, indexed_cells, indexed_fraction and phases (number, name, "
                      "lattice, laue_group)",
                      "text", "--json"},
                     TextOutputOption("the description", "info.json")},
                    RunInfo}};

}  // namespace
}  // namespace tavrel::cli
