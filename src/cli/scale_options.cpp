// --threads and --out-dir, the options for running many maps at once.
#include <filesystem>
#include <system_error>

#include "base/text.h"
#include "base/thread_team.h"
#include "cli/cli.h"

namespace tavrel::cli {

void ApplyThreads(const Args& args) {
  const auto v = args.Value("--threads");
  if (!v) return;
  int32_t n;
  if (!ParseInt(*v, n) || n < 1 || n > kMaxThreads)
    throw UsageError("option --threads needs a whole number from 1 to " +
                     std::to_string(kMaxThreads) + ", not '" + *v + "'");
  SetDefaultThreads(n);
}

std::string InOutDir(const Args& args, const std::string& path) {
  const auto dir = args.Value("--out-dir");
  if (!dir || path == "-" || (!path.empty() && path[0] == '/')) return path;
  if (dir->empty()) throw UsageError("option --out-dir needs a folder name");
  // Several jobs may make the same folder at once: one that exists is fine.
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  if (!std::filesystem::is_directory(*dir))
    throw UsageError("option --out-dir: " + *dir + " is not a folder and cannot be made" +
                     (ec ? ": " + ec.message() : std::string()));
  return (std::filesystem::path(*dir) / path).string();
}

}  // namespace tavrel::cli
