// The CTF ("Channel Text File") writer: a fixed header, one line per phase,
// then one tab-separated row per pixel; every line ends with CR LF.
#include "io/ctf/ctf_writer.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "base/atomic_file.h"
#include "base/number_format.h"
#include "base/platform.h"

namespace tavrel {

std::string CtfPhaseLine(const TPhase& phase) {
  std::string line;
  line += FormatF(phase.a, 4, 2) + ";" + FormatF(phase.b, 4, 2) + ";" + FormatF(phase.c, 4, 2);
  line += "\t";
  line += FormatG(phase.alpha, 3, 2) + ";" + FormatG(phase.beta, 3, 2) + ";" +
          FormatG(phase.gamma, 3, 2);
  line += "\t" + phase.Name;
  line += "\t" + FormatD(phase.LaueGroup, 2);
  line += "\t" + FormatD(phase.Spacegroup, 2);
  line += "\t????\t????";
  return line;
}

namespace {

// A header value: the map's own where its source gave one, else the fixed one.
std::string HeaderValue(double v, const char* fixed) {
  // NaN marks a value the source did not give, and then the fixed text is written as it stands;
  // for example a NaN acq.kV gives "15", while any other value goes through FormatStep.
  return std::isnan(v) ? std::string(fixed) : FormatStep(v);
}

// A column counts as held only when it has an entry for each of the n cells; an empty or shorter
// vector counts as absent, so the row loop never indexes past its end.
bool Holds(const auto& column, int64_t n) { return static_cast<int64_t>(column.size()) >= n; }

}  // namespace

void WriteCtf(const TEBSDMap& map, const std::string& MyFilename, const SaveOptions& options) {
  // Both checks come before the AtomicFile is constructed, so a refused hexagonal map never
  // reaches the output file.
  CheckPixelArrays(map);
  if (map.grid == GridType::kHexagonal)
    throw MapRefused(HexagonalRefusal(map.filename, "a CTF file"));
  const TAcquisition& acq = map.Acquisition;
  AtomicFile out(MyFilename);

  std::string head;
  head += "Channel Text File\r\n";
  head += "Prj\t" + map.filename + "\r\n";
  head += "Author\t[Unknown]\r\n";
  head += "JobMode\tGrid\r\n";
  head += "XCells\t" + std::to_string(map.XCells) + "\r\n";
  head += "YCells\t" + std::to_string(map.YCells) + "\r\n";
  head += "XStep\t" + FormatStep(map.stepX) + "\r\n";
  head += "YStep\t" + FormatStep(map.stepY) + "\r\n";
  // The acquisition's values where the source gave them, else fixed ones.
  head += "AcqE1\t" + HeaderValue(acq.euler[0], "0") + "\r\n";
  head += "AcqE2\t" + HeaderValue(acq.euler[1], "0") + "\r\n";
  head += "AcqE3\t" + HeaderValue(acq.euler[2], "0") + "\r\n";
  head += "Euler angles refer to Sample Coordinate system (CS0)!\tMag\t" +
          HeaderValue(acq.magnification, "100") + "\tCoverage\t" +
          HeaderValue(acq.coverage, "100") + "\tDevice\t0\tKV\t" + HeaderValue(acq.kV, "15") +
          "\tTiltAngle\t" + HeaderValue(acq.tiltAngle, "70") + "\tTiltAxis\t" +
          HeaderValue(acq.tiltAxis, "0") + "\r\n";
  head += "Phases\t" + std::to_string(map.ListPhase.size()) + "\r\n";
  for (const TPhase& phase : map.ListPhase) head += CtfPhaseLine(phase) + "\r\n";
  // The order of these names must match the order in which each row below writes its fields:
  // Phase, X, Y, Bands, Error, Euler1..3, MAD, BC, BS.
  head += "Phase\tX\tY\tBands\tError\tEuler1\tEuler2\tEuler3\tMAD\tBC\tBS\r\n";
  out.Write(head);

  // The X text of every column, made once: offsets into one buffer.
  std::string xText;
  // xEnd[x] is where the text of column x ends in xText, and it starts at xEnd[x-1], or 0 for x 0;
  // with texts of 6 and 7 characters, xEnd is {6, 13} and column 1 spans [6, 13).
  std::vector<size_t> xEnd(static_cast<size_t>(map.XCells));
  xText.reserve(static_cast<size_t>(map.XCells) * 8);
  for (int32_t x = 0; x < map.XCells; ++x) {
    char buf[kMaxFixedChars + 8];
    xText.append(buf, AppendFixedWidth(buf, 6, x * map.stepX));
    xEnd[static_cast<size_t>(x)] = xText.size();
  }
  char yText[kMaxFixedChars + 8];

  // The space reserved per row covers the six fixed-width fields (X, Y, three angles, MAD), each
  // with a tab, plus room for the integer fields, the other tabs and CR LF.
  constexpr size_t kMaxRow = 24 + 6 * (kMaxFixedChars + 1) + 40;
  const int64_t n = map.Cells();
  // Columns the map does not hold get fixed values: Bands 8, Error 0, MAD
  // 0.0001, BC 0, BS 0.
  const uint8_t* const bc = Holds(map.BC, n) ? map.BC.data() : nullptr;
  const uint8_t* const bs = Holds(map.BS, n) ? map.BS.data() : nullptr;
  const uint8_t* const bands = Holds(map.Bands, n) ? map.Bands.data() : nullptr;
  const uint8_t* const error = Holds(map.Error, n) ? map.Error.data() : nullptr;
  const float* const mad = Holds(map.MAD, n) ? map.MAD.data() : nullptr;
  ProgressTicker progress(options.handle, n, 100, 0);
  // s starts at -1 and is raised before each use, so it is the row-major cell y * XCells + x; with
  // XCells 3, y 1 and x 2 it is 5.
  int64_t s = -1;
  TEulAng e;
  for (int32_t y = 0; y < map.YCells; ++y) {
    // The Y text is made once per grid row and reused for each of its XCells pixels.
    const size_t yLen = static_cast<size_t>(AppendFixedWidth(yText, 6, y * map.stepY) - yText);
    for (int32_t x = 0; x < map.XCells; ++x) {
      ++s;
      progress.At(s);
      QuatToEuler(map.G[static_cast<size_t>(s)], e, true);
      // Each byte of the row is written into this reserved space with no other bound, so the row
      // must stay within kMaxRow; Advance then takes p as the row's end.
      char* p = out.Reserve(kMaxRow);
      p = AppendInt(p, map.PhaseID[static_cast<size_t>(s)]);
      *p++ = '\t';
      const size_t xb = x == 0 ? 0 : xEnd[static_cast<size_t>(x - 1)];
      const size_t xe = xEnd[static_cast<size_t>(x)];
      std::memcpy(p, xText.data() + xb, xe - xb);
      p += xe - xb;
      *p++ = '\t';
      std::memcpy(p, yText, yLen);
      p += yLen;
      *p++ = '\t';
      if (bands)
        p = AppendInt(p, bands[s]);
      else
        *p++ = '8';
      *p++ = '\t';
      if (error)
        p = AppendInt(p, error[s]);
      else
        *p++ = '0';
      *p++ = '\t';
      p = AppendFixedWidth(p, 6, e[0]);
      *p++ = '\t';
      p = AppendFixedWidth(p, 6, e[1]);
      *p++ = '\t';
      p = AppendFixedWidth(p, 6, e[2]);
      *p++ = '\t';
      if (mad) {
        p = AppendFixedWidth(p, 6, mad[s]);
      } else {
        // Only the six characters are copied, with no terminating zero.
        std::memcpy(p, "0.0001", 6);
        p += 6;
      }
      *p++ = '\t';
      // BC and BS are written as 0 where the map does not hold them.
      p = AppendInt(p, bc ? bc[s] : 0);
      *p++ = '\t';
      p = AppendInt(p, bs ? bs[s] : 0);
      std::memcpy(p, "\r\n", 2);
      p += 2;
      out.Advance(p);
    }
  }
  out.Commit();
}

}  // namespace tavrel
