/*
 * Answers platform calls on a terminal: messages and prompts go to stderr, answers come from one
 * line of standard input, file dialogs always cancel, and progress messages redraw a single bar
 * line that FinishProgress closes before any other output.
 */
#include "platform/console_platform.h"

#include <iostream>

#include "base/text.h"

namespace tavrel {

void ConsolePlatform::ShowMessage(const std::string& text) {
  if (options_.quiet) return;
  // Ends a half-drawn progress bar line so that the message starts on its own line.
  FinishProgress();
  std::fprintf(stderr, "%s\n", Printable(text).c_str());
}

bool ConsolePlatform::InputQuery(const std::string& caption, const std::string& prompt,
                                 std::string& value) {
  if (!options_.interactive) return false;
  FinishProgress();
  std::fprintf(stderr, "%s\n%s", Printable(caption).c_str(), Printable(prompt).c_str());
  if (!prompt.empty() && prompt.back() != '\n') std::fputc('\n', stderr);
  std::fflush(stderr);
  std::string line;
  if (!std::getline(std::cin, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  value = line;
  return true;
}

bool ConsolePlatform::OpenFileDialog(const std::string&, const std::string&, std::string&) {
  return false;
}

bool ConsolePlatform::SaveFileDialog(const std::string&, std::string&) { return false; }

void ConsolePlatform::PostMessage(uint32_t, uint32_t msg, uint32_t wParam, int32_t) {
  if (!options_.progress || msg != WM_USER) return;
  const int pos = wParam > 100 ? 100 : static_cast<int>(wParam);
  // Values above 100 are clamped to 100, and a repeat of the last drawn percentage draws nothing.
  if (pos == lastDrawn_) return;
  lastDrawn_ = pos;
  constexpr int kWidth = 40;
  // At 37 percent this gives 37 * 40 / 100 = 14 hashes and 26 blanks.
  const int filled = pos * kWidth / 100;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(kWidth - filled), ' ');
  std::fprintf(stderr, "\r[%s] %3d%%", bar.c_str(), pos);
  std::fflush(stderr);
}

void ConsolePlatform::FinishProgress() {
  if (lastDrawn_ < 0) return;
  // A value of -1 means no bar line is open, so a second call prints nothing.
  lastDrawn_ = -1;
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace tavrel
