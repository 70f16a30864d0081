// The windows over their view interfaces: what each shows, what its buttons
// hand to the view, and how it closes; run modally through the Qt dialogs.

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <string>
#include <vector>

#include "tests/support/ModalStaff.h"
#include "tests/ui/QtFakes.h"
#include "ui/GridView.h"
#include "ui/QtDialogs.h"
#include "ui/ViewWindows.h"

namespace lis {
namespace {

using testing::Col;
using testing::FakeGrid;
using testing::FakeServices;

using testing::Child;

// The grids start empty and are filled in FormShow, so a row seen in the dialog shows that
// FormShow has already run. The view puts its question through the same Dialogs object that runs
// its window, so the message box opens while the dialog is still modal.
class FakeCancelView : public DispenseCancelView {
 public:
  explicit FakeCancelView(Dialogs& dialogs) : dialogs_(dialogs) {}
  std::string Caption() const override { return "分发取消"; }
  int RunUnattended() override { return kButtonCancel; }
  void FormShow() override {
    ++shows;
    top.SetRows({{"12", "张三", "0001"}});
    results.SetRows({{"完成", "血常规", "1001"}});
  }
  GridModel& BarCodeItemGrid() override { return top; }
  GridModel& DispenseResultGrid() override { return results; }
  GridModel& ReqstResultGrid() override { return reqst; }
  // True only for Yes. In the cases below a No still ends the dialog, but with kButtonCancel; it
  // does not keep it open as a refusal in the sample number window does.
  bool btnOKClick() override {
    MessageBoxRequest request;
    request.text = "你确定要取消分发该条码的样本吗？";
    request.caption = "选择信息";
    request.icon = MessageIcon::Question;
    request.buttons = MessageButtons::YesNo;
    request.defaultButton = kButtonNo;
    return dialogs_.ShowMessage(request) == kButtonYes;
  }

  int shows = 0;
  FakeGrid top{"dbgBarCodeItem",
               {Col("Bed", "床号", 43), Col("CName", "姓名", 56), Col("NBarCode", "条码号", 83)},
               {}};
  FakeGrid results{
      "DBGrid1",
      {Col("autowrite", "状态"), Col("ItemName", "分发项目", 141), Col("sampleno", "样本号", 131)},
      {}};
  FakeGrid reqst{
      "dbgDispenseItem", {Col("ItemName", "项目名称", 111), Col("Value", "检验结果")}, {}};

 private:
  Dialogs& dialogs_;
};

// A window of a kind one past the last: no window here draws it, whatever
// windows are added, so it goes to the fallback dialogs.
class OtherWindow : public ModalWindowLogic {
 public:
  WindowKind Kind() const override { return static_cast<WindowKind>(kWindowKindCount); }
  std::string Caption() const override { return "手工分发"; }
  // Differs from the kButtonCancel the test expects, so an answer taken from an unattended run
  // would be noticed.
  int RunUnattended() override { return kButtonOk; }
};

class QtWindows : public ::testing::Test {
 protected:
  // The raw pointer is taken before the move because QtDialogs then owns the fallback; it stays
  // usable for counting as long as dialogs_ lives. services_ is declared before dialogs_ and so is
  // destroyed after it.
  QtWindows() {
    auto fallback = std::make_unique<testing::FallbackDialogs>();
    fallback_ = fallback.get();
    dialogs_ = std::make_unique<ui::QtDialogs>(std::move(fallback), services_);
  }

