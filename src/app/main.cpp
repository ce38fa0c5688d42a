// tavrel: the desktop program. Started with a project (or an .ang or .ctf map) as its
// argument, it loads the map, offers the two angles and "GO", and marks the
// grain boundaries. `tavrel --view [MAP]` opens the map viewer instead.
#include <QString>
#include <QtGlobal>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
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
      "MAP is one of these files (by its extension, any case):\n");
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

constexpr const char* kNoDisplay =
    "tavrel: no display: the desktop program needs a graphical session (DISPLAY or "
    "WAYLAND_DISPLAY); without one use tavrel-cli (QT_QPA_PLATFORM=offscreen only renders off "
    "screen)\n";

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Qt ends the process with an abort when no platform can start (a display
// named but not reachable): one line and status 1 instead.
// Qt's own notes on the way there (the display it could not connect to, the
// plugin it could not load) are left out.
void NoDisplayAbort(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg && text.contains(QStringLiteral("platform plugin"))) {
    std::fputs(kNoDisplay, stderr);
    std::_Exit(1);
  }
  const bool platformNote = context.category != nullptr &&
                            std::strncmp(context.category, "qt.qpa.", 7) == 0 &&
                            (text.contains(QStringLiteral("display")) ||
                             text.contains(QStringLiteral("platform plugin")));
  if (!platformNote)
    std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, text).toLocal8Bit().constData());
  if (type == QtFatalMsg) std::abort();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    const int status = AnswerInfoOption(argv[1]);
    if (status >= 0) return status;
  }
  // With no platform chosen and no display, Qt would not start: say so.
  if (!Set("QT_QPA_PLATFORM") && !Set("DISPLAY") && !Set("WAYLAND_DISPLAY")) {
    std::fputs(kNoDisplay, stderr);
    return 1;
  }
  qInstallMessageHandler(NoDisplayAbort);
  if (argc > 1 && std::string_view(argv[1]) == "--view") return tavrel::app::RunViewer(argc, argv);
  return tavrel::app::RunProgram(argc, argv);
}
