// Counting of the bytes allocated through operator new in the benchmark
// program (alloc_count.cpp replaces the global operator new / delete): what
// is live now, and the most that was live since the last ResetPeak.
#pragma once

#include <cstdint>

namespace tavrel::bench {

int64_t LiveBytes();
int64_t PeakBytes();
// Starts a new peak from what is live now; returns that.
int64_t ResetPeak();

}  // namespace tavrel::bench
