#include "io/project/ini_text.h"

#include "base/lines.h"
#include "base/text.h"

namespace tavrel {

namespace {

std::string_view SkipBom(std::string_view s) {
  if (s.size() >= 3 && s.substr(0, 3) == "\xEF\xBB\xBF") s.remove_prefix(3);
  return s;
}

std::string Shown(std::string_view line) {
  constexpr size_t kMax = 60;
  std::string out(line.substr(0, kMax));
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 32) c = '?';
  if (line.size() > kMax) out += "...";
  return out;
}

}  // namespace

std::string IniText::Normalize(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    if (c == ' ' || c == '\t') continue;
    out += c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  }
  return out;
}

IniText::IniText(std::string_view text) {
  LineCursor cursor(text);
  for (tavrel::Line l = cursor.Next(); !l.pastEnd; l = cursor.Next()) {
    Line line;
    line.text.assign(l.text);
    line.end.assign(l.end);
    lines_.push_back(std::move(line));
  }
  if (!lines_.empty() && !lines_[0].end.empty()) eol_ = lines_[0].end;
  bool inSection = false;
  for (size_t i = 0; i < lines_.size(); ++i) {
    Classify(lines_[i], i + 1, inSection);
    inSection = inSection || lines_[i].kind == Kind::Section;
  }
  Reindex();
}

void IniText::Classify(Line& line, size_t number, bool inSection) {
  std::string_view t = number == 1 ? SkipBom(line.text) : std::string_view(line.text);
  const size_t lead = line.text.size() - t.size();
  const std::string_view trimmed = Trim(t);
  if (trimmed.empty()) {
    line.kind = Kind::Blank;
    return;
  }
  if (trimmed[0] == ';') {
    line.kind = Kind::Comment;
    return;
  }
  if (trimmed[0] == '[') {
    const size_t close = trimmed.find(']');
    const std::string_view rest =
        close == std::string_view::npos ? std::string_view() : Trim(trimmed.substr(close + 1));
    if (close != std::string_view::npos && (rest.empty() || rest[0] == ';')) {
      line.kind = Kind::Section;
      line.name = Normalize(trimmed.substr(1, close - 1));
      return;
    }
    throw IniError("line " + std::to_string(number) + " is not a proper [Section] line: '" +
                   Shown(line.text) + "'");
  }
  const size_t eq = t.find('=');
  if (eq == std::string_view::npos)
    throw IniError("line " + std::to_string(number) +
                   " is neither [Section], Key=Value, a ; comment nor blank: '" + Shown(line.text) +
                   "'");
  if (!inSection)
    throw IniError("line " + std::to_string(number) + " comes before the first [Section]: '" +
                   Shown(line.text) + "'");
  line.kind = Kind::Key;
  line.name = Normalize(Trim(t.substr(0, eq)));
  line.valueAt = lead + eq + 1;
}

void IniText::Reindex() {
  sections_.clear();
  sectionByName_.clear();
  for (size_t i = 0; i < lines_.size(); ++i) {
    const Line& l = lines_[i];
    if (l.kind == Kind::Section) {
      if (!sections_.empty()) sections_.back().end = i;
      sectionByName_.emplace(l.name, sections_.size());
      sections_.push_back({l.name, i, lines_.size(), {}});
    } else if (l.kind == Kind::Key && !sections_.empty()) {
      sections_.back().keys.emplace(l.name, i);
    }
  }
}

std::string IniText::Text() const {
  size_t size = 0;
  for (const Line& l : lines_) size += l.text.size() + l.end.size();
  std::string out;
  out.reserve(size);
  for (const Line& l : lines_) {
    out += l.text;
    out += l.end;
  }
  return out;
}

const IniText::SectionIndex* IniText::FindSection(std::string_view normalized) const {
  const auto it = sectionByName_.find(std::string(normalized));
  return it == sectionByName_.end() ? nullptr : &sections_[it->second];
}

std::optional<size_t> IniText::FindKey(const SectionIndex& s, std::string_view normalized) const {
  const auto it = s.keys.find(std::string(normalized));
  if (it == s.keys.end()) return std::nullopt;
  return it->second;
}

bool IniText::HasSection(std::string_view section) const {
  return FindSection(Normalize(section)) != nullptr;
}

std::optional<std::string_view> IniText::Get(std::string_view section, std::string_view key) const {
  const SectionIndex* s = FindSection(Normalize(section));
  if (!s) return std::nullopt;
  const auto k = FindKey(*s, Normalize(key));
  if (!k) return std::nullopt;
  const Line& l = lines_[*k];
  return Trim(std::string_view(l.text).substr(l.valueAt));
}

size_t IniText::LastContentLine(const SectionIndex& s) const {
  size_t last = s.header;
  for (size_t i = s.header + 1; i < s.end; ++i)
    if (lines_[i].kind != Kind::Blank) last = i;
  return last;
}

void IniText::InsertLines(size_t at, std::vector<Line> lines) {
  if (at > 0 && lines_[at - 1].end.empty()) lines_[at - 1].end = eol_;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at),
                std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
  Reindex();
}

void IniText::Set(std::string_view section, std::string_view key, std::string_view value) {
  const std::string sName = Normalize(section);
  const std::string kName = Normalize(key);
  const SectionIndex* s = FindSection(sName);
  if (!s) {
    AddSection(section, {{std::string(key), std::string(value)}}, {});
    return;
  }
  if (const auto k = FindKey(*s, kName)) {
    Line& l = lines_[*k];
    // Keep blanks between '=' and the value as they were.
    size_t v = l.valueAt;
    while (v < l.text.size() && (l.text[v] == ' ' || l.text[v] == '\t')) ++v;
    l.text.resize(v);
    l.text += value;
    return;
  }
  Line l;
  l.text = std::string(key) + "=" + std::string(value);
  l.end = eol_;
  l.kind = Kind::Key;
  l.name = kName;
  l.valueAt = key.size() + 1;
  InsertLines(LastContentLine(*s) + 1, {std::move(l)});
}

void IniText::AddSection(std::string_view name,
                         const std::vector<std::pair<std::string, std::string>>& keys,
                         std::string_view after) {
  std::vector<Line> add;
  Line head;
  head.text = "[" + std::string(name) + "]";
  head.end = eol_;
  head.kind = Kind::Section;
  head.name = Normalize(name);
  add.push_back(std::move(head));
  for (const auto& [k, v] : keys) {
    Line l;
    l.text = k + "=" + v;
    l.end = eol_;
    l.kind = Kind::Key;
    l.name = Normalize(k);
    l.valueAt = k.size() + 1;
    add.push_back(std::move(l));
  }
  size_t at = lines_.size();
  if (!after.empty())
    if (const SectionIndex* s = FindSection(Normalize(after))) at = LastContentLine(*s) + 1;
  InsertLines(at, std::move(add));
}

}  // namespace tavrel
