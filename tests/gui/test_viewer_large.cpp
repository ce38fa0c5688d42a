// The viewer on large maps: the window thread's latency during a
// 4-million-pixel detection and the time of a frame (printed figures, with
// only a loose sanity bound), and, run by hand, the overlay time after a
// slider drag on maps made with tavrel-make-map.
#include <QtTest>
#include <algorithm>
#include <chrono>
#include <memory>

#include "app/viewer_window.h"
#include "gui_test_support.h"
#include "synthetic_map.h"
#include "viewer_test_support.h"

using namespace tavrel;
using namespace tavrel::app;
using namespace tavrel::guitest;

namespace {

// The longest time between two turns of the window thread's event loop, from
// its start to Stop().
class LatencyProbe {
 public:
  LatencyProbe() {
    QObject::connect(&tick_, &QTimer::timeout, &tick_, [this] {
      const Clock::time_point now = Clock::now();
      longest_ = std::max(longest_, std::chrono::duration<double>(now - last_).count());
      last_ = now;
    });
    tick_.start(1);
    last_ = Clock::now();
  }
  void Stop() { tick_.stop(); }
  double longestSeconds() const { return longest_; }

 private:
  using Clock = std::chrono::steady_clock;
  QTimer tick_;
  Clock::time_point last_;
  double longest_ = 0;
};

}  // namespace

class TestViewerLarge : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

  // The window thread's longest wait during a 4-million-pixel detection.
  // A figure to report (printed), with only a loose sanity bound.
  void latencyDuringLargeDetection() {
    AutoAnswered answered;
    auto map = std::make_shared<TEBSDMap>();
    bench::FillMap(*map, bench::MakeSyntheticMap(2000, 2000, bench::WithOpenBoundaries()));
    map->filename = "synthetic-2000x2000";
    ViewerWindow v;
    v.resize(1400, 900);
    v.show();
    v.ShowMap(map);
    QVERIFY(WaitShown(v, 0, 600000));
    const int shown = v.detectionsShown();
    LatencyProbe probe;
    v.angleBox->setValue(5);
    QVERIFY(WaitShown(v, shown, 600000));
    probe.Stop();
    const double detection = v.canvas()->layers()->detection->seconds;
    qInfo(
        "4M-pixel detection %.3f s, overlay after the change %.3f s, longest wait of the "
        "window thread %.1f ms; view %.2f B/pixel + pyramid %.2f B/pixel",
        detection, v.overlaySeconds(), probe.longestSeconds() * 1000,
        double(v.canvas()->LayerBytes()) / double(map->Cells()),
        double(v.canvas()->PyramidBytes()) / double(map->Cells()));
    QVERIFY2(probe.longestSeconds() < 2.0, "the window thread waited for the detection");

    // Drawing depends on the window, not the map: the time of a frame at
    // Fit (from the pyramid), 1:1 and 8 pixels per cell.
    Screenshot(v, QStringLiteral("viewer-synthetic-4m-fit.png"));
    ViewerCanvas* c = v.canvas();
    for (const double zoom : {0.0, 1.0, 8.0}) {
      if (zoom == 0) {
        c->Fit();
      } else {
        c->ZoomBy(zoom / c->zoom(), QPointF(c->width() / 2.0, c->height() / 2.0));
      }
      const auto start = std::chrono::steady_clock::now();
      for (int k = 0; k < 10; ++k) c->repaint();
      qInfo("frame of %d x %d pixels at %.3f pixels per cell: %.1f ms", c->width(), c->height(),
            c->zoom(),
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 100);
    }
    Screenshot(v, QStringLiteral("viewer-synthetic-4m-close.png"));
  }

  // Whole-program figures, run by hand on maps made with tavrel-make-map:
  //   TAVREL_VIEWER_MEASURE="/tmp/1m.ang;/tmp/16m.ang" test_viewer_large measureOverlay
  // Eight angle changes 40 ms apart, as a slider dragged: the overlay time
  // after the last, as a ratio to that detection's own time.
  void measureOverlay() {
    const QString maps = qEnvironmentVariable("TAVREL_VIEWER_MEASURE");
    if (maps.isEmpty()) QSKIP("TAVREL_VIEWER_MEASURE names no maps");
    for (const QString& path : maps.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      AutoAnswered answered;
      ViewerWindow v;
      v.show();
      const auto loadStart = std::chrono::steady_clock::now();
      QVERIFY(v.OpenMap(FileNameFromQString(path)));
      const double load =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - loadStart).count();
      QVERIFY(WaitShown(v, 0, 600000));
      using Clock = std::chrono::steady_clock;
      LatencyProbe probe;
      for (int k = 1; k <= 8; ++k) {
        v.angleBox->setValue(3 + 0.5 * k);
        QTest::qWait(40);
      }
      QVERIFY(QTest::qWaitFor(
          [&] {
            const ViewerLayers* l = v.canvas()->layers();
            return l && l->detection && l->detection->angleDeg == 7.0;
          },
          600000));
      probe.Stop();
      const double detection = v.canvas()->layers()->detection->seconds;
      const double cells = double(v.map()->Cells());
      // A click: the grain table row comes once the statistics are made.
      const auto clickStart = Clock::now();
      v.SelectCell(v.map()->Cells() / 2);
      QVERIFY(QTest::qWaitFor(
          [&] { return v.grainLabel->text().contains(QStringLiteral("neighbours")); }, 600000));
      qInfo("%s: grain table row %.3f s after a click", qPrintable(path),
            std::chrono::duration<double>(Clock::now() - clickStart).count());
      qInfo(
          "%s: %.0f pixels, load %.2f s; overlay after the last change %.3f s, its detection "
          "%.3f s, ratio %.2f; longest wait of the window thread %.1f ms; view %.2f B/pixel + "
          "pyramid %.2f B/pixel",
          qPrintable(path), cells, load, v.overlaySeconds(), detection,
          v.overlaySeconds() / detection, probe.longestSeconds() * 1000,
          double(v.canvas()->LayerBytes()) / cells, double(v.canvas()->PyramidBytes()) / cells);
    }
  }
};

TAVREL_GUI_TEST_MAIN(TestViewerLarge)
#include "test_viewer_large.moc"
