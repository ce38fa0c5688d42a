// The progress window shown while the map loads: a bar and "Cancel".
#pragma once

#include <QProgressBar>
#include <QPushButton>
#include <QWidget>
#include <cstdint>
#include <string>

#include "platform/qt/qt_platform.h"

namespace tavrel::app {

class TProgressWindow : public QWidget {
 public:
  // Caption empty, bar 0 of 100 with a step of 1, Compteur 0, step 0. Always
  // on top, fixed size, centred on the screen (it has no owner).
  explicit TProgressWindow(QWidget* Owner = nullptr);

  QProgressBar* ProgressBar1;
  QPushButton* Button1;  // "Cancel"

  // Every step-th call of stepit advances the bar by one.
  int32_t step = 0;

  // The window handle that progress messages are posted to.
  uint32_t handle() const { return handle_.value(); }

  // Prepares stepit for an operation of aint steps and shows Title.
  void FormCreate(const std::string& Title, int32_t aint);
  // Counts one step; every step-th call advances the bar by its step.
  void stepit();
  int32_t Counter() const { return Compteur; }

  // "Cancel": the window takes no more input. Nothing is stopped.
  void Button1Click();
  // The progress message: the bar takes wParam as its position.
  void WMUpdatePB(TMessage& msg);

 protected:
  bool event(QEvent* e) override;

 private:
  int32_t Compteur = 0;
  int32_t barStep = 1;
  WindowHandle handle_;
};

}  // namespace tavrel::app
