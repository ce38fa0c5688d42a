// Shared pieces of the GUI tests: the test main (with the program's
// application object), recorded boxes, and answering real modal dialogs.
#pragma once

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>

#include "app/application.h"
#include "platform/qt/qt_platform.h"

namespace tavrel::guitest {

// While alive, boxes and dialogs are recorded and answered from scripts, the
// Qt platform is current, and the termination request starts cleared.
class AutoAnswered {
 public:
  AutoAnswered() : scope_(TheQtPlatform()) {
    TheQtPlatform().SetAutoAnswer(&answers);
    app::ClearTerminationRequest();
  }
  ~AutoAnswered() {
    TheQtPlatform().SetAutoAnswer(nullptr);
    app::ClearTerminationRequest();
  }
  QtPlatform::AutoAnswer answers;

 private:
  ScopedPlatform scope_;
};

// Calls `act` with the modal widget as soon as one is shown (polling the
// event loop that the dialog runs).
inline void WhenModal(std::function<void(QWidget*)> act) {
  auto* timer = new QTimer(qApp);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      timer->stop();
      timer->deleteLater();
      act(modal);
    }
  });
  timer->start();
}

// Copies the named files from `from` into `to`; false when one is missing.
inline bool CopyFiles(const QString& from, const QString& to, const QStringList& names) {
  for (const QString& n : names)
    if (!QFile::copy(from + QStringLiteral("/") + n, to + QStringLiteral("/") + n)) return false;
  return true;
}

}  // namespace tavrel::guitest

// The test main: the program's own application object, so that the default
// error handling is the one under test.
#define TAVREL_GUI_TEST_MAIN(TestObject)       \
  int main(int argc, char** argv) {            \
    tavrel::app::TApplication app(argc, argv); \
    TestObject tc;                             \
    return QTest::qExec(&tc, argc, argv);      \
  }
