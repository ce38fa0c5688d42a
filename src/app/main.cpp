// tavrel: the desktop program. Started with a project (or an .ang or .ctf map) as its
// argument, it loads the map, offers the two angles and "GO", and marks the
// grain boundaries. `tavrel --view [MAP]` opens the map viewer instead.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "app/startup.h"
#include "app/viewer_window.h"
#include "base/version.h"
#include "io/formats.h"

namespace {

void PrintHelp() {
  std::printf(
      "Usage: tavrel [MAP]\n"
      "       tavrel --view [MAP]\n"
      "Detect the grains of an EBSD map and mark their boundaries.\n"
      "\n"
      "Loads MAP with a progress window, then shows the detection angle (default 3\n"
      "degrees), the closing angle (default 0) and \"GO\". \"GO\" detects the grains and\n"
      "adds a subset \"GB\" holding every boundary pixel to the project; a map with no\n"
      "project gets MAP_GB.png next to it instead. Without MAP it asks for a project\n"
      "to be dropped on its launcher, and ends.\n"
      "\n"
      "Options:\n"
      "  -h, --help       show this help and exit\n"
      "  -V, --version    show the version and exit\n"
      "  --view [MAP]     open the map viewer: the map in orientation colours with its grain\n"
      "                   boundaries redrawn live while the two angles change\n"
      "\n"
      "MAP is one of these files (by its last three characters, any case):\n");
  for (const tavrel::MapFormat& f : tavrel::MapFormats())
    if (f.read)
      std::printf("  .%s  %s\n", std::string(f.extension).c_str(),
                  std::string(f.description).c_str());
  std::printf(
      "\n"
      "tavrel-cli runs the same detection without windows, for scripts.\n");
}

// --help and --version are answered before anything of Qt starts, so they
// need no display. Returns the exit status, or -1 for any other argument.
int AnswerInfoOption(const char* arg) {
  if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
    PrintHelp();
  } else if (std::strcmp(arg, "--version") == 0 || std::strcmp(arg, "-V") == 0) {
    std::printf("tavrel %s\n", tavrel::ProgramVersion());
  } else {
    return -1;
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "tavrel: cannot write standard output: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    const int status = AnswerInfoOption(argv[1]);
    if (status >= 0) return status;
  }
  if (argc > 1 && std::string_view(argv[1]) == "--view") return tavrel::app::RunViewer(argc, argv);
  return tavrel::app::RunProgram(argc, argv);
}
