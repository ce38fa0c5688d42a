// The map viewer (`tavrel --view`): live detection against `tavrel-cli`,
// the newest of quick changes alone shown, "Make GB subset" against
// `tavrel-cli go`, a map that does not load, what lies under the pointer,
// screenshots, and the window thread's latency during a large detection.
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "app/viewer_window.h"
#include "base/messages.h"
#include "gui_test_support.h"
#include "synthetic_map.h"

using namespace tavrel;
using namespace tavrel::app;
using tavrel::guitest::AutoAnswered;
using tavrel::guitest::CopyFiles;

namespace {

const QStringList kProject = {QStringLiteral("nickel.cpr"), QStringLiteral("nickel.crc")};

QByteArray RunCli(const QStringList& args) {
  QProcess cli;
  cli.start(QStringLiteral(TAVREL_CLI), args);
  if (!cli.waitForFinished(300000) || cli.exitStatus() != QProcess::NormalExit ||
      cli.exitCode() != 0) {
    qWarning() << "tavrel-cli" << args << "failed:" << cli.readAllStandardError();
    return {};
  }
  return cli.readAllStandardOutput();
}

// The number of grains `tavrel-cli detect` finds at these angles.
int CliGrains(const QString& map, double angle, double closeAngle) {
  const QByteArray json =
      RunCli({QStringLiteral("detect"), map, QStringLiteral("--angle"), QString::number(angle),
              QStringLiteral("--close"), QString::number(closeAngle)});
  return QJsonDocument::fromJson(json).object()[QStringLiteral("grains")].toInt(-1);
}

// The grain count of the viewer's status line, -1 when it shows none.
int StatusGrains(const ViewerWindow& v) {
  const QRegularExpressionMatch m =
      QRegularExpression(QStringLiteral("^Grains: (\\d+) ")).match(v.statusLabel->text());
  return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Waits for detections shown beyond `before`; false on timeout.
bool WaitShown(const ViewerWindow& v, int before, int ms = 120000) {
  return QTest::qWaitFor([&] { return v.detectionsShown() > before; }, ms);
}

void Screenshot(QWidget& w, const QString& name) {
  QTest::qWait(50);  // layouts settle
  QDir().mkpath(QStringLiteral(TAVREL_SCREENSHOTS));
  QVERIFY(w.grab().save(QStringLiteral(TAVREL_SCREENSHOTS "/") + name));
}

// A scratch copy of the sample project.
struct ScratchProject {
  QTemporaryDir dir;
  QString map;
  ScratchProject() {
    if (CopyFiles(QStringLiteral(TAVREL_EXAMPLES), dir.path(), kProject))
      map = dir.path() + QStringLiteral("/nickel.cpr");
  }
};

}  // namespace

class TestViewer : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

  // 3° -> 10° on the sample project: the status line gives the grains of
  // `tavrel-cli detect` at each; hover and click show the grain under the
  // pointer and its table row.
  void liveDetectionMatchesCli() {
    AutoAnswered answered;
    ScratchProject project;
    QVERIFY(!project.map.isEmpty());
    ViewerWindow v;
    v.show();
    QVERIFY(v.OpenMap(FileNameFromQString(project.map)));
    QVERIFY(WaitShown(v, 0));
    QCOMPARE(v.angleBox->value(), 3.0);
    QCOMPARE(v.closeBox->value(), 0.0);
    QCOMPARE(StatusGrains(v), CliGrains(project.map, 3, 0));

    const int shown = v.detectionsShown();
    v.angleBox->setValue(10);
    QCOMPARE(v.angleSlider->value(), 100);
    QVERIFY(WaitShown(v, shown));
    QCOMPARE(StatusGrains(v), CliGrains(project.map, 10, 0));
    QVERIFY(v.statusLabel->text().contains(QStringLiteral("Boundary length: ")));

    // The closing angle goes up to the detection angle only.
    QCOMPARE(v.closeBox->maximum(), 10.0);
    v.angleSlider->setValue(50);
    QCOMPARE(v.angleBox->value(), 5.0);
    QCOMPARE(v.closeBox->maximum(), 5.0);
    QVERIFY(WaitShown(v, shown + 1));

    // The pointer over the middle of the map: cell, phase, angles, grain.
    v.canvas()->Fit();
    const QPoint middle = v.canvas()->rect().center();
    QTest::mouseMove(v.canvas(), middle);
    const QString info = v.infoLabel->text();
    QVERIFY2(info.contains(QStringLiteral("µm")) && info.contains(QStringLiteral("Euler")) &&
                 info.contains(QStringLiteral("Misorientation left")) &&
                 info.contains(QStringLiteral("ECD")),
             qPrintable(info));
    QTest::mouseClick(v.canvas(), Qt::LeftButton, {}, middle);
    QVERIFY(v.selectedGrain() > 0);
    QVERIFY(QTest::qWaitFor(
        [&] { return v.grainLabel->text().contains(QStringLiteral("neighbours")); }, 60000));
    QVERIFY(v.grainLabel->text().startsWith(QStringLiteral("Grain %1").arg(v.selectedGrain())));
    Screenshot(v, QStringLiteral("viewer-nickel.png"));
    QVERIFY(answered.answers.errors.empty());
    QVERIFY(answered.answers.messages.empty());
  }

