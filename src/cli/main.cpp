// tavrel-cli: the command-line face of Tavrel.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "base/atomic_file.h"
#include "base/files.h"
#include "base/platform.h"
#include "base/text.h"
#include "cli/cli.h"
#include "io/formats.h"
#include "io/project/project_library.h"

namespace tavrel::cli {

namespace {

std::vector<Command>& Table() {
  static std::vector<Command> table;
  return table;
}

void Usage(FILE* out) {
  std::fprintf(out,
               "Usage: tavrel-cli COMMAND [ARGS]\n"
               "EBSD orientation maps: loading, grain detection, conversion.\n\nCommands:\n");
  for (const Command& c : Commands())
    std::fprintf(out, "  %-16s %s\n      tavrel-cli %s %s\n", c.name.c_str(), c.summary.c_str(),
                 c.name.c_str(), c.synopsis.c_str());
  std::fprintf(out, "\nMAP is one of these files (by its last three characters, any case):\n");
  for (const tavrel::MapFormat& f : tavrel::MapFormats())
    std::fprintf(out, "  .%s  %s%s\n", std::string(f.extension).c_str(),
                 std::string(f.description).c_str(), f.read ? "" : " (written only)");
  std::fprintf(out,
               "Exit status: 0 success, 1 bad input, 2 bad usage.\n"
               "'tavrel-cli COMMAND --help' describes one command.\n");
}

}  // namespace

Register::Register(Command c) { Table().push_back(std::move(c)); }

const std::vector<Command>& Commands() { return Table(); }

bool Args::Has(const std::string& name) const {
  if (values.count(name)) return true;
  for (const auto& f : flags)
    if (f == name) return true;
  return false;
}

std::optional<std::string> Args::Value(const std::string& name) const {
  auto it = values.find(name);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

double Args::Number(const std::string& name, double fallback) const {
  auto v = Value(name);
  if (!v) return fallback;
  double d;
  if (!ParseFloat(*v, d)) throw UsageError("option " + name + " needs a number, not '" + *v + "'");
  // Angles in degrees. A detection angle of 0 or less makes every edge a
  // boundary and a negative second angle lets closing paths cross any edge;
  // neither is a measurement.
  if (name == "--angle" && !(d > 0))
    throw UsageError("option --angle needs an angle above 0 degrees, not '" + *v + "'");
  if (name == "--close" && !(d >= 0))
    throw UsageError("option --close needs an angle of 0 degrees or more, not '" + *v + "'");
  return d;
}

Args Parse(const std::vector<std::string>& argv, const std::vector<std::string>& withValue,
           const std::vector<std::string>& flags) {
  Args args;
  auto in = [](const std::vector<std::string>& list, const std::string& s) {
    for (const auto& x : list)
      if (x == s) return true;
    return false;
  };
  bool onlyPositional = false;
  for (size_t i = 0; i < argv.size(); ++i) {
    std::string a = argv[i];
    if (onlyPositional || a.size() < 2 || a[0] != '-') {
      args.positional.push_back(a);
      continue;
    }
    if (a == "--") {
      onlyPositional = true;
      continue;
    }
    std::optional<std::string> inlineValue;
    if (a.rfind("--", 0) == 0) {
      const size_t eq = a.find('=');
      if (eq != std::string::npos) {
        inlineValue = a.substr(eq + 1);
        a = a.substr(0, eq);
      }
    }
    if (in(withValue, a)) {
      if (inlineValue) {
        args.values[a] = *inlineValue;
      } else {
        if (i + 1 >= argv.size()) throw UsageError("option " + a + " needs a value");
        args.values[a] = argv[++i];
      }
    } else if (in(flags, a) && !inlineValue) {
      args.flags.push_back(a);
    } else {
      throw UsageError("unknown option " + a);
    }
  }
  return args;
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

void LoadMap(TEBSDMap& map, const std::string& path, LoadOptions options) {
  Subject() = path;
  options.handle = ProgressHandle();
  // The question of the desktop program, answered from standard input; its
  // end answers Cancel, which refuses the map here rather than ending in the
  // desktop program's number conversion error.
  options.resolveLaue = [path](const std::string& phaseName) {
    if (const auto laue = AskLaueGroupOrCancel(phaseName)) return *laue;
    throw std::runtime_error(path + ": phase '" + phaseName +
                             "' has no Laue group (1 to 11) and the input ended before one was "
                             "given");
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

int RunCommand(const Command& command, const std::vector<std::string>& rest) {
  try {
    return command.run(rest);
  } catch (const UsageError& e) {
    PrintError(command.name, std::string(e.what()) + "\nUsage: tavrel-cli " + command.name + " " +
                                 command.synopsis);
    return 2;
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

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    Usage(stderr);
    return 2;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    Usage(stdout);
    return CheckStandardOutput("", 0);
  }
  const Command* command = nullptr;
  for (const Command& c : Commands())
    if (c.name == args[0]) command = &c;
  if (!command) {
    PrintError("", "unknown command '" + args[0] + "'");
    Usage(stderr);
    return 2;
  }
  std::vector<std::string> rest(args.begin() + 1, args.end());
  for (const auto& a : rest) {
    if (a == "--help" || a == "-h") {
      std::printf("Usage: tavrel-cli %s %s\n%s\n", command->name.c_str(), command->synopsis.c_str(),
                  command->summary.c_str());
      return CheckStandardOutput(command->name, 0);
    }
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
