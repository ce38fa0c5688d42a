/*
 * Keeps INI text and a small index over it so that sections and keys can be read and changed in
 * place. The constructor stores the text, either borrowed under an owner or copied, takes the line
 * end of the first line, and calls Index. Index records each section line's offset and name hash,
 * and rejects any line that does not fit the format. Lookups go through FindSection, which uses
 * the hash, then the name, and caches its answers, and then through FindKey, which walks that
 * section's lines. Every change goes through Replace, which rebuilds the whole text as the
 * object's own copy and indexes it again.
 */
#include "io/project/ini_text.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/lines.h"
#include "base/text.h"

namespace tavrel {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Gives a line in a form fit for an error message: at most 60 bytes, with control bytes shown as
// '?', so a 100-byte line shows its first 60 bytes followed by "...".
std::string Shown(std::string_view line) {
  constexpr size_t kMax = 60;
  std::string out(line.substr(0, kMax));
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 32) c = '?';
  if (line.size() > kMax) out += "...";
  return out;
}

// Only ASCII letters are folded, so bytes of 128 and above compare as they are.
inline char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
inline bool Ignored(char c) { return c == ' ' || c == '\t'; }

// FNV-1a of the normalized name, without making it.
uint32_t NameHash(std::string_view name) {
  uint32_t h = 2166136261u;
  for (const char c : name)
    if (!Ignored(c)) h = (h ^ static_cast<unsigned char>(Lower(c))) * 16777619u;
  return h;
}

// Compares a raw name with one already normalized without building a copy: "Acquisition Surface"
// walks past the blank and matches "acquisitionsurface" one byte at a time; it fails when either
// side has bytes left over.
bool SameName(std::string_view name, std::string_view normalized) {
  size_t k = 0;
  for (const char c : name) {
    if (Ignored(c)) continue;
    if (k == normalized.size() || Lower(c) != normalized[k]) return false;
    ++k;
  }
  return k == normalized.size();
}

// The line starting at `at`, without its line end.
std::string_view LineAt(std::string_view text, size_t at) {
  const std::string_view rest = text.substr(at);
  size_t len = rest.find('\n');
  if (len == std::string_view::npos) len = rest.size();
  // A CR before the LF is dropped as well, so CR LF and LF files give the same line text.
  if (len > 0 && rest[len - 1] == '\r') --len;
  return rest.substr(0, len);
}

// The name between the brackets of a section line (known to be one).
std::string_view SectionName(std::string_view line) {
  // kBom can only open the first line; it is stripped again here because the index offset points
  // at the raw line.
  if (line.substr(0, kBom.size()) == kBom) line.remove_prefix(kBom.size());
  const std::string_view t = Trim(line);
  // Index only records lines that contain a ']', so the find always succeeds here.
  return t.substr(1, t.find(']') - 1);
}

// The name left of the '=' of a key line.
std::string_view KeyName(std::string_view line) { return Trim(line.substr(0, line.find('='))); }

}  // namespace

std::string IniText::Normalize(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name)
    if (!Ignored(c)) out += Lower(c);
  return out;
}

IniText::IniText(std::string_view text) : IniText(text, nullptr) {}

IniText::IniText(std::string_view text, std::shared_ptr<const void> owner)
    : owner_(std::move(owner)) {
  // text() picks borrowed_ whenever owner_ is set, so exactly one of the two members holds the
  // text.
  if (owner_)
    borrowed_ = text;
  else
    owned_.assign(text);
  LineCursor first(text);
  const Line l = first.Next();
  // A file whose only line has no line end keeps the default CR LF.
  if (!l.pastEnd && !l.end.empty()) eol_ = l.end;
  Index();
}

void IniText::Index() {
  sections_.clear();
  found_.clear();
  const std::string_view t = text();
  // Entry stores offsets as uint32_t, so a longer text could not be indexed.
  if (t.size() > std::numeric_limits<uint32_t>::max())
    throw IniError("the text of " + std::to_string(t.size()) + " bytes is too long");
  // Room for a section at every '[', made once: memory is only used where it
  // is filled, and nothing is copied as the index grows.
  size_t brackets = 0;
  for (const char* p = t.data(); (p = static_cast<const char*>(std::memchr(
                                      p, '[', static_cast<size_t>(t.data() + t.size() - p))));
       ++p)
    ++brackets;
  // Every section line holds a '[', so this count bounds the entries and push_back never
  // reallocates.
  sections_.reserve(brackets);
  LineCursor cursor(t);
  for (Line l = cursor.Next(); !l.pastEnd; l = cursor.Next()) {
    std::string_view line = l.text;
    if (l.number == 1 && line.substr(0, kBom.size()) == kBom) line.remove_prefix(kBom.size());
    const std::string_view trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == ';') continue;
    // The offset is taken from the raw line, which still includes kBom, so LineAt and SectionName
    // find the whole line again.
    const auto at = static_cast<uint32_t>(l.text.data() - t.data());
    if (trimmed[0] == '[') {
      const size_t close = trimmed.find(']');
      const std::string_view rest =
          close == std::string_view::npos ? std::string_view() : Trim(trimmed.substr(close + 1));
      // After the ']' only blanks or a ';' comment may follow; "[Job] x" is rejected.
      if (close == std::string_view::npos || !(rest.empty() || rest[0] == ';'))
        throw IniError("line " + std::to_string(l.number) + " is not a proper [Section] line: '" +
                       Shown(l.text) + "'");
      // The hash is taken of the raw name between the brackets, and NameHash skips blanks and
      // folds case itself, so it equals the hash of the normalized lookup name.
      sections_.push_back({at, NameHash(trimmed.substr(1, close - 1))});
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos)
      throw IniError("line " + std::to_string(l.number) +
                     " is neither [Section], Key=Value, a ; comment nor blank: '" + Shown(l.text) +
                     "'");
    // Keys are only accepted once a section is open, which lets FindKey treat every line of a
    // section's range as belonging to it.
    if (sections_.empty())
      throw IniError("line " + std::to_string(l.number) + " comes before the first [Section]: '" +
                     Shown(l.text) + "'");
  }
}

