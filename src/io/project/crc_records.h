// The record file of a project (.crc): one fixed-size record per map point,
// no header, no padding. A record is one phase byte followed by the fields
// that the header's [Fields] list names, in that order, packed little-endian:
//
//   code  1, 2      X, Y position                       float32
//   code  3, 4, 5   Euler angles phi1, Phi, phi2 (rad)  float32
//   code  6         MAD, mean angular deviation (deg)   float32
//   code  7         band contrast                       uint8
//   code  8         band slope                          uint8
//   code  9         (not interpreted)                   uint8
//   code 10         number of bands                     uint8
//   code 11         error code                          uint8
//   code 12         (not interpreted)                   float32
//   code 13 and up  EDX window counts                   float32
//
// In memory the records are held as columns, one per field, so that every
// value is read and written in O(1) and written back bit for bit.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/big_memory.h"

namespace tavrel {

inline constexpr int32_t kFieldX = 1, kFieldY = 2, kFieldEuler1 = 3, kFieldEuler2 = 4,
                         kFieldEuler3 = 5, kFieldMAD = 6, kFieldBC = 7, kFieldBS = 8,
                         kFieldUnknown9 = 9, kFieldBands = 10, kFieldError = 11;

// Bytes of a field with this code (1 or 4); the code must be >= 1.
inline int32_t FieldWidth(int32_t code) { return code >= 7 && code <= 11 ? 1 : 4; }

class RecordError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct RecordLayout {
  struct Field {
    int32_t code;
    int32_t width;   // 1 (uint8) or 4 (float32)
    int32_t offset;  // from the start of the record; the phase byte is at 0
  };
  std::vector<Field> fields;
  int32_t size = 1;  // bytes per record

  // Position of the field with this code in `fields`, or -1.
  int32_t Find(int32_t code) const;
};

// The layout for a [Fields] list. Raises RecordError for a code below 1 or a
// code listed twice.
RecordLayout MakeLayout(const std::vector<int32_t>& codes);

struct RecordColumns {
  int64_t points = 0;
  BigVector<uint8_t> phase;
  // One column per layout field, in layout order; a float32 field fills
  // `real`, a one-byte field `byte`.
  struct Column {
    int32_t code = 0;
    BigVector<float> real;
    BigVector<uint8_t> byte;
  };
  std::vector<Column> columns;
};

// Decodes `points` records from `data` (points * layout.size bytes) in one
// pass.
void DecodeRecords(const RecordLayout& layout, const uint8_t* data, int64_t points,
                   RecordColumns& out);

// Encodes the columns back into records; the exact inverse of DecodeRecords.
std::string EncodeRecords(const RecordLayout& layout, const RecordColumns& columns);

}  // namespace tavrel
