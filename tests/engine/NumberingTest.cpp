// Instrument sample numbers: the rule language, the highest number already
// used, the day-run counter, the receive-date shift window, and the attempts
// of a new result row.

#include <gmock/gmock.h>

#include "EngineFixture.h"
#include "common/TextUtils.h"
#include "engine/DispenseRun.h"
#include "engine/SampleNumbering.h"
#include "engine/WorkState.h"

namespace lis::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

std::string Parts(const std::string& rule) {
  const TSampleNoRule r = ParseSampleNoRule(rule, false);
  return r.prefix + "|" + r.dateFormat + "|" + (r.dateInNumber ? "Y" : "-") + "|" + r.period + "|" +
         r.low + "|" + r.high;
}

class Numbering : public EngineTest {
 protected:
  // The next number of target `equip` by `rule` for receive date `rd`; "section|number"
  // or "false|" when ComputeSampleNo refused.
  std::string Next(std::int64_t equip, const std::string& rule,
                   const std::string& rd = "2024-03-05") {
    std::int64_t section = -1;
    std::string number;
    const bool ok = ComputeSampleNo(equip, rule, rd, section, number);
    return ok ? std::to_string(section) + "|" + number : "false|" + number;
  }
  // A laboratory row of `table` (requestform or reportform).
  void Lab(const std::string& table, const std::string& receiveDate, int section,
           const std::string& sampleNo, int testType = 1) {
    Exec("insert into " + table + " (ReceiveDate, SectionNo, TestTypeNo, SampleNo) values (" +
         QuotedSql(receiveDate) + ", " + std::to_string(section) + ", " + std::to_string(testType) +
         ", " + QuotedSql(sampleNo) + ")");
  }
  // An earlier dispense result of target `equip`.
  void Earlier(int tempOrder, int equip, const std::string& sampleNo,
               const std::string& dispenseTime) {
    Exec(
        "insert into DispenseEquipResult (TempOrder, EquipNo, sampleno, DispenseTime, "
        "CombinationField) values (" +
        std::to_string(tempOrder) + ", " + std::to_string(equip) + ", " + QuotedSql(sampleNo) +
        ", " + QuotedSql(dispenseTime) + ", " + QuotedSql("x" + std::to_string(tempOrder)) +
        ") insert into DispenseItemResult (TempOrder, SerialNo, ItemNo) values (" +
        std::to_string(tempOrder) + ", 'E', 1)");
  }
};

TEST(SampleNoRule, PartsOfARule) {
  // legend: rule, prefix|date format|date in number|period|low|high
  struct Case {
    const char* rule;
    const char* parts;
  } cases[] = {
      {"A[yyyymmdd]{Y}<dy>(0001-9999)", "A|yyyymmdd|Y|dy|0001|9999"},
      {"[yymmdd%]{y}<dd>(1-999)", "|yymmdd%|Y|dd|1|999"},
      {"X[yyyymmdd]<wk>(1-9999)", "X|yyyymmdd|-|wk|1|9999"},
      {"B[](0001-9999)", "B||-|dy|0001|9999"},
      {"W(1-999)", "||-|dy|1|999"},  // no "[": no prefix
      {"", "||-|dy|1|9223372036854775807"},
      {"M[]{N}<QQ>(5-50)", "M||-|QQ|5|50"},
      // Periods that are no date part, and ranges without usable bounds, fall back.
      {"P[]<dy or 1=1>(1-9)", "P||-|dy|1|9"},
      {"P[]<weekly>(1-9)", "P||-|dy|1|9"},
      {"P[](1)", "P||-|dy|1|9223372036854775807"},
      {"P[]", "P||-|dy|1|9223372036854775807"},
      {"P[](1-9 or 1=1)", "P||-|dy|1|9223372036854775807"},
  };
  for (const Case& c : cases) EXPECT_EQ(Parts(c.rule), c.parts) << c.rule;
}

TEST(SampleNoRule, LikeLiteralMatchesOnlyItself) {
  EXPECT_EQ(LikeLiteral("A_1%"), "A!_1!%");
  EXPECT_EQ(LikeLiteral("O'[!"), "O''![!!");
  EXPECT_EQ(LikeLiteral("240305 5-"), "240305 5-");
}

