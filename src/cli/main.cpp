// tavrel-cli: the command-line face of Tavrel.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <string_view>

#include "base/atomic_file.h"
#include "base/files.h"
#include "base/platform.h"
#include "base/text.h"
#include "base/version.h"
#include "cli/cli.h"
#include "io/formats.h"
#include "io/project/project_library.h"

namespace tavrel::cli {

namespace {

std::vector<Command>& Table() {
  static std::vector<Command> table;
  return table;
}

}  // namespace

Register::Register(Command c) { Table().push_back(std::move(c)); }

const std::vector<Command>& Commands() { return Table(); }

const Command* FindCommand(const std::string& name) {
  for (const Command& c : Commands())
    if (c.name == name) return &c;
  return nullptr;
}

ConsolePlatform& Console() {
  static ConsolePlatform console(
      ConsolePlatform::Options{.interactive = true, .progress = isatty(STDERR_FILENO) == 1});
  return console;
}

uint32_t ProgressHandle() { return Console().options().progress ? 1u : 0u; }

namespace {

// The program's message for a refused map, then the reason, which the
// program's own message does not give but a script wants.
[[noreturn]] void Refused(const MapRefused& e) {
  Console().FinishProgress();
  if (*e.what()) ShowMessage(e.what());
  if (!e.reason.empty()) std::fprintf(stderr, "%s\n", Printable(e.reason).c_str());
  throw Failed();
}

}  // namespace

std::string& Subject() {
  static std::string subject;
  return subject;
}

namespace {
MapScan& ScanChoice() {
  static MapScan choice;
  return choice;
}
}  // namespace

void ApplyScanOptions(const Args& args) {
  ScanChoice().name = args.Value("--scan").value_or("");
  ScanChoice().processed = args.Has("--processed");
}

void LoadMap(TEBSDMap& map, const std::string& path, LoadOptions options) {
  Subject() = path;
  if (options.scan.empty()) options.scan = ScanChoice().name;
  options.processed = options.processed || ScanChoice().processed;
  options.handle = ProgressHandle();
  options.resolveLaue = [path](const std::string& phaseName) {
    return ResolveLaue(path, phaseName);
  };
  // What the reader passes over without refusing the file: always told.
  options.warn = [](const std::string& text) {
    Console().FinishProgress();
    std::fprintf(stderr, "tavrel-cli: warning: %s\n", Printable(text).c_str());
  };
  try {
    LoadMapFile(map, path, options);
  } catch (const MapRefused& e) {
    Refused(e);
  }
  Console().FinishProgress();
}

void SaveMap(TEBSDMap& map, const std::string& path, const SaveOptions& options) {
  try {
    SaveMapFile(map, path, options);
  } catch (const MapRefused& e) {
    Refused(e);
  }
  Console().FinishProgress();
}

void WriteOutput(const std::string& path, const std::string& text) { WriteFileAtomic(path, text); }

std::vector<std::string> MapInputs(const std::string& map) {
  if (SameText(LastThree(map), "cpr") && map.size() > 4) return PrjFileNames(map);
  return {map};
}

std::vector<std::string> MapOutputs(const std::string& out) {
  if (SameText(LastThree(out), "cpr") && out.size() > 4) {
    const std::vector<std::string> files = PrjFileNames(out);
    return {files.front(), files[1], files.back()};
  }
  return {out};
}

void RefuseOutputsOntoInputs(const std::vector<std::string>& outputs,
                             const std::vector<std::string>& inputs) {
  for (size_t k = 0; k < outputs.size(); ++k)
    for (size_t j = 0; j < k; ++j)
      if (outputs[j] == "-" ? outputs[k] == "-" : SameFile(outputs[j], outputs[k]))
        throw UsageError("two outputs cannot both go to " +
                         (outputs[k] == "-" ? std::string("standard output") : outputs[k]) +
                         (outputs[j] == outputs[k] ? "" : " (" + outputs[j] + ")") +
                         "; nothing was written");
  for (const std::string& out : outputs) {
    if (out == "-") continue;
    for (const std::string& in : inputs)
      if (SameFile(out, in))
        throw UsageError("the output " + out + " is " + (out == in ? "" : in + ", ") +
                         "one of the files read; nothing was written");
  }
}

}  // namespace tavrel::cli

