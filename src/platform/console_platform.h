// Console implementation of the platform layer, for the command-line tool and
// other headless use.
//  * Message boxes go to stderr, control bytes escaped (base/text.h Printable).
//  * The input box prints its caption and prompt to stderr and reads one line
//    from standard input (when `interactive`); end of input answers Cancel.
//  * File dialogs answer Cancel: a headless caller names its files itself.
//  * Progress messages draw a bar on stderr when `progress` is set.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "base/platform.h"

namespace tavrel {

class ConsolePlatform : public Platform {
 public:
  struct Options {
    bool interactive = false;  // read input-box answers from stdin
    bool progress = false;     // draw a progress bar on stderr
    bool quiet = false;        // drop message boxes
  };

  ConsolePlatform() = default;
  explicit ConsolePlatform(Options options) : options_(std::move(options)) {}
  ~ConsolePlatform() override { FinishProgress(); }

  Options& options() { return options_; }

  void ShowMessage(const std::string& text) override;
  bool InputQuery(const std::string& caption, const std::string& prompt,
                  std::string& value) override;
  bool OpenFileDialog(const std::string& filter, const std::string& initialDir,
                      std::string& fileName) override;
  bool SaveFileDialog(const std::string& filter, std::string& fileName) override;
  void PostMessage(uint32_t handle, uint32_t msg, uint32_t wParam, int32_t lParam) override;
  void ProcessMessages() override {}

  // Ends a progress bar line, if one is drawn.
  void FinishProgress();

 private:
  Options options_;
  int lastDrawn_ = -1;
};

}  // namespace tavrel