  // Two changes in quick succession: only the second is shown.
  void quickChangesShowTheLast() {
    AutoAnswered answered;
    ScratchProject project;
    ViewerWindow v;
    QVERIFY(v.OpenMap(FileNameFromQString(project.map)));
    QVERIFY(WaitShown(v, 0));
    const int shown = v.detectionsShown();
    v.angleBox->setValue(6);
    v.angleBox->setValue(10);
    QVERIFY(WaitShown(v, shown));
    QTest::qWait(300);  // a late result of 6° would be shown by now
    QCOMPARE(v.detectionsShown(), shown + 1);
    QCOMPARE(v.canvas()->layers()->detection->angleDeg, 10.0);
    QCOMPARE(StatusGrains(v), CliGrains(project.map, 10, 0));
  }

  // "Make GB subset" leaves what `tavrel-cli go` leaves at the same angles:
  // the same subset in a project, the same picture beside an .ang map.
  void makeGBSubsetMatchesGo() {
    const QString data = QStringLiteral(TAVREL_TEST_DATA);
    for (const QString& source : {QStringLiteral("project"), QStringLiteral("ang")}) {
      QTemporaryDir viewerDir, cliDir;
      QString viewerMap, cliMap;
      if (source == QStringLiteral("project")) {
        QVERIFY(CopyFiles(QStringLiteral(TAVREL_EXAMPLES), viewerDir.path(), kProject));
        QVERIFY(CopyFiles(QStringLiteral(TAVREL_EXAMPLES), cliDir.path(), kProject));
        viewerMap = viewerDir.path() + QStringLiteral("/nickel.cpr");
        cliMap = cliDir.path() + QStringLiteral("/nickel.cpr");
      } else {
        const QStringList scan = {QStringLiteral("mtexws_scan3.ang")};
        QVERIFY(CopyFiles(data, viewerDir.path(), scan));
        QVERIFY(CopyFiles(data, cliDir.path(), scan));
        viewerMap = viewerDir.path() + QStringLiteral("/mtexws_scan3.ang");
        cliMap = cliDir.path() + QStringLiteral("/mtexws_scan3.ang");
      }
      {
        AutoAnswered answered;
        ViewerWindow v;
        QVERIFY(v.OpenMap(FileNameFromQString(viewerMap)));
        v.angleBox->setValue(5);
        v.closeBox->setValue(2);
        bool done = false;
        v.onJobDone = [&] { done = true; };
        v.MakeGBSubset();
        QVERIFY(QTest::qWaitFor([&] { return done; }, 120000));
        QCOMPARE(answered.answers.messages.size(), size_t{1});
        QVERIFY(answered.answers.errors.empty());
      }  // the project is closed with the viewer
      QVERIFY(!RunCli({QStringLiteral("go"), cliMap, QStringLiteral("--angle"), QStringLiteral("5"),
                       QStringLiteral("--close"), QStringLiteral("2")})
                   .isEmpty());
      if (source == QStringLiteral("project")) {
        const QByteArray viewerPoints = RunCli({QStringLiteral("subsets"), viewerMap,
                                                QStringLiteral("--points"), QStringLiteral("GB")});
        QVERIFY(!viewerPoints.isEmpty());
        QCOMPARE(viewerPoints, RunCli({QStringLiteral("subsets"), cliMap,
                                       QStringLiteral("--points"), QStringLiteral("GB")}));
      } else {
        QFile a(viewerMap + QStringLiteral("_GB.png")), b(cliMap + QStringLiteral("_GB.png"));
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        QCOMPARE(a.readAll(), b.readAll());
      }
    }
  }

