// A block of zeroed memory for large per-node arrays that are touched in
// small patches all over the map. On Linux a large block comes straight from
// mmap, aligned to 2 MB and marked for transparent huge pages, so that a
// patch costs few TLB misses; pages no one touches are never written.
// Elsewhere, and for small blocks, it comes from calloc.
#pragma once

#include <cstddef>

namespace tavrel {

class TZeroedBlock {
 public:
  // Throws std::bad_alloc when the memory cannot be had.
  explicit TZeroedBlock(size_t bytes);
  ~TZeroedBlock();
  TZeroedBlock(const TZeroedBlock&) = delete;
  TZeroedBlock& operator=(const TZeroedBlock&) = delete;

  void* data() const { return data_; }
  size_t bytes() const { return bytes_; }

 private:
  void* data_ = nullptr;
  size_t bytes_ = 0;
  size_t mapped_ = 0;  // length of the mapping; 0 when from calloc
};

}  // namespace tavrel
