/*
 * Keeps one current platform per thread and falls back to a shared headless one. It throttles
 * message pumping: PumpMessages counts calls down per thread, and every 2048 calls the thread's
 * last pump time is compared with one interval shared by all threads. Each progress post is
 * followed at once by a pump.
 */
#include "base/platform.h"

#include <cstdio>
#include <numeric>

namespace tavrel {

namespace {

// Without an installed platform, messages go to stderr, every question is
// answered with Cancel and nothing else happens.
class HeadlessPlatform final : public Platform {
 public:
  void ShowMessage(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
  bool InputQuery(const std::string&, const std::string&, std::string&) override { return false; }
  bool OpenFileDialog(const std::string&, const std::string&, std::string&) override {
    return false;
  }
  bool SaveFileDialog(const std::string&, std::string&) override { return false; }
  void PostMessage(uint32_t, uint32_t, uint32_t, int32_t) override {}
  void ProcessMessages() override {}
};

Platform& DefaultPlatform() {
  static HeadlessPlatform fallback;
  return fallback;
}

thread_local Platform* current = nullptr;

using Clock = std::chrono::steady_clock;
Clock::duration pumpInterval = std::chrono::milliseconds(25);
thread_local Clock::time_point lastPump{};
constexpr int32_t kPumpCheckEvery = 2048;

}  // namespace

namespace detail {

// Starting at 1 makes a thread's first PumpMessages call reach the clock check.
thread_local int32_t pumpCountdown = 1;

void PumpMessagesSlow() {
  // Re-armed before the check, so the clock is read once per 2048 calls whether or not the
  // messages run.
  pumpCountdown = kPumpCheckEvery;
  const auto now = Clock::now();
  if (now - lastPump >= pumpInterval) {
    lastPump = now;
    CurrentPlatform().ProcessMessages();
  }
}

}  // namespace detail

Platform& CurrentPlatform() { return current ? *current : DefaultPlatform(); }

Platform* SetPlatform(Platform* p) {
  Platform* previous = current;
  current = p;
  return previous;
}

void PumpMessagesNow() {
  lastPump = Clock::now();
  detail::pumpCountdown = kPumpCheckEvery;
  CurrentPlatform().ProcessMessages();
}

void SetPumpInterval(std::chrono::milliseconds interval) {
  pumpInterval = interval;
  // Only the calling thread's countdown is reset, so its next PumpMessages call applies the new
  // interval.
  detail::pumpCountdown = 1;
}

void PostProgress(uint32_t handle, int32_t position) {
  if (handle == 0) return;
  CurrentPlatform().PostMessage(handle, WM_USER, static_cast<uint32_t>(position), 0);
  PumpMessagesNow();
}

ProgressTicker::ProgressTicker(uint32_t handle, int64_t total, int64_t span, int64_t offset,
                               int64_t first)
    : handle_(handle), total_(total), span_(span), offset_(offset), step_(1), next_(-1) {
  if (handle == 0 || total <= 0 || span <= 0) return;  // never posts
  // c * span is a multiple of total exactly when c is a multiple of total / gcd; for example,
  // total 1000 and span 100 give step 10, and with offset 0 the counts c = 10 and 20 post 1 and 2.
  step_ = total / std::gcd(total, span);
  // First multiple of step_ at or after `first`.
  next_ = first <= 0 ? -((-first) / step_) * step_ : ((first + step_ - 1) / step_) * step_;
}

void ProgressTicker::Post(int64_t c) {
  next_ += step_;
  PostProgress(handle_, static_cast<int32_t>(offset_ + c * span_ / total_));
}

}  // namespace tavrel
