// The manual dispense window on screen, through the library's exports as a
// host calls them: "UserInterface"="qt" under Qt's offscreen platform; a
// dispense run that leaves an item unplaced asks for the window, and staff
// place the rest there.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <string>

#include "tests/support/ModalStaff.h"
#include "tests/ui/DemoScreen.h"

namespace lis::test {
namespace {

using testing::Staff;

class HandDispenseScreen : public DemoScreen {};

// 2011: 血常规 goes to its one target; 红细胞计数 is made an item of the
// node's dispense type on an instrument that is no target of it, so no rule
// places it and the run asks for the window.
TEST_F(HandDispenseScreen, ItemsPlacedByHandLeaveTheRequestDispensed) {
  Exec("insert into DispenseEquipItem (DispenseTypeNo, EquipNo, ItemNo) values (1, 99, 13)");
  ASSERT_EQ(Start(), 1);
  const std::string type = One("select jztype from NurseStationForm where SerialNo='2011'");
  ASSERT_EQ(Sign("2011", "护士甲", "2024-03-05 14:20:00", std::stoi(type)), 0);
  bool emptied = false;
  Staff staff(
      {{"选择信息", [](QWidget* w) { testing::PressBox(w, QMessageBox::Yes, QMessageBox::Yes); }},
       {"手工分发项目", [&emptied](QWidget* w) { emptied = testing::PlaceEveryItem(w); }}});
  EXPECT_EQ(dispense_("2011"), 0);
  EXPECT_TRUE(staff.Done()) << staff.seen.toStdString();
  EXPECT_TRUE(emptied) << "the window closed by itself after the last item";
  EXPECT_EQ(One("select DispenseFlag from NRequestForm where SerialNo='2011'"), "1");
  EXPECT_EQ(One("select count(*) from NRequestItem where SerialNo='2011' and "
                "coalesce(ItemDispenseFlag, 0) <> 1"),
            "0");
  EXPECT_EQ(One("select count(distinct ItemNo) from DispenseItemResult where SerialNo='2011'"),
            "2");
}

}  // namespace
}  // namespace lis::test
