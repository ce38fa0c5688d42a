/*
 * Construction of the main window, its map loading and its "GO" action. The constructor places
 * fixed-position controls and then runs FormCreate, which loads the argument's map into EBSDMap
 * with progress sent to the progress window. A missing argument or a failed load requests
 * termination, so the window is never shown. Button1Click guards Go, which converts both angles,
 * runs the detection with progress posted to this window's handle, reports the outcome and ends
 * the run. Progress arrives as WM_USER messages that event routes to WMUpdatePB.
 */
#include "app/main_window.h"

#include <QFontMetrics>

#include "app/application.h"
#include "app/progress_window.h"
#include "base/messages.h"
#include "base/text.h"
#include "jobs/go_job.h"
#include "orientation/quat.h"

namespace tavrel::app {

namespace {

// A label whose text ends at `right` (next to its field): it keeps its width
// from the layout unless the font needs more, and then grows to the left.
void PlaceLabel(QLabel* label, int left, int top, int width, int height) {
  // Example: left 26 and width 80 put the right edge at 106; a text needing 95 pixels then gets x
  // 11 and width 95, so the edge next to the field stays put.
  const int right = left + width;
  const int needed = QFontMetrics(label->font()).horizontalAdvance(label->text());
  const int w = std::max(width, needed);
  label->setGeometry(right - w, top, w, height);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

}  // namespace

TForm1::TForm1(const std::string& argument, TProgressWindow* ProgressWindow, QWidget* parent)
    : QWidget(parent), ProgressWindow_(ProgressWindow), handle_(this) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(ToQString(std::string(messages::kMainCaption)));
  setFont(FormFont());
  resize(330, 137);

  Label1 = new QLabel(ToQString(std::string(messages::kDetectLabel)), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  PlaceLabel(Label1, 26, 35, 80, 13);
  Label2 = new QLabel(ToQString(std::string(messages::kSecondAngleLabel)), this);
  Label2->setObjectName(QStringLiteral("Label2"));
  PlaceLabel(Label2, 56, 62, 50, 13);

  Edit1 = new QLineEdit(QStringLiteral("3"), this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setGeometry(112, 32, 121, 21);
  Edit2 = new QLineEdit(QStringLiteral("0"), this);
  Edit2->setObjectName(QStringLiteral("Edit2"));
  Edit2->setGeometry(112, 59, 121, 21);

  Button1 = new QPushButton(ToQString(std::string(messages::kGoButton)), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(237, 30, 75, 49);
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setGeometry(0, 112, 329, 17);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);

  setTabOrder(Edit1, Edit2);
  setTabOrder(Edit2, Button1);
  Edit1->setFocus();

  // Guarded keeps a load error from escaping the constructor, so the window object is still
  // completed and returned.
  Guarded([&] { FormCreate(argument); });
}

void TForm1::FormCreate(const std::string& argument) {
  EBSDMap = TEBSDMap();
  if (argument.empty()) {
    ShowMessage(std::string(messages::kDragDropProject));
    RequestTermination();
  } else {
    if (ProgressWindow_)
      ProgressWindow_->setWindowTitle(
          FileNameToQString(std::string(messages::kLoading) + argument));
    const uint32_t progress = ProgressWindow_ ? ProgressWindow_->handle() : 0;
    // A failed read requests termination, so RunMessageLoop returns before the window is shown.
    if (!EBSDMap.Read(argument, progress, true, false)) RequestTermination();
  }
  ProgressBar1->setValue(0);
}

void TForm1::Button1Click() {
  // "GO" cannot start again while it runs: detection lets window events run.
  if (busy_) return;
  // busy_ and the disabled button are restored after Guarded returns even when Go throws, because
  // Guarded catches the exception.
  busy_ = true;
  Button1->setEnabled(false);
  Guarded([this] { Go(); });
  Button1->setEnabled(true);
  busy_ = false;
}

void TForm1::Go() {
  ProgressBar1->setMaximum(100);
  // Both angles are converted before anything is made, so that a mistyped
  // angle leaves nothing behind.
  const double MisAngle = StrToFloat(FromQString(Edit1->text())) * kDegToRad;
  const double MisComplAngle = StrToFloat(FromQString(Edit2->text())) * kDegToRad;
  const GoOutcome outcome = RunGo(EBSDMap, MisAngle, MisComplAngle, handle());
  // An outcome that is not done shows nothing and leaves the window open, so the angles can be
  // changed and "GO" pressed again.
  if (!outcome.done) return;
  ShowMessage(outcome.PrjID != 0 ? std::string(messages::kSubsetCreated)
                                 : messages::ImageSaved(outcome.pngPath));
  RequestTermination();
}

void TForm1::WMUpdatePB(TMessage& msg) { ProgressBar1->setValue(static_cast<int>(msg.WParam)); }

bool TForm1::event(QEvent* e) {
  const auto handler = [this](TMessage& msg) {
    if (msg.Msg == WM_USER) WMUpdatePB(msg);
  };
  // When DispatchWindowMessage reports the event as handled, QWidget never sees it.
  return DispatchWindowMessage(e, handler) || QWidget::event(e);
}

}  // namespace tavrel::app
