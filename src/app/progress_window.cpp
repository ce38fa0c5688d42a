/*
 * The loading progress window: a fixed-size, always-on-top bar with a "Cancel" button. The bar
 * moves in one of two ways. WM_USER messages set its position directly, or stepit counts calls and
 * advances the bar once every step calls, after FormCreate has sized step from the expected total.
 */
#include "app/progress_window.h"

#include <QGuiApplication>
#include <QScreen>

#include "app/application.h"
#include "base/messages.h"

namespace tavrel::app {

TProgressWindow::TProgressWindow(QWidget* Owner)
    : QWidget(Owner, Qt::Window | Qt::WindowStaysOnTopHint), handle_(this) {
  setObjectName(QStringLiteral("ProgressWindow"));
  setFont(FormFont());
  setFixedSize(594, 38);

  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setGeometry(8, 8, 483, 25);
  ProgressBar1->setTextVisible(false);

  Button1 = new QPushButton(ToQString(std::string(messages::kCancelButton)), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(496, 8, 97, 25);
  connect(Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(); }); });

  // The caption of the layout is cleared at creation.
  setWindowTitle(QString());
  ProgressBar1->setRange(0, 100);
  barStep = 1;
  ProgressBar1->setValue(0);
  Compteur = 0;

  // Centred over the owner's top-level window, else over the primary screen's free area, else on a
  // rectangle of its own size at the origin when there is no screen.
  const QWidget* owner = Owner ? Owner->window() : nullptr;
  const QRect area = owner ? owner->frameGeometry()
                           : (QGuiApplication::primaryScreen()
                                  ? QGuiApplication::primaryScreen()->availableGeometry()
                                  : QRect(0, 0, 594, 38));
  move(area.center() - rect().center());
}

void TProgressWindow::FormCreate(const std::string& Title, int32_t aint) {
  setWindowTitle(ToQString(Title));
  // Example: aint 250 gives step 2, so the bar advances on every second call; any aint below 100
  // gives 0, which is raised to 1.
  step = aint / 100;
  if (step == 0) step = 1;
}

void TProgressWindow::stepit() {
  ++Compteur;
  // step stays 0 until FormCreate runs, and until then stepit only counts.
  if (step > 0 && Compteur % step == 0)
    ProgressBar1->setValue(std::min(ProgressBar1->value() + barStep, ProgressBar1->maximum()));
}

void TProgressWindow::Button1Click() { setEnabled(false); }

void TProgressWindow::WMUpdatePB(TMessage& msg) {
  ProgressBar1->setValue(static_cast<int>(msg.WParam));
}

bool TProgressWindow::event(QEvent* e) {
  const auto handler = [this](TMessage& msg) {
    if (msg.Msg == WM_USER) WMUpdatePB(msg);
  };
  return DispatchWindowMessage(e, handler) || QWidget::event(e);
}

}  // namespace tavrel::app
