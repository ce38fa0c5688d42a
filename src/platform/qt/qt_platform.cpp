/*
 * Connects the platform layer to Qt. Window handles map to guarded widget pointers in one table,
 * and progress messages become queued custom events delivered to those widgets. Boxes and dialogs
 * open over the active window, unless an AutoAnswer is set; then texts are recorded and answers
 * taken from its scripts. The window thread writes the handle table and worker threads read it, so
 * every access goes through one mutex.
 */
#include "platform/qt/qt_platform.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QVBoxLayout>
#include <mutex>
#include <unordered_map>

namespace tavrel {

namespace {

const QString kTitle = QStringLiteral("Tavrel");

// The table is a function-local static, so it is built on first use. Its QPointer values read as
// null once their widget is destroyed, even before the handle is unregistered.
std::unordered_map<uint32_t, QPointer<QWidget>>& Windows() {
  static std::unordered_map<uint32_t, QPointer<QWidget>> windows;
  return windows;
}
// The last handle handed out, changed only under windowsMutex.
uint32_t lastHandle = 0;
// The handles are registered by the window thread and looked up by worker
// threads posting progress too.
std::mutex windowsMutex;

// Boxes and dialogs belong to the window the user is looking at, so that they
// stay above it (also when that window was disabled by "Cancel").
QWidget* DialogParent() {
  // A modal dialog that is already open comes first, so a new box stacks on top of it. Both calls
  // can return null, which gives a box with no parent.
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  return QApplication::activeWindow();
}

// A dialog without a parent is kept above the windows that stay on top of
// all others (the progress window), so that it cannot hide behind them.
void KeepVisible(QWidget* dialog) {
  // A dialog with a parent already stays above that parent, so only parentless dialogs may need
  // the flag.
  if (dialog->parentWidget()) return;
  for (const QWidget* w : QApplication::topLevelWidgets())
    if (w != dialog && w->isVisible() && (w->windowFlags() & Qt::WindowStaysOnTopHint)) {
      dialog->setWindowFlag(Qt::WindowStaysOnTopHint, true);
      return;
    }
}

}  // namespace

QEvent::Type WindowMessageEvent::EventType() {
  // The type is registered on the first call and the same number is returned from then on, so
  // handlers can compare against it.
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

uint32_t RegisterWindow(QWidget* window) {
  const std::lock_guard lock(windowsMutex);
  // The loop skips 0 when the counter wraps and skips any handle still in the table, so no window
  // is ever given handle 0.
  do {
    ++lastHandle;
  } while (lastHandle == 0 || Windows().count(lastHandle));
  Windows()[lastHandle] = window;
  return lastHandle;
}

void UnregisterWindow(uint32_t handle) {
  const std::lock_guard lock(windowsMutex);
  Windows().erase(handle);
}

QWidget* WindowFromHandle(uint32_t handle) {
  const std::lock_guard lock(windowsMutex);
  auto it = Windows().find(handle);
  // A registered window that has already been destroyed yields nullptr through its QPointer.
  return it == Windows().end() ? nullptr : it->second.data();
}

QString QtFileFilter(const std::string& filter) {
  const QStringList parts = ToQString(filter).split(QLatin1Char('|'));
  QStringList entries;
  // The parts come in description and pattern pairs, and a trailing unpaired part is ignored. For
  // example, "Maps|*.cry;*.ang" gives the entry "Maps (*.cry *.ang)".
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString desc = parts[i].trimmed();
    const QString patterns =
        parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts).join(QLatin1Char(' ')).trimmed();
    if (patterns.isEmpty()) continue;
    const QString group = QStringLiteral("(") + patterns + QStringLiteral(")");
    // A description that already ends in the pattern group is kept as it is, so the group is not
    // repeated. An empty description becomes the group alone.
    if (desc.endsWith(group))
      entries << desc;
    else if (desc.isEmpty())
      entries << group;
    else
      entries << desc + QStringLiteral(" ") + group;
  }
  return entries.join(QStringLiteral(";;"));
}

QString ToQString(const std::string& text) { return QString::fromStdString(text); }
std::string FromQString(const QString& text) { return text.toStdString(); }
QString FileNameToQString(const std::string& fileName) {
  // Goes through QFile's file-name encoding rather than the UTF-8 conversion that ToQString uses.
  return QFile::decodeName(QByteArray::fromStdString(fileName));
}
std::string FileNameFromQString(const QString& fileName) {
  return QFile::encodeName(fileName).toStdString();
}

void QtPlatform::ShowMessage(const std::string& text) {
  // With AutoAnswer set, the text is only recorded and the call returns at once.
  if (auto_) {
    auto_->messages.push_back(text);
    return;
  }
  QMessageBox box(QMessageBox::NoIcon, kTitle, ToQString(text), QMessageBox::Ok, DialogParent());
  KeepVisible(&box);
  box.exec();
}

void QtPlatform::ShowError(const std::string& text) {
  if (auto_) {
    auto_->errors.push_back(text);
    return;
  }
  QMessageBox box(QMessageBox::Critical, kTitle, ToQString(text), QMessageBox::Ok, DialogParent());
  KeepVisible(&box);
  box.exec();
}

