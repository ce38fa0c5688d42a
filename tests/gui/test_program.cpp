// The desktop program end to end: start-up with and without a map, "GO" on
// a project and on a map with no project, refused input and partial maps.
//
// Run as `test_program --go MAP` it is the program itself with its boxes
// answered: it starts on MAP, presses "GO" from the message loop, prints the
// boxes' texts and ends; the tests run it so that the project is read back
// from disk by another process.
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>
#include <cstdio>
#include <memory>

#include "app/progress_window.h"
#include "app/startup.h"
#include "base/messages.h"
#include "gui_test_support.h"
#include "io/project/project_library.h"
#include "jobs/go_job.h"

using namespace tavrel;
using namespace tavrel::app;
using tavrel::guitest::AutoAnswered;
using tavrel::guitest::CopyFiles;

namespace {

const QStringList kProject = {QStringLiteral("nickel.cpr"), QStringLiteral("nickel.crc")};

TProgressWindow* VisibleProgressWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* p = dynamic_cast<TProgressWindow*>(w); p && p->isVisible()) return p;
  return nullptr;
}

int ProgressWindows() {
  int n = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) n += dynamic_cast<TProgressWindow*>(w) ? 1 : 0;
  return n;
}

// Calls `tick` every time events run until the object dies.
class Ticker {
 public:
  explicit Ticker(std::function<void()> tick) {
    QObject::connect(&timer_, &QTimer::timeout, &timer_, std::move(tick));
    timer_.start(0);
  }

 private:
  QTimer timer_;
};

// Closes the project of a test's map before its folder goes.
class ProjectCloser {
 public:
  explicit ProjectCloser(const TForm1& form) : form_(form) {}
  ~ProjectCloser() {
    if (form_.EBSDMap.PrjID != 0) PrjClose(form_.EBSDMap.PrjID);
  }

 private:
  const TForm1& form_;
};

int CountSubsetsNamed(int32_t PrjID, const std::string& name) {
  int n = 0;
  for (const SubsetInfo& s : SubsetList(PrjID)) n += s.name == name ? 1 : 0;
  return n;
}

// The boundary pixels `tavrel-cli detect` finds with the default angles.
QList<int> DetectGbPixels(const QString& map) {
  QProcess cli;
  cli.start(QStringLiteral(TAVREL_CLI), {QStringLiteral("detect"), map});
  if (!cli.waitForFinished(300000) || cli.exitCode() != 0) {
    qWarning() << "tavrel-cli detect failed:" << cli.readAllStandardError();
    return {};
  }
  QList<int> pixels;
  const QJsonArray list = QJsonDocument::fromJson(cli.readAllStandardOutput())
                              .object()[QStringLiteral("gb_pixels")]
                              .toArray();
  for (const QJsonValue& v : list) pixels << v.toInt();
  return pixels;
}

// The program on `map` with "GO" pressed from the message loop.
int GoDriver(int argc, char** argv) {
  TApplication application(argc, argv);
  QtPlatform::AutoAnswer answers;
  TheQtPlatform().SetAutoAnswer(&answers);
  ScopedPlatform platform(TheQtPlatform());
  std::unique_ptr<TForm1> Form1 = StartUp(argv[2]);
  QTimer::singleShot(0, Form1.get(), [&] { QTest::mouseClick(Form1->Button1, Qt::LeftButton); });
  const int status = RunMessageLoop(*Form1);
  for (const std::string& m : answers.messages) std::printf("message: %s\n", m.c_str());
  for (const std::string& e : answers.errors) std::printf("error: %s\n", e.c_str());
  std::printf("terminated: %d\n", TerminationRequested() ? 1 : 0);
  FlushSubsets();
  return status;
}

}  // namespace

class ProgramTest : public QObject {
  Q_OBJECT

