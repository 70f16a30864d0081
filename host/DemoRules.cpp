// The rule test file of the demo configuration (dispense type 1, node DEMO):
// one case per kind of decision the demo's rules make. init-demo writes it
// into the demo folder; `check-rules` must pass on a fresh demo folder.

#include "host/DemoDatabase.h"

namespace lis::host {

// The barcode cases rest on the demo data, so a change to that data or to the demo's rules needs
// the matching expectations changed here too. The expected numbers follow from the case's clock:
// at 2024-03-05, A202403050001 carries the full date and U2403001 only year and month. Cases with
// "items" describe a request of their own instead of naming a barcode. The case for 1011 expects
// only a status, with no item line. The text is a raw string, so line breaks count as written and
// a closing parenthesis directly followed by a double quote would end it.
const char* const kDemoRuleFileText =
    R"(# Rule test file of the demo configuration (node DEMO, dispense type 1 常规分发).
# Run: lisdispense-host --app-path DIR --node DEMO check-rules DIR/DemoRules.txt
# Every case is a dry run: nothing is kept. The clock of each case is given
# with "at", so the dates in the sample numbers are fixed.

case 肝功能 has one candidate and 肾功能 follows it
barcode: 1001
at: 2024-03-05 09:00:00
expect: 肝功能 -> 生化分析仪A A20240305####
expect: 肾功能 -> 生化分析仪A A202403050001

case 电解质 goes to its ranked instrument, 肾功能 by instrument order
barcode: 1002
at: 2024-03-05 09:00:00
expect: 电解质 -> 生化分析仪B B0001
expect: 肾功能 -> 生化分析仪A A202403050001

case the emergency patient's 葡萄糖 by item rule, 肝功能 follows
barcode: 1003
at: 2024-03-05 09:00:00
expect: 葡萄糖 -> 急诊生化仪 J#-#
expect: 肝功能 -> 急诊生化仪 J1-1

case 乙肝表面抗原 by item rule, the day-run counter in the number
barcode: 1004
at: 2024-03-05 09:00:00
expect: 乙肝表面抗原 -> 免疫分析仪 2403055-1
expect: 促甲状腺激素 -> 免疫分析仪 2403055-1
expect: 甲胎蛋白 -> 免疫分析仪 2403055-1

case 血沉 of an inpatient goes to the 临检组 bench
barcode: 1005
at: 2024-03-05 09:00:00
expect: 血沉 -> 手工-临检组 1
expect: 血常规 -> 血细胞分析仪 X2

case 血沉 of an outpatient is left to staff
barcode: 1006
at: 2024-03-05 09:00:00
expect: 血沉 -> none
expect: 血常规 -> 血细胞分析仪 X*

case 尿常规 to 尿液分析仪, 涂片镜检 to the microbiology bench
barcode: 1007
at: 2024-03-05 09:00:00
expect: 尿常规 -> 尿液分析仪 U2403001
expect: 涂片镜检 -> 手工-微生物组 W1

case a barcode whose only item belongs to another dispense type
barcode: 1011
at: 2024-03-05 09:00:00
status: -1

case a made-up outpatient request: 葡萄糖 follows 肝功能 to 生化分析仪A
items: 葡萄糖, 肝功能
sick type: 门诊
test type: 常规
sign-in: 2024-03-05 08:30:00
at: 2024-03-05 09:00:00
expect: 肝功能 -> 生化分析仪A A202403050001
expect: 葡萄糖 -> 生化分析仪A A202403050001

case a made-up emergency request at night: 葡萄糖 by item rule
items: 葡萄糖
sick type: 急诊
sign-in: 2024-03-05 23:30:00
at: 2024-03-05 23:40:00
expect: 葡萄糖 -> 急诊生化仪 J1-1
)";

}  // namespace lis::host
