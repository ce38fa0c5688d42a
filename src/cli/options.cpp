// The option table: rows shared by commands, parsing argv against a
// command's rows, and the settings of the options every command takes.
#include <cstdio>

#include "base/text.h"
#include "cli/cli.h"

namespace tavrel::cli {

// Number refuses values outside (0, 180] under this name, so the range stated in the meaning is
// enforced.
Option AngleOption() {
  return {"--angle", "DEG",
          "detection angle in degrees: neighbours whose misorientation is above it lie in "
          "different grains (above 0, at most 180)",
          "3", "--angle 5"};
}

// The fallback "0" applies with four neighbours; ConnectivityFromArgs uses --angle instead with
// six.
Option CloseOption() {
  return {"--close", "DEG",
          "closing angle in degrees (0 to 180): while it is below --angle, every open boundary "
          "is closed along the cheapest path over edges whose misorientation is above it (0 lets "
          "the path cross any edge); at --angle or above nothing is closed (the plain fill)",
          "0", "--close 2"};
}

// The example is given without "-o "; it is added here so the help shows the full option.
Option TextOutputOption(const std::string& what, const std::string& example) {
  return {"-o", "FILE", what + "; '-' is standard output", "standard output", "-o " + example};
}

// The empty fallback makes DescribeOptions print no "Default:" for this option.
Option OutDirOption() {
  return {"--out-dir", "DIR",
          "relative output names go into DIR (made when missing), for running many maps at once",
          "", "--out-dir results"};
}

// Built once. Parse looks these rows up after a command's own, so every command accepts them
// without listing them; --laue's values are all read through Values.
const std::vector<Option>& CommonOptions() {
  static const std::vector<Option> options{
      {"--quiet", "", "no progress bar, summaries or notes; results and errors are still written",
       "", "--quiet"},
      {"--laue", "N|PHASE=N",
       "answers the question for the Laue group (1 to 11) of a phase whose file gives none: "
       "PHASE=N for the phase of that name, N for any other; may be repeated",
       "asked on stderr, read from standard input", "--laue Magnesium=9", false, true},
      {"--threads", "N",
       "threads that load the map and fill the grains, 1 to 4096 (1 packs many jobs on a "
       "node); the closing of open boundaries runs on one",
       "every core the process may run on", "--threads 1"},
      {"--scan", "NAME",
       "the scan to read from a file that holds several (HDF5 map files; 'info' lists them)",
       "the first scan in the file", "--scan \"Scan 2\""},
      {"--processed", "",
       "reads an H5OINA scan's processed results (its \"Data Processing\" group) instead of "
       "its acquisition",
       "", "--processed"},
      {"--help", "", "describes the command", "", "--help"},
  };
  return options;
}

// An option that takes a value counts once Parse has stored one; a flag counts by its name in
// `flags`.
bool Args::Has(const std::string& name) const {
  if (values.count(name)) return true;
  for (const auto& f : flags)
    if (f == name) return true;
  return false;
}

// The last value given is returned. For a non-repeatable option it is the only one, since Parse
// refuses a second.
std::optional<std::string> Args::Value(const std::string& name) const {
  auto it = values.find(name);
  if (it == values.end() || it->second.empty()) return std::nullopt;
  return it->second.back();
}

// Every value, in the order given; empty when the option is absent.
std::vector<std::string> Args::Values(const std::string& name) const {
  auto it = values.find(name);
  return it == values.end() ? std::vector<std::string>{} : it->second;
}

// An absent option returns `fallback` unchecked, so a caller's default is not range-checked. For
// example, ConnectivityFromArgs passes the angle itself.
double Args::Number(const std::string& name, double fallback) const {
  auto v = Value(name);
  if (!v) return fallback;
  double d;
  if (!ParseFloat(*v, d)) throw UsageError("option " + name + " needs a number, not '" + *v + "'");
  // Angles in degrees. A detection angle of 0 or less makes every edge a
  // boundary and a negative second angle lets closing paths cross any edge;
  // neither is a measurement.
  // No misorientation exceeds 180 degrees: a larger angle is a slip.
  if (name == "--angle" && !(d > 0 && d <= 180))
    throw UsageError("option --angle needs an angle above 0 and at most 180 degrees, not '" + *v +
                     "'");
  // Unlike --angle, 0 is accepted: "--close 0" passes and "--angle 0" is refused.
  if (name == "--close" && !(d >= 0 && d <= 180))
    throw UsageError("option --close needs an angle from 0 to 180 degrees, not '" + *v + "'");
  return d;
}

// Reads argv in one pass. `find` searches the command's rows before the common ones, so a command
// row of the same name takes precedence.
Args Parse(const std::vector<std::string>& argv, const std::vector<Option>& options) {
  auto find = [&](const std::string& name) -> const Option* {
    for (const Option& o : options)
      if (o.name == name) return &o;
    for (const Option& o : CommonOptions())
      if (o.name == name) return &o;
    return nullptr;
  };
  Args args;
  bool onlyPositional = false;
  for (size_t i = 0; i < argv.size(); ++i) {
    std::string a = argv[i];
    // A lone "-" or any word not starting with '-' is positional, as is every word after "--".
    if (onlyPositional || a.size() < 2 || a[0] != '-') {
      args.positional.push_back(a);
      continue;
    }
    if (a == "--") {
      onlyPositional = true;
      continue;
    }
    std::optional<std::string> inlineValue;
    // Only long options split at '='; "-o=x" is looked up whole and refused as unknown.
    if (a.rfind("--", 0) == 0) {
      const size_t eq = a.find('=');
      if (eq != std::string::npos) {
        inlineValue = a.substr(eq + 1);
        a = a.substr(0, eq);
      }
    }
    const Option* o = find(a);
    // One value per option, except for those made to be repeated: a second
    // one would silently win.
    if (o && !o->repeatable && args.Has(a)) throw UsageError("option " + a + " is given twice");
    if (o && !o->value.empty()) {
      std::string value;
      if (inlineValue) {
        value = *inlineValue;
      } else {
        if (i + 1 >= argv.size()) throw UsageError("option " + a + " needs a value");
        // The next word is taken as the value even when it starts with '-': "--close -1" stores
        // "-1", which Number then refuses.
        value = argv[++i];
      }
      args.values[a].push_back(value);
    } else if (o && !inlineValue) {
      args.flags.push_back(a);
    } else {
      throw UsageError("unknown option " + a);
    }
  }
  // Required rows are checked only after every word is read, and only among the command's own
  // rows.
  for (const Option& o : options)
    if (o.required && !args.Has(o.name))
      throw UsageError("expected " + o.name + " " + o.value + " (" + o.meaning + ")");
  return args;
}

bool& Quiet() {
  static bool quiet = false;
  return quiet;
}

// Goes to standard output, unlike Note, which writes to standard error.
void Summary(const std::string& line) {
  if (!Quiet()) std::printf("%s\n", line.c_str());
}

void Note(const std::string& command, const std::string& text) {
  if (Quiet()) return;
  // Ends the progress display first, so the note does not run into the progress line.
  Console().FinishProgress();
  std::fprintf(stderr, "tavrel-cli %s: %s\n", command.c_str(), Printable(text).c_str());
}

namespace {
// `byPhase` holds PHASE=N answers by phase name; `any` holds the bare N used for every other
// phase.
struct LaueAnswers {
  std::map<std::string, int32_t> byPhase;
  std::optional<int32_t> any;
};
LaueAnswers& Answers() {
  static LaueAnswers answers;
  return answers;
}
}  // namespace

void SetLaueAnswers(const std::vector<std::string>& answers) {
  LaueAnswers& table = Answers();
  for (const std::string& a : answers) {
    // Splitting at the last '=' lets a phase name contain '=': "A=B=9" gives phase "A=B" and group
    // 9.
    const size_t eq = a.rfind('=');
    const std::string number = eq == std::string::npos ? a : a.substr(eq + 1);
    int32_t laue = 0;
    if (!ParseInt(number, laue) || laue < 1 || laue > 11)
      throw UsageError("option --laue needs N or PHASE=N with N a Laue group from 1 to 11, not '" +
                       a + "'");
    // A later answer for the same phase, or a later bare N, overwrites the earlier one.
    if (eq == std::string::npos)
      table.any = laue;
    else
      table.byPhase[a.substr(0, eq)] = laue;
  }
}

// Lookup order: the answer for this phase's name, then the bare N, then the question on standard
// input.
int32_t ResolveLaue(const std::string& file, const std::string& phaseName) {
  const LaueAnswers& table = Answers();
  if (const auto it = table.byPhase.find(phaseName); it != table.byPhase.end()) return it->second;
  if (table.any) return *table.any;
  // The question of the desktop program, answered from standard input; its
  // end answers Cancel, which refuses the map here rather than ending in the
  // desktop program's number conversion error.
  if (const auto laue = AskLaueGroupOrCancel(phaseName)) return *laue;
  throw std::runtime_error(file + ": phase '" + phaseName +
                           "' has no Laue group (1 to 11) and the input ended before one was "
                           "given (--laue N answers it ahead)");
}

}  // namespace tavrel::cli
