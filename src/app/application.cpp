/*
 * Error display, the termination flag and the form font that the windows share. TApplication wraps
 * every event delivery, so an exception from a handler is shown and the program goes on.
 */
#include "app/application.h"

#include <QFontDatabase>

#include "platform/qt/qt_platform.h"

namespace tavrel::app {

namespace {
// File-local, so only RequestTermination and ClearTerminationRequest change it. RunMessageLoop
// reads it before the loop starts, so a request made during start-up is not lost.
bool terminationRequested = false;
}

void ShowException(const std::exception& e) { TheQtPlatform().ShowError(e.what()); }

void ShowUnknownException() { TheQtPlatform().ShowError("Unknown error"); }

void RequestTermination() {
  terminationRequested = true;
  QCoreApplication::quit();  // ends a running loop; the flag covers the time before it runs
}

bool TerminationRequested() { return terminationRequested; }

void ClearTerminationRequest() { terminationRequested = false; }

QFont FormFont() {
  QFont font;
  if (QFontDatabase::families().contains(QStringLiteral("Tahoma"))) {
    font = QFont(QStringLiteral("Tahoma"));
  } else {
    font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setStyleHint(QFont::SansSerif);
  }
  font.setPixelSize(11);
  return font;
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    ShowException(e);
  } catch (...) {
    ShowUnknownException();
  }
  // Reached only after an exception has been shown. Returning false tells Qt the event was not
  // handled.
  return false;
}

}  // namespace tavrel::app
