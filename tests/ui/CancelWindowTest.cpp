// The cancel dialog on screen, through the library's exports as a host calls
// them: "UserInterface"="qt" under Qt's offscreen platform, staff answering
// with the dialog's buttons; and a library without its Qt module beside it.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/e2e/DemoFixture.h"
#include "tests/support/Environment.h"

namespace lis::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCancelCaption = "分发取消";

// The application object the host program has; made once, kept.
void EnsureApplication() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "host";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

QAbstractButton* ButtonWithText(QWidget* window, const QString& text) {
  for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
    if (button->text() == text && button->isVisible()) return button;
  return nullptr;
}

// Staff in front of the screen: each step waits for a modal window with the
// caption given and acts on it; the steps run in order. Whatever is still
// open after the steps, or after ten seconds, is closed so a test never hangs.
struct Step {
  QString caption;
  std::function<void(QWidget*)> act;
};

class Staff {
 public:
  explicit Staff(std::vector<Step> steps) : steps_(std::move(steps)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    timer_.start(10);
  }
  bool Done() const { return next_ == steps_.size(); }
  QString seen;  // the captions met, in order, separated by "|"

 private:
  void Tick() {
    QWidget* modal = QApplication::activeModalWidget();
    if (++ticks_ > 1000) {  // ten seconds: give up and close what is open
      if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();  // also a dialog that refuses its close box
      else if (modal)
        modal->close();
      return;
    }
    if (!modal || !modal->isVisible() || Done()) return;
    if (modal->windowTitle() != steps_[next_].caption) return;
    seen += (seen.isEmpty() ? "" : "|") + modal->windowTitle();
    steps_[next_++].act(modal);
  }
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  int ticks_ = 0;
  QTimer timer_;
};

void Press(QWidget* window, const QString& text) {
  QAbstractButton* button = ButtonWithText(window, text);
  ASSERT_NE(button, nullptr) << text.toStdString() << " in " << window->windowTitle().toStdString();
  // Clicked from the event loop, not from the step: the click may open a
  // window of its own, whose loop must see the steps' timer again.
  QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
}

void PressBox(QWidget* window, QMessageBox::StandardButton which) {
  auto* box = qobject_cast<QMessageBox*>(window);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->standardButton(box->defaultButton()), QMessageBox::No) << "No is the default";
  QMetaObject::invokeMethod(box->button(which), &QAbstractButton::click, Qt::QueuedConnection);
}

class CancelWindow : public DemoLibrary {
 protected:
  void SetUp() override {
    DemoLibrary::SetUp();
    testing::SetEnvironment("QT_QPA_PLATFORM", "offscreen");
    EnsureApplication();
    StartService();
    Exec(kDispensedSpecimen);
    SetIni("LocalConfig", "UserInterface", "qt");
    SetIni("LocalConfig", "AutoConfirm", "0");
  }
};

TEST_F(CancelWindow, CancelButtonStopsTheCancel) {
  ASSERT_EQ(Start(), 1);
  const std::string before = State();
  Staff staff({{kCancelCaption, [](QWidget* w) { Press(w, "取消(&C)"); }}});
  EXPECT_EQ(cancel_("1001"), 2);
  EXPECT_TRUE(staff.Done()) << staff.seen.toStdString();
  EXPECT_EQ(State(), before);
}

TEST_F(CancelWindow, AnsweringNoToTheQuestionStopsTheCancel) {
  ASSERT_EQ(Start(), 1);
  const std::string before = State();
  Staff staff({{kCancelCaption, [](QWidget* w) { Press(w, "确定(&O)"); }},
               {"选择信息", [](QWidget* w) { PressBox(w, QMessageBox::No); }}});
  EXPECT_EQ(cancel_("1001"), 2);
  EXPECT_TRUE(staff.Done()) << staff.seen.toStdString();
  EXPECT_EQ(State(), before);
}

TEST_F(CancelWindow, OkAndYesCancelTheDispense) {
  ASSERT_EQ(Start(), 1);
  Staff staff({{kCancelCaption, [](QWidget* w) { Press(w, "确定(&O)"); }},
               {"选择信息", [](QWidget* w) { PressBox(w, QMessageBox::Yes); }}});
  EXPECT_EQ(cancel_("1001"), 0);
  EXPECT_TRUE(staff.Done()) << staff.seen.toStdString();
  EXPECT_EQ(State(),
            "1001|1|3|0\n1002|1|NULL|0\n"
            "1001|101|3|0\n1001|102|3|0\n"
            "1002|0002\n0002\n93\n93|1002\n");
}

// A library copied where its Qt module is not: "qt" cannot be had, the start
// goes on without a screen and says so once; the cancel then answers as an
// unattended line does (AutoConfirm 0: the window ends with Cancel).
TEST_F(CancelWindow, WithoutTheModuleTheLineRunsWithoutAScreen) {
  const fs::path alone = dir_ / "alone";
  fs::create_directories(alone);
  const fs::path copy = alone / fs::path(libraryPath_).filename();
  fs::copy_file(libraryPath_, copy);
  libraryPath_ = copy.string();
  ASSERT_EQ(Start(), 1);
  const std::string before = State();
  EXPECT_EQ(cancel_("1001"), 2);
  EXPECT_EQ(State(), before);
  const std::string log = RunLog();
  std::size_t lines = 0;
  for (std::size_t at = log.find("界面模块无法加载"); at != std::string::npos;
       at = log.find("界面模块无法加载", at + 1))
    ++lines;
  EXPECT_EQ(lines, 1u) << log;
}

}  // namespace
}  // namespace lis::test
