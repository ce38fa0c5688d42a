// Small JSON pieces for the tool's outputs.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "base/number_format.h"

namespace tavrel::cli {

// A JSON string: quotes, backslashes and control characters escaped; other
// bytes as they are.
inline std::string JsonString(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The shortest text that reads back as `v` (a double or a float); null when
// it is not finite.
template <class Float>
std::string JsonNumber(Float v) {
  std::string out;
  AppendJsonNumber(out, v);
  return out;
}

}  // namespace tavrel::cli
