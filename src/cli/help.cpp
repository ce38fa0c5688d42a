// Texts made from the option table: usage lines, `--help` of the tool and of
// each command, and the bash completion script.
#include <algorithm>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "io/formats.h"

namespace tavrel::cli {

namespace {

// The widest line the help texts produce, a border that long words alone may cross.
constexpr size_t kWidth = 79;

// `text` broken into lines of at most kWidth columns, the first starting with
// `first`, the others with `indent`; words longer than a line stand alone. A
// '\x01' is a blank that does not break.
std::string Wrap(const std::string& text, const std::string& indent,
                 const std::string* first = nullptr) {
  // `start` is where words begin on the current line, so a line holding only its prefix is never
  // written out; empty or all-blank text returns "".
  std::string out, line = first ? *first : indent;
  size_t start = line.size();
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t blank = text.find(' ', pos);
    // With no blank left, substr takes the rest of the text; two blanks in a row yield an empty
    // word, which is skipped below.
    std::string word = text.substr(pos, blank == std::string::npos ? blank : blank - pos);
    pos = blank == std::string::npos ? text.size() : blank + 1;
    if (word.empty()) continue;
    // '\x01' becomes a blank only after splitting, so the glued words stay on one line.
    std::replace(word.begin(), word.end(), '\x01', ' ');
    // The first word on a line is always placed, even past kWidth. Example: with a six-blank
    // indent and "      abc" (9 columns), a 71-letter word needs 9+1+71 = 81 > 79, so it starts a
    // new line.
    if (line.size() > start && line.size() + 1 + word.size() > kWidth) {
      out += line + "\n";
      line = indent;
      start = indent.size();
    }
    line += (line.size() > start ? " " : "") + word;
  }
  if (line.size() > start) out += line + "\n";
  return out;
}

std::string Usage(const Option& o) { return o.value.empty() ? o.name : o.name + " " + o.value; }

// Each option gets a two-space usage line, then its meaning and a "Default: … Example: …" line,
// both wrapped at six spaces. The example's blanks become '\x01', so an example never splits
// across lines.
void DescribeOptions(std::string& out, const std::vector<Option>& options) {
  for (const Option& o : options) {
    out += "  " + Usage(o) + (o.name == "--help" ? ", -h" : "") + "\n";
    out += Wrap(o.meaning + (o.required ? " (required)" : ""), "      ");
    std::string line;
    if (!o.fallback.empty()) line = "Default: " + o.fallback + ". ";
    std::string example = o.example;
    std::replace(example.begin(), example.end(), ' ', '\x01');
    line += "Example: " + example;
    out += Wrap(line, "      ");
  }
}

// The words bash may complete after `option`: its choices, or none.
std::vector<std::string> Choices(const Option& o) {
  std::vector<std::string> out;
  // Only a value listing alternatives gives choices: "4|6" gives {"4", "6"}, while "N|PHASE=N" has
  // '=' and gives none, as does "DEG".
  if (o.value.find('|') == std::string::npos || o.value.find('=') != std::string::npos) return out;
  size_t pos = 0;
  // The loop runs up to and including size(), so the word after the last '|' is kept even when it
  // is empty.
  while (pos <= o.value.size()) {
    const size_t bar = o.value.find('|', pos);
    out.push_back(o.value.substr(pos, bar == std::string::npos ? bar : bar - pos));
    if (bar == std::string::npos) break;
    pos = bar + 1;
  }
  return out;
}

std::string Join(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

}  // namespace

// Optional options are bracketed. `blank` replaces the spaces inside each option's usage;
// CommandHelp passes '\x01' so "[--angle DEG]" stays whole when wrapped.
std::string Synopsis(const Command& command, char blank) {
  std::string out = command.operands;
  for (const Option& o : command.options) {
    std::string usage = o.required ? Usage(o) : "[" + Usage(o) + "]";
    std::replace(usage.begin(), usage.end(), ' ', blank);
    out += (out.empty() ? "" : " ") + usage;
  }
  return out;
}

std::string GeneralHelp() {
  std::string out =
      "Usage: tavrel-cli COMMAND [ARGS] [--quiet] [--laue N|PHASE=N]\n"
      "       tavrel-cli help [COMMAND | --all]    tavrel-cli --version\n"
      "EBSD orientation maps: loading, grain detection, statistics, pictures, conversion.\n\n"
      "Commands:\n";
  for (const Command& c : Commands()) {
    // The name is padded to 16 columns after the two-space indent, so the summary starts at column
    // 18, matching the wrap indent. A name of 16 or more letters gets a single blank.
    const std::string head =
        "  " + c.name + std::string(c.name.size() < 16 ? 16 - c.name.size() : 1, ' ');
    out += Wrap(c.summary, std::string(18, ' '), &head);
  }
  out += "\nMAP is one of these files (by its extension, any case):\n";
  for (const tavrel::MapFormat& f : tavrel::MapFormats())
    out += "  ." + std::string(f.extension) + "  " + std::string(f.description) +
           (f.read ? "" : " (written only)") + "\n";
  out +=
      "Text outputs go to standard output without -o, or with -o -.\n"
      "Exit status: 0 success, 1 bad input, 2 bad usage.\n"
      "'tavrel-cli help COMMAND' (or 'tavrel-cli COMMAND --help') describes one command:\n"
      "its options, their defaults and an example of each.\n";
  return out;
}

std::string CommandHelp(const Command& command) {
  const std::string usage = "Usage: tavrel-cli " + command.name + " ";
  // Continuation lines of the synopsis line up under its first operand, indented to the width of
  // "Usage: tavrel-cli NAME ".
  std::string out = Wrap(Synopsis(command, '\x01'), std::string(usage.size(), ' '), &usage);
  out += Wrap(command.summary, "") + "\n";
  if (!command.options.empty()) {
    out += "Options:\n";
    DescribeOptions(out, command.options);
    out += "\n";
  }
  out += "Options of every command:\n";
  DescribeOptions(out, CommonOptions());
  return out;
}

std::string BashCompletion() {
  std::vector<std::string> names;
  for (const Command& c : Commands()) names.push_back(c.name);
  std::vector<std::string> common;
  for (const Option& o : CommonOptions()) common.push_back(o.name);
  // The word after --laue is its value, not the command. Every answer is read
  // one per line with mapfile: a file name with blanks or glob characters
  // stays one word, as it is.
  std::string out =
      "# bash completion of tavrel-cli, made by 'tavrel-cli help --bash-completion'\n"
      "_tavrel_cli() {\n"
      "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} cmd= i\n"
      "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      "    case ${COMP_WORDS[i]} in\n"
      "      --laue) ((i++)) ;;\n"
      "      -*) ;;\n"
      "      *) cmd=${COMP_WORDS[i]}; break ;;\n"
      "    esac\n"
      "  done\n"
      "  if [[ -z $cmd ]]; then\n"
      "    mapfile -t COMPREPLY < <(compgen -W \"help " +
      Join(names) + " --help --version -V " + Join(common) +
      "\" -- \"$cur\")\n"
      "    return\n"
      "  fi\n"
      "  local opts=\n"
      "  case $cmd in\n"
      "    help) opts=\"" +
      Join(names) + " --all --bash-completion\" ;;\n";
  // Case arms keyed "command:option" are matched against $cmd:$prev, so after `--connectivity`
  // bash offers 4 and 6 and returns before the general options are tried.
  std::string choices;
  for (const Command& c : Commands()) {
    std::vector<std::string> opts;
    for (const Option& o : c.options) {
      opts.push_back(o.name);
      const std::vector<std::string> words = Choices(o);
      if (!words.empty())
        choices += "    " + c.name + ":" + o.name + ") mapfile -t COMPREPLY < <(compgen -W \"" +
                   Join(words) + "\" -- \"$cur\"); return ;;\n";
    }
    // Each command's own options come first, then the common ones; the separating blank is added
    // only when the command has options.
    out += "    " + c.name + ") opts=\"" + Join(opts) + (opts.empty() ? "" : " ") + Join(common) +
           "\" ;;\n";
  }
  // A word starting with '-', or any word after help, is completed from the option names;
  // otherwise file names are offered.
  out +=
      "  esac\n"
      "  case $cmd:$prev in\n" +
      choices +
      "  esac\n"
      "  if [[ $cur == -* || $cmd == help ]]; then\n"
      "    mapfile -t COMPREPLY < <(compgen -W \"$opts\" -- \"$cur\")\n"
      "  else\n"
      "    mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n"
      "  fi\n"
      "}\n"
      "complete -o filenames -o bashdefault -F _tavrel_cli tavrel-cli\n";
  return out;
}

}  // namespace tavrel::cli
