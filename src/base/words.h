// Splitting a line of a text format into words.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

// Characters above code 32 make words; codes 1 to 32 separate them.
inline bool IsWordChar(char c) { return static_cast<unsigned char>(c) > 32; }

// Splits `text` into words and stores them in `list` (emptied first).
// A word is a maximal run of characters above code 32 that is not the
// delimiter; runs of codes 1..32 separate words and make no empty words. A word
// beginning with a double quote runs to the matching closing quote, two double
// quotes inside standing for one. A NUL ends the text.
void SplitDelimited(char delimiter, std::string_view text, std::vector<std::string>& list);

// The words of a line exactly as SplitDelimited(' ', line, ...) gives them,
// but only the first `max` and without allocating: words[k] views `line`, or
// `scratch` for a line whose words need the quoting rules. Returns the number
// of words stored (the line's full count when it has fewer than `max`).
int SplitWords(std::string_view line, std::string_view* words, int max,
               std::vector<std::string>& scratch);

}  // namespace tavrel