  FakeServices services_;
  testing::FallbackDialogs* fallback_;
  std::unique_ptr<ui::QtDialogs> dialogs_;
};

// legend: button pressed in the dialog, answer to the question (NoButton:
// none asked), the dialog's result
struct CancelCase {
  const char* button;
  QMessageBox::StandardButton answer;
  int result;
};

// The first two rows press the same button and differ only in the answer, which alone turns the
// result from Cancel to OK. The third arms no answer and expects that no question was asked.
const CancelCase kCancelCases[] = {
    {"btnOK", QMessageBox::No, kButtonCancel},
    {"btnOK", QMessageBox::Yes, kButtonOk},
    {"btnCancel", QMessageBox::NoButton, kButtonCancel},
};

TEST_F(QtWindows, TheCancelDialogClosesWithOKOnlyWhenTheQuestionIsAnsweredYes) {
  // The host's window, which the dialog is centred on.
  QWidget host;
  host.setGeometry(200, 150, 800, 600);
  for (const CancelCase& c : kCancelCases) {
    SCOPED_TRACE(::testing::Message() << c.button << " " << c.answer);
    ASSERT_TRUE(testing::ShowActive(host));
    FakeCancelView view(*dialogs_);
    std::string asked;
    QPoint centre;
    std::vector<std::string> warnings;
    // The callback has to be registered before ShowModalWindow, which does not return until the
    // dialog is closed. What must be compared afterwards is copied into the locals outside,
    // because the window is looked at only while it is up.
    testing::WhenModal<ui::DispenseCancelWindow>([&](ui::DispenseCancelWindow* window) {
      EXPECT_EQ(window->windowTitle().toStdString(), "分发取消");
      EXPECT_EQ(window->size(), QSize(759, 301));
      EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowCloseButtonHint));
      centre = window->frameGeometry().center();
      auto* grid = Child<ui::GridView>(*window, "dbgBarCodeItem");
      EXPECT_EQ(grid->model()->rowCount(), 1) << "shown after FormShow";
      for (QLabel* label : window->findChildren<QLabel*>())
        if (label->font().bold()) warnings.push_back(label->text().toStdString());
      // A QDialog closes on Escape by default, so this checks that the window holds the key back.
      // It comes before the button is pressed, while the dialog is still open.
      QTest::keyClick(window, Qt::Key_Escape);
      EXPECT_TRUE(window->isVisible()) << "Escape does not close it";
      // Armed before the click, since the click does not return until the question has been
      // answered.
      if (c.answer != QMessageBox::NoButton) testing::AnswerNextBox(c.answer, &asked);
      Child<QPushButton>(*window, c.button)->click();
    });
    EXPECT_EQ(dialogs_->ShowModalWindow(view), c.result);
    EXPECT_EQ(view.shows, 1);
    EXPECT_EQ(asked, c.answer == QMessageBox::NoButton ? "" : "你确定要取消分发该条码的样本吗？");
    // Compares the frame centres with a little room for rounding: 2 pixels off across and 2 down
    // add up to 4 and still pass.
    EXPECT_LE((centre - host.frameGeometry().center()).manhattanLength(), 4);
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "取消分发将对样本分发过程进行逆反，把样本状态还原到签收前的状态。当前",
                            "样本号将分配给其他样本。"}));
  }
  EXPECT_EQ(fallback_->windows, 0);
}

TEST_F(QtWindows, KindsNotDrawnHereGoToTheFallback) {
  OtherWindow window;
  EXPECT_EQ(dialogs_->ShowModalWindow(window), kButtonCancel);
  EXPECT_EQ(fallback_->windows, 1);
}

class FakeSampleNoView : public SetSampleNoView {
 public:
  std::string Caption() const override { return "样本号修改"; }
  int RunUnattended() override { return kButtonCancel; }
  void FormShow() override { ++shows; }
  GridModel& DispenseItemGrid() override { return items; }
  GridModel& ReqstResultGrid() override { return results; }
  // The placeholder would end up in the edit if the window read the number before calling
  // FormShow; the test's "0012" therefore fixes that order.
  std::string OldSampleNo() const override { return shows ? "0012" : "not shown yet"; }
  bool btnOKClick(const std::string& newSampleNo) override {
    given.push_back(newSampleNo);
    return takes;
  }

  int shows = 0;
  bool takes = false;
  std::vector<std::string> given;
  FakeGrid items{"dbgDispenseItem", {Col("autowrite", "状态", 61)}, {}};
  FakeGrid results{"DBGrid1", {Col("SectionName", "检验小组")}, {}};
};

// One window goes through a refusal and then an acceptance. The view records each number it is
// handed, so the two equal entries at the end show that the refused text stayed in the edit and
// that the quote reached the view unchanged.
TEST(SampleNoWindow, ARefusedNumberKeepsTheDialogOpenWithTheEditFocused) {
  FakeSampleNoView view;
  ui::SetSampleNoWindow window(view);
  ASSERT_TRUE(testing::ShowActive(window));
  auto* edit = Child<QLineEdit>(window, "edtSampleNo");
  auto* ok = Child<QPushButton>(window, "btnOK");
  EXPECT_EQ(view.shows, 1);
  EXPECT_EQ(edit->text().toStdString(), "0012");
  EXPECT_TRUE(ok->isDefault());
  edit->setText("0013'");
  // Focus is moved off the edit first; otherwise finding it there after the refusal would prove
  // nothing.
  ok->setFocus();
  ok->click();
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(edit->hasFocus());
  view.takes = true;
  QTest::keyClick(edit, Qt::Key_Return);  // the default button
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(window.result(), QDialog::Accepted);
  EXPECT_EQ(view.given, (std::vector<std::string>{"0013'", "0013'"}));
}

class FakeSerialNoOrderView : public SerialNoOrderView {
 public:
  std::string Caption() const override { return "请确认分发起始序号"; }
  int RunUnattended() override { return kButtonOk; }
  std::string FormName() const override { return "frmSerialNoOrder"; }
  std::string SerialNoOrder() const override { return "12"; }
  void edtSerialNoOrderChange(const std::string& text) override { changes.push_back(text); }
  bool btnQueDingClick(const std::string& text) override {
    confirmed.push_back(text);
    return takes;
  }

  bool takes = false;
  std::vector<std::string> changes, confirmed;
};

