// The dispense result query window on screen, opened through the library's
// SampleDispenseModify export as a host calls it ("UserInterface"="qt", Qt's
// offscreen platform): the panel's filter reaches the query, the item list
// follows the chosen sample, the sample buttons follow the list, and the
// window closes through its tool bar.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/DemoFixture.h"
#include "tests/support/Environment.h"
#include "tests/support/ModalStaff.h"

namespace lis::test {
namespace {

using testing::EnsureApplication;

constexpr const char* kCaption = "样本分发查询";

// Found by their Qt classes: the module's own classes are its copy, not the test's.
template <typename T>
T* Child(QWidget* window, const char* name) {
  T* child = window->findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(child, nullptr) << name;
  return child;
}

// The texts of the column titled `title` of a grid, row by row.
std::vector<std::string> ColumnTexts(const QTableView& grid, const char* title) {
  std::vector<std::string> out;
  const QAbstractItemModel& model = *grid.model();
  for (int c = 0; c < model.columnCount(); ++c) {
    if (model.headerData(c, Qt::Horizontal).toString() != QString::fromUtf8(title)) continue;
    for (int r = 0; r < model.rowCount(); ++r)
      out.push_back(model.index(r, c).data().toString().toStdString());
  }
  return out;
}

// Every text the card shows, each followed by "|", after a "|".
std::string CardValues(const QWidget& card) {
  std::string out = "|";
  for (const QLabel* label : card.findChildren<QLabel*>()) out += label->text().toStdString() + "|";
  return out;
}

std::vector<std::string> Sorted(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  return texts;
}

// The sample buttons, each enabled or not, as "1" and "0".
std::string ButtonStates(QWidget* window) {
  std::string out;
  for (const char* name :
       {"btnDispenseAdjust", "btnDispenseCancel", "btnModify", "btnGroup", "btnPrint"}) {
    auto* button = window->findChild<QAbstractButton*>(QString::fromLatin1(name));
    out += button == nullptr ? "?" : button->isEnabled() ? "1" : "0";
  }
  return out;
}

class ResultQueryWindow : public DemoLibrary {
 protected:
  void SetUp() override {
    DemoLibrary::SetUp();
    testing::SetEnvironment("QT_QPA_PLATFORM", "offscreen");
    EnsureApplication();
    StartService();
    // 1001 dispensed to two targets (listed twice), 1002 to one; both today.
    Exec(kDispensedSpecimen);
    Exec("update NRequestForm set DispenseFlag=1 where SerialNo='1002'");
    SetIni("LocalConfig", "UserInterface", "qt");
    SetIni("LocalConfig", "AutoConfirm", "0");
  }

  int32_t Modify() {
    auto modify = reinterpret_cast<testing::ModifyFn>(dlsym(handle_, "SampleDispenseModify"));
    EXPECT_NE(modify, nullptr);
    return modify ? modify() : 0;
  }
};

TEST_F(ResultQueryWindow, TheFilterReachesTheQueryAndTheItemsFollowTheChosenSample) {
  ASSERT_EQ(Start(), 1);
  const std::string patNo1001 = One("select PatNo from NRequestForm where SerialNo='1001'");
  const std::string patNo1002 = One("select PatNo from NRequestForm where SerialNo='1002'");
  ASSERT_NE(patNo1001, patNo1002);
  QSize size;
  std::string opened, listed, cleared;
  std::vector<std::string> all, filtered, filteredItems, followed;
  testing::Staff staff({{kCaption, [&](QWidget* w) {
                           size = w->size();
                           auto* samples = Child<QTableView>(w, "dbgSample");
                           auto* items = Child<QTableView>(w, "dbgSampleItem");
                           auto* serial = Child<QLineEdit>(w, "edtserialno");
                           auto* refresh = Child<QToolButton>(w, "btnRefresh");
                           auto* card = Child<QWidget>(w, "dbgDoctorAdviceView");
                           if (!samples || !items || !serial || !refresh || !card) return;
                           opened = std::to_string(samples->model()->rowCount()) + ButtonStates(w);

                           refresh->click();
                           all = Sorted(ColumnTexts(*samples, "条码号"));
                           listed = ButtonStates(w);

                           serial->setText(QStringLiteral("1002"));
                           refresh->click();
                           filtered = ColumnTexts(*samples, "条码号");
                           filteredItems = ColumnTexts(*items, "项目编号");

                           serial->clear();
                           refresh->click();
                           // Each row chosen in turn: the items and the card follow it.
                           const std::vector<std::string> rows = ColumnTexts(*samples, "条码号");
                           for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
                             samples->selectRow(r);
                             std::string line = rows[static_cast<size_t>(r)] + ":";
                             for (const std::string& no : Sorted(ColumnTexts(*items, "项目编号")))
                               line += no + ",";
                             followed.push_back(line + CardValues(*card));
                           }

                           Child<QToolButton>(w, "btnClear")->click();
                           cleared = std::to_string(samples->model()->rowCount()) + ButtonStates(w);
                           testing::Press(w, QStringLiteral("关闭"));
                         }}});
  Modify();
  EXPECT_TRUE(staff.Done()) << staff.seen.toStdString();
  EXPECT_EQ(size, QSize(965, 608));
  EXPECT_EQ(opened, "000000") << "an empty list, the sample buttons disabled";
  EXPECT_EQ(all, (std::vector<std::string>{"1001", "1001", "1002"}));
  EXPECT_EQ(listed, "11111");
  EXPECT_EQ(filtered, (std::vector<std::string>{"1002"}));
  EXPECT_EQ(filteredItems, (std::vector<std::string>{"101"}));
  ASSERT_EQ(followed.size(), 3u);
  for (const std::string& line : followed) {
    SCOPED_TRACE(line);
    if (line.starts_with("1001:"))
      EXPECT_TRUE(line.starts_with("1001:101,102,|") &&
                  line.find("|" + patNo1001 + "|") != std::string::npos);
    else
      EXPECT_TRUE(line.starts_with("1002:101,|") &&
                  line.find("|" + patNo1002 + "|") != std::string::npos);
  }
  EXPECT_EQ(cleared, "000000");
}

}  // namespace
}  // namespace lis::test
