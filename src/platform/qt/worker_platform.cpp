/*
 * Lets worker threads show boxes and dialogs by running each call of the Qt platform in the window
 * thread while the worker waits. RunInWindowThread does the crossing, and every dialog method
 * wraps one Qt platform call in it, passing the answer back through a local captured by reference.
 * PostMessage alone is called straight from the caller's thread.
 */
#include "platform/qt/worker_platform.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <exception>

#include "platform/qt/qt_platform.h"

namespace tavrel {

void RunInWindowThread(const std::function<void()>& task) {
  QCoreApplication* app = QCoreApplication::instance();
  // With no application nothing would run the queued call, and a blocking queued call from the
  // window thread to itself would deadlock, so the task runs at once in both cases.
  if (!app || QThread::currentThread() == app->thread()) {
    task();
    return;
  }
  // The task's exception is caught in the window thread so it never leaves that thread's event
  // loop; it is raised again here, in the waiting thread.
  std::exception_ptr error;
  // Capturing by reference is sound because the blocking connection returns only after the lambda
  // has finished.
  QMetaObject::invokeMethod(
      app,
      [&] {
        try {
          task();
        } catch (...) {
          error = std::current_exception();
        }
      },
      Qt::BlockingQueuedConnection);
  if (error) std::rethrow_exception(error);
}

void WorkerPlatform::ShowMessage(const std::string& text) {
  RunInWindowThread([&] { TheQtPlatform().ShowMessage(text); });
}

bool WorkerPlatform::InputQuery(const std::string& caption, const std::string& prompt,
                                std::string& value) {
  bool ok = false;
  // `ok` is written in the window thread and read only after the wait ends.
  RunInWindowThread([&] { ok = TheQtPlatform().InputQuery(caption, prompt, value); });
  return ok;
}

bool WorkerPlatform::OpenFileDialog(const std::string& filter, const std::string& initialDir,
                                    std::string& fileName) {
  bool ok = false;
  RunInWindowThread([&] { ok = TheQtPlatform().OpenFileDialog(filter, initialDir, fileName); });
  return ok;
}

bool WorkerPlatform::SaveFileDialog(const std::string& filter, std::string& fileName) {
  bool ok = false;
  RunInWindowThread([&] { ok = TheQtPlatform().SaveFileDialog(filter, fileName); });
  return ok;
}

bool WorkerPlatform::ChooseItem(const std::string& caption, const std::string& prompt,
                                const std::vector<std::string>& items, int& chosen) {
  bool ok = false;
  RunInWindowThread([&] { ok = TheQtPlatform().ChooseItem(caption, prompt, items, chosen); });
  return ok;
}

void WorkerPlatform::PostMessage(uint32_t handle, uint32_t msg, uint32_t wParam, int32_t lParam) {
  // No crossing and no waiting: the message is handed on from the calling thread.
  TheQtPlatform().PostMessage(handle, msg, wParam, lParam);
}

WorkerPlatform& TheWorkerPlatform() {
  // A function-local static is built once, on first call, even when threads race to it.
  static WorkerPlatform platform;
  return platform;
}

}  // namespace tavrel
