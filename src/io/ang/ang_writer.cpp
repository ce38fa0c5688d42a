// The ANG writer: copies the header of a template ANG file unchanged and
// rewrites its data lines with the map's orientations and phases. Lines keep
// the line end (LF or CR LF) of the template line they come from.
#include "io/ang/ang_writer.h"

#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "base/files.h"
#include "base/lines.h"
#include "base/messages.h"
#include "base/number_format.h"
#include "base/platform.h"
#include "base/text.h"
#include "base/words.h"
#include "io/ang/ang_format.h"
#include "orientation/laue_group.h"

namespace tavrel {

void WriteAng(TEBSDMap& map, const std::string& MyFilename, const SaveOptions& options) {
  CheckPixelArrays(map);
  // A map from a project or a CTF file has no ANG file of its own: it needs
  // a template, whose header and unindexed lines are taken over.
  const std::string& templ = options.angTemplate.empty() ? map.filename : options.angTemplate;
  if (options.angTemplate.empty() && NeedsAngTemplate(map))
    throw MapRefused(std::string(messages::kAngTemplateNeeded));

  const FileBytes templateFile = ReadWholeFile(templ, "", {});
  LineCursor in(templateFile.Text());
  // The output replaces MyFilename only when complete, so the template may be
  // the target itself.
  AtomicFile out(MyFilename);
  TQuat Rinv = AngFrameQuat();
  QuatInverse(Rinv);

  Line line;
  bool haveLine = false;
  while (!(line = in.Next()).pastEnd) {
    const std::string_view text = line.text;
    if (text.empty() || text[0] != '#') {
      haveLine = true;
      break;
    }
    out.Write(text);
    out.Write(line.end);
    try {
      if (StartsWithText(text, "# GRID:")) {
        const std::string_view grid = Trim(After(text, 8));
        if (SameText(grid, "SqrGrid")) map.square = true;
        if (SameText(grid, "HexGrid")) map.square = false;
        map.grid = map.square ? GridType::kSquare : GridType::kHexagonal;
      } else if (StartsWithText(text, "# NCOLS_ODD:")) {
        map.ncol_odd = StrToInt(After(text, 12));
      } else if (StartsWithText(text, "# NCOLS_EVEN:")) {
        map.ncol_even = StrToInt(After(text, 13));
      }
    } catch (const ConvertError& e) {
      throw ConvertError(templ + " line " + std::to_string(line.number) + ": " + e.what());
    }
  }

  const int64_t n = map.Cells();
  std::string_view words[10];
  std::vector<std::string> scratch;  // words of a line that uses quoting
  std::string row;
  char num[kMaxFixedChars + 8];
  int64_t s = -1;
  TQuat q;
  TEulAng e;
  for (int32_t y = 0; y < map.YCells; ++y) {
    // Progress at the start of each row, for the last cell handled so far.
    if (s >= 0 && n > 0 && (s * 100) % n == 0)
      PostProgress(options.handle, static_cast<int32_t>(s * 100 / n));
    for (int32_t x = 0; x < map.XCells; ++x) {
      ++s;
      if (AngCellHasNoLine(map.square, map.ncol_odd, map.ncol_even, map.XCells, x, y)) continue;
      if (!haveLine)
        throw SaveError(templ + " has too few data lines: none left for cell (" +
                        std::to_string(x) + ", " + std::to_string(y) + ") at line " +
                        std::to_string(in.LinesRead() + 1));
      const int32_t phase = map.PhaseID[static_cast<size_t>(s)];
      if (phase == 0) {
        out.Write(line.text);
        out.Write(line.end);
      } else {
        const int count = SplitWords(line.text, words, 10, scratch);
        if (count < 10)
          throw SaveError(templ + " line " + std::to_string(line.number) +
                          ": a data line needs 10 words, this one has " + std::to_string(count));
        QuatMultiply(Rinv, map.G[static_cast<size_t>(s)], q);
        QuatToEuler(q, e, false);
        if (map.LaueOf(phase) == LaueNumber(LaueGroup::kHexagonalHigh)) e[2] += kAngHexShift;
        row.clear();
        for (int k = 0; k < 3; ++k) {
          char* end = AppendFixed(num, e[static_cast<size_t>(k)], 5);
          const std::string_view v(num, static_cast<size_t>(end - num));
          if (v.size() < 9) row.append(9 - v.size(), ' ');
          row += v;
          row += ' ';
        }
        auto word = [&](size_t i, size_t width) {
          const std::string_view w = words[i];
          if (w.size() < width) row.append(width - w.size(), ' ');
          row += w;
        };
        word(3, 12);
        row += ' ';
        word(4, 12);
        row += ' ';
        word(5, 6);
        row += ' ';
        word(6, 6);
        row += ' ';
        {
          char* end = AppendInt(num, phase);
          const std::string_view v(num, static_cast<size_t>(end - num));
          if (v.size() < 2) row.append(2 - v.size(), ' ');
          row += v;
        }
        row += ' ';
        word(8, 6);
        row += ' ';
        word(9, 6);
        row += line.end;
        out.Write(row);
      }
      line = in.Next();
      haveLine = !line.pastEnd;
    }
  }
  out.Commit();
}

}  // namespace tavrel
