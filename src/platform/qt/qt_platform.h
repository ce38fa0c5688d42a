// The Qt implementation of the platform layer, for the desktop program:
// message, error and input boxes, file dialogs, window handles, the progress
// message as a queued event, and letting pending events run.
#pragma once

#include <QEvent>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "base/platform.h"

namespace tavrel {

// A window message as the windows' handlers receive it.
struct TMessage {
  uint32_t Msg = 0;
  uint32_t WParam = 0;
  int32_t LParam = 0;
  int32_t Result = 0;
};

// A posted window message on its way through the Qt event queue. Windows
// that take messages handle this event type in event().
class WindowMessageEvent : public QEvent {
 public:
  static QEvent::Type EventType();
  explicit WindowMessageEvent(const TMessage& msg) : QEvent(EventType()), message(msg) {}
  TMessage message;
};

// Hands the message of a posted window message event to `handler` (a
// callable taking TMessage&); false when `e` is another event.
template <class Handler>
bool DispatchWindowMessage(QEvent* e, Handler&& handler) {
  if (e->type() != WindowMessageEvent::EventType()) return false;
  handler(static_cast<WindowMessageEvent*>(e)->message);
  return true;
}

// Window handles: the Cardinal numbers by which the computational code names
// the window that shows its progress. A handle is never 0 and never reused;
// a handle whose window is gone names no window.
uint32_t RegisterWindow(QWidget* window);
void UnregisterWindow(uint32_t handle);
QWidget* WindowFromHandle(uint32_t handle);

// Registers a window for the lifetime of the object.
class WindowHandle {
 public:
  explicit WindowHandle(QWidget* window) : handle_(RegisterWindow(window)) {}
  ~WindowHandle() { UnregisterWindow(handle_); }
  WindowHandle(const WindowHandle&) = delete;
  WindowHandle& operator=(const WindowHandle&) = delete;
  uint32_t value() const { return handle_; }

 private:
  uint32_t handle_;
};

// "CRY files (*.cry)|*.cry|TSL files|*.ang" -> "CRY files (*.cry);;TSL files (*.ang)".
// Patterns separated by ';' become blank-separated; entries without a pattern
// are dropped.
QString QtFileFilter(const std::string& filter);

// Text from and to the 8-bit strings of the computational code (UTF-8), and
// file names from and to the file system's encoding.
QString ToQString(const std::string& text);
std::string FromQString(const QString& text);
QString FileNameToQString(const std::string& fileName);
std::string FileNameFromQString(const QString& fileName);

class QtPlatform : public Platform {
 public:
  // For tests: while set, no box or dialog is shown; texts are recorded here
  // and questions are answered from the scripts (an empty script or
  // std::nullopt answers Cancel).
  struct AutoAnswer {
    std::vector<std::string> messages;  // message boxes
    std::vector<std::string> errors;    // error boxes
    std::vector<std::string> prompts;   // input boxes: caption + "\n" + prompt
    AnswerScript inputAnswers;
    AnswerScript dialogAnswers;
  };

  void ShowMessage(const std::string& text) override;
  bool InputQuery(const std::string& caption, const std::string& prompt,
                  std::string& value) override;
  bool OpenFileDialog(const std::string& filter, const std::string& initialDir,
                      std::string& fileName) override;
  bool ChooseItem(const std::string& caption, const std::string& prompt,
                  const std::vector<std::string>& items, int& chosen) override;
  bool SaveFileDialog(const std::string& filter, std::string& fileName) override;
  // Queues the message for the window; it is handled when events next run,
  // never during this call. Handles that name no window are ignored.
  void PostMessage(uint32_t handle, uint32_t msg, uint32_t wParam, int32_t lParam) override;
  void ProcessMessages() override;

  // The application's error box: the text with an error icon and OK.
  void ShowError(const std::string& text);

  // nullptr: real boxes and dialogs.
  void SetAutoAnswer(AutoAnswer* answers) { auto_ = answers; }

 private:
  AutoAnswer* auto_ = nullptr;
};

// The program's one Qt platform.
QtPlatform& TheQtPlatform();

}  // namespace tavrel