TEST_F(Numbering, EveryKindOfRuleOnAnEmptyDay) {
  // legend: target, rule, "section|number"
  struct Case {
    std::int64_t equip;
    const char* rule;
    const char* expected;
  } cases[] = {
      {1, "A[yyyymmdd]{Y}<dy>(0001-9999)", "1|A202403050001"},
      {1, "A[yyyymmdd]<dy>(0001-9999)", "1|A0001"},  // the date is not part of the number
      {2, "B[](0001-9999)", "1|B0001"},
      {5, "U[yymm]{y}<mm>(001-999)", "3|U2403001"},
      {6, "M[]<qq>(1-99999)", "4|M1"},
      {-3, "", "3|1"},  // a manual bench: its section without Equipment
      {-4, "W[](1-999)", "4|W1"},
      {99, "Z[](1-9)", "false|"},  // no such instrument
  };
  for (const Case& c : cases) EXPECT_EQ(Next(c.equip, c.rule), c.expected) << c.rule;
  EXPECT_THAT(RunLog(), HasSubstr("未找到检验仪器"));
}

TEST_F(Numbering, TheDayRunCounter) {
  // Instrument 3 last ran on 2024-03-04 with TestTimes 4.
  const char* rule = "[yymmdd%]{Y}<dd>(1-999)";
  EXPECT_EQ(Next(3, rule), "2|2403055-1");
  EXPECT_EQ(One("select TestTimes, LastTestDate from DispenseEquip where DispenseTypeNo = 1 and "
                "EquipNo = 3"),
            "5|2024-03-05 09:00:00");
  EXPECT_EQ(Next(3, rule), "2|2403055-1") << "the same day reuses the counter";
  EXPECT_EQ(One("select TestTimes from DispenseEquip where DispenseTypeNo = 1 and EquipNo = 3"),
            "5");
  const DateTime tomorrow = *DateTime::Parse("2024-03-06 07:00:00");
  clock_->Set(tomorrow);
  EXPECT_EQ(Next(3, rule, "2024-03-06"), "2|2403066-1");
  // Without a date text the counter stands alone after the prefix.
  EXPECT_EQ(Next(7, "J[%]<yyyy>(1-9999)", "2024-03-06"), "5|J1-1");
}

TEST_F(Numbering, TheHighestNumberUsedBefore) {
  const char* rule = "A[yyyymmdd]{Y}<dy>(0001-9999)";
  Lab("requestform", "2024-03-05", 1, "A202403050007");
  EXPECT_EQ(Next(1, rule), "1|A202403050008");
  Lab("reportform", "2024-03-05", 1, "A202403050012");
  EXPECT_EQ(Next(1, rule), "1|A202403050013");
  Earlier(900, 1, "A202403050020", "2024-03-05 08:00:00.000");
  EXPECT_EQ(Next(1, rule), "1|A202403050021");
  // Not counted: another section, test type 2, another day, another prefix in the
  // laboratory, another target's dispenses, a number beyond the range.
  Lab("requestform", "2024-03-05", 2, "A202403050050");
  Lab("requestform", "2024-03-05", 1, "A202403050060", 2);
  Lab("requestform", "2024-03-04", 1, "A202403050070");
  Lab("requestform", "2024-03-05", 1, "B202403050080");
  Earlier(901, 2, "A202403050090", "2024-03-05 08:00:00.000");
  Lab("requestform", "2024-03-05", 1, "A2024030599999");
  EXPECT_EQ(Next(1, rule), "1|A202403050021");
  // Earlier dispenses of the target count whatever their prefix.
  Earlier(902, 1, "Q0030", "2024-03-05 08:30:00.000");
  EXPECT_EQ(Next(1, "Q[](0001-9999)"), "1|Q0031");
}