// Traced: filling in "12" already counts as a change, the typed 3 gives "123", and two backspaces
// give "12" and "1". The rejected characters leave the text alone and add no entry, hence four
// changes.
TEST(SerialNoOrderWindow, TheEditTakesDigitsOnlyAndEveryChangeGoesToTheView) {
  FakeServices services;
  // The height is stored as a negative number and comes out as a pixel size of 16.
  services.WriteSetting("LocalConfig", "FontHeight", "-16");
  FakeSerialNoOrderView view;
  ui::SerialNoOrderWindow window(view, services);
  EXPECT_EQ(window.objectName().toStdString(), "frmSerialNoOrder");
  ASSERT_TRUE(testing::ShowActive(window));
  auto* edit = Child<QLineEdit>(window, "edtSerialNoOrder");
  EXPECT_EQ(edit->font().pixelSize(), 16) << "the base form's font reaches its controls";
  EXPECT_EQ(edit->text().toStdString(), "12");
  edit->setFocus();
  // Puts the cursor at the end without selecting, so the typed digit is appended to "12" and does
  // not replace it.
  edit->end(false);
  QTest::keyClicks(edit, "a3-b .");
  EXPECT_EQ(edit->text().toStdString(), "123");
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClick(edit, Qt::Key_Backspace);
  EXPECT_EQ(edit->text().toStdString(), "1");
  EXPECT_EQ(view.changes, (std::vector<std::string>{"12", "123", "12", "1"}));

  auto* ok = Child<QPushButton>(window, "btnQueDing");
  ok->setFocus();
  ok->click();
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(edit->hasFocus());
  view.takes = true;
  ok->click();
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(view.confirmed, (std::vector<std::string>{"1", "1"}));
}

TEST(SerialNoOrderWindow, TheCloseBoxClosesWithoutAsking) {
  FakeServices services;
  FakeSerialNoOrderView view;
  ui::SerialNoOrderWindow window(view, services);
  ASSERT_TRUE(testing::ShowActive(window));
  EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowCloseButtonHint));
  window.close();
  EXPECT_FALSE(window.isVisible());
  EXPECT_TRUE(view.confirmed.empty());
}

class FakeEquipView : public SetEquipSampleNoView {
 public:
  std::string Caption() const override { return "设置仪器样本号"; }
  int RunUnattended() override { return kButtonOk; }
  void FormShow() override { grid.SetRows({{"0001", "", "血常规"}, {"0002", "", "尿常规"}}); }
  GridModel& Grid() override { return grid; }
  // Built from the grid's current row, cells 0 and 2, so the memo text changes with the row; with
  // no current row the list is empty.
  std::vector<std::string> ItemListLines() const override {
    if (grid.CurrentRow() < 0) return {};
    return {grid.Cell(grid.CurrentRow(), 0), grid.Cell(grid.CurrentRow(), 2)};
  }
  // Copies the edits as they stand when OK is handled, so one arriving later would be missing. The
  // optional stays unset if OK never reaches the view, which an empty list could not tell apart
  // from no edits.
  void btnOKClick() override { editsAtOK = grid.edits; }

  FakeGrid grid{"DBGrid1",
                {Col("SerialNo", "条形码", 150), Col("EquipSampleNo", "仪器样本号", 80, true, true),
                 Col("CName", "仪器名称", 160)},
                {}};
  std::optional<std::vector<std::string>> editsAtOK;
};

TEST(EquipSampleNoWindow, TheMemoFollowsTheRowAndOKTakesTheCellBeingEdited) {
  FakeEquipView view;
  ui::SetEquipSampleNoWindow window(view);
  ASSERT_TRUE(testing::ShowActive(window));
  EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  auto* grid = Child<ui::GridView>(window, "DBGrid1");
  auto* memo = Child<QPlainTextEdit>(window, "mmItemList");
  EXPECT_EQ(grid->font().pixelSize(), 21);
  EXPECT_TRUE(grid->font().bold());
  EXPECT_EQ(grid->horizontalHeader()->font().pixelSize(), 14);
  EXPECT_EQ(memo->toPlainText().toStdString(), "0001\n血常规");
  view.grid.SetCurrentRow(1);
  EXPECT_EQ(memo->toPlainText().toStdString(), "0002\n尿常规");

  grid->setCurrentIndex(grid->model()->index(1, 1));
  grid->edit(grid->currentIndex());
  // The cell's editor must have taken the focus from the grid, because the keys below go to
  // whichever widget has it.
  ASSERT_NE(QApplication::focusWidget(), grid);
  QTest::keyClicks(QApplication::focusWidget(), "A12");
  // click() does not move the focus, so the open editor is not closed by losing it; the window
  // itself has to commit "A12" before it calls the view.
  Child<QPushButton>(window, "btnOK")->click();
  ASSERT_TRUE(view.editsAtOK);
  EXPECT_EQ(*view.editsAtOK, std::vector<std::string>{"1,1=A12"});
  EXPECT_EQ(window.result(), QDialog::Accepted);
}

}  // namespace
}  // namespace lis