int64_t IniText::FindSection(std::string_view normalized) const {
  // Misses are cached too, as -1, so looking up an absent name again does not rescan.
  for (const auto& [name, index] : found_)
    if (name == normalized) return index;
  const uint32_t h = NameHash(normalized);
  int64_t index = -1;
  for (size_t s = 0; s < sections_.size(); ++s) {
    if (sections_[s].hash == h &&
        SameName(SectionName(LineAt(text(), sections_[s].line)), normalized)) {
      index = static_cast<int64_t>(s);
      break;
    }
  }
  // The cache stays valid only until the next Replace, because Index clears found_.
  found_.emplace_back(normalized, index);
  return index;
}

std::optional<size_t> IniText::FindKey(size_t s, std::string_view normalized) const {
  const std::string_view t = text();
  const size_t begin = sections_[s].line;
  // A section runs from its own line up to the next section's line, or to the end of the text;
  // with duplicate names only the first section's range is searched.
  const size_t end = s + 1 < sections_.size() ? sections_[s + 1].line : t.size();
  LineCursor cursor(t.substr(begin, end - begin));
  cursor.Next();  // the section's own line
  for (Line l = cursor.Next(); !l.pastEnd; l = cursor.Next()) {
    const std::string_view trimmed = Trim(l.text);
    if (trimmed.empty() || trimmed[0] == ';') continue;
    // Returns the offset of the start of the line in the whole text, so callers can pass it to
    // LineAt or Replace.
    if (SameName(KeyName(l.text), normalized)) return static_cast<size_t>(l.text.data() - t.data());
  }
  return std::nullopt;
}

bool IniText::HasSection(std::string_view section) const {
  return FindSection(Normalize(section)) >= 0;
}

std::optional<std::string_view> IniText::Get(std::string_view section, std::string_view key) const {
  const int64_t s = FindSection(Normalize(section));
  if (s < 0) return std::nullopt;
  const auto line = FindKey(static_cast<size_t>(s), Normalize(key));
  if (!line) return std::nullopt;
  const std::string_view l = LineAt(text(), *line);
  // The value is everything after the first '=', so "Path = a=b" gives "a=b".
  return Trim(l.substr(l.find('=') + 1));
}

size_t IniText::AfterLastContentLine(size_t s) const {
  const std::string_view t = text();
  const size_t begin = sections_[s].line;
  const size_t end = s + 1 < sections_.size() ? sections_[s + 1].line : t.size();
  LineCursor cursor(t.substr(begin, end - begin));
  // The section line itself is not blank, so the result is at least the end of that line; comment
  // lines count as content.
  size_t after = begin;
  for (Line l = cursor.Next(); !l.pastEnd; l = cursor.Next())
    if (!Trim(l.text).empty())
      after = static_cast<size_t>(l.text.data() - t.data()) + l.text.size() + l.end.size();
  return after;
}

void IniText::Insert(size_t at, std::string_view lines) {
  const std::string_view t = text();
  // When the text ends without a line end, eol_ is put first so the new lines do not run on from
  // the last one.
  if (at > 0 && t[at - 1] != '\n')
    Replace(at, at, eol_ + std::string(lines));
  else
    Replace(at, at, lines);
}

void IniText::Replace(size_t begin, size_t end, std::string_view with) {
  const std::string_view t = text();
  std::string out;
  out.reserve(t.size() - (end - begin) + with.size());
  // The new text is built completely before owned_ is overwritten, because t may be a view into
  // owned_.
  out.append(t.substr(0, begin));
  out.append(with);
  out.append(t.substr(end));
  owned_ = std::move(out);
  // Releasing the owner is only safe once the new copy exists, since borrowed_ points into the
  // owner's bytes.
  owner_.reset();
  borrowed_ = {};
  Index();
}

void IniText::Set(std::string_view section, std::string_view key, std::string_view value) {
  const int64_t s = FindSection(Normalize(section));
  if (s < 0) {
    AddSection(section, {{std::string(key), std::string(value)}}, {});
    return;
  }
  if (const auto line = FindKey(static_cast<size_t>(s), Normalize(key))) {
    // Keep blanks between '=' and the value as they were.
    const std::string_view l = LineAt(text(), *line);
    // For "Count = 3\r\n" set to 4, v skips the blank after '=', so only "3" is replaced, giving
    // "Count = 4\r\n" with its spacing and line end kept.
    size_t v = l.find('=') + 1;
    while (v < l.size() && Ignored(l[v])) ++v;
    Replace(*line + v, *line + l.size(), value);
    return;
  }
  // The new key goes after the section's last line that is not blank, so blank lines before the
  // next section stay below it.
  Insert(AfterLastContentLine(static_cast<size_t>(s)),
         std::string(key) + "=" + std::string(value) + eol_);
}

void IniText::AddSection(std::string_view name,
                         const std::vector<std::pair<std::string, std::string>>& keys,
                         std::string_view after) {
  std::string lines = "[" + std::string(name) + "]" + eol_;
  for (const auto& [k, v] : keys) lines += k + "=" + v + eol_;
  size_t at = text().size();
  // An `after` that names no section leaves the new section at the end of the text.
  if (!after.empty())
    if (const int64_t s = FindSection(Normalize(after)); s >= 0)
      at = AfterLastContentLine(static_cast<size_t>(s));
  Insert(at, lines);
}

}  // namespace tavrel
