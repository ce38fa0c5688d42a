// Shared pieces of the viewer's GUI tests: `tavrel-cli` runs, the status
// line, waiting for detections, screenshots and a scratch copy of the sample
// project.
#pragma once

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "app/viewer_window.h"
#include "gui_test_support.h"

namespace tavrel::guitest {

using app::ViewerWindow;

inline const QStringList kProject = {QStringLiteral("nickel.cpr"), QStringLiteral("nickel.crc")};

inline QByteArray RunCli(const QStringList& args) {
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
inline int CliGrains(const QString& map, double angle, double closeAngle) {
  const QByteArray json =
      RunCli({QStringLiteral("detect"), map, QStringLiteral("--angle"), QString::number(angle),
              QStringLiteral("--close"), QString::number(closeAngle)});
  return QJsonDocument::fromJson(json).object()[QStringLiteral("grains")].toInt(-1);
}

// The grain count of the viewer's status line, -1 when it shows none.
inline int StatusGrains(const ViewerWindow& v) {
  const QRegularExpressionMatch m =
      QRegularExpression(QStringLiteral("^Grains: (\\d+) ")).match(v.statusLabel->text());
  return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Waits for detections shown beyond `before`; false on timeout.
inline bool WaitShown(const ViewerWindow& v, int before, int ms = 120000) {
  return QTest::qWaitFor([&] { return v.detectionsShown() > before; }, ms);
}

inline void Screenshot(QWidget& w, const QString& name) {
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

}  // namespace tavrel::guitest