// The search reads the common case (fixed-width numbers after the prefix)
// from the indexes and everything else through one full statement; for every
// mix of stored numbers the next number must be the one that the plain
// statement, the union of the three lists with the running number converted
// for each row, gives.
TEST_F(Numbering, TheSearchAgreesWithThePlainStatement) {
  // The highest running number after `prefix` the plain statement finds, as text;
  // "NULL" when none, "error" when the statement fails.
  auto plain = [&](const std::string& prefix, const std::string& period, const std::string& low,
                   const std::string& high, const std::string& rd) {
    const std::string l = std::to_string(prefix.size());
    const std::string n = "case when len(sampleno)<=" + l +
                          " then - 9223372036854775808 else case when "
                          "ISNUMERIC(right(sampleno,len(sampleno)-" +
                          l + ")) = 1 then right(sampleno,len(sampleno)-" + l +
                          ") else - 9223372036854775808 end end";
    auto same = [&](const std::string& c) {
      return "datepart(yyyy," + c + ") =datepart(yyyy,'" + rd + "') and datepart(" + period + "," +
             c + ") =datepart(" + period + ",'" + rd + "')";
    };
    const std::string sql =
        "select max(" + n +
        ") as sampleno from ( select sampleno from requestform where sectionno=1 "
        "and sampleno like '" +
        prefix + "%' and " + same("receivedate") +
        " AND TestTypeNo=1 union select sampleno from reportform where sectionno=1 and sampleno "
        "like '" +
        prefix + "%' and " + same("receivedate") +
        " AND TestTypeNo=1 union select sampleno from dbo.DispenseItemResult a join "
        "dbo.DispenseEquipResult b on a.TempOrder = b.TempOrder where " +
        same("DispenseTime") + " and b.EquipNo = 1 ) as a where " + n + " between " + low +
        " and " + high;
    try {
      return One(sql);
    } catch (const std::exception&) {
      return std::string("error");
    }
  };
  // legend: rule, stored numbers ("R:" request form, "P:" report form, "D:" dispense with an
  // item row, "d:" dispense without one; "@date" after a number: its date if not 2024-03-05),
  // next number
  struct Case {
    const char* rule;
    std::vector<std::string> stored;
    const char* expected;
  } cases[] = {
      {"A[](0001-9999)", {}, "A0001"},
      {"A[](0001-9999)", {"R:A0007", "P:A0003", "D:A0005"}, "A0008"},
      {"A[](0001-9999)", {"D:A0005", "D:a0006", "R:a0002"}, "A0007"},  // letter case
      {"A[](0001-9999)", {"D:A0004", "d:A0009"}, "A0005"},             // a dispense without items
      {"A[](0001-9999)", {"d:A0009"}, "A0001"},
      {"A[](0001-9999)", {"d:A0009", "R:A0005"}, "A0006"},
      {"A[](0001-9999)", {"d:A0009", "P:A0009"}, "A0010"},
      {"A[](0001-9999)", {"D:A0004", "D:A0009@2024-03-04", "R:A0011@2024-03-04"}, "A0005"},
      {"A[](0001-9999)", {"D:A0004", "D:Q0030"}, "A0031"},    // dispenses count whatever prefix
      {"A[](0001-9999)", {"D:A0004", "R:Q0030"}, "A0005"},    // the laboratory's do not
      {"A[](0001-9999)", {"D:A0004", "D:A0008 "}, "A0009"},   // a trailing blank
      {"A[](0001-9999)", {"D:A0004", "D:A0012  "}, "A0013"},  // right() takes the blanks
      {"A[](0001-9999)", {"D:A0003", "D:A+005", "R:A12345"}, "A0006"},  // sign; beyond range
      {"A[](0001-9999)", {"D:A0003", "D:A 0042"}, "A0043"},
      {"A[](0001-9999)", {"D:A0003", "R:A1.5"}, "A0004"},
      // ISNUMERIC takes 1e05, the conversion to numeric refuses it: the statement fails.
      {"A[](0001-9999)", {"D:A0003", "D:A1e05"}, "A0001"},
      {"A[](0001-9999)", {"D:A0003", "D:AB12"}, "A0004"},
      {"A[](0001-9999)", {"D:A0003", "D:A"}, "A0004"},
      {"A[](0005-9999)", {"D:A0003"}, "A0005"},  // below the range
      {"A[](0001-0009)", {"D:A0003", "D:A0012"}, "A0004"},
      {"A[](1-999)", {"R:A9", "D:A10", "P:A7"}, "A11"},  // numbers without padding
      {"A[]", {"D:A9223372036854775806"}, "A9223372036854775807"},
      {"A[]", {"D:A9223372036854775807"}, ""},  // no number left in the range
      {"A[]", {"D:A99999999999999999999", "D:A12"}, "A13"},
      {"A[]<mm>(0001-9999)", {"D:A0004@2024-03-01", "R:A0007@2024-02-29"}, "A0005"},
      {"A[]<wk>(0001-9999)", {"D:A0004@2024-03-03", "R:A0007@2024-03-02"}, "A0005"},
      {"A[]<dd>(0001-9999)", {"D:A0004@2024-01-05", "R:A0002"}, "A0005"},
  };
  int order = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rule) + " case " + std::to_string(&c - cases));
    Exec(
        "delete from requestform delete from reportform delete from DispenseEquipResult "
        "delete from DispenseItemResult");
    for (const std::string& entry : c.stored) {
      const std::size_t at = entry.find('@');
      const std::string number = entry.substr(2, at == std::string::npos ? at : at - 2);
      const std::string day = at == std::string::npos ? "2024-03-05" : entry.substr(at + 1);
      switch (entry[0]) {
        case 'R':
          Lab("requestform", day, 1, number);
          break;
        case 'P':
          Lab("reportform", day, 1, number);
          break;
        case 'D':
          Earlier(++order, 1, number, day + " 08:00:00.000");
          break;
        default: {
          const std::string key = std::to_string(++order);
          Exec(
              "insert into DispenseEquipResult (TempOrder, EquipNo, sampleno, DispenseTime, "
              "CombinationField) values (" +
              key + ", 1, " + QuotedSql(number) + ", '" + day + " 08:00:00.000', 'c" + key + "')");
        }
      }
    }
    const std::string expected = c.expected;
    EXPECT_EQ(Next(1, c.rule), expected.empty() ? "false|" : "1|" + expected);
    const TSampleNoRule r = ParseSampleNoRule(c.rule, false);
    const std::string found = plain(r.prefix, r.period, r.low, r.high, "2024-03-05");
    std::string reference = r.prefix + r.low;
    if (found == r.high) {
      reference.clear();
    } else if (found != "NULL" && found != "error") {
      std::string next = std::to_string(std::stoll(found) + 1);
      if (next.size() < r.low.size()) next.insert(0, r.low.size() - next.size(), '0');
      reference = r.prefix + next;
    }
    EXPECT_EQ(expected, reference) << "the plain statement found " << found;
  }
}

