// The application object of the desktop program and what the windows share:
// the default error handling, the termination request and the windows' font.
#pragma once

#include <QApplication>
#include <QFont>
#include <exception>
#include <string>

namespace tavrel::app {

// Shows an error that left an event handler in the error box; the program
// goes on.
void ShowException(const std::exception& e);
void ShowUnknownException();

// Runs `handler`; an exception that leaves it is shown in the error box.
template <class F>
void Guarded(F&& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    ShowException(e);
  } catch (...) {
    ShowUnknownException();
  }
}

// Asks the message loop to end. A request made before the loop runs ends it
// at once, before the user can act.
void RequestTermination();
bool TerminationRequested();
void ClearTerminationRequest();  // for tests

// Tahoma 11 pixels high where that font exists, else the default sans serif
// font at 11 pixels.
QFont FormFont();

// The application: catches what escapes any event handler and shows it in
// the error box.
class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace tavrel::app