 private slots:
  void startWithoutArgumentShowsTheMessageAndEnds() {
    AutoAnswered aa;
    std::unique_ptr<TForm1> form = StartUp("");
    QCOMPARE(aa.answers.messages, std::vector<std::string>{"Please Drag Drop a project!"});
    QVERIFY(aa.answers.errors.empty());
    QVERIFY(TerminationRequested());
    QCOMPARE(ProgressWindows(), 0);
    QVERIFY(form->EBSDMap.filename.empty());
    QCOMPARE(RunMessageLoop(*form), 0);  // returns at once
    QVERIFY(!form->isVisible());
  }

  // The caption names the project while it loads; "Cancel" only disables
  // the progress window; then the main window offers "3" and "0".
  void startWithTheSampleProject() {
    QTemporaryDir dir;
    QVERIFY(CopyFiles(QStringLiteral(TAVREL_EXAMPLES), dir.path(), kProject));
    const std::string path = dir.filePath(QStringLiteral("nickel.cpr")).toStdString();
    AutoAnswered aa;
    QStringList captions;
    int maxBar = 0;
    bool cancelled = false;
    std::unique_ptr<TForm1> form;
    {
      Ticker watch([&] {
        TProgressWindow* p = VisibleProgressWindow();
        if (!p) return;
        if (captions.isEmpty() || captions.back() != p->windowTitle()) captions << p->windowTitle();
        maxBar = std::max(maxBar, p->ProgressBar1->value());
        if (!cancelled && p->ProgressBar1->value() > 0) {
          QTest::mouseClick(p->Button1, Qt::LeftButton);
          cancelled = !p->isEnabled();
        }
      });
      form = StartUp(path);
    }
    ProjectCloser closer(*form);
    QVERIFY(captions.contains(QString::fromStdString("Loading " + path)));
    QVERIFY2(maxBar > 40, "the progress bar did not move while loading");
    QVERIFY(cancelled);  // halfway through loading, which still completed
    QCOMPARE(ProgressWindows(), 0);
    QVERIFY(aa.answers.messages.empty());
    QVERIFY(aa.answers.errors.empty());
    QVERIFY(!TerminationRequested());
    QVERIFY(form->EBSDMap.Complete);
    QCOMPARE(form->EBSDMap.XCells, 359);
    QCOMPARE(form->Edit1->text(), QStringLiteral("3"));
    QCOMPARE(form->Edit2->text(), QStringLiteral("0"));
    QCOMPARE(form->ProgressBar1->value(), 0);
  }

  // "GO" with the defaults, in the program run as its own process: the
  // project read back from disk holds one "GB" subset with exactly the
  // pixels that `tavrel-cli detect` reports.
  void goOnAProjectCreatesTheGBSubset() {
    QTemporaryDir dir;
    QVERIFY(CopyFiles(QStringLiteral(TAVREL_EXAMPLES), dir.path(), kProject));
    const QString path = dir.filePath(QStringLiteral("nickel.cpr"));
    const QList<int> expected = DetectGbPixels(path);
    QVERIFY(expected.size() > 100);

    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--go"), path});
    QVERIFY(program.waitForFinished(300000));
    QCOMPARE(program.exitCode(), 0);
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    QCOMPARE(out, QStringLiteral("message: ") + QString::fromUtf8(messages::kSubsetCreated.data()) +
                      QStringLiteral("\nterminated: 1\n"));

    const int32_t id = PrjOpen(path.toStdString(), 0);
    int32_t gb = 0;
    int named = 0;
    for (const SubsetInfo& s : SubsetList(id))
      if (s.name == "GB") gb = s.number, ++named;
    QCOMPARE(named, 1);
    const std::vector<int32_t> points = SubsetPoints(id, gb);
    QCOMPARE(QList<int>(points.begin(), points.end()), expected);
    PrjClose(id);
  }