TEST_F(Numbering, PaddingToTheLowBound) {
  // legend: highest number stored, rule, next number
  struct Case {
    const char* stored;
    const char* rule;
    const char* expected;
  } cases[] = {
      {"P0009", "P[](0001-99999)", "1|P0010"},
      {"P12345", "P[](0001-99999)", "1|P12346"},
      {"P9", "P[](1-999)", "1|P10"},
      {"P7", "P[](5-999)", "1|P8"},
  };
  for (const Case& c : cases) {
    Exec("delete from requestform");
    Lab("requestform", "2024-03-05", 1, c.stored);
    EXPECT_EQ(Next(1, c.rule), c.expected) << c.stored;
  }
  // Below the low bound nothing counts: the low bound itself comes next.
  Exec("delete from requestform");
  Lab("requestform", "2024-03-05", 1, "P3");
  EXPECT_EQ(Next(1, "P[](5-999)"), "1|P5");
}

TEST_F(Numbering, PeriodsCompareTheirDatePartWithinTheYear) {
  // legend: period, receive date of the stored number, receive date numbered, counts
  struct Case {
    const char* period;
    const char* stored;
    const char* rd;
    bool counts;
  } cases[] = {
      {"dy", "2024-03-05", "2024-03-05", true},
      {"dy", "2024-03-04", "2024-03-05", false},
      {"dd", "2024-01-05", "2024-03-05", true},
      {"dd", "2023-03-05", "2024-03-05", false},  // same day of month, other year
      {"wk", "2024-03-03", "2024-03-05", true},   // weeks start on Sunday
      {"wk", "2024-03-02", "2024-03-05", false},
      {"wk", "2023-12-31", "2024-01-02", false},  // the same week across the new year
      {"mm", "2024-03-01", "2024-03-05", true},
      {"mm", "2024-02-29", "2024-03-05", false},
      {"mm", "2024-12-31", "2024-12-01", true},
      {"qq", "2024-01-15", "2024-03-05", true},
      {"qq", "2024-04-01", "2024-03-05", false},
      {"qq", "2024-10-01", "2024-12-31", true},
      {"yyyy", "2024-12-31", "2024-03-05", true},
      {"yyyy", "2023-03-05", "2024-03-05", false},
      {"nonsense", "2024-03-05", "2024-03-05", true},  // read as dy
      {"nonsense", "2024-03-04", "2024-03-05", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.period) + " " + c.stored + " " + c.rd);
    Exec("delete from requestform");
    Lab("requestform", c.stored, 1, "P5");
    EXPECT_EQ(Next(1, std::string("P[]<") + c.period + ">(1-999)", c.rd),
              c.counts ? "1|P6" : "1|P1");
  }
  EXPECT_THAT(RunLog(), HasSubstr("的编号周期\"nonsense\"不是日期部分名称，按dy编号"));
}

