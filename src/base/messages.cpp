/*
 * Builds the prompt of the Laue-group input box: one line naming the phase, then one line per
 * numbered group label.
 */
#include "base/messages.h"

namespace tavrel::messages {

std::string LaueGroupPrompt(std::string_view phaseName) {
  static constexpr std::string_view kLabels[] = {
      "1 : Triclinic",       "2 : Monoclinic", "3 : Orthorombic", "4 : Tetragonal 4m",
      "5 : Tetragonal 4mmm", "6 : Trigonal 3", "7 : Trigonal 3m", "8 : Hexagonal 6m",
      "9 : Hexagonal 6mmm",  "10: Cubic m3",   "11: Cubic m3m"};
  std::string prompt = "Please enter the Laue group of " + std::string(phaseName) + ":\r\n";
  for (const std::string_view label : kLabels) {
    prompt += label;
    // Every line ends with CR LF, including the last label's.
    prompt += "\r\n";
  }
  return prompt;
}

}  // namespace tavrel::messages
