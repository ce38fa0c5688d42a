// The program's version, from the CMake project version.
#pragma once

#include <string>

namespace tavrel {

// "0.1.0"
const char* ProgramVersion();

// The current time in UTC, ISO 8601 to the second: "2026-12-17T13:40:00Z".
std::string UtcTimestamp();

}  // namespace tavrel
