// Helpers every test may use: whole-file reads and writes, a scratch folder
// of its own, runs of tavrel-cli and random rotations.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

namespace tavrel::testing {

// A rotation drawn uniformly: a unit quaternion of four normal deviates.
inline std::array<double, 4> RandomQuat(std::mt19937_64& rng) {
  std::normal_distribution<double> nd;
  std::array<double, 4> q{nd(rng), nd(rng), nd(rng), nd(rng)};
  const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  for (double& c : q) c /= n;
  return q;
}

// The whole file, byte for byte ("" when it cannot be read).
inline std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces the file by `bytes`.
inline void Spit(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs `command` (already quoted for the shell) with standard input empty,
// standard output to dir/stdout.txt and standard error to dir/stderr.txt;
// its exit status, -1 when it did not exit.
inline int RunCommand(const std::string& command, const std::filesystem::path& dir) {
  const std::string cmd = command + " >" + (dir / "stdout.txt").string() + " 2>" +
                          (dir / "stderr.txt").string() + " </dev/null";
  const int raw = std::system(cmd.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

#ifdef TAVREL_CLI
// tavrel-cli with `args`, as RunCommand runs it.
inline int RunCli(const std::string& args, const std::filesystem::path& dir) {
  return RunCommand(std::string(TAVREL_CLI) + " " + args, dir);
}
#endif

// A fresh folder "<prefix>XXXXXX" under the system's temporary folder, made
// by mkdtemp (so no two tests, in one process or in parallel ones, share it)
// and removed with everything in it afterwards.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix = "tavrel-") {
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (::mkdtemp(tmpl.data()) == nullptr)
      throw std::runtime_error("cannot make a scratch folder " + tmpl + ": " +
                               std::strerror(errno));
    path_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // The path of `name` inside the folder.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

#ifdef TAVREL_CLI
// What a run of tavrel-cli gave: its exit status (-1 when it did not exit),
// standard output and standard error.
struct CliRun {
  int status = -1;
  std::string out, err;
};

// tavrel-cli with `args` (already quoted for the shell), standard input
// empty; standard output and error stay in dir/stdout.txt and dir/stderr.txt.
inline CliRun Cli(const std::string& args, const std::filesystem::path& dir) {
  CliRun r;
  r.status = RunCli(args, dir);
  r.out = Slurp(dir / "stdout.txt");
  r.err = Slurp(dir / "stderr.txt");
  return r;
}
inline CliRun Cli(const std::string& args, const ScratchDir& dir) { return Cli(args, dir.path()); }
// In a scratch folder of its own.
inline CliRun Cli(const std::string& args) {
  const ScratchDir dir("tavrel-cli-run-");
  return Cli(args, dir.path());
}
#endif

}  // namespace tavrel::testing
