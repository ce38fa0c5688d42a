/*
 * Reports the build's version string and formats the current UTC time with gmtime_r and strftime.
 */
#include "base/version.h"

#include <ctime>

namespace tavrel {

const char* ProgramVersion() { return TAVREL_VERSION; }

std::string UtcTimestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return std::string(text, n);
}

}  // namespace tavrel
