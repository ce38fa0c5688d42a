// tavrel-cli: the command-line face of Tavrel.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <iostream>

#include "base/atomic_file.h"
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
  if (!e.reason.empty()) std::fprintf(stderr, "%s\n", e.reason.c_str());
  throw Failed();
}

}  // namespace

void LoadMap(TEBSDMap& map, const std::string& path, LoadOptions options) {
  options.handle = ProgressHandle();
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

void WriteOutput(const std::string& path, const std::string& text) {
  if (path == "-") {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return;
  }
  WriteFileAtomic(path, text);
}

}  // namespace tavrel::cli

int main(int argc, char** argv) {
  using namespace tavrel::cli;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    Usage(stderr);
    return 2;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    Usage(stdout);
    return 0;
  }
  const Command* command = nullptr;
  for (const Command& c : Commands())
    if (c.name == args[0]) command = &c;
  if (!command) {
    std::fprintf(stderr, "tavrel-cli: unknown command '%s'\n", args[0].c_str());
    Usage(stderr);
    return 2;
  }
  std::vector<std::string> rest(args.begin() + 1, args.end());
  for (const auto& a : rest) {
    if (a == "--help" || a == "-h") {
      std::printf("Usage: tavrel-cli %s %s\n%s\n", command->name.c_str(), command->synopsis.c_str(),
                  command->summary.c_str());
      return 0;
    }
  }
  tavrel::ScopedPlatform platform(Console());
  int status;
  try {
    status = command->run(rest);
  } catch (const UsageError& e) {
    Console().FinishProgress();
    std::fprintf(stderr, "tavrel-cli %s: %s\nUsage: tavrel-cli %s %s\n", command->name.c_str(),
                 e.what(), command->name.c_str(), command->synopsis.c_str());
    return 2;
  } catch (const Failed&) {
    status = 1;
  } catch (const std::exception& e) {
    Console().FinishProgress();
    std::fprintf(stderr, "tavrel-cli %s: %s\n", command->name.c_str(), e.what());
    status = 1;
  }
  Console().FinishProgress();
  tavrel::FlushSubsets();
  return status;
}
