#pragma once
// Staff in front of the screen, for the tests that show the Qt module's
// windows: each step waits for a modal window with the caption given (and,
// when the step has a `ready` test, until that holds) and acts on it; the
// steps run in order. Whatever is still open after `kGiveUpSeconds` is
// closed so a test never hangs (long enough for a loaded machine to render
// and print; a test that passes never waits for it). A test that hangs all the same
// (its thread stuck outside any event loop, where no timer fires) is ended
// by a watchdog thread after `kHangSeconds`, with a message, as a failure.
// Header only: for the test programs that link Qt.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QString>
#include <QTableView>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace lis::testing {

// The application object a host program has; made once and kept for the life
// of the test program.
inline void EnsureApplication() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "host";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

// Ends the test program with a message when it is not destroyed within
// `seconds`: a test that hangs fails instead of waiting for the test runner's
// own limit.
class Watchdog {
 public:
  explicit Watchdog(int seconds) : thread_([this, seconds] { Watch(seconds); }) {}
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    woken_.notify_all();
    thread_.join();
  }

 private:
  void Watch(int seconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (woken_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; })) return;
    std::fprintf(stderr, "the test did not end within %d seconds: it hangs\n", seconds);
    std::fflush(stderr);
    std::_Exit(3);
  }
  std::mutex mutex_;
  std::condition_variable woken_;
  bool done_ = false;
  std::thread thread_;  // last: started once the rest is there
};

struct Step {
  QString caption;
  std::function<void(QWidget*)> act;
  std::function<bool(QWidget*)> ready = {};  // empty: ready when shown
};

class Staff {
 public:
  static constexpr int kHangSeconds = 120;
  static constexpr int kGiveUpSeconds = 60;

  explicit Staff(std::vector<Step> steps) : steps_(std::move(steps)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    timer_.start(10);
    started_ = std::chrono::steady_clock::now();
  }
  bool Done() const { return next_ == steps_.size(); }
  QString seen;  // the captions met, in order, separated by "|"

 private:
  void Tick() {
    QWidget* modal = QApplication::activeModalWidget();
    if (std::chrono::steady_clock::now() - started_ > std::chrono::seconds(kGiveUpSeconds)) {
      // Give up and close what is open.
      if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();  // also a dialog that refuses its close box
      else if (modal)
        modal->close();
      return;
    }
    if (!modal || !modal->isVisible() || Done()) return;
    const Step& step = steps_[next_];
    if (modal->windowTitle() != step.caption || (step.ready && !step.ready(modal))) return;
    seen += (seen.isEmpty() ? "" : "|") + modal->windowTitle();
    ++next_;
    step.act(modal);
  }
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  std::chrono::steady_clock::time_point started_;
  QTimer timer_;
  Watchdog watchdog_{kHangSeconds};
};

// The child of `window` with the object name `name`; a test failure when
// there is none. Found by its Qt class, so that a module's own copy of a
// class of ours is found too.
template <typename T>
T* Child(QWidget& window, const char* name) {
  T* child = window.findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(child, nullptr) << name;
  return child;
}
template <typename T>
T* Child(QWidget* window, const char* name) {
  return Child<T>(*window, name);
}

inline QAbstractButton* ButtonWithText(QWidget* window, const QString& text) {
  for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
    if (button->text() == text && button->isVisible()) return button;
  return nullptr;
}

// Clicked from the event loop, not from the step: the click may open a
// window of its own, whose loop must see the steps' timer again.
inline void Click(QAbstractButton* button) {
  QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
}

inline void Press(QWidget* window, const QString& text) {
  QAbstractButton* button = ButtonWithText(window, text);
  ASSERT_NE(button, nullptr) << text.toStdString() << " in " << window->windowTitle().toStdString();
  Click(button);
}

// Types `name` into the file name box of `dialog`, as a person does, and
// accepts the dialog from the event loop. (QFileDialog::selectFile leaves
// the box as it is while the box has the keyboard focus, which depends on
// when the platform made the dialog active: the dialog then stays open.)
inline void SaveAs(QFileDialog* dialog, const QString& name) {
  ASSERT_NE(dialog, nullptr);
  auto* box = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(box, nullptr) << "the file dialog has no file name box";
  box->setText(name);
  QMetaObject::invokeMethod(dialog, &QDialog::accept, Qt::QueuedConnection);
}

// Presses `which` of the message box `window`, whose default button must be
// `byDefault`.
inline void PressBox(QWidget* window, QMessageBox::StandardButton which,
                     QMessageBox::StandardButton byDefault) {
  auto* box = qobject_cast<QMessageBox*>(window);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->standardButton(box->defaultButton()), byDefault);
  ASSERT_NE(box->button(which), nullptr);
  Click(box->button(which));
}

// The texts of the column titled `title` of a grid, row by row.
inline std::vector<std::string> ColumnTexts(const QTableView& grid, const char* title) {
  std::vector<std::string> out;
  const QAbstractItemModel& model = *grid.model();
  for (int c = 0; c < model.columnCount(); ++c) {
    if (model.headerData(c, Qt::Horizontal).toString() != QString::fromUtf8(title)) continue;
    for (int r = 0; r < model.rowCount(); ++r)
      out.push_back(model.index(r, c).data().toString().toStdString());
  }
  return out;
}

// In the manual dispense window (手工分发项目, page 未分发项目分发): places every
// listed item, one after the other, on the first target that has a name,
// from the full target list; true when the window closed by itself after the
// last one. The window's classes are the module's own: it is looked at
// through Qt's.
inline bool PlaceEveryItem(QWidget* window) {
  auto* items = window->findChild<QTableView*>(QStringLiteral("dbgNoDispense"));
  auto* targets = window->findChild<QTableView*>(QStringLiteral("dbgEquipment"));
  auto* equipItem = window->findChild<QCheckBox*>(QStringLiteral("cbEquipItem"));
  auto* dispense = window->findChild<QPushButton*>(QStringLiteral("btnDispense"));
  if (!items || !targets || !equipItem || !dispense) return false;
  if (equipItem->isChecked()) equipItem->click();
  for (int guard = 0; guard < 10 && window->isVisible() && items->model()->rowCount() > 0;
       ++guard) {
    items->setCurrentIndex(items->model()->index(0, 1));
    const QAbstractItemModel* list = targets->model();
    int target = -1;
    for (int row = 0; row < list->rowCount() && target < 0; ++row)
      if (!list->index(row, 1).data().toString().isEmpty()) target = row;
    if (target < 0) return false;
    targets->setCurrentIndex(list->index(target, 1));
    dispense->click();
  }
  return !window->isVisible();
}

}  // namespace lis::testing