TEST_F(Numbering, PrefixCharactersOfPatternsMatchOnlyThemselves) {
  Lab("requestform", "2024-03-05", 1, "AB5");
  Lab("requestform", "2024-03-05", 1, "A%7");
  EXPECT_EQ(Next(1, "A_[](1-99)"), "1|A_1");
  EXPECT_EQ(Next(1, "A%[](1-99)"), "1|A%8");
  Lab("requestform", "2024-03-05", 1, "O'3");
  EXPECT_EQ(Next(1, "O'[](1-99)"), "1|O'4");
}

TEST_F(Numbering, ReceiveDateShiftWindow) {
  // Instrument 7: dispensed from 22:00 to 06:00 the next day counts as the next day, 00:00.
  // legend: target, dispense time, receive date and time
  struct Case {
    std::int64_t equip;
    const char* at;
    const char* receive;
  } cases[] = {
      {7, "2024-03-05 23:00:00", "2024-03-06 00:00:00"},
      {7, "2024-03-05 22:00:00", "2024-03-06 00:00:00"},  // both ends count
      {7, "2024-03-05 21:59:59", "2024-03-05 21:59:59"},
      {7, "2024-03-06 05:00:00", "2024-03-06 05:00:00"},   // its window starts that evening
      {1, "2024-03-05 23:00:00", "2024-03-05 23:00:00"},   // an empty window
      {99, "2024-03-05 23:00:00", "2024-03-05 23:00:00"},  // no configuration
  };
  for (const Case& c : cases) {
    const std::optional<DateTime> r = ReceiveDateFor("1", c.equip, *DateTime::Parse(c.at));
    ASSERT_TRUE(r.has_value()) << c.at;
    EXPECT_EQ(r->Format("yyyy-mm-dd hh:nn:ss"), c.receive) << c.equip << " " << c.at;
  }
  Exec("update DispenseEquip set DispenseTimeMin = NULL where EquipNo = 7");
  EXPECT_FALSE(ReceiveDateFor("1", 7, *DateTime::Parse("2024-03-05 23:00:00")).has_value());
  Exec(
      "update DispenseEquip set DispenseTimeMin = '22:00:00', ReceiveTimeMin = '25:00:00' "
      "where EquipNo = 7");
  EXPECT_FALSE(ReceiveDateFor("1", 7, *DateTime::Parse("2024-03-05 23:00:00")).has_value());
  EXPECT_TRUE(ReceiveDateFor("1", 7, *DateTime::Parse("2024-03-05 12:00:00")).has_value())
      << "outside the window the receive time is not needed";
}

TEST_F(Numbering, ARunNumbersByTheShiftedReceiveDate) {
  const DateTime late = *DateTime::Parse("2024-03-05 23:00:00");
  clock_->Set(late);
  // The next day's numbers of instrument 7 run from J1-5 on; the shifted sample joins them.
  Lab("requestform", "2024-03-06", 5, "J1-4");
  EXPECT_EQ(Dispense("1003"), kDispenseDone);
  EXPECT_THAT(Placement("1003"), ElementsAre("4>7:J1-5", "101>7:J1-5"));
  EXPECT_EQ(One("select CombinationField from DispenseEquipResult"), "20240305:5:J1-5:1");
}

