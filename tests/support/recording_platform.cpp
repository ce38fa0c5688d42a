/*
 * Records each input box and file dialog request before answering it from the matching script, so
 * a test can check what was asked and in what order. Progress positions are read back from the
 * posted messages.
 */
#include "recording_platform.h"

namespace tavrel {

// Only WM_USER messages to this handle count, and their wParam is taken as the position.
std::vector<int> RecordingPlatform::Positions(uint32_t handle) const {
  std::vector<int> out;
  for (const Posted& p : posted)
    if (p.handle == handle && p.msg == WM_USER) out.push_back(static_cast<int>(p.wParam));
  return out;
}

bool RecordingPlatform::InputQuery(const std::string& caption, const std::string& prompt,
                                   std::string& value) {
  queries.push_back({caption, prompt});
  return inputAnswers.Take(value);
}

bool RecordingPlatform::OpenFileDialog(const std::string& filter, const std::string& initialDir,
                                       std::string& fileName) {
  dialogs.push_back({false, filter, initialDir});
  return dialogAnswers.Take(fileName);
}

bool RecordingPlatform::SaveFileDialog(const std::string& filter, std::string& fileName) {
  dialogs.push_back({true, filter, {}});
  return dialogAnswers.Take(fileName);
}

}  // namespace tavrel
