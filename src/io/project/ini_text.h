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
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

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
  explicit IniText(std::string_view text);  // raises IniError

  std::string Text() const;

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
  enum class Kind { Blank, Comment, Section, Key };
  struct Line {
    std::string text;  // without its line end
    std::string end;   // "\r\n", "\n" or "" (last line without one)
    Kind kind = Kind::Blank;
    std::string name;    // normalized section or key name
    size_t valueAt = 0;  // Key: offset of the value (after '=')
  };
  struct SectionIndex {
    std::string name;                              // normalized
    size_t header;                                 // line of "[...]"
    size_t end;                                    // one past its last line
    std::unordered_map<std::string, size_t> keys;  // first line of each key
  };

  static void Classify(Line& line, size_t number, bool inSection);
  void Reindex();
  const SectionIndex* FindSection(std::string_view normalized) const;
  std::optional<size_t> FindKey(const SectionIndex& s, std::string_view normalized) const;
  // Index of the last non-blank line of a section.
  size_t LastContentLine(const SectionIndex& s) const;
  void InsertLines(size_t at, std::vector<Line> lines);

  std::vector<Line> lines_;
  std::vector<SectionIndex> sections_;
  std::unordered_map<std::string, size_t> sectionByName_;  // first of each name
  std::string eol_ = "\r\n";
};

}  // namespace tavrel