TEST_F(Numbering, AWindowThatIsNoDateTimeStopsTheRun) {
  Exec("update DispenseEquip set DispenseTimeMax = 'late' where EquipNo = 7");
  EXPECT_EQ(Dispense("1003"), kDispenseNothing);
  EXPECT_THAT(RunLog(), HasSubstr("分发时间窗口不是有效的日期时间（分发类型1，分发仪器7）："
                                  "DispenseTimeMin=22:00:00;DispenseTimeMax=late"));
  EXPECT_THAT(Placement("1003"), IsEmpty());
  EXPECT_EQ(One("select isnull(DispenseFlag, -9) from NRequestForm where SerialNo = '1003'"), "-9");
}

TEST_F(Numbering, FourFailedAttemptsStopTheRun) {
  StartDataModule(
      "CREATE TRIGGER refuse BEFORE INSERT ON DispenseEquipResult "
      "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;");
  std::vector<std::string> written;
  SetWriteDispenseToLabHook([&](const std::string& b, bool) { written.push_back(b); });
  EXPECT_EQ(Dispense("1001"), kDispenseNothing);
  SetWriteDispenseToLabHook({});
  EXPECT_THAT(Shown(), ElementsAre("[提示信息] 样本分发失败或计算样本号错误！"));
  const std::string log = RunLog();
  EXPECT_THAT(log, HasSubstr("开始第2次计算样本号！"));
  EXPECT_THAT(log, HasSubstr("开始第4次计算样本号！"));
  EXPECT_THAT(log, Not(HasSubstr("开始第5次计算样本号！")));
  std::size_t refused = 0;
  for (std::size_t at = log.find("refused by the test"); at != std::string::npos;
       at = log.find("refused by the test", at + 1))
    ++refused;
  EXPECT_EQ(refused, 4u);
  // Each attempt is undone except its TempOrder: every attempt took a new one.
  EXPECT_EQ(One("select CounterValue from FormNoCounter where CounterNo = 2"), "4");
  // No later step ran: nothing recorded, no flag changed, nothing written.
  EXPECT_EQ(One("select count(*) from DispenseItemResult"), "0");
  EXPECT_EQ(One("select isnull(DispenseFlag, -9) from NRequestForm where SerialNo = '1001'"), "-9");
  EXPECT_THAT(written, IsEmpty());
  // The next run starts afresh.
  StartDataModule("DROP TRIGGER refuse;");
  EXPECT_EQ(Dispense("1001"), kDispenseDone);
}

TEST_F(Numbering, ResultRowsOfOneItem) {
  TDispenseWorkState& st = DispenseWorkState();
  st.CurrentDispenseTime = "2024-03-05 09:00:00.000";
  ASSERT_TRUE(LoadDispenseItems("'1004'"));
  ASSERT_TRUE(InsertDispenseResult("1004", "10", "3"));
  ASSERT_TRUE(InsertDispenseResult("1004", "11", "3"));
  EXPECT_EQ(Rows("select TempOrder, EquipNo, sampleno, SampleNoRule, DispenseTime, DispenseTypeNo, "
                 "DispenseUserNo, autowritestatus, CombinationField from DispenseEquipResult"),
            std::vector<std::string>{"1|3|2403055-1|[yymmdd%]{Y}<dd>(1-999)|2024-03-05 09:00:00|1|"
                                     "0|1|20240305:2:2403055-1:1"});
  EXPECT_EQ(Rows("select TempOrder, SerialOrder, SerialNo, ItemNo, case when DispenseBatch = '" +
                 st.DispenseBatch + "' then 1 else 0 end from DispenseItemResult order by ItemNo"),
            (std::vector<std::string>{"1|2403055-1|1004|10|1", "1|2403055-1|1004|11|1"}));
  EXPECT_EQ(Rows("select ParItemNo, isnull(ItemDispenseFlag, 0) from NRequestItem where SerialNo "
                 "= '1004' order by ParItemNo"),
            (std::vector<std::string>{"9|0", "10|1", "11|1"}));
  // The work row shows the target and number; it stays undispensed until the mode ends.
  DataSet& items = st.ItemWorkTable;
  ASSERT_TRUE(items.Locate("ItemNo", {Variant(10)}));
  EXPECT_EQ(items.FieldByName("EquipNo").AsString() + "|" +
                items.FieldByName("sampleno").AsString() + "|" +
                items.FieldByName("IfDispense").AsString(),
            "3|2403055-1|0");
  // An item without an undispensed work row, and arguments that are no numbers, do nothing.
  EXPECT_TRUE(InsertDispenseResult("1004", "104", "3"));
  EXPECT_TRUE(InsertDispenseResult("1004", "9", "3 or 1=1"));
  EXPECT_EQ(One("select count(*) from DispenseItemResult"), "2");
  EXPECT_THAT(RunLog(), HasSubstr("分发参数无效，未分发：SerialNo=1004;ItemNo=9;EquipNo=3 or 1=1"));
}

