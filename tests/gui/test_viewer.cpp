// The map viewer (`tavrel --view`): live detection against `tavrel-cli`,
// the newest of quick changes alone shown, "Make GB subset" against
// `tavrel-cli go`, a map that does not load, what lies under the pointer,
// exports against `tavrel-cli picture` and `grains`, and screenshots.
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>

#include "app/viewer_window.h"
#include "base/messages.h"
#include "gui_test_support.h"
#include "viewer_test_support.h"

using namespace tavrel;
using namespace tavrel::app;
using namespace tavrel::guitest;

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

    // New angles: the clicked cell's grain under them is selected and listed.
    const int64_t cell = v.canvas()->CellAt(middle);
    const int before = v.detectionsShown();
    v.angleBox->setValue(20);
    QVERIFY(WaitShown(v, before));
    QCOMPARE(v.selectedGrain(), v.canvas()->layers()->detection->grainIDs[cell]);
    QVERIFY(QTest::qWaitFor(
        [&] {
          return v.grainLabel->text().startsWith(
              QStringLiteral("Grain %1\n").arg(v.selectedGrain()));
        },
        60000));
    QVERIFY(answered.answers.errors.empty());
    QVERIFY(answered.answers.messages.empty());
  }

  // The cleanup panel re-runs with the angles: fill and small grains give
  // the grains of `tavrel-cli detect --fill --min-grain`, merge twins its
  // parents, and the grain colours then follow the parents.
  void cleanupPanelMatchesCli() {
    AutoAnswered answered;
    ScratchProject project;
    ViewerWindow v;
    QVERIFY(v.OpenMap(FileNameFromQString(project.map)));
    QVERIFY(WaitShown(v, 0));
    const auto cli = [&](const QStringList& extra) {
      const QByteArray json = RunCli(QStringList{QStringLiteral("detect"), project.map} + extra);
      return QJsonDocument::fromJson(json).object();
    };
    int shown = v.detectionsShown();
    v.fillBox->setChecked(true);
    QVERIFY(WaitShown(v, shown));
    shown = v.detectionsShown();
    v.minGrainBox->setValue(4);
    QVERIFY(WaitShown(v, shown));
    const QJsonObject small =
        cli({QStringLiteral("--fill"), QStringLiteral("--min-grain"), QStringLiteral("4")});
    QCOMPARE(StatusGrains(v), small[QStringLiteral("grains")].toInt(-1));
    QVERIFY(StatusGrains(v) < CliGrains(project.map, 3, 0));

    shown = v.detectionsShown();
    v.mergeTwinsBox->setChecked(true);
    QVERIFY(WaitShown(v, shown));
    const QJsonObject merged = cli({QStringLiteral("--fill"), QStringLiteral("--min-grain"),
                                    QStringLiteral("4"), QStringLiteral("--merge-twins")});
    const int parents =
        merged[QStringLiteral("cleanup")].toObject()[QStringLiteral("parents")].toInt(-1);
    QVERIFY2(v.statusLabel->text().contains(QStringLiteral("(parents: %1)").arg(parents)),
             qPrintable(v.statusLabel->text()));
    const ViewerDetection* d = v.canvas()->layers()->detection.get();
    QVERIFY(d && d->parents == parents && d->parentIDs.size() == d->grainIDs.size());
    QVERIFY(answered.answers.errors.empty());
  }

  // A quality threshold in the cleanup bar gives the grains of `tavrel-cli
  // detect` with it, at other angles too, and leaves the loaded map as it
  // was; only the thresholds whose field the map has are shown.
  void thresholdsMatchCli() {
    struct Case {
      QString file;  // in the test data; empty: the sample project
      QString option;
      double value;
      bool ci;  // the map has CI (an ANG file), else MAD (a project)
    };
    for (const Case& c :
         {Case{QString(), QStringLiteral("--max-mad"), 0.8, false},
          Case{QStringLiteral("mtexws_scan3.ang"), QStringLiteral("--min-ci"), 0.1, true}}) {
      AutoAnswered answered;
      ScratchProject project;
      const QString map =
          c.file.isEmpty() ? project.map : QStringLiteral(TAVREL_TEST_DATA "/") + c.file;
      ViewerWindow v;
      v.show();
      QVERIFY(v.OpenMap(FileNameFromQString(map)));
      QVERIFY(WaitShown(v, 0));
      QCOMPARE(v.minCiCheck->isVisibleTo(&v), c.ci);
      QCOMPARE(v.maxMadCheck->isVisibleTo(&v), !c.ci);
      QVERIFY(v.minQualityCheck->isVisibleTo(&v));
      const auto indexed = [&] {
        return std::count_if(v.map()->PhaseID.begin(), v.map()->PhaseID.end(),
                             [](int32_t p) { return p > 0; });
      };
      const auto before = indexed();
      const int unthresholded = StatusGrains(v);
      QDoubleSpinBox* box = c.ci ? v.minCiBox : v.maxMadBox;
      box->setValue(c.value);
      int shown = v.detectionsShown();
      (c.ci ? v.minCiCheck : v.maxMadCheck)->setChecked(true);
      QVERIFY(WaitShown(v, shown));
      for (const double angle : {3.0, 5.0}) {
        if (angle != v.angleBox->value()) {
          shown = v.detectionsShown();
          v.angleBox->setValue(angle);
          QVERIFY(WaitShown(v, shown));
        }
        const QJsonObject cli =
            QJsonDocument::fromJson(
                RunCli({QStringLiteral("detect"), map, c.option, QString::number(c.value),
                        QStringLiteral("--angle"), QString::number(angle)}))
                .object();
        QCOMPARE(StatusGrains(v), cli[QStringLiteral("grains")].toInt(-1));
        if (angle == 3.0) {
          QVERIFY(StatusGrains(v) != unthresholded);
          Screenshot(v, c.ci ? QStringLiteral("viewer-threshold-ci.png")
                             : QStringLiteral("viewer-threshold-mad.png"));
        }
      }
      QCOMPARE(indexed(), before);
      // The pointer shows the value the threshold compares (each case moves
      // it to a point of its own: a move to where it is sends no event).
      v.canvas()->Fit();
      QTest::mouseMove(v.canvas(), v.canvas()->rect().center() - QPoint(c.ci ? 3 : 5, 3));
      QVERIFY2(
          v.infoLabel->text().contains(c.ci ? QStringLiteral("\nCI ") : QStringLiteral("\nMAD ")),
          qPrintable(v.infoLabel->text()));
      QVERIFY(answered.answers.errors.empty());
    }
  }

  // Every colouring reaches the view; the boundary modes give their layer:
  // none, one class, classes by angle.
  void coloringsAndBoundaryModes() {
    AutoAnswered answered;
    ScratchProject project;
    ViewerWindow v;
    QVERIFY(v.OpenMap(FileNameFromQString(project.map)));
    QVERIFY(WaitShown(v, 0));
    for (int k = 0; k < v.coloringBox->count(); ++k) {
      v.coloringBox->setCurrentIndex(k);
      const auto wanted = static_cast<Coloring>(v.coloringBox->itemData(k).toInt());
      QVERIFY2(QTest::qWaitFor(
                   [&] {
                     const ViewerLayers* l = v.canvas()->layers();
                     return l && l->colors->coloring == wanted;
                   },
                   60000),
               qPrintable(v.coloringBox->itemText(k)));
      QCOMPARE(v.canvas()->layers()->colors->rgb.size(), size_t(v.map()->Cells() * 3));
    }
    const auto classes = [&] {
      std::set<uint8_t> seen;
      for (const uint8_t c : v.canvas()->layers()->detection->classes) seen.insert(c);
      return seen;
    };
    struct Case {
      BoundaryMode mode;
      std::set<uint8_t> expected;
    };
    const uint8_t none = uint8_t(BoundaryStroke::kNone), plain = uint8_t(BoundaryStroke::kPlain);
    for (const Case& c : {Case{BoundaryMode::kNone, {}}, Case{BoundaryMode::kAll, {none, plain}},
                          Case{BoundaryMode::kNone, {}}}) {
      const int shown = v.detectionsShown();
      v.boundariesBox->setCurrentIndex(v.boundariesBox->findData(int(c.mode)));
      QVERIFY(WaitShown(v, shown));
      QCOMPARE(classes(), c.expected);
    }
    const int shown = v.detectionsShown();
    v.boundariesBox->setCurrentIndex(v.boundariesBox->findData(int(BoundaryMode::kAngle)));
    QVERIFY(WaitShown(v, shown));
    const std::set<uint8_t> byAngle = classes();
    QVERIFY(byAngle.count(uint8_t(BoundaryStroke::kHighAngle)));
    QVERIFY(byAngle.count(uint8_t(BoundaryStroke::kSigma3)));  // nickel has its twins
    QVERIFY(!byAngle.count(plain));
    Screenshot(v, QStringLiteral("viewer-nickel-grains-by-angle.png"));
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

  // "Export picture…" and "Export grains…" write what `tavrel-cli picture`
  // and `tavrel-cli grains` write with the same colouring and angles, and
  // with a threshold on, the same threshold.
  void exportsMatchCli() {
    for (const bool threshold : {false, true}) {
      ExportsMatchCli(threshold);
      if (QTest::currentTestFailed()) return;
    }
  }

 private:
  void ExportsMatchCli(bool threshold) {
    AutoAnswered answered;
    ScratchProject project;
    QTemporaryDir out;
    const QString viewerPng = out.path() + QStringLiteral("/viewer.png");
    const QString viewerCsv = out.path() + QStringLiteral("/viewer.csv");
    answered.answers.dialogAnswers = {FileNameFromQString(viewerPng),
                                      FileNameFromQString(viewerCsv)};
    {
      ViewerWindow v;
      QVERIFY(v.OpenMap(FileNameFromQString(project.map)));
      v.coloringBox->setCurrentIndex(v.coloringBox->findText(QStringLiteral("ipf-x")));
      v.boundariesBox->setCurrentIndex(v.boundariesBox->findData(int(BoundaryMode::kAngle)));
      v.angleBox->setValue(7);
      v.closeBox->setValue(1.5);
      if (threshold) {
        v.maxMadBox->setValue(0.8);
        v.maxMadCheck->setChecked(true);
      }
      int done = 0;
      v.onJobDone = [&] { ++done; };
      v.ExportPicture();
      QVERIFY(QTest::qWaitFor([&] { return done == 1; }, 120000));
      v.ExportGrains();
      QVERIFY(QTest::qWaitFor([&] { return done == 2; }, 120000));
      QVERIFY(answered.answers.errors.empty());
      QVERIFY(answered.answers.messages.empty());
    }
    const QString cliPng = out.path() + QStringLiteral("/cli.png");
    const QString cliCsv = out.path() + QStringLiteral("/cli.csv");
    QStringList angles = {QStringLiteral("--angle"), QStringLiteral("7"), QStringLiteral("--close"),
                          QStringLiteral("1.5")};
    if (threshold) angles << QStringLiteral("--max-mad") << QStringLiteral("0.8");
    QVERIFY(!RunCli(QStringList{QStringLiteral("picture"), project.map, QStringLiteral("-o"),
                                cliPng, QStringLiteral("--color"), QStringLiteral("ipf-x"),
                                QStringLiteral("--boundaries"), QStringLiteral("angle")} +
                    angles)
                 .isEmpty());
    RunCli(QStringList{QStringLiteral("grains"), project.map, QStringLiteral("-o"), cliCsv,
                       QStringLiteral("--boundaries"), out.path() + QStringLiteral("/cli_b.csv"),
                       QStringLiteral("--summary"), out.path() + QStringLiteral("/cli_s.json")} +
           angles);
    const auto bytes = [&](const QString& name) {
      QFile f(out.path() + QStringLiteral("/") + name);
      return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    for (const auto& [viewer, cli] :
         {std::pair{QStringLiteral("viewer.png"), QStringLiteral("cli.png")},
          std::pair{QStringLiteral("viewer.csv"), QStringLiteral("cli.csv")},
          std::pair{QStringLiteral("viewer_boundaries.csv"), QStringLiteral("cli_b.csv")},
          std::pair{QStringLiteral("viewer_summary.json"), QStringLiteral("cli_s.json")}}) {
      QVERIFY2(!bytes(viewer).isEmpty(), qPrintable(viewer));
      QVERIFY2(bytes(viewer) == bytes(cli), qPrintable(viewer));
    }
  }

 private slots:
  // The window's geometry is kept from one viewer to the next; angles can be
  // typed.
  void geometryIsKept() {
    {
      ViewerWindow v;
      v.show();
      v.resize(900, 640);
      QVERIFY(QTest::qWaitForWindowExposed(&v));
      v.close();
    }
    ViewerWindow again;
    QCOMPARE(again.size(), QSize(900, 640));

    // Angles typed into the spin box: the digit keys are not taken by the
    // "1:1" shortcut.
    again.show();
    QApplication::setActiveWindow(&again);
    QVERIFY(QTest::qWaitForWindowActive(&again));
    again.angleBox->setFocus();
    again.angleBox->selectAll();
    QTest::keyClicks(again.angleBox, QStringLiteral("12.5"));
    QTest::keyClick(again.angleBox, Qt::Key_Return);
    QCOMPARE(again.angleBox->value(), 12.5);
    QCOMPARE(again.angleSlider->value(), 125);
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

    // Ctrl+O: the file dialog, then the map.
    ScratchProject project;
    answered.answers.dialogAnswers = {FileNameFromQString(project.map)};
    QApplication::setActiveWindow(&v);
    QVERIFY(QTest::qWaitForWindowActive(&v));
    QTest::keyClick(&v, Qt::Key_O, Qt::ControlModifier);
    QVERIFY(v.map() != nullptr);
    QVERIFY(answered.answers.dialogAnswers.empty());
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
    // Close up, at 24 pixels per cell, odd rows start half a cell to the
    // right of even ones.
    ViewerCanvas* c = v.canvas();
    c->ZoomBy(24 / c->zoom(), QPointF(0, 0));
    Screenshot(v, QStringLiteral("viewer-hexagonal-close.png"));
    const int32_t X = v.map()->XCells;
    const auto cellAt = [&](int sx, int sy) { return c->CellAt(QPointF(sx + 0.5, sy + 0.5)); };
    const auto screenRowOf = [&](int64_t row) {
      for (int sy = 0; sy < c->height(); ++sy)
        if (const int64_t cell = cellAt(c->width() - 1, sy); cell >= 0 && cell / X == row)
          return sy;
      return -1;
    };
    const auto firstColumn = [&](int sy) {
      for (int sx = 0; sx < c->width(); ++sx)
        if (cellAt(sx, sy) >= 0) return sx;
      return -1;
    };
    const int row0 = screenRowOf(0), row1 = screenRowOf(1);
    QVERIFY(row0 >= 0 && row1 > row0);
    QVERIFY(firstColumn(row0) >= 0);
    QVERIFY(std::abs(firstColumn(row1) - firstColumn(row0) - 12) <= 1);
    // Rows stepY / stepX cells apart.
    QVERIFY(std::abs((screenRowOf(2) - row0) - 2 * 24 * v.map()->stepY / v.map()->stepX) <= 1);
  }
};

TAVREL_GUI_TEST_MAIN(TestViewer)
#include "test_viewer.moc"