bool QtPlatform::InputQuery(const std::string& caption, const std::string& prompt,
                            std::string& value) {
  if (auto_) {
    // The prompt is recorded before the script answers, so it is kept even when the answer is
    // Cancel.
    auto_->prompts.push_back(caption + "\n" + prompt);
    return auto_->inputAnswers.Take(value);
  }
  QDialog dialog(DialogParent());
  dialog.setWindowTitle(ToQString(caption));
  // The layout and widgets are parented to the dialog on the stack, which deletes them when it
  // goes out of scope.
  auto* layout = new QVBoxLayout(&dialog);
  // The prompts break their lines with CR LF (or LF alone).
  QString text = ToQString(prompt);
  // CR LF is replaced first and lone CR second, so that a CR LF pair does not become two line
  // breaks.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), '\n');
  auto* label = new QLabel(text, &dialog);
  label->setObjectName(QStringLiteral("Prompt"));
  auto* edit = new QLineEdit(ToQString(value), &dialog);
  edit->setObjectName(QStringLiteral("Value"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  layout->addWidget(label);
  layout->addWidget(edit);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  // The current value is shown selected, so typing replaces it.
  edit->selectAll();
  edit->setFocus();
  KeepVisible(&dialog);
  // value is overwritten only when the user presses OK.
  if (dialog.exec() != QDialog::Accepted) return false;
  value = FromQString(edit->text());
  return true;
}

bool QtPlatform::ChooseItem(const std::string& caption, const std::string& prompt,
                            const std::vector<std::string>& items, int& chosen) {
  if (auto_) {
    // The script answers with the entry's text; Cancel when it names none.
    auto_->prompts.push_back(caption + "\n" + prompt);
    std::string answer;
    if (!auto_->inputAnswers.Take(answer)) return false;
    // The first item equal to the answer wins. An answer that matches no item cancels and leaves
    // chosen unchanged.
    for (size_t k = 0; k < items.size(); ++k)
      if (items[k] == answer) {
        chosen = static_cast<int>(k);
        return true;
      }
    return false;
  }
  QDialog dialog(DialogParent());
  dialog.setWindowTitle(ToQString(caption));
  auto* layout = new QVBoxLayout(&dialog);
  auto* label = new QLabel(ToQString(prompt), &dialog);
  label->setObjectName(QStringLiteral("Prompt"));
  auto* list = new QListWidget(&dialog);
  list->setObjectName(QStringLiteral("Items"));
  for (const std::string& item : items) list->addItem(ToQString(item));
  // An out-of-range chosen leaves no row selected; if the user then presses OK with no row
  // selected, the code below treats it as Cancel.
  if (chosen >= 0 && chosen < static_cast<int>(items.size())) list->setCurrentRow(chosen);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  layout->addWidget(label);
  layout->addWidget(list);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  // Double-clicking an entry accepts the dialog, as OK would.
  QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
  list->setFocus();
  KeepVisible(&dialog);
  if (dialog.exec() != QDialog::Accepted || list->currentRow() < 0) return false;
  chosen = list->currentRow();
  return true;
}

bool QtPlatform::OpenFileDialog(const std::string& filter, const std::string& initialDir,
                                std::string& fileName) {
  if (auto_) return auto_->dialogAnswers.Take(fileName);
  QString dir = FileNameToQString(initialDir);
  // An empty initial folder, or one that is not a directory, falls back to the current directory.
  if (dir.isEmpty() || !QFileInfo(dir).isDir()) dir = QDir::currentPath();
  const QString chosen =
      QFileDialog::getOpenFileName(DialogParent(), QString(), dir, QtFileFilter(filter));
  if (chosen.isEmpty()) return false;
  fileName = FileNameFromQString(chosen);
  return true;
}

bool QtPlatform::SaveFileDialog(const std::string& filter, std::string& fileName) {
  if (auto_) return auto_->dialogAnswers.Take(fileName);
  const QString chosen = QFileDialog::getSaveFileName(
      DialogParent(), QString(), FileNameToQString(fileName), QtFileFilter(filter));
  if (chosen.isEmpty()) return false;
  fileName = FileNameFromQString(chosen);
  return true;
}

void QtPlatform::PostMessage(uint32_t handle, uint32_t msg, uint32_t wParam, int32_t lParam) {
  // Without an application object there is no event queue, so the message is dropped.
  if (!QCoreApplication::instance()) return;
  // Under the lock, so that a window closing in the window thread meanwhile
  // (it unregisters first) cannot go between the look-up and the post.
  const std::lock_guard lock(windowsMutex);
  auto it = Windows().find(handle);
  QWidget* window = it == Windows().end() ? nullptr : it->second.data();
  if (!window) return;
  // postEvent takes ownership of the event, and the window receives it later from its event loop.
  QCoreApplication::postEvent(window, new WindowMessageEvent(TMessage{msg, wParam, lParam, 0}));
}

void QtPlatform::ProcessMessages() {
  if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

QtPlatform& TheQtPlatform() {
  static QtPlatform platform;
  return platform;
}

}  // namespace tavrel
