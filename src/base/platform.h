// The small desktop layer the computational code talks to: message boxes, the
// input box, file dialogs, posting the progress message to a window handle and
// letting pending window messages run.
//
// One implementation is current at a time in each thread (the desktop program
// installs its Qt one in its window thread; the command-line tool a console
// one; tests a recording one). A thread that installs none - a worker thread
// running a load or a detection - gets a headless one: messages go to stderr,
// questions are answered with Cancel, progress and pending messages are
// ignored.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace tavrel {

// The progress message: first parameter the bar position 0..100, second 0.
inline constexpr uint32_t WM_USER = 0x0400;

class Platform {
 public:
  virtual ~Platform() = default;

  // A modal message box with an OK button.
  virtual void ShowMessage(const std::string& text) = 0;

  // An input box with a caption, a prompt, one input line (initially `value`)
  // and OK / Cancel. Returns true with the typed text in `value` on OK, false on
  // Cancel (then `value` is left as it was).
  virtual bool InputQuery(const std::string& caption, const std::string& prompt,
                          std::string& value) = 0;

  // File dialogs. `filter` uses the "Description|pattern|Description|pattern"
  // form, e.g. "TSL files|*.ang". Return false when the user cancels.
  virtual bool OpenFileDialog(const std::string& filter, const std::string& initialDir,
                              std::string& fileName) = 0;
  virtual bool SaveFileDialog(const std::string& filter, std::string& fileName) = 0;
  // A list to choose one entry from, with OK / Cancel (`chosen` is the
  // index, initially the one shown selected). Returns false on Cancel. A
  // platform that does not ask (the console, a worker without a window)
  // keeps the initial choice and returns true.
  virtual bool ChooseItem(const std::string& caption, const std::string& prompt,
                          const std::vector<std::string>& items, int& chosen) {
    (void)caption, (void)prompt;
    return chosen >= 0 && chosen < static_cast<int>(items.size());
  }

  // Posts (never sends) a message to the window with this handle.
  virtual void PostMessage(uint32_t handle, uint32_t msg, uint32_t wParam, int32_t lParam) = 0;

  // Lets pending window messages run. Long loops call this through
  // PumpMessages(), which keeps the cost per call to a counter decrement.
  virtual void ProcessMessages() = 0;
};

// Scripted answers to the platform's questions (input boxes, file dialogs),
// for tests: consumed in order; std::nullopt, or an exhausted script, answers
// Cancel.
class AnswerScript : public std::deque<std::optional<std::string>> {
 public:
  using std::deque<std::optional<std::string>>::deque;
  // Takes the next answer into `out`; false for Cancel (`out` unchanged).
  bool Take(std::string& out) {
    if (empty()) return false;
    std::optional<std::string> answer = std::move(front());
    pop_front();
    if (!answer) return false;
    out = std::move(*answer);
    return true;
  }
};

// The current implementation (never null).
Platform& CurrentPlatform();

// Installs `p` as the current implementation (nullptr: the default one) and
// returns the previous one.
Platform* SetPlatform(Platform* p);

// Installs a platform for the lifetime of the object.
class ScopedPlatform {
 public:
  explicit ScopedPlatform(Platform& p) : previous_(SetPlatform(&p)) {}
  ~ScopedPlatform() { SetPlatform(previous_); }
  ScopedPlatform(const ScopedPlatform&) = delete;
  ScopedPlatform& operator=(const ScopedPlatform&) = delete;

 private:
  Platform* previous_;
};

inline void ShowMessage(const std::string& text) { CurrentPlatform().ShowMessage(text); }

namespace detail {
extern thread_local int32_t pumpCountdown;
void PumpMessagesSlow();
}  // namespace detail

// Lets pending window messages run, cheaply enough to be called once per pixel:
// every few thousand calls it looks at the clock and runs the messages when at
// least PumpInterval has passed since the last time.
inline void PumpMessages() {
  if (--detail::pumpCountdown <= 0) detail::PumpMessagesSlow();
}

// Runs the pending messages now (after posting a progress message).
void PumpMessagesNow();

// How often PumpMessages really runs the messages (default 25 ms).
void SetPumpInterval(std::chrono::milliseconds interval);

// Posts the progress message with `position` to `handle` unless it is 0, then
// lets the messages run.
void PostProgress(uint32_t handle, int32_t position);

// Posts progress positions offset + c * span / total for the counts c whose
// c * span is a multiple of total, as a loop walks c = first, first + 1, ...
// Products are 64-bit. Nothing is posted when handle is 0.
class ProgressTicker {
 public:
  ProgressTicker(uint32_t handle, int64_t total, int64_t span, int64_t offset, int64_t first = 0);

  // Call for every c in order.
  void At(int64_t c) {
    if (c == next_) Post(c);
  }

 private:
  void Post(int64_t c);
  uint32_t handle_;
  int64_t total_, span_, offset_, step_, next_;
};

}  // namespace tavrel