namespace {

using namespace tavrel::cli;

void PrintError(const std::string& command, const std::string& text) {
  Console().FinishProgress();
  std::fprintf(stderr, "tavrel-cli%s%s: %s\n", command.empty() ? "" : " ", command.c_str(),
               tavrel::Printable(text).c_str());
}

// Whatever standard output still holds is written now: a write that failed,
// then or before, ends the run with an error (status 1) instead of success.
int CheckStandardOutput(const std::string& command, int status) {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  if (flushed && !std::ferror(stdout)) return status;
  const int err = errno;
  PrintError(command, std::string("cannot write standard output: ") +
                          (!flushed && err ? std::strerror(err) : "a write failed"));
  return status == 0 ? 1 : status;
}

// The commands that take several maps in one call, and the options that
// name an output file of one map (given with several maps, each map's file is
// "<map stem>_<name>" in the option's folder).
bool TakesSeveralMaps(const std::string& command) {
  for (const char* name : {"go", "detect", "grains", "picture", "info"})
    if (command == name) return true;
  return false;
}
constexpr const char* kPerMapOutputs[] = {"--edges",      "--grain-ids",  "--grain-map",
                                          "--parent-ids", "--boundaries", "--summary",
                                          "--kam",        "--parents",    "--key"};

// Whether option `name` of `command` is one of kPerMapOutputs there: picture's
// --boundaries chooses the lines drawn, it names no file.
bool IsPerMapOutput(const Command& command, std::string_view name) {
  return !(command.name == "picture" && name == "--boundaries");
}

// The options of one map of several.
Args ForOneMap(const Command& command, const Args& all, const std::string& map) {
  Args one = all;
  one.positional = {map};
  const std::filesystem::path path(map);
  const std::string stem = path.stem().string();
  for (const char* name : kPerMapOutputs) {
    if (!IsPerMapOutput(command, name)) continue;
    const auto it = one.values.find(name);
    if (it == one.values.end()) continue;
    for (std::string& value : it->second) {
      if (value == "-") continue;
      const std::filesystem::path given(value);
      value = (given.parent_path() / (stem + "_" + given.filename().string())).string();
    }
  }
  // A picture is named after its map, beside it.
  if (command.name == "picture")
    one.values["-o"] = {(path.parent_path() / (stem + ".png")).string()};
  return one;
}

int PrintUsage(const Command& command, const std::string& what) {
  PrintError(command.name, what + "\nUsage: tavrel-cli " + command.name + " " + Synopsis(command) +
                               "\nTry 'tavrel-cli " + command.name + " --help'.");
  return 2;
}

// The files one map of several writes under names made from the map (an
// option's folder, --out-dir and the name of go's image included), to find
// two maps that would write the same file.
std::vector<std::string> NamedOutputs(const Command& command, const Args& one) {
  std::vector<std::string> out;
  for (const char* name : kPerMapOutputs)
    if (const auto value = one.Value(name); IsPerMapOutput(command, name) && value && *value != "-")
      out.push_back(*value);
  if (command.name == "picture") out.push_back(*one.Value("-o"));
  const std::string& map = one.positional[0];
  if (command.name == "go" && !tavrel::SameText(tavrel::LastThree(map), "cpr"))
    out.push_back(std::filesystem::path(map).filename().string() + "_GB.png");
  if (const auto dir = one.Value("--out-dir"))
    for (std::string& path : out)
      if (path.empty() || path[0] != '/') path = (std::filesystem::path(*dir) / path).string();
  return out;
}

// Two of several maps whose outputs would be one file (two maps of one name
// in different folders) are refused before anything is written.
void RefuseSharedOutputs(const Command& command, const Args& args) {
  std::vector<std::pair<std::string, std::string>> seen;  // output, map
  for (const std::string& map : args.positional) {
    for (const std::string& path : NamedOutputs(command, ForOneMap(command, args, map))) {
      for (const auto& [other, owner] : seen)
        if (owner != map && (other == path || tavrel::SameFile(other, path)))
          throw UsageError("the maps " + owner + " and " + map + " would both write " + path +
                           "; give them in separate calls");
      seen.emplace_back(path, map);
    }
  }
}

// Runs the command on one map; returns its exit status after saying why it
// failed.
int RunOne(const Command& command, const Args& args) {
  try {
    return command.run(args);
  } catch (const UsageError& e) {
    return PrintUsage(command, e.what());
  } catch (const Failed&) {
    return 1;
  } catch (const std::bad_alloc&) {
    const std::string& subject = Subject();
    PrintError(command.name, (subject.empty() ? "" : subject + ": ") + "out of memory");
    return 1;
  } catch (const std::exception& e) {
    PrintError(command.name, e.what());
    return 1;
  }
}

int RunCommand(const Command& command, const std::vector<std::string>& rest) {
  Args args;
  try {
    // With several maps -o is refused, so it is never required.
    std::vector<Option> table = command.options;
    const bool several = TakesSeveralMaps(command.name);
    for (Option& o : table)
      if (several && o.name == "-o") o.required = false;
    args = Parse(rest, table);
    if (args.positional.size() <= 1) args = Parse(rest, command.options);
    Quiet() = args.Has("--quiet");
    if (Quiet()) Console().options().progress = false;
    SetLaueAnswers(args.Values("--laue"));
    ApplyThreads(args);
    ApplyScanOptions(args);
    if (several && args.positional.size() > 1 && args.Has("-o"))
      throw UsageError(
          "-o names the output of one map; with several maps each output is named from its "
          "map");
    if (several && args.positional.size() > 1) RefuseSharedOutputs(command, args);
  } catch (const UsageError& e) {
    return PrintUsage(command, e.what());
  } catch (const std::exception& e) {
    PrintError(command.name, e.what());
    return 1;
  }
  if (!TakesSeveralMaps(command.name) || args.positional.size() <= 1) return RunOne(command, args);
  // Each map in turn; a map that fails does not stop the others, and the
  // worst status is the run's.
  int worst = 0;
  bool block = false;  // info: a blank line between the blocks of two maps
  for (const std::string& map : args.positional) {
    if (block && command.name == "info") std::fputs("\n", stdout);
    Subject().clear();
    const int status = RunOne(command, ForOneMap(command, args, map));
    Console().FinishProgress();
    block = status == 0;
    worst = std::max(worst, status);
  }
  return worst;
}

int PrintOut(const std::string& command, const std::string& text) {
  std::fputs(text.c_str(), stdout);
  return CheckStandardOutput(command, 0);
}

// `tavrel-cli help [COMMAND | --all | --bash-completion]`
int RunHelp(const std::vector<std::string>& topics) {
  if (topics.empty()) return PrintOut("", GeneralHelp());
  if (topics.size() == 1 && topics[0] == "--all") {  // for a manual page
    std::string all = GeneralHelp();
    for (const Command& c : Commands()) all += "\n" + CommandHelp(c);
    return PrintOut("", all);
  }
  if (topics.size() == 1 && topics[0] == "--bash-completion") return PrintOut("", BashCompletion());
  if (topics.size() == 1)
    if (const Command* c = FindCommand(topics[0])) return PrintOut(c->name, CommandHelp(*c));
  PrintError("help", "no help on '" + topics[0] + "'; try 'tavrel-cli --help'");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Options of every command may stand before the command too.
  std::vector<std::string> common;
  size_t k = 0;
  for (; k < args.size() && args[k].size() > 1 && args[k][0] == '-'; ++k) {
    const std::string& a = args[k];
    if (a == "--version" || a == "-V")
      return PrintOut("", std::string("tavrel-cli ") + tavrel::ProgramVersion() + "\n");
    if (a == "--help" || a == "-h") return PrintOut("", GeneralHelp());
    if (a == "--quiet" || a.rfind("--laue=", 0) == 0) {
      common.push_back(a);
    } else if (a == "--laue" && k + 1 < args.size()) {
      common.push_back(a);
      common.push_back(args[++k]);
    } else {
      PrintError("", "unknown option " + a + "; try 'tavrel-cli --help'");
      return 2;
    }
  }
  if (k == args.size()) {
    std::fputs(GeneralHelp().c_str(), stderr);
    return 2;
  }
  if (args[k] == "help") return RunHelp(std::vector<std::string>(args.begin() + k + 1, args.end()));
  const Command* command = FindCommand(args[k]);
  if (!command) {
    PrintError("", "unknown command '" + args[k] + "'; try 'tavrel-cli --help'");
    return 2;
  }
  std::vector<std::string> rest = common;
  rest.insert(rest.end(), args.begin() + k + 1, args.end());
  for (const auto& a : rest) {
    if (a == "--") break;
    if (a == "--help" || a == "-h") return PrintOut(command->name, CommandHelp(*command));
  }
  tavrel::ScopedPlatform platform(Console());
  int status = RunCommand(*command, rest);
  Console().FinishProgress();
  // Subsets not written yet (a project's marks) go now; a failure is the
  // run's failure, not an abort on the way out.
  try {
    tavrel::FlushSubsets();
  } catch (const std::exception& e) {
    PrintError(command->name, std::string("subsets not saved: ") + e.what());
    status = status == 0 ? 1 : status;
  }
  return CheckStandardOutput(command->name, status);
}
