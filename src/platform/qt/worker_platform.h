// The platform of the desktop program's worker threads (loading, detection,
// jobs): boxes, questions and dialogs are shown by the window thread while
// the worker waits for the answer; progress messages are posted to their
// window as from the window thread; pending messages are not run, since a
// worker has no windows of its own.
#pragma once

#include <functional>
#include <string>

#include "base/platform.h"

namespace tavrel {

class WorkerPlatform : public Platform {
 public:
  void ShowMessage(const std::string& text) override;
  bool InputQuery(const std::string& caption, const std::string& prompt,
                  std::string& value) override;
  bool OpenFileDialog(const std::string& filter, const std::string& initialDir,
                      std::string& fileName) override;
  bool SaveFileDialog(const std::string& filter, std::string& fileName) override;
  bool ChooseItem(const std::string& caption, const std::string& prompt,
                  const std::vector<std::string>& items, int& chosen) override;
  void PostMessage(uint32_t handle, uint32_t msg, uint32_t wParam, int32_t lParam) override;
  void ProcessMessages() override {}
};

// The one worker platform (it holds no state; any number of threads use it).
WorkerPlatform& TheWorkerPlatform();

// Runs `task` in the window thread and waits for it; called there, runs it
// at once. An exception that leaves the task is raised again here. The
// window thread must keep running events meanwhile (it must not wait for
// this thread).
void RunInWindowThread(const std::function<void()>& task);

}  // namespace tavrel
