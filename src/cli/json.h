// Small JSON pieces for the tool's outputs.
#pragma once

#include <string>
#include <string_view>

#include "base/number_format.h"
#include "base/text.h"

namespace tavrel::cli {

// A JSON string: the text as PrintableName writes it (so always valid UTF-8,
// and a name that is not UTF-8 can be had back), quotes and backslashes then
// escaped for JSON.
inline std::string JsonString(std::string_view s) {
  std::string out = "\"";
  for (const char c : PrintableName(s)) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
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
