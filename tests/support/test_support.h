// Helpers every test may use: whole-file reads and writes, and a scratch
// folder of its own.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace tavrel::testing {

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

}  // namespace tavrel::testing
