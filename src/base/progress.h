// How a long operation reports its progress and is stopped, where no fixed
// entry point gives it its parameters: one object that the desktop program,
// the viewer, the command-line tool and scripts hand on alike.
#pragma once

#include <atomic>
#include <cstdint>

namespace tavrel {

struct TProgress {
  // A plain window handle converts: progress to it, never cancelled.
  TProgress(uint32_t windowHandle = 0, const std::atomic<bool>* cancelFlag = nullptr)
      : handle(windowHandle), cancel(cancelFlag) {}

  // True once the cancel flag is set.
  bool Cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }

  // The window the progress message is posted to (0: none).
  uint32_t handle;
  // When set and it turns true, the operation stops at its next check and
  // reports that it was cancelled, without a message. Set from another
  // thread to drop work that is no longer wanted.
  const std::atomic<bool>* cancel;
};

}  // namespace tavrel
