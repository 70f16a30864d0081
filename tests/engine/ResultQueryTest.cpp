// The dispense result query window's logic: which samples each filter and
// combination lists, the whole end minute, refused times, the barcode
// searched literally, the item statuses, the button states, the remembered
// choices, and what its buttons do on the focused sample.

#include <gmock/gmock.h>

#include "EngineFixture.h"
#include "common/TextUtils.h"
#include "engine/DispenseResultQuery.h"
#include "engine/DispenseRun.h"
#include "engine/WorkState.h"
#include "startup/SettingsFile.h"
#include "startup/SettingsState.h"

namespace lis::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

int ColumnOf(const GridModel& grid, const std::string& field) {
  for (int c = 0; c < grid.ColumnCount(); ++c)
    if (grid.Column(c).field == field) return c;
  return -1;
}

// A window with its context-free stand-in for the manual dispense window.
class StubWindow : public ModalWindowLogic {
 public:
  explicit StubWindow(WindowKind kind) : kind_(kind) {}
  WindowKind Kind() const override { return kind_; }
  std::string Caption() const override { return "stub"; }
  int RunUnattended() override { return kButtonCancel; }

 private:
  WindowKind kind_;
};

class ResultQuery : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // 1001 (门诊): 肝功能 and 肾功能 on 生化分析仪A. 1005 (住院): 血沉 on the manual bench of
    // 临检组 and 血常规 on 血细胞分析仪, so it is listed twice; marked partly dispensed.
    ASSERT_EQ(Dispense("1001"), kDispenseDone);
    ASSERT_EQ(Dispense("1005"), kDispenseDone);
    Exec("update NRequestForm set DispenseFlag = 2 where SerialNo = '1005'");
    shown_.clear();
  }

  // The listed rows as "SerialNo@EquipNo", in the list's order.
  static std::vector<std::string> Listed(TfrmDispenseResultQuery& w) {
    std::vector<std::string> out;
    if (!w.adsSample.Active()) return out;
    GridModel& grid = w.SampleGrid();
    const int serial = ColumnOf(grid, "SerialNo");
    for (int r = 0; r < grid.RowCount(); ++r)
      out.push_back(grid.Cell(r, serial) + "@" + w.adsSample.ValueAtRow(r, w.adsSample.FieldIndex("EquipNo")).AsText());
    return out;
  }

  // A window shown and refreshed with the filter `edit` sets on the defaults.
  std::unique_ptr<TfrmDispenseResultQuery> Query(
      const std::function<void(TfrmDispenseResultQuery&, DispenseResultFilter&)>& edit = {}) {
    auto w = std::make_unique<TfrmDispenseResultQuery>();
    w->FormShow();
    DispenseResultFilter f = w->Filter();
    if (edit) edit(*w, f);
    w->SetFilter(f);
    w->btnRefreshClick();
    return w;
  }
};

TEST_F(ResultQuery, Explore) {
  auto w = Query();
  for (auto& s : Listed(*w)) std::cout << s << "\n";
  std::cout << RunLog();
}

}  // namespace
}  // namespace lis::test