  // While "GO" runs, its bar moves and it cannot be started again.
  void goShowsProgressAndCannotReenter() {
    QTemporaryDir dir;
    QVERIFY(CopyFiles(QStringLiteral(TAVREL_EXAMPLES), dir.path(), kProject));
    AutoAnswered aa;
    std::unique_ptr<TForm1> form =
        StartUp(dir.filePath(QStringLiteral("nickel.cpr")).toStdString());
    ProjectCloser closer(*form);
    QVERIFY(form->EBSDMap.Complete);
    const int32_t PrjID = form->EBSDMap.PrjID;
    const int before = CountSubsetsNamed(PrjID, "GB");
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    int maxBar = 0, ticks = 0;
    bool enabledDuring = false;
    {
      Ticker watch([&] {
        ++ticks;
        maxBar = std::max(maxBar, form->ProgressBar1->value());
        enabledDuring |= form->Button1->isEnabled();
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        form->Button1Click();
      });
      form->Button1Click();
    }
    QVERIFY(ticks > 0);
    QVERIFY(!enabledDuring);
    QVERIFY2(maxBar > 90, "the main window's bar did not follow detection");
    QCOMPARE(aa.answers.messages, std::vector<std::string>{std::string(messages::kSubsetCreated)});
    QCOMPARE(CountSubsetsNamed(PrjID, "GB"), before + 1);
    QVERIFY(TerminationRequested());
    QVERIFY(form->Button1->isEnabled());
  }

  // A mistyped angle: the error box, the window stays, no subset is made;
  // "GO" then works once the angle is mended.
  void goWithAnAngleThatIsNoNumber_data() {
    QTest::addColumn<QString>("edit1");
    QTest::addColumn<QString>("edit2");
    QTest::addColumn<QString>("error");
    QTest::newRow("Edit1") << "abc"
                           << "0"
                           << "'abc' is not a valid floating point value";
    QTest::newRow("Edit2 empty") << "3"
                                 << ""
                                 << "'' is not a valid floating point value";
    QTest::newRow("Edit2 unit") << "3"
                                << "1 deg"
                                << "'1 deg' is not a valid floating point value";
  }
  void goWithAnAngleThatIsNoNumber() {
    QFETCH(QString, edit1);
    QFETCH(QString, edit2);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QVERIFY(CopyFiles(QStringLiteral(TAVREL_EXAMPLES), dir.path(), kProject));
    AutoAnswered aa;
    std::unique_ptr<TForm1> form =
        StartUp(dir.filePath(QStringLiteral("nickel.cpr")).toStdString());
    ProjectCloser closer(*form);
    const int32_t PrjID = form->EBSDMap.PrjID;
    const size_t before = SubsetList(PrjID).size();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    form->Edit1->setText(edit1);
    form->Edit2->setText(edit2);
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    QCOMPARE(aa.answers.errors, std::vector<std::string>{error.toStdString()});
    QVERIFY(aa.answers.messages.empty());
    QVERIFY(!TerminationRequested());
    QVERIFY(form->isVisible() && form->Button1->isEnabled());
    QCOMPARE(SubsetList(PrjID).size(), before);

    form->Edit1->setText(QStringLiteral("3"));
    form->Edit2->setText(QStringLiteral("0"));
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    QCOMPARE(aa.answers.messages, std::vector<std::string>{std::string(messages::kSubsetCreated)});
    QCOMPARE(SubsetList(PrjID).size(), before + 1);
    QVERIFY(TerminationRequested());
  }

