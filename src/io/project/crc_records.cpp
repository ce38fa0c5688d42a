/*
 * Turns a [Fields] code list into a packed record layout and converts between the packed records
 * and per-field columns. MakeLayout gives each field its offset after the phase byte.
 * DecodeRecords splits the records into columns on a thread team, and EncodeRecords packs them
 * back on one thread. Both must be given the same layout, with the columns in layout order.
 */
#include "io/project/crc_records.h"

#include <bit>
#include <cstring>

#include "base/thread_team.h"

namespace tavrel {

// Records are little-endian; floats are copied as they are.
static_assert(std::endian::native == std::endian::little,
              "the record decoder assumes a little-endian host");

// A linear scan over the fields; MakeLayout calls it once per code to catch duplicates.
int32_t RecordLayout::Find(int32_t code) const {
  for (size_t i = 0; i < fields.size(); ++i)
    if (fields[i].code == code) return static_cast<int32_t>(i);
  return -1;
}

// Offsets follow one another with no gaps: codes {3, 7, 6} put the phase byte at 0, code 3 at 1 (4
// bytes), code 7 at 5 (1 byte) and code 6 at 6, so size is 10.
RecordLayout MakeLayout(const std::vector<int32_t>& codes) {
  RecordLayout layout;
  for (const int32_t code : codes) {
    if (code < 1) throw RecordError("field code " + std::to_string(code) + " is not valid");
    if (layout.Find(code) >= 0)
      throw RecordError("field code " + std::to_string(code) + " is listed twice");
    const int32_t width = FieldWidth(code);
    layout.fields.push_back({code, width, layout.size});
    layout.size += width;
  }
  return layout;
}

namespace {

// Only one of real and byte is set, chosen by the field's width.
struct Target {
  int32_t offset;
  float* real;    // float32 field
  uint8_t* byte;  // one-byte field
};

struct Source {
  int32_t offset;
  const float* real;
  const uint8_t* byte;
};

}  // namespace

void DecodeRecords(const RecordLayout& layout, const uint8_t* data, int64_t points,
                   RecordColumns& out) {
  const size_t n = static_cast<size_t>(points);
  out.points = points;
  out.phase.resize(n);
  out.columns.assign(layout.fields.size(), {});
  // Sorting the fields by width here keeps the width test out of the per-record loop.
  std::vector<Target> reals, bytes;
  for (size_t f = 0; f < layout.fields.size(); ++f) {
    RecordColumns::Column& col = out.columns[f];
    col.code = layout.fields[f].code;
    if (layout.fields[f].width == 4) {
      col.real.resize(n);
      reals.push_back({layout.fields[f].offset, col.real.data(), nullptr});
    } else {
      col.byte.resize(n);
      bytes.push_back({layout.fields[f].offset, nullptr, col.byte.data()});
    }
  }
  const size_t size = static_cast<size_t>(layout.size);
  uint8_t* phase = out.phase.data();
  // Ranges of records on the threads; a small project is not worth starting
  // them.
  ThreadTeam team(ThreadsFor(0, points, 1024));
  // Each range writes only its own indices i, so the threads never write the same element.
  ForRanges(team, points, 4 * team.Size(), [&](int64_t begin, int64_t end) {
    const uint8_t* r = data + static_cast<size_t>(begin) * size;
    for (size_t i = static_cast<size_t>(begin); i < static_cast<size_t>(end); ++i, r += size) {
      phase[i] = r[0];
      for (const Target& t : reals) std::memcpy(t.real + i, r + t.offset, 4);
      for (const Target& t : bytes) t.byte[i] = r[t.offset];
    }
  });
}

std::string EncodeRecords(const RecordLayout& layout, const RecordColumns& columns) {
  const size_t n = static_cast<size_t>(columns.points);
  const size_t size = static_cast<size_t>(layout.size);
  // The zero fill is always overwritten: the phase byte and the gap-free fields cover every byte
  // of each record.
  std::string out(n * size, '\0');
  std::vector<Source> reals, bytes;
  for (size_t f = 0; f < layout.fields.size(); ++f) {
    // The columns are looked up by field position, so their count and order must match the layout,
    // as DecodeRecords builds them.
    const RecordColumns::Column& col = columns.columns[f];
    if (layout.fields[f].width == 4)
      reals.push_back({layout.fields[f].offset, col.real.data(), nullptr});
    else
      bytes.push_back({layout.fields[f].offset, nullptr, col.byte.data()});
  }
  char* r = out.data();
  for (size_t i = 0; i < n; ++i, r += size) {
    r[0] = static_cast<char>(columns.phase[i]);
    for (const Source& t : reals) std::memcpy(r + t.offset, t.real + i, 4);
    for (const Source& t : bytes) r[t.offset] = static_cast<char>(t.byte[i]);
  }
  return out;
}

}  // namespace tavrel
