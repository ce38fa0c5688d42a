// The data rows of a CTF file: one tab-separated row per grid cell, walked in
// place. Fields are split and the plain decimals among them parsed in one
// pass, with exactly the results of ParseFloat / ParseInt; nothing is
// allocated per row.
#include "io/ctf/ctf_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/decimal.h"
#include "base/files.h"
#include "base/line_chunks.h"
#include "base/platform.h"
#include "base/text.h"
#include "base/text_windows.h"
#include "base/thread_team.h"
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
  int32_t v[3] = {0, 0, 0};  // phase, BC, BS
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
  // Phase 0 is not indexed: its orientation is that of the angles 0, 0, 0,
  // as for a project's phase-0 points.
  if (v[0] == 0) e = {0.0, 0.0, 0.0};
  EulerToQuat(e, out.g[s], true);
  return (kWide ? LineEnd8(p) : LineEnd(p)) + 1;
}

void CtfParser::ReadRows(const LoadOptions& options, RowSource& rows, const char* p,
                         const char* end) {
  const char* limit = end + rows.Slack();  // the end of the readable bytes
  const uint32_t handle = options.handle;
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

  // What the rows are read with, in locals: stores through the byte
  // pointers of BC and BS may alias anything else.
  RowPlan plan;
  plan.point = point_;
  for (int c = 0, skip = 0; c < needed_; ++c) {
    const Column k = columns_[static_cast<size_t>(c)];
    if (k == Column::kSkip) {
      ++skip;
      continue;
    }
    RowPlan::Step& step = plan.step[plan.steps++];
    step.skip = skip;
    skip = 0;
    step.euler = k == Column::kEuler1   ? 0
                 : k == Column::kEuler2 ? 1
                 : k == Column::kEuler3 ? 2
                 : k == Column::kMAD    ? 3
                                        : -1;
    step.integer = k == Column::kBC ? 1 : k == Column::kBS ? 2 : 0;
  }
  const RowOut out{map_.PhaseID.data(), map_.G.data(), readBC_ ? map_.BC.data() : nullptr,
                   readBS_ ? map_.BS.data() : nullptr, readMAD_ ? map_.MAD.data() : nullptr};

  // The rows are read a block at a time: those up to the last line feed at
  // hand, the rows whose line feed has eight readable bytes after it eight
  // bytes at a time. The threads parse a block's chunks and compare each
  // chunk's pixels with their neighbours, except its first row, whose top
  // neighbours may lie in the chunk before: those follow once all chunks are
  // done.
  int64_t number = columnLine_.number + 1;
  const int64_t n = map_.Cells();
  const int64_t nx = map_.XCells;
  // A thread for every 4 KiB of the file at most.
  ThreadTeam team(ThreadsFor(options.threads, static_cast<int64_t>(fileSize_), 4096));
  const int64_t parts = team.Size() == 1 ? 1 : 4 * team.Size();
  // Each cell counts twice, once read and once compared: progress runs from 0
  // to 99 as over the two passes it stands for.
  ProgressTicker progress(handle, 2 * n, 100, 0);
  int64_t s = 0;
  while (s < n) {
    PumpMessages();
    const char* const lastLine = LastLineFeed(p, end);
    const char* const lastWide =
        limit - p > 8 ? LastLineFeed(p, std::min(end, limit - 7)) : nullptr;
    if (lastLine) {
      std::vector<LineChunk> chunks = CutAtLines(p, lastLine + 1, parts);
      team.Run(static_cast<int64_t>(chunks.size()),
               [&](int64_t k) { chunks[static_cast<size_t>(k)].lines = ChunkLines(chunks[k]); });
      NumberChunks(chunks);
      const int64_t first = s;
      const auto cellOf = [&](size_t k) {
        return std::min(
            n, first + (k < chunks.size() ? chunks[k].firstLine
                                          : chunks.back().firstLine + chunks.back().lines));
      };
      team.Run(static_cast<int64_t>(chunks.size()), [&](int64_t k) {
        const size_t c = static_cast<size_t>(k);
        const int64_t c0 = cellOf(c), c1 = cellOf(c + 1);
        const char* q = chunks[c].begin;
        int64_t row = c0;
        for (; row < c1 && lastWide && q <= lastWide; ++row)
          q = ReadRow<true>(q, plan, out, number + (row - first), row);
        for (; row < c1; ++row) q = ReadRow<false>(q, plan, out, number + (row - first), row);
        map_.ComputeMisorientations(std::min(c1, c0 + nx), c1);
      });
      ForRanges(team, static_cast<int64_t>(chunks.size()), team.Size(), [&](int64_t b, int64_t e) {
        for (size_t k = static_cast<size_t>(b); k < static_cast<size_t>(e); ++k)
          map_.ComputeMisorientations(cellOf(k), std::min(cellOf(k + 1), cellOf(k) + nx));
      });
      const int64_t last = cellOf(chunks.size());
      for (; s < last; ++s) progress.At(2 * s), progress.At(2 * s + 1);
      number += last - first;
      p = lastLine + 1;
    }
    if (s == n) break;
    if (rows.More(p, end)) {
      limit = end + rows.Slack();
      continue;
    }
    if (p == end)
      FailAt(number, "the file ends at line " + std::to_string(number - 1) + " after " +
                         std::to_string(s) + " of its " + std::to_string(n) +
                         " data rows (XCells " + std::to_string(map_.XCells) + " x YCells " +
                         std::to_string(map_.YCells) + ")");
    // The last line of the file has no line end: read a copy that has one.
    lastRow_.assign(p, end);
    lastRow_ += '\n';
    p = lastRow_.data();
    end = limit = p + lastRow_.size();
  }
  map_.FinishMisorientations();
}

