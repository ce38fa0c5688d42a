// The two windows, the Qt platform layer and the default error handling.
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPushButton>
#include <QtTest>
#include <memory>
#include <stdexcept>

#include "app/main_window.h"
#include "app/progress_window.h"
#include "gui_test_support.h"
#include "synthetic_map.h"

using namespace tavrel;
using namespace tavrel::app;
using tavrel::guitest::AutoAnswered;
using tavrel::guitest::WhenModal;

namespace {

// Throws from its event handler, like a handler with an error.
class Thrower : public QObject {
 public:
  // Only QEvent::User throws; every other event goes to QObject::event, so construction and other
  // events run as usual. The test sends a User event and expects "boom" among the shown errors.
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) throw std::runtime_error("boom");
    return QObject::event(e);
  }
};

// Records the bar's value at every repaint of a progress bar.
class PaintRecorder : public QObject {
 public:
  // One entry per paint event, in arrival order. A value repainted several times appears several
  // times, which is why the test collapses runs before counting.
  std::vector<int> values;
  // Returns false, so each paint still reaches the bar and is drawn. The static_cast assumes the
  // filter is installed only on a QProgressBar.
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::Paint) values.push_back(static_cast<QProgressBar*>(watched)->value());
    return false;
  }
};

// Builds the main window with an empty name and no parent, then clears any termination request.
// Tests that later check TerminationRequested then see only what they themselves caused.
std::unique_ptr<TForm1> MainWindowWithoutMap() {
  auto form = std::make_unique<TForm1>("", nullptr);
  ClearTerminationRequest();
  return form;
}

}  // namespace

class WindowsTest : public QObject {
  Q_OBJECT

 private slots:
  void mainWindowHasItsLayout() {
    AutoAnswered aa;
    auto form = MainWindowWithoutMap();
    QCOMPARE(form->windowTitle(), QStringLiteral("Tavrel"));
    QCOMPARE(form->size(), QSize(330, 137));
    struct Control {
      QWidget* widget;
      QRect geometry;
    } controls[] = {
        {form->Edit1, {112, 32, 121, 21}},
        {form->Edit2, {112, 59, 121, 21}},
        {form->Button1, {237, 30, 75, 49}},
        {form->ProgressBar1, {0, 112, 329, 17}},
    };
    for (const Control& c : controls) QCOMPARE(c.widget->geometry(), c.geometry);
    QCOMPARE(form->Edit1->text(), QStringLiteral("3"));
    QCOMPARE(form->Edit2->text(), QStringLiteral("0"));
    QCOMPARE(form->Button1->text(), QStringLiteral("GO"));
    QCOMPARE(form->Label1->text(), QStringLiteral("Detect grains at "));
    QCOMPARE(form->Label2->text(), QStringLiteral("Vemlok to "));
    // The labels end next to their fields and keep at least their width.
    QCOMPARE(form->Label1->geometry().right() + 1, 106);
    // QRect::right() is left + width - 1, so adding 1 gives the first pixel past the label. That
    // is 106, six pixels before the fields at x 112.
    QCOMPARE(form->Label2->geometry().right() + 1, 106);
    QVERIFY(form->Label1->width() >= 80 && form->Label2->width() >= 50);
    QCOMPARE(form->ProgressBar1->minimum(), 0);
    QCOMPARE(form->ProgressBar1->maximum(), 100);
    QCOMPARE(form->font().pixelSize(), 11);
    // Tab order: Edit1, Edit2, Button1.
    QCOMPARE(form->Edit1->nextInFocusChain(), form->Edit2);
    QCOMPARE(form->Edit2->nextInFocusChain(), form->Button1);
    // The handle is what PostMessage and PostProgress address. A zero handle is what
    // messagesToNoWindowGoNowhere posts to as "no window".
    QVERIFY(form->handle() != 0);
  }

