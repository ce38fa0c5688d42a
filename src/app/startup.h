// The desktop program's start-up and run.
#pragma once

#include <memory>
#include <string>

#include "app/main_window.h"

namespace tavrel::app {

// With the application initialised: shows the progress window, creates the
// main window (which loads `argument`), then hides and destroys the progress
// window. Returns the main window, not yet shown.
std::unique_ptr<TForm1> StartUp(const std::string& argument);

// Shows the main window and runs the message loop until termination is
// requested; a request made before returns at once without showing it.
int RunMessageLoop(TForm1& Form1);

// The whole program.
int RunProgram(int argc, char** argv);

// Writes the subset changes that are not on disk yet, at the end of a run of
// the program or the viewer: a failure is shown in the error box and gives
// status 1 rather than aborting the program. Returns `status` otherwise.
int FlushSubsetsAtExit(int status);

}  // namespace tavrel::app
