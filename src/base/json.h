// The JSON writer of every JSON output: objects and arrays appended to a
// string, laid out either one member per line (indented two spaces a level)
// or inline on one line ({"a": 1, "b": 2}, [1, 2]).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrel {

// Appends a JSON string: quotes, backslashes and control characters escaped;
// other bytes as they are.
void AppendJsonString(std::string& out, std::string_view s);
inline std::string JsonString(std::string_view s) {
  std::string out;
  AppendJsonString(out, s);
  return out;
}

// How the members of an object or array are laid out.
struct TJsonLayout {
  // The depth of the opening bracket's line: members go on the lines below at
  // depth + 1 and the closing bracket on its own line at depth. Ignored inline.
  int32_t depth = 0;
  // Members per line; 0 for all of them on the bracket's line, ", " between.
  int32_t perLine = 1;
};
inline constexpr TJsonLayout kJsonInline{0, 0};

// An object: "key": value members. Each Key (or typed member) starts a member;
// the value is what follows it (a number, a string, a nested object or array).
class TJsonObject {
 public:
  TJsonObject(std::string& out, TJsonLayout layout);
  TJsonObject(std::string& out, int32_t depth) : TJsonObject(out, TJsonLayout{depth, 1}) {}

  void Key(std::string_view key);
  // The shortest number text that reads back as v; null when not finite.
  void Number(std::string_view key, double v);
  void Number(std::string_view key, float v);
  void Int(std::string_view key, int64_t v);
  void String(std::string_view key, std::string_view v);
  void Bool(std::string_view key, bool v);
  void Null(std::string_view key);
  // The closing brace; nothing may be added after it.
  void Close();

 private:
  std::string& out_;
  TJsonLayout layout_;
  int64_t count_ = 0;
};

// An array: Next before each element, then the element's value.
class TJsonArray {
 public:
  TJsonArray(std::string& out, TJsonLayout layout);

  void Next();
  void Int(int64_t v);
  void Close();

 private:
  std::string& out_;
  TJsonLayout layout_;
  int64_t count_ = 0;
};

}  // namespace tavrel
