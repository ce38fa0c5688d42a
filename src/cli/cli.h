// Shared pieces of tavrel-cli: the command table, argument parsing and map
// loading with the console platform.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "grains/cleanup.h"
#include "map/ebsd_map.h"
#include "map/map_io.h"
#include "platform/console_platform.h"

namespace tavrel::cli {

// Bad usage: exit status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// Bad input already reported to the user: exit status 1, nothing more printed.
class Failed : public std::runtime_error {
 public:
  Failed() : std::runtime_error("failed") {}
};

// One option of a command: a row of the table that parsing, `--help`, the
// usage line and the bash completion are all made from.
struct Option {
  std::string name;      // "--angle", "-o"
  std::string value;     // "DEG"; "a|b|c" lists the choices; empty for a flag
  std::string meaning;   // one or two sentences
  std::string fallback;  // the default, as text ("3", "standard output"); empty: none
  std::string example;   // "--angle 5"
  bool required = false;
  bool repeatable = false;
};

// Rows several commands share.
Option AngleOption();
Option CloseOption();
// --out-dir DIR (see InOutDir).
Option OutDirOption();
// --connectivity 4|6 (connectivity_option.cpp).
Option ConnectivityOption();
// -o FILE for a text output: "-" or no -o writes standard output.
Option TextOutputOption(const std::string& what, const std::string& example);

struct Args {
  std::vector<std::string> positional;
  std::map<std::string, std::vector<std::string>> values;  // options with a value, in order
  std::vector<std::string> flags;                          // options without one

  bool Has(const std::string& name) const;
  // The option's last value.
  std::optional<std::string> Value(const std::string& name) const;
  // Every value of a repeatable option, in order.
  std::vector<std::string> Values(const std::string& name) const;
  // The option's value as a number (`fallback` when it is not given). The
  // options that take an angle in degrees are range-checked here, for every
  // command that has them: --angle must be above 0, --close 0 or more.
  // Raises UsageError.
  double Number(const std::string& name, double fallback) const;
};

// Detection's neighbours from --connectivity, and the closing angle in
// degrees: --close, by default 0, or with 6 the detection angle (a --close
// below it is a UsageError).
struct TConnectivity {
  int32_t neighbours = 4;
  bool given = false;  // --connectivity was given
  double closeDeg = 0;
};
TConnectivity ConnectivityFromArgs(const Args& args, double angleDeg);
// After loading `map`: 6 on a square grid is a UsageError; on a hexagonal
// grid without --connectivity, a note (once per run) says which rule
// detection follows.
void CheckConnectivity(const TEBSDMap& map, const TConnectivity& c, const std::string& command);

// --min-ci, --max-mad, --min-quality, --fill, --min-grain, --merge-twins
// (cleanup_options.cpp), read by CleanupFromArgs (UsageError).
std::vector<Option> CleanupOptions();
// `rows` with those of CleanupOptions after the --close row.
std::vector<Option> WithCleanupOptions(std::vector<Option> rows);
grains::TCleanupOptions CleanupFromArgs(const Args& args);
// LoadMap with the fields the thresholds need, then the thresholds; a
// threshold on a field the map lacks is a UsageError naming those it has.
// Returns the pixels the thresholds removed.
int64_t LoadCleanMap(TEBSDMap& map, const std::string& path, const grains::TCleanupOptions& cleanup,
                     LoadOptions options = {});

// Parses argv after the command name against the options of the table
// (and those of every command). Anything else starting with '-' is a usage
// error; a required option missing too.
Args Parse(const std::vector<std::string>& argv, const std::vector<Option>& options);

struct Command {
  std::string name;
  std::string operands;  // "MAP"
  std::string summary;   // one or two sentences
  std::vector<Option> options;
  std::function<int(const Args&)> run;
};

// Commands register themselves from their own source files.
struct Register {
  explicit Register(Command c);
};
const std::vector<Command>& Commands();
const Command* FindCommand(const std::string& name);

// The options every command takes: --quiet, --laue, --threads, --help.
const std::vector<Option>& CommonOptions();
// "MAP [--angle DEG] ... " from the table; `blank` stands between an option
// and its value.
std::string Synopsis(const Command& command, char blank = ' ');
// `tavrel-cli --help`; `tavrel-cli COMMAND --help`; the bash completion script.
std::string GeneralHelp();
std::string CommandHelp(const Command& command);
std::string BashCompletion();

// --quiet: no progress bar, no summaries, no notes.
bool& Quiet();
// A line of the summary a command prints on standard output (what it did,
// the files it wrote), unless --quiet.
void Summary(const std::string& line);
// A note on stderr ("tavrel-cli go: ..."), unless --quiet. Warnings are not
// notes: they are always shown.
void Note(const std::string& command, const std::string& text);
// --laue answers: PHASE=N by phase name, N for any other phase.
void SetLaueAnswers(const std::vector<std::string>& answers);
// The Laue group of a phase of `file` that has none: the --laue answer, else
// asked on stderr and read from standard input (the end of input refuses the
// map, naming the file and the phase).
int32_t ResolveLaue(const std::string& file, const std::string& phaseName);

// The platform of this run (console, answers from stdin, progress bar on a
// terminal).
ConsolePlatform& Console();
// Progress handle to give long operations: non-zero when a bar is drawn.
uint32_t ProgressHandle();

// Loads a map (by default with band contrast) with the progress handle of
// this run; a refused map prints the program's message and the reason, then
// throws Failed. Errors raised while reading pass.
void LoadMap(TEBSDMap& map, const std::string& path, LoadOptions options = {});

// Saves a map in the format of the name; a refusal prints the program's
// message and the reason, then throws Failed.
void SaveMap(TEBSDMap& map, const std::string& path, const SaveOptions& options);

// Writes `text` to `path` atomically ("-" means standard output).
void WriteOutput(const std::string& path, const std::string& text);

// The files a map is read from: the map itself and, for a project, its record
// file and its subsets file.
std::vector<std::string> MapInputs(const std::string& map);
// The files that saving a map as `out` writes (a project: three).
std::vector<std::string> MapOutputs(const std::string& out);
// The one check of every command's outputs before anything is written:
// raises UsageError when two of `outputs` are one file (or both "-",
// standard output) or one of them is one of `inputs`; files are compared by
// device and inode where both exist and by resolved path otherwise.
void RefuseOutputsOntoInputs(const std::vector<std::string>& outputs,
                             const std::vector<std::string>& inputs);

// --threads N (1 to 4096): the threads that load the map, from now on;
// without it every core the process may run on. Raises UsageError.
void ApplyThreads(const Args& args);
// --scan NAME and --processed: which scan of a map file LoadMap reads, from
// now on.
void ApplyScanOptions(const Args& args);
// An output name with --out-dir DIR: a relative name goes into DIR (made when
// missing); "-" and absolute names stay as they are.
std::string InOutDir(const Args& args, const std::string& path);

// The file the command works on, for the messages of failures that do not
// name one (running out of memory); LoadMap sets it.
std::string& Subject();

}  // namespace tavrel::cli
