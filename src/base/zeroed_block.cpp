/*
 * Allocates zero-filled memory. On Linux, a block of at least two huge pages comes from an
 * anonymous mapping trimmed to a huge-page boundary; any other block comes from calloc. The
 * destructor releases it the same way, chosen by mapped_.
 */
#include "base/zeroed_block.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#include "base/big_memory.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tavrel {

TZeroedBlock::TZeroedBlock(size_t bytes) : bytes_(bytes) {
#if defined(__linux__)
  if (bytes >= 2 * kHugePage) {
    const size_t length = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    // One extra huge page is mapped so that an aligned start with length bytes after it always
    // lies inside the mapping.
    void* raw = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw != MAP_FAILED) {
      // Keep the 2 MB aligned part and give back the rest.
      const auto start = reinterpret_cast<uintptr_t>(raw);
      const uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
      if (aligned > start) ::munmap(raw, aligned - start);
      const uintptr_t end = start + length + kHugePage;
      if (end > aligned + length)
        ::munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
      data_ = reinterpret_cast<void*>(aligned);
      mapped_ = length;
      ::madvise(data_, length, MADV_HUGEPAGE);  // a hint; failure changes nothing
      return;
    }
  }
#endif
  // A zero size asks calloc for one byte, so a null result always means failure.
  data_ = std::calloc(bytes ? bytes : 1, 1);
  if (!data_) throw std::bad_alloc();
}

TZeroedBlock::~TZeroedBlock() {
#if defined(__linux__)
  if (mapped_) {
    ::munmap(data_, mapped_);
    return;
  }
#endif
  std::free(data_);
}

}  // namespace tavrel
