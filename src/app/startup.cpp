#include "app/startup.h"

#include "app/application.h"
#include "app/progress_window.h"
#include "io/project/project_library.h"
#include "platform/qt/qt_platform.h"

namespace tavrel::app {

std::unique_ptr<TForm1> StartUp(const std::string& argument) {
  // The progress window has no owner; it is on screen and painted before
  // loading starts.
  auto ProgressWindow = std::make_unique<TProgressWindow>(nullptr);
  ProgressWindow->show();
  ProgressWindow->repaint();
  QCoreApplication::processEvents();

  auto Form1 = std::make_unique<TForm1>(argument, ProgressWindow.get());

  ProgressWindow->hide();
  ProgressWindow.reset();
  return Form1;
}

int RunMessageLoop(TForm1& Form1) {
  if (TerminationRequested()) return 0;
  Form1.show();
  return QApplication::exec();
}

int RunProgram(int argc, char** argv) {
  TApplication application(argc, argv);
  ScopedPlatform platform(TheQtPlatform());
  const std::string argument = argc > 1 ? argv[1] : "";
  std::unique_ptr<TForm1> Form1 = StartUp(argument);
  // "GO" writes its own subset before it reports success; anything else
  // still pending is written now.
  return FlushSubsetsAtExit(RunMessageLoop(*Form1));
}

int FlushSubsetsAtExit(int status) {
  try {
    FlushSubsets();
  } catch (const std::exception& e) {
    ShowException(e);
    return 1;
  }
  return status;
}

}  // namespace tavrel::app
