// A small reading face over the HDF5 C library for the HDF5 map readers:
// groups, string and number datasets, and columns of per-pixel values read a
// block at a time. Every failure is a MapFormatError naming the file and the
// dataset, with what HDF5 reported.
#pragma once

#include <hdf5.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "base/thread_team.h"
#include "map/map_io.h"

namespace tavrel::hdf5 {

// An HDF5 identifier, closed with its own close function.
class Handle {
 public:
  Handle() = default;
  Handle(hid_t id, herr_t (*close)(hid_t)) : id_(id), close_(close) {}
  Handle(Handle&& o) noexcept : id_(o.id_), close_(o.close_) { o.id_ = -1; }
  Handle& operator=(Handle&& o) noexcept;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle();
  hid_t get() const { return id_; }
  bool valid() const { return id_ >= 0; }

 private:
  hid_t id_ = -1;
  herr_t (*close_)(hid_t) = nullptr;
};

class File;
struct ColumnRead;

// A dataset of per-pixel values: `rows` rows of `width` values, stored as
// (rows) or (rows, 1) when width is 1, or as (rows, width).
class Column {
 public:
  // Reads rows [begin, begin + count) converted to `memType` into `out`
  // (count * width values).
  void Read(int64_t begin, int64_t count, hid_t memType, void* out) const;
  const std::string& path() const { return path_; }
  // Stored as unsigned bytes: read as H5T_NATIVE_UINT8 there is nothing to
  // convert.
  bool uint8() const { return uint8_; }

 private:
  friend class File;
  friend void ReadColumns(const std::vector<ColumnRead>&, int64_t, int64_t, ThreadTeam&);
  // The stored bytes of the chunk whose first row is `first` and the mask of
  // the filters that were skipped on it; false when the chunk was never
  // written (its rows hold the fill value).
  bool ReadChunk(int64_t first, std::vector<uint8_t>& bytes, uint32_t& skipped) const;
  // Decodes a chunk read by ReadChunk into chunkRows_ rows at `out`; calls
  // nothing in HDF5, so any thread may. Raises MapFormatError for a chunk
  // that does not inflate to its size.
  void DecodeChunk(const std::vector<uint8_t>& bytes, uint32_t skipped, uint8_t* out,
                   int64_t first) const;

  bool uint8_ = false;
  // Chunks of chunkRows_ whole rows, compressed with deflate (after the
  // shuffle filter or not) or stored as they are: such chunks can be read
  // raw and decoded on other threads. Zero when the column is stored
  // otherwise.
  int64_t chunkRows_ = 0;
  bool shuffled_ = false, deflated_ = false;
  size_t valueBytes_ = 0;
  Handle type_;
  const File* file_ = nullptr;
  std::string path_;
  Handle set_, space_;
  int rank_ = 1;
  int width_ = 1;
};

// One HDF5 file open for reading. The library is not built for threads: one
// File at a time is open in the process (a second waits).
class File {
  friend class Column;

 public:
  // Opens `path`; raises MapFormatError when it is not an HDF5 file or HDF5
  // cannot open it.
  explicit File(const std::string& path);

  const std::string& path() const { return path_; }

  // Raises MapFormatError "<file>: <what>".
  [[noreturn]] void Fail(const std::string& what) const;
  // The same, adding what HDF5 reported last.
  [[noreturn]] void FailHdf5(const std::string& what) const;

  // Whether the object (a group or a dataset) at `path` ("a/b/c", from the
  // root) exists; no component may be missing or a dangling link.
  bool Has(const std::string& path) const;
  bool IsGroup(const std::string& path) const;

  // The names of the links in a group, in creation order where the file
  // keeps it, else in name order.
  std::vector<std::string> Children(const std::string& group) const;

  // The first string of a string dataset (fixed or variable length), without
  // trailing NULs and blanks.
  std::string String(const std::string& path) const;
  // The value of a numeric dataset holding one value (a scalar, (1) or
  // (1, 1)), in any byte order and type, as a double.
  double Number(const std::string& path) const;
  // The values of a numeric dataset of exactly `count` values.
  std::vector<double> Numbers(const std::string& path, size_t count) const;

  // The length of the first dimension of a dataset (-1 when it is missing or
  // not a dataset with dimensions).
  int64_t Rows(const std::string& path) const;

  // Opens a column of `rows` x `width` values; raises when the dataset is
  // missing, not numeric, of another shape (naming its length and the
  // header's). (A filter that is not available is refused when read.)
  Column OpenColumn(const std::string& path, int64_t rows, int width) const;

 private:
  Handle OpenSet(const std::string& path) const;
  // Why a dataset cannot be decompressed here (a filter that is neither
  // built in nor found as a plugin), or an empty text.
  std::string MissingFilter(hid_t set, const std::string& path) const;
  // Raises for a read that failed: the missing filter when there is one,
  // else `what` with HDF5's report.
  [[noreturn]] void FailRead(hid_t set, const std::string& path, const std::string& what) const;

  std::string path_;
  std::unique_lock<std::mutex> lock_;
  Handle file_;
};

// One column's rows to read by ReadColumns: converted to `memType` into
// `out` (rows x width values).
struct ColumnRead {
  const Column* column;
  hid_t memType;
  void* out;
};

// Reads rows [begin, begin + count) of every column in `reads`. A column
// stored in chunks of whole rows, compressed with deflate or not at all, as
// exactly its memory type, has its chunks read raw on the calling thread and
// inflated on `team`'s threads (HDF5 itself inflates on one thread only);
// any other column is read through HDF5.
void ReadColumns(const std::vector<ColumnRead>& reads, int64_t begin, int64_t count,
                 ThreadTeam& team);

// What the HDF5 library reported for the call that failed last (its
// innermost message), or an empty text.
std::string LastHdf5Error();

// The top-level groups that hold <technique>/Data and <technique>/Header: the
// scans of the file, in the file's order.
std::vector<std::string> ScanGroups(const File& file, const std::string& technique);

// The scan named `wanted` among `scans` (the first when `wanted` is empty);
// raises naming the scans there are. `kind` names the technique group in
// the message.
std::string ChooseScan(const File& file, const std::vector<std::string>& scans,
                       const std::string& wanted, const std::string& kind);

// The rows read at a time from columns: small enough that the block buffers
// stay a small part of the map.
inline constexpr int64_t kBlockRows = int64_t{1} << 16;

}  // namespace tavrel::hdf5
