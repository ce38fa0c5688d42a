/*
 * Replaces the global operator new and delete with malloc/free wrappers that keep a running total
 * of live bytes and a high-water mark in two atomics. Both sides count malloc_usable_size rather
 * than the requested size, so each free subtracts exactly what its allocation added. ResetPeak
 * lowers the peak to the live total, so PeakBytes minus its return value is the extra peak of one
 * step.
 */
#include "alloc_count.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<int64_t> gLive{0};
std::atomic<int64_t> gPeak{0};

void* CountedAlloc(std::size_t size) {
  // A zero-byte request still gets a distinct, non-null block, as operator new requires.
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  const int64_t live =
      gLive.fetch_add(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed) +
      static_cast<int64_t>(malloc_usable_size(p));
  int64_t peak = gPeak.load(std::memory_order_relaxed);
  // A failed exchange reloads peak and retries, so concurrent allocations leave the largest total.
  while (live > peak && !gPeak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
  }
  return p;
}

void CountedFree(void* p) noexcept {
  if (!p) return;
  gLive.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return CountedAlloc(size); }
void* operator new[](std::size_t size) { return CountedAlloc(size); }
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
void operator delete(void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { CountedFree(p); }

namespace tavrel::bench {

int64_t LiveBytes() { return gLive.load(); }
int64_t PeakBytes() { return gPeak.load(); }
int64_t ResetPeak() {
  const int64_t live = gLive.load();
  gPeak.store(live);
  return live;
}

}  // namespace tavrel::bench