// Another program's result row holds TempOrder 1, which the counter hands out
// first: the attempt that collides with it must not take the same TempOrder
// again in every later attempt (and in every later run).
TEST_F(Numbering, ARetryTakesAFreshTempOrder) {
  Exec(
      "insert into DispenseEquipResult (TempOrder, EquipNo, sampleno, DispenseTime, "
      "CombinationField) values (1, 8, 'OLD1', '2023-11-02 10:00:00.000', 'another program')");
  EXPECT_EQ(Dispense("1001"), kDispenseDone);
  EXPECT_THAT(Shown(), IsEmpty());
  EXPECT_THAT(RunLog(), HasSubstr("开始第2次计算样本号！"));
  EXPECT_THAT(Rows("select distinct b.TempOrder from DispenseItemResult a join "
                   "DispenseEquipResult b on a.TempOrder = b.TempOrder where a.SerialNo = '1001'"),
              Not(::testing::Contains("1")));
  EXPECT_EQ(Dispense("1002"), kDispenseDone) << "later runs number as usual";
}

// The counters an attempt takes stay taken when its insert fails: the day's
// first number advanced the day-run counter once, and the next run reuses it.
TEST_F(Numbering, AFailedAttemptKeepsItsCounters) {
  StartDataModule(
      "CREATE TRIGGER refuse BEFORE INSERT ON DispenseEquipResult "
      "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;");
  EXPECT_EQ(Dispense("1004"), kDispenseNothing);
  const char* counter =
      "select TestTimes, LastTestDate from DispenseEquip where DispenseTypeNo = 1 and EquipNo = 3";
  EXPECT_EQ(One(counter), "5|2024-03-05 09:00:00");
  std::vector<std::string> tempOrders;
  for (const std::string& line : DispenseWorkState().DispenseTraceList)
    if (const std::size_t at = line.find("---得到样本最大号("); at != std::string::npos)
      tempOrders.push_back(line.substr(at, line.find(')', at) - at + 1));
  EXPECT_THAT(tempOrders, ElementsAre("---得到样本最大号(1)", "---得到样本最大号(2)",
                                      "---得到样本最大号(3)", "---得到样本最大号(4)"));
  StartDataModule("DROP TRIGGER refuse;");
  EXPECT_EQ(Dispense("1004"), kDispenseDone);
  EXPECT_EQ(One(counter), "5|2024-03-05 09:00:00");
  EXPECT_THAT(Placement("1004"), ::testing::Contains(HasSubstr(">3:2403055-1")));
}

TEST_F(Numbering, AMissingInstrumentStopsTheRun) {
  Exec(
      "insert into DispenseEquipItem (DispenseTypeNo, EquipNo, ItemNo, DispOrder) values (1, 42, "
      "12, NULL) insert into DispenseEquip (DispenseTypeNo, EquipNo, DispenseOrder, UseTimeMin, "
      "UseTimeMax, SampleNoRule, DispenseTimeMin, DispenseTimeMax, ReceiveTimeMin) values (1, "
      "42, 1, '1900-01-01 00:00:00.000', '1900-01-01 23:59:59.000', 'G[](1-9)', '00:00:00', "
      "'00:00:00', '00:00:00')");
  AddRequest("3010", {12});
  EXPECT_EQ(Dispense("3010"), kDispenseNothing);
  EXPECT_THAT(Shown(), ElementsAre("[提示信息] 样本分发失败或计算样本号错误！"));
  EXPECT_THAT(RunLog(), HasSubstr("未找到检验仪器"));
  EXPECT_EQ(One("select count(*) from DispenseEquipResult"), "0");
  EXPECT_THAT(Placement("3010"), IsEmpty());
  EXPECT_EQ(One("select isnull(ItemDispenseFlag, 0) from NRequestItem where SerialNo = '3010'"),
            "0");
}