  // The subset cannot be written (a folder stands where the subsets file
  // goes): the error box names it, no success message, no subset is left and
  // the program stays open.
  void goWhenTheSubsetCannotBeWritten() {
    QTemporaryDir dir;
    QVERIFY(CopyFiles(QStringLiteral(TAVREL_EXAMPLES), dir.path(), kProject));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("nickel.subsets")));
    AutoAnswered aa;
    std::unique_ptr<TForm1> form =
        StartUp(dir.filePath(QStringLiteral("nickel.cpr")).toStdString());
    ProjectCloser closer(*form);
    const int32_t PrjID = form->EBSDMap.PrjID;
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    QCOMPARE(aa.answers.errors.size(), size_t{1});
    QVERIFY2(aa.answers.errors[0].find("nickel.subsets") != std::string::npos,
             aa.answers.errors[0].c_str());
    QVERIFY(aa.answers.messages.empty());
    QVERIFY(!TerminationRequested());
    QCOMPARE(SubsetList(PrjID).size(), size_t{0});
    QVERIFY(QDir(dir.path()).rmdir(QStringLiteral("nickel.subsets")));
  }

  // A map with no project: the boundary pixels are saved as an image next
  // to the map, white over the grey image quality (the desktop load keeps
  // it), the hexagonal grid two pixels a cell; the message names the file.
  void goOnAnAngMapWritesTheImage() {
    QTemporaryDir dir;
    QVERIFY(CopyFiles(QStringLiteral(TAVREL_TEST_DATA), dir.path(),
                      {QStringLiteral("mtexws_scan3.ang")}));
    const QString path = dir.filePath(QStringLiteral("mtexws_scan3.ang"));
    const QList<int> gb = DetectGbPixels(path);
    QVERIFY(gb.size() > 10);
    AutoAnswered aa;
    std::unique_ptr<TForm1> form = StartUp(path.toStdString());
    ProjectCloser closer(*form);
    QVERIFY(form->EBSDMap.Complete);
    QCOMPARE(form->EBSDMap.PrjID, 0);
    form->Button1Click();
    const std::string png = path.toStdString() + "_GB.png";
    QCOMPARE(aa.answers.messages, std::vector<std::string>{messages::ImageSaved(png)});
    QVERIFY(aa.answers.errors.empty());
    QVERIFY(TerminationRequested());

    const TEBSDMap& map = form->EBSDMap;
    QCOMPARE(static_cast<int64_t>(map.IQ.size()), map.Cells());
    std::vector<uint8_t> marks(static_cast<size_t>(map.Cells()), 0);
    for (const int i : gb) marks[static_cast<size_t>(i)] = 1;
    const RgbImage expected = GBPicture(map, marks).RenderAll();
    const QImage image(QString::fromStdString(png));
    QCOMPARE(image.size(), QSize(2 * map.XCells + 1, expected.height));
    QVERIFY(image.isGrayscale());
    int wrong = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        wrong += qGray(image.pixel(x, y)) == expected.At(x, y).r ? 0 : 1;
    QCOMPARE(wrong, 0);
  }

  // An error inside loading: the error box, the program goes on with the
  // map as far as it got, and "GO" refuses that map.
  void goRefusesAMapThatDidNotLoadCompletely() {
    QTemporaryDir dir;
    QVERIFY(CopyFiles(QStringLiteral(TAVREL_EXAMPLES), dir.path(), kProject));
    const QString cpr = dir.filePath(QStringLiteral("nickel.cpr"));
    {
      QFile f(cpr);
      QVERIFY(f.open(QIODevice::ReadOnly));
      QByteArray text = f.readAll();
      f.close();
      const qsizetype at = text.indexOf("LaueGroup=");
      QVERIFY(at >= 0);
      text.remove(at + 10, text.indexOf('\n', at) - (at + 10));  // no Laue group: the user is asked
      QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write(text);
    }
    AutoAnswered aa;
    aa.answers.inputAnswers.push_back("x");
    std::unique_ptr<TForm1> form = StartUp(cpr.toStdString());
    ProjectCloser closer(*form);
    QCOMPARE(aa.answers.prompts.size(), size_t{1});
    QCOMPARE(aa.answers.errors, std::vector<std::string>{"'x' is not a valid integer value"});
    QVERIFY(!TerminationRequested());
    QVERIFY(!form->EBSDMap.Complete);
    QCOMPARE(ProgressWindows(), 0);

    form->Button1Click();
    QCOMPARE(aa.answers.messages, std::vector<std::string>{std::string(messages::kNoCompleteMap)});
    QVERIFY(!TerminationRequested());
    QVERIFY(form->Button1->isEnabled());
    if (form->EBSDMap.PrjID != 0) QCOMPARE(CountSubsetsNamed(form->EBSDMap.PrjID, "GB"), 0);
  }
};

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--go") return GoDriver(argc, argv);
  TApplication app(argc, argv);
  ProgramTest tc;
  return QTest::qExec(&tc, argc, argv);
}

#include "test_program.moc"
