// The windows of the engine through the window route of platform/Dialogs.h:
// the cancel dialog that the started library installs, a factory that replaces
// it (as a toolkit module does), and a route without the window.

#include <gmock/gmock.h>

#include "EngineFixture.h"
#include "engine/DispenseCancel.h"
#include "engine/DispenseCancelDialog.h"
#include "engine/DispenseRun.h"

namespace lis::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Dialogs in front of which somebody presses `windowAnswer` in every window
// and Yes in every question.
class AnsweringDialogs : public Dialogs {
 public:
  AnsweringDialogs(std::vector<std::string>& shown, int windowAnswer)
      : shown_(shown), windowAnswer_(windowAnswer) {}
  int ShowMessage(const MessageBoxRequest& request) override {
    shown_.push_back("[" + request.caption + "] " + request.text);
    return request.buttons == MessageButtons::Ok ? kButtonOk : kButtonYes;
  }
  int ShowModalWindow(ModalWindowLogic& window) override {
    shown_.push_back("[" + window.Caption() + "] (window)");
    return windowAnswer_;
  }

 private:
  std::vector<std::string>& shown_;
  int windowAnswer_;
};

class WindowRoute : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(Dispense("1001"), kDispenseDone);
    ASSERT_THAT(Placement("1001"), Not(IsEmpty()));
    shown_.clear();
  }
};

TEST_F(WindowRoute, TheStartedLibraryAsksForTheCancelDialog) {
  ASSERT_TRUE(WindowAvailable(WindowKind::DispenseCancel));
  // The recording dialogs close every window with Cancel.
  EXPECT_EQ(CancelDispense("1001"), kCancelDeclined);
  EXPECT_THAT(Shown(), ElementsAre("[分发取消] (window)"));
  EXPECT_THAT(Placement("1001"), Not(IsEmpty()));
}

TEST_F(WindowRoute, AFactoryInstalledLaterMakesTheCancelDialog) {
  std::vector<std::string> made;
  InstallWindowFactory(WindowKind::DispenseCancel, [&](const WindowRequest& request) {
    made.push_back(request.serialNo);
    return std::make_unique<TfrmDispenseCancel>(request.serialNo);
  });
  std::vector<std::string> shown;
  InstallDialogs(std::make_unique<AnsweringDialogs>(shown, kButtonOk));
  EXPECT_EQ(CancelDispense("1001"), kCancelDone);
  EXPECT_THAT(made, ElementsAre("1001"));
  EXPECT_THAT(shown, ElementsAre("[分发取消] (window)"));
  EXPECT_THAT(Placement("1001"), IsEmpty());
  EXPECT_EQ(One("select SignFlag, DispenseFlag from NRequestForm where SerialNo = '1001'"), "1|3");
}

TEST_F(WindowRoute, WithoutTheCancelDialogNothingIsCancelled) {
  RemoveEngineWindows();
  ASSERT_FALSE(WindowAvailable(WindowKind::DispenseCancel));
  std::vector<std::string> shown;
  InstallDialogs(std::make_unique<AnsweringDialogs>(shown, kButtonOk));
  EXPECT_EQ(CancelDispense("1001"), kCancelDeclined);
  EXPECT_THAT(shown, IsEmpty());
  EXPECT_THAT(RunLog(), HasSubstr("窗口不可用，按取消处理：分发取消"));
  EXPECT_THAT(Placement("1001"), Not(IsEmpty()));
}

}  // namespace
}  // namespace lis::test