// ------------------------------------------------------------------ files

namespace {

[[noreturn]] void FailFile(const std::string& what, const std::string& path, int err) {
  throw FileError("cannot " + what + " map file " + path + ": " + std::strerror(err));
}

}  // namespace

FileRows::FileRows(const std::string& path) : path_(path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    if (errno == ENOENT) throw FileError("map file " + path + " does not exist");
    FailFile("open", path, errno);
  }
  struct stat st;
  if (::fstat(fd_, &st) != 0) FailFile("read", path, errno);
  if (!S_ISREG(st.st_mode)) throw FileError("map file " + path + " is not a regular file");
  size_ = static_cast<uint64_t>(st.st_size);
  buffer_.resize(kBlock + kSlack);
  have_ = Fill(0);
  whole_ = have_ < kBlock;
}

FileRows::~FileRows() {
  if (fd_ >= 0) ::close(fd_);
}

std::string_view FileRows::Head() const {
  const std::string_view text = Text();
  const size_t nl = text.rfind('\n');
  return nl == std::string_view::npos ? std::string_view() : text.substr(0, nl + 1);
}

size_t FileRows::Fill(size_t at) {
  size_t done = 0;
  const size_t size = buffer_.size() - kSlack;
  while (at + done < size) {
    const ssize_t r = ::read(fd_, buffer_.data() + at + done, size - at - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      FailFile("read", path_, errno);
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return done;
}

bool FileRows::More(const char*& from, const char*& end) {
  const size_t keep = static_cast<size_t>(end - from);
  if (keep > 0 && from != buffer_.data()) std::memmove(buffer_.data(), from, keep);
  // A row longer than the buffer doubles it.
  size_t size = std::max(block_, buffer_.size() - kSlack);
  if (keep >= size) size = 2 * keep;
  buffer_.resize(size + kSlack);
  const size_t got = Fill(keep);
  from = buffer_.data();
  end = from + keep + got;
  return got > 0;
}

}  // namespace ctf

void ReadCtfText(TEBSDMap& map, std::string_view text, const LoadOptions& options) {
  ctf::CtfParser parser(map, text, true, text.size());
  const size_t first = parser.ReadHeader(options);
  struct NoMore final : ctf::RowSource {
    bool More(const char*&, const char*&) override { return false; }
    size_t Slack() const override { return 0; }
  } rows;
  parser.ReadRows(options, rows, text.data() + first, text.data() + text.size());
}

void ReadCtfFile(TEBSDMap& map, const LoadOptions& options) {
  // The rows are read block by block into one buffer: the file is never
  // held whole, which saves its size in memory and the time to fault in
  // that memory. Small files, and files whose header does not fit in the
  // first block, are read whole.
  ctf::FileRows rows(map.filename);
  if (rows.Whole()) return ReadCtfText(map, rows.Text(), options);
  const std::string_view head = rows.Head();
  ctf::CtfParser parser(map, head, false, rows.FileSize());
  // The threads share the rows of a block: larger blocks for more threads.
  rows.SetBlock(options.window > 0 ? options.window : WindowBytes(ResolveThreads(options.threads)));
  size_t first;
  try {
    first = parser.ReadHeader(options);
  } catch (const ctf::HeaderPastBlock&) {
    const FileBytes file = ReadWholeFile(map.filename, "map file", {});
    return ReadCtfText(map, file.Text(), options);
  }
  parser.ReadRows(options, rows, head.data() + first, rows.Text().data() + rows.Text().size());
}

}  // namespace tavrel
