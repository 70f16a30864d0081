// Where the selection modes send each item: the demo requests, and small
// configurations that show one rule each.

#include <gmock/gmock.h>

#include "EngineFixture.h"
#include "common/uCommonFunction.h"
#include "engine/uSampleDispenseOperate.h"

namespace lis::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

class Modes : public EngineTest {};

// The demo's requests on node DEMO (type 1) at 09:00 on 2024-03-05.
TEST_F(Modes, DemoRequestsGoWhereTheirRulesSay) {
  // legend: barcode, status, "item>target:number" rows
  struct Case {
    const char* serial;
    std::int32_t status;
    std::vector<std::string> placement;
  } cases[] = {
      // single candidate, then the profile follows it
      {"1001", 0, {"101>1:A202403050001", "102>1:A202403050001"}},
      // 电解质 by its item rank to 生化B; 肾功能 unranked, by instrument order to 生化A
      {"1002", 0, {"102>1:A202403050002", "103>2:B0001"}},
      // the item rule sends 葡萄糖 to 急诊生化; 肝功能 follows although 生化A ranks first
      {"1003", 0, {"4>7:J1-1", "101>7:J1-1"}},
      // rule, then two single candidates on the same instrument: one number
      {"1004", 0, {"9>3:2403055-1", "10>3:2403055-1", "11>3:2403055-1"}},
      // an inpatient's 血沉 by its rule to the manual bench of 临检组; X1 of this week is
      // taken by the report of 1000 the day before
      {"1005", 0, {"19>-3:1", "104>4:X2"}},
      // an outpatient's 血沉: no rule, no candidate; staff are asked
      {"1006", 0, {"104>4:X3"}},
      {"1007", 0, {"16>5:U2403001", "20>-4:W1"}},
      {"1008", 0, {"17>6:M1"}},
      {"1009", 0, {"101>1:A202403050003", "102>1:A202403050003", "103>1:A202403050003"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.serial);
    EXPECT_EQ(Dispense(c.serial), c.status);
    EXPECT_THAT(Placement(c.serial), ElementsAreArray(c.placement));
  }
  EXPECT_THAT(Shown(), ElementsAre("[选择信息] 还有未分发的项目,请手动分发"));
  EXPECT_THAT(RunLog(), HasSubstr("窗口不可用，按取消处理：手工分发项目"));
}

}  // namespace
}  // namespace lis::test
