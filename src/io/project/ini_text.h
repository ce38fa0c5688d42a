// INI-style text as the project header (.cpr) and the crystal files (.cry)
// use it: "[Section]" lines, "Key=Value" lines, blank lines
// and ";" comments. Sections and keys are looked up case-insensitively with
// spaces ignored ("Acquisition Surface" = "acquisitionsurface"); the value is
// everything after the first "=", blanks at both ends removed.
//
// Every line keeps its original text and line end, so Text() gives back the
// input byte for byte until something is changed, and a change touches only
// the lines it concerns. New lines take the line end of the file's first line
// (CR LF when the file has none). There is no limit on line length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/big_memory.h"

namespace tavrel {

// A line that is neither a section, a key, a comment nor blank, or a key line
// before the first section. what() names the line number and shows the line.
class IniError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class IniText {
 public:
  IniText() = default;
  // Copies the text. Raises IniError.
  explicit IniText(std::string_view text);
  // Keeps the text where it is, holding `owner` (which keeps those bytes
  // alive) instead of copying it; a null owner copies. Raises IniError.
  IniText(std::string_view text, std::shared_ptr<const void> owner);

  std::string Text() const { return std::string(text()); }

  bool HasSection(std::string_view section) const;
  // The value of a key, or nullopt when the section or the key is missing.
  std::optional<std::string_view> Get(std::string_view section, std::string_view key) const;

  // Changes the value of a key, keeping the key's spelling; a missing key is
  // added after the section's last key, a missing section at the end.
  void Set(std::string_view section, std::string_view key, std::string_view value);

  // Inserts a new section with these keys after the section `after` (at the
  // end of the text when `after` is empty or missing).
  void AddSection(std::string_view name,
                  const std::vector<std::pair<std::string, std::string>>& keys,
                  std::string_view after);

  const std::string& LineEnd() const { return eol_; }

  // The lookup form of a name: ASCII lower case, spaces and tabs removed.
  static std::string Normalize(std::string_view name);

 private:
  // The index holds no text: the offset of each section's line and a hash of
  // its normalized name (8 bytes), so that a header of any shape takes a
  // small multiple of its size. Sections are found by their hashes and then
  // their names, keys by walking their section's lines. A change rewrites the
  // text and indexes it again (changes are few: a phase added).
  struct Entry {
    uint32_t line;  // offset of the "[...]" line
    uint32_t hash;  // of the normalized name
  };

  std::string_view text() const { return owner_ ? borrowed_ : std::string_view(owned_); }
  void Index();  // raises IniError
  // The section with this normalized name (the first of several), or -1.
  int64_t FindSection(std::string_view normalized) const;
  // The line of the key with this normalized name in section s (the first).
  std::optional<size_t> FindKey(size_t s, std::string_view normalized) const;
  // Where lines added to section s go: after its last line that is not blank.
  size_t AfterLastContentLine(size_t s) const;
  // Puts `lines` (each with its line end) at offset `at`, giving the line
  // before a line end when it has none.
  void Insert(size_t at, std::string_view lines);
  // Puts `with` in the place of the bytes from `begin` to `end`; the text is
  // then the object's own and indexed again.
  void Replace(size_t begin, size_t end, std::string_view with);

  std::shared_ptr<const void> owner_;
  std::string_view borrowed_;  // the text, while owner_ keeps it
  std::string owned_;          // the text otherwise
  BigVector<Entry> sections_;
  std::string eol_ = "\r\n";
  // Sections looked up so far, by normalized name (a header with millions of
  // sections is scanned once per name).
  mutable std::vector<std::pair<std::string, int64_t>> found_;
};

}  // namespace tavrel
