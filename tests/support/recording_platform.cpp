#include "recording_platform.h"

namespace tavrel {

std::vector<int> RecordingPlatform::Positions(uint32_t handle) const {
  std::vector<int> out;
  for (const Posted& p : posted)
    if (p.handle == handle && p.msg == WM_USER) out.push_back(static_cast<int>(p.wParam));
  return out;
}

bool RecordingPlatform::Answer(std::deque<std::optional<std::string>>& script, std::string& out) {
  if (script.empty()) return false;
  std::optional<std::string> a = std::move(script.front());
  script.pop_front();
  if (!a) return false;
  out = *a;
  return true;
}

bool RecordingPlatform::InputQuery(const std::string& caption, const std::string& prompt,
                                   std::string& value) {
  queries.push_back({caption, prompt});
  return Answer(inputAnswers, value);
}

bool RecordingPlatform::OpenFileDialog(const std::string& filter, const std::string& initialDir,
                                       std::string& fileName) {
  dialogs.push_back({false, filter, initialDir});
  return Answer(dialogAnswers, fileName);
}

bool RecordingPlatform::SaveFileDialog(const std::string& filter, std::string& fileName) {
  dialogs.push_back({true, filter, {}});
  return Answer(dialogAnswers, fileName);
}

}  // namespace tavrel
