// The data rows of a CTF file: one tab-separated row per grid cell, walked in
// place. Fields are split and the plain decimals among them parsed in one
// pass, with exactly the results of ParseFloat / ParseInt; nothing is
// allocated per row.
#include "io/ctf/ctf_reader.h"

#include <algorithm>
#include <string>

#include "base/decimal.h"
#include "base/text.h"
#include "io/ctf/ctf_fields.h"
#include "io/ctf/ctf_parser.h"
#include "orientation/laue_group.h"

namespace tavrel {

namespace ctf {

double CtfParser::SlowReal(const char* field, const char* fieldEnd, int64_t number,
                           int column) const {
  const std::string_view s = FieldText(field, fieldEnd);
  double v;
  if (!ParseReal(s, v)) FailNumber(number, column, s);
  return v;
}

int32_t CtfParser::SlowInt(const char* field, const char* fieldEnd, int64_t number,
                           int column) const {
  const std::string_view s = FieldText(field, fieldEnd);
  int32_t v;
  if (!ParseInt(s, v)) FailNumber(number, column, s);
  return v;
}

namespace {

// The last line feed in [from, end), or nullptr.
inline const char* LastLineFeed(const char* from, const char* end) {
  while (end > from)
    if (*--end == '\n') return end;
  return nullptr;
}

}  // namespace

// Reads the row at p (a line feed known to follow) into cell s of `out`;
// kWide when eight bytes are readable from every place up to the line feed.
// Returns the start of the next line.
template <bool kWide>
inline const char* CtfParser::ReadRow(const char* p, const RowPlan& plan, const RowOut& out,
                                      int64_t number, int64_t s) const {
  int32_t v[5] = {0, 0, 0, 0, 0};  // phase, BC, BS, Bands, Error
  TEulAng e{0.0, 0.0, 0.0};
  double mad = 0;
  if (*p == '\n' || (*p == '\r' && p[1] == '\n')) FailRow(number, 0);
  int c = 0;  // the column of p
  for (int k = 0; k < plan.steps; ++k) {
    const RowPlan::Step step = plan.step[k];
    for (int i = 0; i < step.skip; ++i, ++c) {
      p = kWide ? FieldEnd8(p) : FieldEnd(p);
      if (*p != '\t') FailRow(number, c + 1);
      ++p;
    }
    const char* const field = p;
    if (step.euler >= 0) {
      DecimalWord d;
      p = kWide ? ScanReal8(p, plan.point, d) : ScanReal(p, plan.point, d);
      (step.euler < 3 ? e[static_cast<size_t>(step.euler)] : mad) =
          d.fast ? d.Value() : SlowReal(field, p, number, c);
    } else {
      bool fast;
      p = kWide ? ScanInt8(p, v[step.integer], fast) : ScanInt(p, v[step.integer], fast);
      if (!fast) v[step.integer] = SlowInt(field, p, number, c);
    }
    if (k + 1 < plan.steps) {
      if (*p != '\t') FailRow(number, c + 1);
      ++p;
      ++c;
    }
  }
  out.phase[s] = v[0];
  if (out.bc) out.bc[s] = static_cast<uint8_t>(v[1] & 0xFF);
  if (out.bs) out.bs[s] = static_cast<uint8_t>(v[2] & 0xFF);
  if (out.mad) out.mad[s] = static_cast<float>(mad);
  if (out.bands) out.bands[s] = static_cast<uint8_t>(v[3] & 0xFF);
  if (out.error) out.error[s] = static_cast<uint8_t>(v[4] & 0xFF);
  // Phase 0 is not indexed: its orientation is that of the angles 0, 0, 0,
  // as for a project's phase-0 points.
  if (v[0] == 0) e = {0.0, 0.0, 0.0};
  EulerToQuat(e, out.g[s], true);
  return (kWide ? LineEnd8(p) : LineEnd(p)) + 1;
}

void CtfParser::PrepareRows(const LoadOptions& options) {
  // The Laue groups a phase line does not give are asked only of a file that
  // passed every check of its header.
  map_.ListPhase.clear();
  map_.ListPhase.reserve(pending_.size());
  for (PendingPhase& ph : pending_) {
    if (ph.askLaue) ph.phase.LaueGroup = options.resolveLaue(ph.phase.Name);
    BuildSymQuat(ph.phase.Sym, ph.phase.LaueGroup);
    map_.ListPhase.push_back(std::move(ph.phase));
  }

  // A CTF map is a square grid with no project.
  map_.PrjID = 0;
  map_.grid = GridType::kSquare;
  map_.square = true;
  map_.ncol_odd = map_.ncol_even = map_.XCells;
  map_.SizePixelArrays(readBC_, readBS_, options.threads);
  if (!readBC_) map_.BC.clear();
  if (!readBS_) map_.BS.clear();
  map_.MAD.assign(readMAD_ ? static_cast<size_t>(map_.Cells()) : 0, 0.f);
  map_.Bands.assign(readBands_ ? static_cast<size_t>(map_.Cells()) : 0, 0);
  map_.Error.assign(readError_ ? static_cast<size_t>(map_.Cells()) : 0, 0);

  plan_ = RowPlan();
  plan_.point = point_;
  for (int c = 0, skip = 0; c < needed_; ++c) {
    const Column k = columns_[static_cast<size_t>(c)];
    if (k == Column::kSkip) {
      ++skip;
      continue;
    }
    RowPlan::Step& step = plan_.step[plan_.steps++];
    step.skip = skip;
    skip = 0;
    step.euler = k == Column::kEuler1   ? 0
                 : k == Column::kEuler2 ? 1
                 : k == Column::kEuler3 ? 2
                 : k == Column::kMAD    ? 3
                                        : -1;
    step.integer = k == Column::kBC      ? 1
                   : k == Column::kBS    ? 2
                   : k == Column::kBands ? 3
                   : k == Column::kError ? 4
                                         : 0;
  }
  out_ = RowOut{map_.PhaseID.data(),
                map_.G.data(),
                readBC_ ? map_.BC.data() : nullptr,
                readBS_ ? map_.BS.data() : nullptr,
                readMAD_ ? map_.MAD.data() : nullptr,
                readBands_ ? map_.Bands.data() : nullptr,
                readError_ ? map_.Error.data() : nullptr};
}

void CtfParser::Run(const LoadOptions& options) {
  const uint64_t first = ReadTextMapHeader(
      source_, [&](std::string_view text, bool whole) { return ReadHeader(text, whole, options); });
  PrepareRows(options);
  LoadTextMapLines(map_, source_, first, map_.Cells(), *this, options);
  WarnUnknownPhases(options, columnLine_.number + 1);
}

void CtfParser::ParseLines(const char* p, const char* end, const char* readable, int64_t first,
                           int64_t last) {
  // What the rows are read with, in locals: stores through the byte
  // pointers of BC and BS may alias anything else.
  const RowPlan plan = plan_;
  const RowOut out = out_;
  const int64_t number = columnLine_.number + 1;  // of the first data row
  // The rows whose line feed has eight readable bytes after it are read
  // eight bytes at a time.
  const char* const lastWide =
      readable - p > 8 ? LastLineFeed(p, std::min(end, readable - 7)) : nullptr;
  // The last line of the file may have no line end: it is read from a copy
  // that has one.
  const char* const lastFeed = LastLineFeed(p, end);
  const char* const open = end[-1] == '\n' ? nullptr : lastFeed ? lastFeed + 1 : p;
  const char* q = p;
  int64_t row = first;
  for (; row < last && lastWide && q <= lastWide; ++row)
    q = ReadRow<true>(q, plan, out, number + row, row);
  for (; row < last; ++row) {
    if (q == open) {
      std::string copy(q, end);
      copy += '\n';
      ReadRow<false>(copy.data(), plan, out, number + row, row);
      q = end;
      continue;
    }
    q = ReadRow<false>(q, plan, out, number + row, row);
  }
}

// A phase number beyond the phase lines is kept as read and compares with
// nothing, so the pixel counts as not indexed; the first such row is named.
void CtfParser::WarnUnknownPhases(const LoadOptions& options, int64_t firstRow) const {
  if (!options.warn) return;
  const int64_t s = FirstUnknownPhase(map_);
  if (s < 0) return;
  int64_t count = 0;
  for (int64_t k = s; k < map_.Cells(); ++k) count += map_.KnowsPhase(map_.PhaseID[k]) ? 0 : 1;
  options.warn(file_ + ", line " + std::to_string(firstRow + s) + ": phase " +
               std::to_string(map_.PhaseID[s]) + " is not one of the file's " +
               std::to_string(map_.ListPhase.size()) + " phases; " + std::to_string(count) +
               (count == 1 ? " point with such a phase counts" : " points with such phases count") +
               " as not indexed");
}

std::string CtfParser::MoreLinesWarning(int64_t lines) const {
  const std::string at = file_ + ", line " + std::to_string(columnLine_.number + 1 + lines) + ": ";
  if (lines == 0)
    return at + "the header says XCells " + std::to_string(map_.XCells) + " and YCells " +
           std::to_string(map_.YCells) + ", a map without cells, but the file holds data " +
           "rows; they are not read";
  return at + "the file holds data rows beyond the " + std::to_string(lines) + " of its grid (" +
         "XCells " + std::to_string(map_.XCells) + " x YCells " + std::to_string(map_.YCells) +
         "); they are not read";
}

void CtfParser::FailShort(int64_t linesRead) const {
  const int64_t number = columnLine_.number + 1 + linesRead;
  FailAt(number, "the file ends at line " + std::to_string(number - 1) + " after " +
                     std::to_string(linesRead) + " of its " + std::to_string(map_.Cells()) +
                     " data rows (XCells " + std::to_string(map_.XCells) + " x YCells " +
                     std::to_string(map_.YCells) + ")");
}

}  // namespace ctf

void ReadCtfText(TEBSDMap& map, std::string_view text, const LoadOptions& options) {
  TextWindows source(text);
  ctf::CtfParser(map, source).Run(options);
}

void ReadCtfFile(TEBSDMap& map, const LoadOptions& options) {
  // The file is read window by window: it is never held whole, which saves
  // its size in memory and the time to fault in that memory.
  TextWindows source(map.filename, "map file");
  ctf::CtfParser(map, source).Run(options);
}

}  // namespace tavrel
