// The main window: the two angles, "GO" and the detection's progress bar.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>
#include <cstdint>
#include <string>

#include "map/ebsd_map.h"
#include "platform/qt/qt_platform.h"

namespace tavrel::app {

class TProgressWindow;

class TForm1 : public QWidget {
 public:
  // Builds the window and runs FormCreate with the program's first argument
  // ("" when there is none); ProgressWindow shows the loading (may be null).
  // An error that leaves FormCreate is shown in the error box.
  TForm1(const std::string& argument, TProgressWindow* ProgressWindow, QWidget* parent = nullptr);

  QLabel* Label1;
  QLabel* Label2;
  QLineEdit* Edit1;      // detection angle, degrees
  QLineEdit* Edit2;      // second (closing) angle, degrees
  QPushButton* Button1;  // "GO"
  QProgressBar* ProgressBar1;

  // The one map of the run.
  TEBSDMap EBSDMap;

  uint32_t handle() const { return handle_.value(); }

  // Loads the map named by `argument` while the progress window shows it.
  void FormCreate(const std::string& argument);
  // "GO". An error that leaves it is shown in the error box.
  void Button1Click();
  // The progress message: the bar takes wParam as its position.
  void WMUpdatePB(TMessage& msg);

 protected:
  bool event(QEvent* e) override;

 private:
  void Go();
  TProgressWindow* ProgressWindow_;
  WindowHandle handle_;
  bool busy_ = false;
};

}  // namespace tavrel::app
