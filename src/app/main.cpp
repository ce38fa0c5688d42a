// tavrel: the desktop program. Started with a project (or an .ang or .ctf map) as its
// argument, it loads the map, offers the two angles and "GO", and marks the
// grain boundaries.
#include "app/startup.h"

int main(int argc, char** argv) { return tavrel::app::RunProgram(argc, argv); }
