/*
 * Appends JSON text to a caller's string. TJsonObject and TJsonArray write their opening bracket
 * on construction; each member first calls Separate with the running count, which writes either ",
 * " or a line break plus indentation, and Close calls CloseWith for the bracket.
 */
#include "base/json.h"

#include <cstdio>

#include "base/number_format.h"
#include "base/text.h"

namespace tavrel {

void AppendJsonString(std::string& out, std::string_view s) {
  // The text as PrintableName writes it (so always valid UTF-8, and a name
  // that is not UTF-8 can be had back), quotes and backslashes then escaped.
  out += '"';
  for (const char c : PrintableName(s)) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

namespace {

// The separator before member `count` (counted from 0) of a container.
void Separate(std::string& out, const TJsonLayout& layout, int64_t count) {
  // Inline layout: ", " between members and nothing before the first.
  if (layout.perLine == 0) {
    if (count > 0) out += ", ";
    return;
  }
  // With perLine 4, members 1 to 3 follow ", " and member 4 starts a new line after ",\n".
  if (count > 0 && count % layout.perLine != 0) {
    out += ", ";
    return;
  }
  // At depth 0 with perLine 1, member 0 gets "\n  " and member 1 gets ",\n  ".
  out += count > 0 ? ",\n" : "\n";
  out.append(2 * static_cast<size_t>(layout.depth + 1), ' ');
}

void CloseWith(std::string& out, const TJsonLayout& layout, int64_t count, char bracket) {
  // An empty container closes on its own line, giving "{}" or "[]"; otherwise the bracket goes on
  // a new line indented to depth.
  if (layout.perLine != 0 && count > 0) {
    out += '\n';
    out.append(2 * static_cast<size_t>(layout.depth), ' ');
  }
  out += bracket;
}

}  // namespace

TJsonObject::TJsonObject(std::string& out, TJsonLayout layout) : out_(out), layout_(layout) {
  out_ += '{';
}

void TJsonObject::Key(std::string_view key) {
  // count_ is incremented after the separator is chosen, so the first key gets count 0.
  Separate(out_, layout_, count_++);
  AppendJsonString(out_, key);
  out_ += ": ";
}

void TJsonObject::Number(std::string_view key, double v) {
  Key(key);
  AppendJsonNumber(out_, v);
}

void TJsonObject::Number(std::string_view key, float v) {
  Key(key);
  AppendJsonNumber(out_, v);
}

void TJsonObject::Int(std::string_view key, int64_t v) {
  Key(key);
  AppendInt(out_, v);
}

void TJsonObject::String(std::string_view key, std::string_view v) {
  Key(key);
  AppendJsonString(out_, v);
}

void TJsonObject::Bool(std::string_view key, bool v) {
  Key(key);
  out_ += v ? "true" : "false";
}

void TJsonObject::Null(std::string_view key) {
  Key(key);
  out_ += "null";
}

void TJsonObject::Close() { CloseWith(out_, layout_, count_, '}'); }

TJsonArray::TJsonArray(std::string& out, TJsonLayout layout) : out_(out), layout_(layout) {
  out_ += '[';
}

void TJsonArray::Next() { Separate(out_, layout_, count_++); }

void TJsonArray::Int(int64_t v) {
  Next();
  AppendInt(out_, v);
}

void TJsonArray::Close() { CloseWith(out_, layout_, count_, ']'); }

}  // namespace tavrel
