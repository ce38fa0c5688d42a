/*
 * Splits text lines into words. SplitDelimited builds owned strings and applies the quoting and
 * delimiter rules, while SplitWords views unquoted words in place and hands any line with a quoted
 * word to SplitDelimited.
 */
#include "base/words.h"

#include <algorithm>

namespace tavrel {

void SplitDelimited(char delimiter, std::string_view text, std::vector<std::string>& list) {
  list.clear();
  const size_t nul = text.find('\0');
  // Everything from the first NUL on is ignored.
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  auto isSpace = [](char c) { return !IsWordChar(c); };
  size_t p = 0;
  const size_t n = text.size();
  while (p < n && isSpace(text[p])) ++p;
  while (p < n) {
    if (text[p] == '"') {
      std::string word;
      ++p;
      while (p < n) {
        if (text[p] == '"') {
          // Inside quotes, a doubled quote is one literal quote and any other quote closes the
          // word; an unclosed quote runs to the end of the text.
          if (p + 1 < n && text[p + 1] == '"') {
            word += '"';
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        word += text[p++];
      }
      list.push_back(std::move(word));
    } else {
      const size_t start = p;
      while (p < n && !isSpace(text[p]) && text[p] != delimiter) ++p;
      list.emplace_back(text.substr(start, p - start));
    }
    while (p < n && isSpace(text[p])) ++p;
    if (p < n && text[p] == delimiter) {
      // A delimiter as the very last character adds one empty word, so "a," gives "a" and "".
      if (p + 1 == n) list.emplace_back();
      do {
        ++p;
      } while (p < n && isSpace(text[p]));
    }
  }
}

int SplitWords(std::string_view line, std::string_view* words, int max,
               std::vector<std::string>& scratch) {
  const char* p = line.data();
  const char* const end = p + line.size();
  int n = 0;
  while (n < max) {
    // Separators are the codes 1..32; a NUL ends the text.
    while (p < end && !IsWordChar(*p)) {
      if (*p == '\0') return n;
      ++p;
    }
    if (p == end) return n;
    if (*p == '"') {
      // A quoted word: let the general splitter apply the quoting rules.
      SplitDelimited(' ', line, scratch);
      const int count = static_cast<int>(std::min<size_t>(scratch.size(), max));
      for (int k = 0; k < count; ++k) words[k] = scratch[k];
      return count;
    }
    const char* start = p;
    while (p < end && IsWordChar(*p)) ++p;
    words[n++] = std::string_view(start, static_cast<size_t>(p - start));
  }
  return n;
}

}  // namespace tavrel
