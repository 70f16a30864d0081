// The Qt module through a start of the library context: which dialogs
// "UserInterface" gives, the Qt message boxes of every kind (offscreen), and
// a start that goes on without a screen when the module is missing.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "common/InfoBox.h"
#include "common/Logs.h"
#include "engine/WorkState.h"
#include "host/DemoDatabase.h"
#include "library/LibraryContext.h"
#include "library/UiDialogs.h"
#include "platform/Dialogs.h"
#include "platform/Gbk.h"
#include "platform/Variant.h"
#include "startup/SettingsFile.h"
#include "startup/SettingsState.h"
#include "tests/support/Environment.h"
#include "tests/support/TempFolder.h"

namespace lis {
namespace {

namespace fs = std::filesystem;

const std::string kModulePath = std::string(LISD_UI_MODULE_DIR) + "/" + kUiModuleFile;

bool ModuleLoaded() {
  void* handle = dlopen(kModulePath.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

class UiStart : public ::testing::Test {
 protected:
  void SetUp() override {
    host::InitDemoFolder(dir_.string(), "");
    testing::SetEnvironment("LISDISPENSE_APP_PATH", dir_.string());
    testing::SetEnvironment("LISDISPENSE_NODE_NAME", "DEMO");
    testing::SetEnvironment("LISDISPENSE_SYSTEM_DIR", dir_.string());
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
      testing::UnsetEnvironment(name);
  }
  void TearDown() override {
    context_.reset();
    FreeDispenseWorkState();
    ResetGlobalVars();
  }
  // Starts with "UserInterface"=`choice`, the module looked for in `folder`.
  StartStatus Start(const std::string& choice, const std::string& folder) {
    const std::string ini = (dir_ / "Nurse.ini").string();
    WriteIniValue(ini, kIniSectionLocalConfig, "UserInterface", kIniKindText, Variant(choice));
    WriteIniValue(ini, kIniSectionLocalConfig, "AutoConfirm", kIniKindText, Variant("0"));
    LibraryOptions options;
    options.uiModuleFolder = folder;
    return LibraryContext::Start(std::move(options), &context_);
  }
  // The run-log lines that contain `part`.
  int RunLogLinesWith(const std::string& part) const {
    std::ifstream in(CurrentLogSettings().RunLogFile, std::ios::binary);
    int count = 0;
    for (std::string line; std::getline(in, line);)
      if (GbkToUtf8(line).find(part) != std::string::npos) ++count;
    return count;
  }
  bool NonInteractive() const {
    return dynamic_cast<NonInteractiveDialogs*>(&CurrentDialogs()) != nullptr;
  }

  testing::TempFolder folder_{"lisd-ui"};
  fs::path dir_ = folder_.path();
  std::unique_ptr<LibraryContext> context_;
};

TEST_F(UiStart, AutoWithoutADisplayAndNoneLoadNothing) {
  ASSERT_EQ(Start("auto", LISD_UI_MODULE_DIR), StartStatus::Started);
  EXPECT_TRUE(NonInteractive());
  EXPECT_FALSE(ModuleLoaded());
  context_.reset();
  testing::SetEnvironment("QT_QPA_PLATFORM", "offscreen");
  ASSERT_EQ(Start("none", LISD_UI_MODULE_DIR), StartStatus::Started);
  EXPECT_TRUE(NonInteractive());
  EXPECT_FALSE(ModuleLoaded());
  EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

TEST_F(UiStart, AMissingModuleLeavesTheStartNonInteractiveWithOneLogLine) {
  testing::SetEnvironment("QT_QPA_PLATFORM", "offscreen");
  const fs::path empty = dir_ / "no-module";
  fs::create_directories(empty);
  ASSERT_EQ(Start("qt", empty.string()), StartStatus::Started);
  EXPECT_TRUE(NonInteractive());
  EXPECT_EQ(RunLogLinesWith("界面模块无法加载"), 1);
  EXPECT_EQ(RunLogLinesWith(kUiModuleFile), 1) << "the line names the missing file";
  // Answered as without a screen: the default button, the box in the run log.
  EXPECT_EQ(ShowInfoBox("取消吗", kInfoAskNo), kButtonNo);
  EXPECT_EQ(RunLogLinesWith("取消吗"), 1);
}

TEST_F(UiStart, AutoWithoutADisplayAndQtWithoutOneGoOnWithoutAScreen) {
  // "qt" with no display: the module is there but Qt cannot start (Qt would
  // end the process); one line, and the start goes on.
  ASSERT_EQ(Start("qt", LISD_UI_MODULE_DIR), StartStatus::Started);
  EXPECT_TRUE(NonInteractive());
  EXPECT_EQ(RunLogLinesWith("界面模块无法加载"), 1);
  EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

// The environment's choice stands for the settings file's, both ways: "none"
// keeps a workstation set to "qt" without a screen, "qt" gives one to a
// workstation set to "none" (the host's result command does so).
TEST_F(UiStart, TheEnvironmentStandsForTheSettingsFile) {
  testing::SetEnvironment("QT_QPA_PLATFORM", "offscreen");
  {
    testing::ScopedEnvironment none(kUserInterfaceEnvironment, "none");
    ASSERT_EQ(Start("qt", LISD_UI_MODULE_DIR), StartStatus::Started);
    EXPECT_TRUE(NonInteractive());
    EXPECT_FALSE(ModuleLoaded());
    context_.reset();
  }
  testing::ScopedEnvironment qt(kUserInterfaceEnvironment, "qt");
  ASSERT_EQ(Start("none", LISD_UI_MODULE_DIR), StartStatus::Started);
  EXPECT_FALSE(NonInteractive());
  EXPECT_TRUE(ModuleLoaded());
}

// legend: kind, caption, icon, buttons, default, no-focus, button pressed, answer
struct BoxCase {
  int kind;
  const char* caption;
  QMessageBox::Icon icon;
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton byDefault;
  bool noFocus;
  QMessageBox::StandardButton press;  // NoButton: closes the window instead
  int answer;
};

const QMessageBox::StandardButtons kYesNo = QMessageBox::Yes | QMessageBox::No;
const QMessageBox::StandardButtons kYesNoCancel = kYesNo | QMessageBox::Cancel;

const BoxCase kBoxCases[] = {
    {1, "严重错误", QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok, false, QMessageBox::Ok,
     kButtonOk},
    {2, "一般错误", QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok, false, QMessageBox::Ok,
     kButtonOk},
    {3, "警告信息", QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok, false, QMessageBox::Ok,
     kButtonOk},
    {4, "提示信息", QMessageBox::Information, QMessageBox::Ok, QMessageBox::Ok, false,
     QMessageBox::Ok, kButtonOk},
    {5, "操作信息", QMessageBox::Information, QMessageBox::Ok, QMessageBox::Ok, false,
     QMessageBox::Ok, kButtonOk},
    {6, "选择信息", QMessageBox::Question, kYesNo, QMessageBox::Yes, false, QMessageBox::No,
     kButtonNo},
    {7, "选择信息", QMessageBox::Question, kYesNo, QMessageBox::No, false, QMessageBox::Yes,
     kButtonYes},
    {8, "选择信息", QMessageBox::Question, kYesNoCancel, QMessageBox::Yes, false,
     QMessageBox::Cancel, kButtonCancel},
    {8, "选择信息", QMessageBox::Question, kYesNoCancel, QMessageBox::Yes, false,
     QMessageBox::NoButton, kButtonCancel},
    {11, "选择信息", QMessageBox::NoIcon, kYesNo, QMessageBox::Yes, true, QMessageBox::Yes,
     kButtonYes},
};

// A window that counts how often it ran through its OK button. Its kind is
// one past the last: no window of the module draws it, so it shows how a
// kind without a window of its own is handled, whatever windows are added.
class CountedWindow : public ModalWindowLogic {
 public:
  WindowKind Kind() const override { return static_cast<WindowKind>(kWindowKindCount); }
  std::string Caption() const override { return "窗口"; }
  int RunUnattended() override {
    ++unattendedRuns;
    return kButtonOk;
  }
  int unattendedRuns = 0;
};

// What the box on screen showed.
struct Seen {
  bool found = false;
  QString caption, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton byDefault = QMessageBox::NoButton;
  bool noFocus = false;
};

// Waits for the message box, notes what it shows and closes it with `press`.
void AnswerNextBox(QMessageBox::StandardButton press, Seen* seen) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, press, seen] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    seen->found = true;
    seen->caption = box->windowTitle();
    seen->text = box->text();
    seen->icon = box->icon();
    seen->buttons = box->standardButtons();
    seen->byDefault = box->standardButton(box->defaultButton());
    seen->noFocus = box->testAttribute(Qt::WA_ShowWithoutActivating) &&
                    box->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus);
    if (press == QMessageBox::NoButton)
      box->close();
    else
      box->button(press)->click();
  });
  timer->start(5);
}

TEST_F(UiStart, QtShowsEveryKindAsAQtMessageBox) {
  testing::SetEnvironment("QT_QPA_PLATFORM", "offscreen");
  ASSERT_EQ(Start("qt", LISD_UI_MODULE_DIR), StartStatus::Started);
  ASSERT_TRUE(ModuleLoaded());
  ASSERT_FALSE(NonInteractive());
  ASSERT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr)
      << "the module makes the application object the host lacks";
  EXPECT_EQ(RunLogLinesWith("界面模块无法加载"), 0);
  for (const BoxCase& c : kBoxCases) {
    SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " press " << c.press);
    Seen seen;
    AnswerNextBox(c.press, &seen);
    EXPECT_EQ(ShowInfoBox("样本 0001", c.kind), c.answer);
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.caption.toStdString(), c.caption);
    EXPECT_EQ(seen.text.toStdString(), "样本 0001");
    EXPECT_EQ(seen.icon, c.icon);
    EXPECT_EQ(seen.buttons, c.buttons);
    EXPECT_EQ(seen.byDefault, c.byDefault);
    EXPECT_EQ(seen.noFocus, c.noFocus);
  }
  EXPECT_EQ(ShowInfoBox("none", 9), kButtonCancel) << "an unknown kind shows nothing";
  // Windows still go the way they went without a screen: not shown, Cancel.
  CountedWindow window;
  EXPECT_EQ(CurrentDialogs().ShowModalWindow(window), kButtonCancel);
  EXPECT_EQ(window.unattendedRuns, 0);
  context_.reset();
  EXPECT_NE(QCoreApplication::instance(), nullptr) << "kept for the life of the process";
}

TEST_F(UiStart, TheHostsApplicationIsUsedAndKept) {
  testing::SetEnvironment("QT_QPA_PLATFORM", "offscreen");
  int argc = 1;
  char name[] = "host";
  char* argv[] = {name, nullptr};
  {
    QApplication host(argc, argv);
    ASSERT_EQ(Start("qt", LISD_UI_MODULE_DIR), StartStatus::Started);
    ASSERT_FALSE(NonInteractive());
    EXPECT_EQ(QCoreApplication::instance(), &host);
    Seen seen;
    AnswerNextBox(QMessageBox::Ok, &seen);
    EXPECT_EQ(ShowInfoBox("完成", kInfoHint), kButtonOk);
    EXPECT_TRUE(seen.found);
    context_.reset();
    EXPECT_EQ(QCoreApplication::instance(), &host) << "the stop leaves the host's application";
  }
}

}  // namespace
}  // namespace lis