  void progressWindowHasItsLayout() {
    TProgressWindow w;
    QCOMPARE(w.windowTitle(), QString());
    QCOMPARE(w.minimumSize(), QSize(594, 38));
    // Equal minimum and maximum sizes fix the window at 594 x 38. The button runs from x 496 to
    // 592, inside that width.
    QCOMPARE(w.maximumSize(), QSize(594, 38));
    QVERIFY(w.windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(w.isWindow() && !w.parentWidget());
    QCOMPARE(w.ProgressBar1->geometry(), QRect(8, 8, 483, 25));
    QCOMPARE(w.Button1->geometry(), QRect(496, 8, 97, 25));
    QCOMPARE(w.Button1->text(), QStringLiteral("Cancel"));
    QCOMPARE(w.ProgressBar1->maximum(), 100);
    QCOMPARE(w.ProgressBar1->value(), 0);
    QCOMPARE(w.step, 0);
    QCOMPARE(w.Counter(), 0);
    QCOMPARE(w.font().pixelSize(), 11);
    QVERIFY(w.handle() != 0);
  }

  void progressMessageMovesEitherBar_data() {
    QTest::addColumn<bool>("mainWindow");
    QTest::addColumn<int>("position");
    QTest::newRow("main 37") << true << 37;
    // 100 is the bar's maximum, so this row checks the top of the range is accepted as is.
    QTest::newRow("main 100") << true << 100;
    QTest::newRow("progress 37") << false << 37;
    QTest::newRow("progress 100") << false << 100;
  }
  void progressMessageMovesEitherBar() {
    QFETCH(bool, mainWindow);
    QFETCH(int, position);
    AutoAnswered aa;
    auto form = MainWindowWithoutMap();
    TProgressWindow progress;
    QProgressBar* bar = mainWindow ? form->ProgressBar1 : progress.ProgressBar1;
    QProgressBar* other = mainWindow ? progress.ProgressBar1 : form->ProgressBar1;
    const uint32_t handle = mainWindow ? form->handle() : progress.handle();

    // Posted, not sent: nothing moves until events run.
    TheQtPlatform().PostMessage(handle, WM_USER, static_cast<uint32_t>(position), 0);
    // The message is only queued, so the bar keeps 0 until processEvents delivers it.
    QCOMPARE(bar->value(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(bar->value(), position);
    // Only the window named by the handle moves; the other window's bar stays at 0.
    QCOMPARE(other->value(), 0);

    // The computational code's PostProgress lets the events run itself.
    PostProgress(handle, 12);
    // No processEvents here: the value is already 12 when PostProgress returns.
    QCOMPARE(bar->value(), 12);
  }

  // Posts progress to handle 0, to the handle of a window already destroyed and to an arbitrary
  // large value. It also posts WM_USER + 1 to a live window. None of them may move a bar, and the
  // live window must still be found by its handle.
  void messagesToNoWindowGoNowhere() {
    AutoAnswered aa;
    TProgressWindow progress;
    uint32_t gone;
    {
      TProgressWindow destroyed;
      gone = destroyed.handle();
    }
    // The destroyed window's handle must not have been given to the window still alive, or the
    // posts below would reach it.
    QVERIFY(gone != progress.handle());
    QCOMPARE(WindowFromHandle(gone), nullptr);
    for (uint32_t handle : {0u, gone, 0xFFFFFFF0u})
      TheQtPlatform().PostMessage(handle, WM_USER, 37, 0);
    TheQtPlatform().PostMessage(progress.handle(), WM_USER + 1, 37, 0);  // another message
    QCoreApplication::processEvents();
    QCOMPARE(progress.ProgressBar1->value(), 0);
    QCOMPARE(WindowFromHandle(progress.handle()), &progress);
  }

  // Cancel must disable the window but leave it shown and still taking progress messages.
  void cancelOnlyDisablesTheProgressWindow() {
    AutoAnswered aa;
    TProgressWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::mouseClick(w.Button1, Qt::LeftButton);
    QVERIFY(!w.isEnabled());
    QVERIFY(w.isVisible());
    PostProgress(w.handle(), 60);  // loading goes on and still shows progress
    QCOMPARE(w.ProgressBar1->value(), 60);
  }

  // Expected bars match one step each time the running count, including the call made before
  // FormCreate, reaches a multiple of step after FormCreate. For 250, counts 2 to 7 hit 2, 4 and
  // 6, giving 3. For 99 with step 1, counts 2 to 5 give 4. "Past the end" stops at the maximum
  // 100.
  void stepitAdvancesEveryStepCalls_data() {
    QTest::addColumn<int>("aint");
    QTest::addColumn<int>("calls");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("bar");
    QTest::newRow("250 steps") << 250 << 7 << 2 << 3;
    QTest::newRow("99 steps") << 99 << 5 << 1 << 4;
    QTest::newRow("1000 steps") << 1000 << 1000 << 10 << 100;
    QTest::newRow("past the end") << 100 << 130 << 1 << 100;
  }
  void stepitAdvancesEveryStepCalls() {
    QFETCH(int, aint);
    QFETCH(int, calls);
    QFETCH(int, step);
    QFETCH(int, bar);
    TProgressWindow w;
    // This call is counted in Counter() but moves nothing, because no range is set yet.
    w.stepit();  // before FormCreate: counted, nothing moves
    QCOMPARE(w.ProgressBar1->value(), 0);
    w.FormCreate("Saving", aint);
    QCOMPARE(w.windowTitle(), QStringLiteral("Saving"));
    QCOMPARE(w.step, step);
    // Starts at 1 because the call above is already one of the `calls`.
    for (int i = 1; i < calls; ++i) w.stepit();  // with the call above: `calls` in all
    QCOMPARE(w.Counter(), calls);
    QCOMPARE(w.ProgressBar1->value(), bar);
  }

  void inputBoxReturnsTheTypedTextOrCancel() {
    ScopedPlatform scope(TheQtPlatform());
    QString prompt, caption;
    // The handler is set before InputQuery because the query blocks until its dialog closes; the
    // handler types into the dialog and presses Return.
    WhenModal([&](QWidget* dialog) {
      caption = dialog->windowTitle();
      prompt = dialog->findChild<QLabel*>(QStringLiteral("Prompt"))->text();
      auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("Value"));
      edit->selectAll();
      QTest::keyClicks(edit, QStringLiteral("11"));
      QTest::keyClick(edit, Qt::Key_Return);
    });
    std::string value = "0";
    QVERIFY(CurrentPlatform().InputQuery("Laue group", "Phase Quartz\r\n1: triclinic\r\n", value));
    QCOMPARE(value, std::string("11"));
    QCOMPARE(caption, QStringLiteral("Laue group"));
    // The prompt's \r\n line ends reach the label as \n.
    QCOMPARE(prompt, QStringLiteral("Phase Quartz\n1: triclinic\n"));

    // Escape cancels: InputQuery returns false and leaves the value as it was, "4".
    WhenModal([](QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); });
    std::string kept = "4";
    QVERIFY(!CurrentPlatform().InputQuery("Laue group", "?", kept));
    QCOMPARE(kept, std::string("4"));
  }

  void messageAndErrorBoxesShowTheirTexts() {
    ScopedPlatform scope(TheQtPlatform());
    struct Seen {
      QString title, text;
      QMessageBox::Icon icon = QMessageBox::NoIcon;
    } seen;
    auto answer = [&seen](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      QVERIFY(box);
      seen = {box->windowTitle(), box->text(), box->icon()};
      box->accept();
    };
    // Registered again before each box, one handler run per modal.
    WhenModal(answer);
    ShowMessage("Please Drag Drop a project!");
    QCOMPARE(seen.text, QStringLiteral("Please Drag Drop a project!"));
    QCOMPARE(seen.title, QStringLiteral("Tavrel"));
    // A plain message has no icon and the program title. An error below must show the Critical
    // icon.
    QCOMPARE(seen.icon, QMessageBox::NoIcon);

    WhenModal(answer);
    TheQtPlatform().ShowError("'x' is not a valid floating point value");
    QCOMPARE(seen.text, QStringLiteral("'x' is not a valid floating point value"));
    QCOMPARE(seen.icon, QMessageBox::Critical);
  }

  // During loading the progress window stays on top and may be disabled by
  // "Cancel": boxes must still be usable and above it.
  void boxesStayUsableAboveTheProgressWindow() {
    ScopedPlatform scope(TheQtPlatform());
    TProgressWindow progress;
    progress.show();
    progress.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&progress));
    // Checks both states of the progress window: enabled, and disabled by Cancel.
    for (bool cancelled : {false, true}) {
      if (cancelled) QTest::mouseClick(progress.Button1, Qt::LeftButton);
      QCOMPARE(progress.isEnabled(), !cancelled);
      bool enabled = false, above = false;
      auto check = [&](QWidget* modal) {
        enabled = modal->isEnabled();
        // A box counts as above when its parent's window is the progress window or, with no
        // parent, when it carries the stays-on-top flag.
        above = modal->parentWidget() ? modal->parentWidget()->window() == &progress
                                      : bool(modal->windowFlags() & Qt::WindowStaysOnTopHint);
        // Escape closes both the message box and the input dialog, so each call returns and the
        // loop can go on.
        QTest::keyClick(modal, Qt::Key_Escape);
      };
      WhenModal(check);
      ShowMessage("The file x does not exist!");
      QVERIFY(enabled && above);
      WhenModal(check);
      std::string value;
      // The answer is not checked here; only whether the dialog could be used and sat above the
      // progress window.
      CurrentPlatform().InputQuery("Laue group", "?", value);
      QVERIFY(enabled && above);
    }
  }

  // Each "description|pattern" pair becomes one Qt filter. A pattern already written in the
  // description is not added again, ';' between patterns becomes a space, and pairs are joined by
  // ";;". A trailing '|' adds nothing, and an empty description leaves only "(pattern)".
  void fileFiltersTakeTheProgramsTexts_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("qt");
    QTest::newRow("pattern in text") << "CRY files (*.cry)|*.cry|"
                                     << "CRY files (*.cry)";
    QTest::newRow("plain") << "TSL files|*.ang"
                           << "TSL files (*.ang)";
    QTest::newRow("two entries, two patterns") << "Maps|*.ang;*.ctf|All|*.*"
                                               << "Maps (*.ang *.ctf);;All (*.*)";
    QTest::newRow("no description") << "|*.cpr"
                                    << "(*.cpr)";
    QTest::newRow("empty") << ""
                           << "";
  }
  void fileFiltersTakeTheProgramsTexts() {
    QFETCH(QString, filter);
    QFETCH(QString, qt);
    QCOMPARE(QtFileFilter(filter.toStdString()), qt);
  }

  // A start folder that does not exist gives way to the current directory. Rejecting the dialog
  // returns false and leaves the name untouched.
  void openDialogStartsInAnExistingFolder() {
    ScopedPlatform scope(TheQtPlatform());
    QString dir;
    QStringList filters;
    WhenModal([&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      QVERIFY(dialog);
      dir = dialog->directory().absolutePath();
      filters = dialog->nameFilters();
      dialog->reject();
    });
    std::string name = "unchanged";
    QVERIFY(
        !CurrentPlatform().OpenFileDialog("CRY files (*.cry)|*.cry|", "/no/such/folder/", name));
    QCOMPARE(name, std::string("unchanged"));
    QCOMPARE(dir, QDir::current().absolutePath());
    QCOMPARE(filters, QStringList{QStringLiteral("CRY files (*.cry)")});
  }

  // An exception thrown from an event handler or a timer must be shown as an error, in order,
  // while the event loop keeps running and no termination is requested.
  void errorLeavingAHandlerIsShownAndTheProgramGoesOn() {
    AutoAnswered aa;
    Thrower thrower;
    QEvent user(QEvent::User);
    QCoreApplication::sendEvent(&thrower, &user);
    bool later = false;
    QTimer::singleShot(0, &thrower, [] { throw std::runtime_error("from a timer"); });
    // Queued after the throwing timer; it setting `later` shows that the loop went on after the
    // exception.
    QTimer::singleShot(0, &thrower, [&later] { later = true; });
    QTRY_VERIFY(later);
    QCOMPARE(aa.answers.errors, (std::vector<std::string>{"boom", "from a timer"}));
    QVERIFY(!TerminationRequested());
  }

  // Long loops post progress and let events run: the bar moves and repaints
  // while the loop runs.
  void longLoopsMoveAndRepaintTheBar() {
    AutoAnswered aa;
    TProgressWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    PaintRecorder paints;
    w.ProgressBar1->installEventFilter(&paints);
    TEBSDMap map;
    bench::FillMap(map, bench::MakeSyntheticMap(500, 400, {}));
    map.ComputeNeighbourMisorientations(w.handle());
    // 99 is the last value this loop posts on a 500 x 400 map.
    QCOMPARE(w.ProgressBar1->value(), 99);
    std::vector<int> distinct;
    // Keeps one value per run of equal values, so several repaints of the same value count once.
    for (int v : paints.values)
      if (distinct.empty() || v != distinct.back()) distinct.push_back(v);
    QVERIFY2(distinct.size() >= 10, "the bar was not repainted while the loop ran");
    // The bar's painted values must never go backward.
    QVERIFY(std::is_sorted(distinct.begin(), distinct.end()));
    QVERIFY(distinct.front() >= 50);
  }

  // Pictures of both windows for a reviewer, in <build>/screenshots/.
  void screenshots() {
    AutoAnswered aa;
    QVERIFY(QDir().mkpath(QStringLiteral(TAVREL_SCREENSHOTS)));
    TProgressWindow progress;
    progress.setWindowTitle(QStringLiteral("Loading /home/user/maps/nickel.cpr"));
    progress.show();
    QVERIFY(QTest::qWaitForWindowExposed(&progress));
    // Posted progress gives the bar a partial fill in the picture.
    PostProgress(progress.handle(), 37);
    const QString progressPng = QStringLiteral(TAVREL_SCREENSHOTS "/progress.png");
    QVERIFY(progress.grab().save(progressPng));

    auto form = MainWindowWithoutMap();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    PostProgress(form->handle(), 37);
    const QString mainPng = QStringLiteral(TAVREL_SCREENSHOTS "/main.png");
    QVERIFY(form->grab().save(mainPng));

    // grab() returns device pixels, so the expected size is the logical window size times
    // devicePixelRatio.
    QCOMPARE(QImage(progressPng).size(), QSize(594, 38) * progress.devicePixelRatio());
    QCOMPARE(QImage(mainPng).size(), QSize(330, 137) * form->devicePixelRatio());
  }
};

TAVREL_GUI_TEST_MAIN(WindowsTest)
#include "test_windows.moc"
