// The cancel dialog on screen, through the library's exports as a host calls
// them: "UserInterface"="qt" under Qt's offscreen platform, staff answering
// with the dialog's buttons; and a library without its Qt module beside it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <filesystem>
#include <string>

#include "tests/support/ModalStaff.h"
#include "tests/ui/DemoScreen.h"

namespace lis::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCancelCaption = "分发取消";

using testing::Press;
using testing::Staff;

void PressBox(QWidget* window, QMessageBox::StandardButton which) {
  testing::PressBox(window, which, QMessageBox::No);  // No is the default
}

class CancelWindow : public DemoScreen {
 protected:
  void BeforeScreen() override { Exec(kDispensedSpecimen); }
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
