// libFuzzer target for the .osc reader: the input is the whole file (see
// fuzz_reader.h for what is checked).
#include <cstdint>

#include "fuzz_reader.h"
#include "io/osc/osc_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return tavrel::fuzz::FuzzWholeFileReader(data, size, "fuzz.osc", tavrel::ReadOscBytes);
}