// A number whose laboratory key another result row holds, where the search
// by period and target does not see it: the retry numbers past what the key
// holds, within the rule's range, and a range with no number left stops the
// run with a message that names the rule and its range.
TEST_F(Numbering, ARetryNumbersPastTheTakenKey) {
  // Instruments 1 and 2 (section 1) share one rule and write on request; instrument 7
  // (section 5) numbers from 22:00 on among the next day's samples.
  Exec(
      "update DispenseEquip set SampleNoRule = 'P[](1-9)', autowrite = 1 where DispenseTypeNo "
      "= 1 and EquipNo in (1, 2) update DispenseEquip set SampleNoRule = 'J[]<dy>(1-99)', "
      "autowrite = 1 where DispenseTypeNo = 1 and EquipNo = 7");
  AddRequest("3001", {101});
  // legend: target, dispense time, numbers held (target:number), number given ("" stops)
  struct Case {
    const char* what;
    int target;
    const char* at;
    std::vector<std::pair<int, std::string>> held;
    const char* expected;
  } cases[] = {
      {"two targets of one section",
       2,
       "2024-03-05 09:00:00.000",
       {{1, "P1"}, {1, "P2"}, {1, "P3"}},
       "P4"},
      {"the shift window: the held number was dispensed at 22:30 for the next day",
       7,
       "2024-03-05 23:00:00.000",
       {{7, "J1"}},
       "J2"},
      {"the other target used the range up",
       2,
       "2024-03-05 09:00:00.000",
       {{1, "P1"},
        {1, "P2"},
        {1, "P3"},
        {1, "P4"},
        {1, "P5"},
        {1, "P6"},
        {1, "P7"},
        {1, "P8"},
        {1, "P9"}},
       ""},
      {"the target itself used the range up", 1, "2024-03-05 09:00:00.000", {{1, "P9"}}, ""},
  };
  const std::string usedUp = "[提示信息] 样本号规则(P[](1-9))的号码范围1-9已用完，不能再编号！";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    shown_.clear();
    Exec("delete from DispenseEquipResult delete from DispenseItemResult");
    // Held numbers were dispensed half an hour before, on the same day.
    const std::string at = c.at;
    const std::string hour = std::to_string(std::stoi(at.substr(11, 2)) - 1);
    const std::string before =
        at.substr(0, 11) + std::string(hour.size() < 2 ? "0" : "") + hour + ":30:00.000";
    const std::string day = at.substr(0, 4) + at.substr(5, 2) + at.substr(8, 2);
    int order = 500;
    for (const auto& [equip, number] : c.held) {
      const std::string section = equip == 7 ? "5" : "1";
      const std::string key = std::to_string(++order);
      Exec(
          "insert into DispenseEquipResult (TempOrder, EquipNo, sampleno, DispenseTime, "
          "CombinationField) values (" +
          key + ", " + std::to_string(equip) + ", " + QuotedSql(number) + ", " + QuotedSql(before) +
          ", " + QuotedSql(day + ":" + section + ":" + number + ":1") +
          ") insert into DispenseItemResult (TempOrder, SerialNo, ItemNo) values (" + key +
          ", 'E', 1)");
    }
    TDispenseWorkState& st = DispenseWorkState();
    st.RunStopped = false;
    st.CurrentDispenseTime = c.at;
    ClearDispenseTemp();
    ASSERT_TRUE(LoadDispenseItems("'3001'"));
    const std::string expected = c.expected;
    EXPECT_EQ(InsertDispenseResult("3001", "101", std::to_string(c.target)), !expected.empty());
    if (expected.empty()) {
      EXPECT_TRUE(st.RunStopped);
      EXPECT_THAT(Shown(), ElementsAre(usedUp));
      EXPECT_THAT(Placement("3001"), IsEmpty());
      EXPECT_EQ(One("select count(*) from DispenseEquipResult where sampleno = 'P10'"), "0");
    } else {
      EXPECT_THAT(Shown(), IsEmpty());
      EXPECT_THAT(Placement("3001"),
                  ElementsAre("101>" + std::to_string(c.target) + ":" + expected));
    }
  }
  EXPECT_THAT(RunLog(), HasSubstr("样本号规则(P[](1-9))的号码范围1-9已用完，不能再编号！"
                                  "SerialNo=3001;EquipNo=1"));
}

}  // namespace
}  // namespace lis::test
