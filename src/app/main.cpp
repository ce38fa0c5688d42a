// tavrel: the desktop program. Started with a project (or an .ang or .ctf map) as its
// argument, it loads the map, offers the two angles and "GO", and marks the
// grain boundaries.
// `tavrel --view [MAP]` opens the map viewer instead.
#include <string_view>

#include "app/startup.h"
#include "app/viewer_window.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--view") return tavrel::app::RunViewer(argc, argv);
  return tavrel::app::RunProgram(argc, argv);
}
