// Recording implementation of the platform layer, for tests: it keeps every
// message text and every posted message, answers input boxes and dialogs from
// scripts, and counts how often messages were let run.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "base/platform.h"

namespace tavrel {

class RecordingPlatform : public Platform {
 public:
  struct Posted {
    uint32_t handle;
    uint32_t msg;
    uint32_t wParam;
    int32_t lParam;
  };
  struct Query {
    std::string caption;
    std::string prompt;
  };
  struct Dialog {
    bool save;
    std::string filter;
    std::string initialDir;
  };

  std::vector<std::string> messages;
  std::vector<Posted> posted;
  std::vector<Query> queries;
  std::vector<Dialog> dialogs;
  int processCount = 0;

  // Answers, consumed in order; std::nullopt (or an empty script) is Cancel.
  AnswerScript inputAnswers;
  AnswerScript dialogAnswers;

  // Positions of the progress messages posted to `handle`, in order.
  std::vector<int> Positions(uint32_t handle) const;

  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  bool InputQuery(const std::string& caption, const std::string& prompt,
                  std::string& value) override;
  bool OpenFileDialog(const std::string& filter, const std::string& initialDir,
                      std::string& fileName) override;
  bool SaveFileDialog(const std::string& filter, std::string& fileName) override;
  void PostMessage(uint32_t handle, uint32_t msg, uint32_t wParam, int32_t lParam) override {
    posted.push_back({handle, msg, wParam, lParam});
  }
  void ProcessMessages() override { ++processCount; }
};

}  // namespace tavrel