  // A map that does not load leaves the viewer open and empty, with the
  // message; the next map opens in the same window.
  void failedLoadLeavesViewerEmpty() {
    AutoAnswered answered;
    ViewerWindow v;
    v.show();
    QVERIFY(!v.OpenMap("/nonexistent/missing.ang"));
    QCOMPARE(answered.answers.messages.size() + answered.answers.errors.size(), size_t{1});
    QVERIFY(v.map() == nullptr);
    QVERIFY(v.isVisible());
    QCOMPARE(v.statusLabel->text(), QStringLiteral("No map"));
    QVERIFY(!v.gbAction->isEnabled());

    ScratchProject project;
    QVERIFY(v.OpenMap(FileNameFromQString(project.map)));
    QVERIFY(WaitShown(v, 0));
    QVERIFY(v.gbAction->isEnabled());
  }

  // Screenshots of a hexagonal map, whole and close up, in its geometry.
  void hexagonalScreenshots() {
    AutoAnswered answered;
    ViewerWindow v;
    v.show();
    QVERIFY(v.OpenMap(QStringLiteral(TAVREL_TEST_DATA "/mtexws_scan3.ang").toStdString()));
    QVERIFY(WaitShown(v, 0));
    QVERIFY(v.map()->grid == GridType::kHexagonal);
    v.canvas()->Fit();
    Screenshot(v, QStringLiteral("viewer-hexagonal.png"));
    // Close up, two neighbouring rows are shifted by half a cell: the cell
    // under a point moves to the next column half a cell sooner on odd rows.
    v.canvas()->ZoomBy(24 / v.canvas()->zoom(), QPointF(0, 0));
    Screenshot(v, QStringLiteral("viewer-hexagonal-close.png"));
  }

  // The window thread's longest wait during a 4-million-pixel detection.
  // A figure to report (printed), with only a loose sanity bound.
  void latencyDuringLargeDetection() {
    AutoAnswered answered;
    auto map = std::make_shared<TEBSDMap>();
    bench::FillMap(*map, bench::MakeSyntheticMap(2000, 2000, bench::WithOpenBoundaries()));
    map->filename = "synthetic-2000x2000";
    ViewerWindow v;
    v.show();
    v.ShowMap(map);
    QVERIFY(WaitShown(v, 0, 600000));
    const int shown = v.detectionsShown();
    using Clock = std::chrono::steady_clock;
    Clock::time_point last = Clock::now();
    double longest = 0;
    QTimer tick;
    connect(&tick, &QTimer::timeout, &tick, [&] {
      const Clock::time_point now = Clock::now();
      longest = std::max(longest, std::chrono::duration<double>(now - last).count());
      last = now;
    });
    tick.start(1);
    last = Clock::now();
    v.angleBox->setValue(5);
    QVERIFY(WaitShown(v, shown, 600000));
    tick.stop();
    const double detection = v.canvas()->layers()->detection->seconds;
    qInfo(
        "4M-pixel detection %.3f s, overlay after the change %.3f s, longest wait of the "
        "window thread %.1f ms; view %.2f B/pixel + pyramid %.2f B/pixel",
        detection, v.overlaySeconds(), longest * 1000,
        double(v.canvas()->LayerBytes()) / double(map->Cells()),
        double(v.canvas()->PyramidBytes()) / double(map->Cells()));
    QVERIFY2(longest < 2.0, "the window thread waited for the detection");
  }
};

TAVREL_GUI_TEST_MAIN(TestViewer)
#include "test_viewer.moc"
