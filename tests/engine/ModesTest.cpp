// Where the selection modes send each item: the demo requests, and small
// configurations that show one rule each.

#include <gmock/gmock.h>

#include <cstdint>
#include <limits>

#include "EngineFixture.h"
#include "common/TextUtils.h"
#include "engine/DispenseModes.h"
#include "engine/DispenseRun.h"
#include "engine/WorkState.h"

namespace lis::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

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
  // Staff are asked and the manual window opens (the recording dialogs close it).
  EXPECT_THAT(Shown(),
              ElementsAre("[选择信息] 还有未分发的项目,请手动分发", "[手工分发项目] (window)"));
}

// Item 12 (白细胞计数) is configured nowhere in the demo: each case gives it
// candidates of its own on instruments 1 and 2.
class ModeRules : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    SetIni(kIniSectionLocalConfig, kIniKeyNoItemPrompt, "0");
  }
  void Candidate(int equip, const char* dispOrder) {
    Exec("insert into DispenseEquipItem (DispenseTypeNo, EquipNo, ItemNo, DispOrder) values (1, " +
         std::to_string(equip) + ", 12, " + dispOrder + ")");
  }
  void Rule(int equip, int order, const char* extra = "") {
    Exec(std::string("insert into DispenseItem (DispenseTypeNo, ItemNo, EquipNo, DispenseOrder, "
                     "UseTimeMin, UseTimeMax) values (1, 12, ") +
         std::to_string(equip) + ", " + std::to_string(order) +
         ", '1900-01-01 00:00:00.000', '1900-01-01 23:59:59.000')" + extra);
  }
  // "item>target" of every result of `serial`, by item.
  std::vector<std::string> TargetsOf(const std::string& serial) {
    return Rows(
        "select cast(a.ItemNo as varchar(10)) + '>' + cast(b.EquipNo as varchar(10)) from "
        "DispenseItemResult a join DispenseEquipResult b on a.TempOrder = b.TempOrder where "
        "a.SerialNo = " +
        QuotedSql(serial) + " order by a.ItemNo");
  }
  // The targets item 12 of `serial` went to, in order of the result rows.
  std::vector<std::string> TargetsOf12(const std::string& serial) {
    return Rows(
        "select b.EquipNo from DispenseItemResult a join DispenseEquipResult b on "
        "a.TempOrder = b.TempOrder where a.ItemNo = 12 and a.SerialNo = " +
        QuotedSql(serial) + " order by b.TempOrder");
  }
};

TEST_F(ModeRules, RankedCandidatesBeforeUnrankedAndByDispOrder) {
  // legend: DispOrder of instrument 1, of instrument 2, target
  struct Case {
    const char* rank1;
    const char* rank2;
    const char* target;
  } cases[] = {
      {"NULL", "2", "2"},     // the only ranked candidate wins over the better instrument
      {"3", "2", "2"},        // the lower DispOrder
      {"1", "1", "1"},        // equal ranks: the lower DispenseOrder
      {"NULL", "NULL", "1"},  // unranked only: instrument order
  };
  int serial = 4000;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rank1) + "/" + c.rank2);
    Exec("delete from DispenseEquipItem where ItemNo = 12");
    Candidate(1, c.rank1);
    Candidate(2, c.rank2);
    const std::string s = std::to_string(++serial);
    AddRequest(s, {12});
    EXPECT_EQ(Dispense(s), kDispenseDone);
    EXPECT_THAT(TargetsOf12(s), ElementsAre(c.target));
  }
}

TEST_F(ModeRules, EveryMatchingItemRuleIsApplied) {
  Rule(2, 1);
  Rule(-3, 2);
  AddRequest("4100", {12, 101});
  EXPECT_EQ(Dispense("4100"), kDispenseDone);
  EXPECT_THAT(TargetsOf12("4100"), ElementsAre("2", "-3"));
  const TDispenseWorkState& st = DispenseWorkState();
  EXPECT_THAT(st.DispatchedEquipList, ElementsAre("2", "-3", "1"));
  DataSet& items = DispenseWorkState().ItemWorkTable;
  items.SetFiltered(false);
  ASSERT_TRUE(items.Locate("ItemNo", {Variant(12)}));
  EXPECT_EQ(items.FieldByName("EquipNo").AsString(), "-3") << "the later rule's target";
  // A rule outranks the candidates; an instrument it chose draws the others (follow).
  Candidate(1, "1");
  AddRequest("4101", {12, 4});
  Exec("delete from DispenseItem where ItemNo = 12 and EquipNo = -3");
  EXPECT_EQ(Dispense("4101"), kDispenseDone);
  EXPECT_THAT(Placement("4101"), ElementsAre("4>2:B0002", "12>2:B0002"));
}

TEST_F(ModeRules, TimeWindows) {
  // legend: UseTimeMin, UseTimeMax (NULL: none), incept time (empty: NULL, the clock's 09:00
  // counts), the item reaches instrument 2
  struct Case {
    const char* from;
    const char* to;
    const char* incept;
    bool placed;
  } cases[] = {
      {"'1900-01-01 08:00:00.000'", "'1900-01-01 10:00:00.000'", "2024-03-05 09:30:00.000", true},
      {"'1900-01-01 09:30:00.000'", "'1900-01-01 10:00:00.000'", "2024-03-05 09:30:00.000", true},
      {"'1900-01-01 08:00:00.000'", "'1900-01-01 09:30:00.000'", "2024-03-05 09:30:00.000", true},
      {"'1900-01-01 08:00:00.000'", "'1900-01-01 09:29:59.000'", "2024-03-05 09:30:00.000", false},
      // a window across midnight never matches
      {"'1900-01-01 22:00:00.000'", "'1900-01-01 06:00:00.000'", "2024-03-05 23:00:00.000", false},
      {"'1900-01-01 22:00:00.000'", "'1900-01-01 06:00:00.000'", "2024-03-05 02:00:00.000", false},
      {"NULL", "'1900-01-01 23:59:59.000'", "2024-03-05 09:30:00.000", false},
      {"'1900-01-01 00:00:00.000'", "NULL", "2024-03-05 09:30:00.000", false},
      {"'1900-01-01 08:59:00.000'", "'1900-01-01 09:01:00.000'", "", true},
      {"'1900-01-01 10:00:00.000'", "'1900-01-01 11:00:00.000'", "", false},
  };
  int serial = 4200;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " " + c.to + " " + c.incept);
    Exec("delete from DispenseEquipItem where ItemNo = 12");
    Candidate(2, "NULL");
    Exec(std::string("update DispenseEquip set UseTimeMin = ") + c.from + ", UseTimeMax = " + c.to +
         " where DispenseTypeNo = 1 and EquipNo = 2");
    const std::string s = std::to_string(++serial);
    AddRequest(s, {12}, 2, c.incept);
    EXPECT_EQ(Dispense(s), c.placed ? kDispenseDone : kDispenseNothing);
    EXPECT_EQ(TargetsOf12(s).size(), c.placed ? 1u : 0u);
  }
  // The item rules have windows of their own: one that excludes the sample leaves the
  // item to the staff.
  Exec("delete from DispenseEquipItem where ItemNo = 12");
  Rule(2, 1);
  Exec("update DispenseItem set UseTimeMin = '1900-01-01 10:00:00.000' where ItemNo = 12");
  AddRequest("4300", {12, 101});
  shown_.clear();
  EXPECT_EQ(Dispense("4300"), kDispenseDone);
  EXPECT_THAT(TargetsOf12("4300"), IsEmpty());
  EXPECT_THAT(Shown(),
              ElementsAre("[选择信息] 还有未分发的项目,请手动分发", "[手工分发项目] (window)"));
}

TEST_F(ModeRules, NameFiltersAreSubstringTests) {
  // legend: sick-type filter of instrument 2 (NULL: none), sick type of the sample (0: none),
  // the item reaches instrument 2
  struct Case {
    const char* filter;
    int sickType;
    bool placed;
  } cases[] = {
      {"'住院、门诊'", 2, true},                         // either listed name
      {"'住院'", 2, false},      {"'门诊部'", 2, true},  // 门诊 is part of a longer name
      {"NULL", 2, true},         {"''", 2, true},
      {"'住院'", 0, true},  // a sample without a sick type passes every filter
  };
  int serial = 4400;
  Candidate(2, "NULL");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.filter) + " " + std::to_string(c.sickType));
    Exec(std::string("update DispenseEquip set SickTypeNo = ") + c.filter +
         " where DispenseTypeNo = 1 and EquipNo = 2");
    const std::string s = std::to_string(++serial);
    AddRequest(s, {12}, c.sickType);
    EXPECT_EQ(Dispense(s), c.placed ? kDispenseDone : kDispenseNothing);
    EXPECT_EQ(TargetsOf12(s).size(), c.placed ? 1u : 0u);
  }
  // The other three filters work the same way, on the rules too.
  Exec("update DispenseEquip set SickTypeNo = NULL, SampleTypeNo = '尿液、痰液' where EquipNo = 2");
  AddRequest("4500", {12});  // 血清
  EXPECT_EQ(Dispense("4500"), kDispenseNothing);
  Rule(-3, 1);
  Exec("update DispenseItem set TestTypeNo = '急诊' where ItemNo = 12");
  AddRequest("4501", {12}, 2, "2024-03-05 08:00:00.000", /*testType=*/2);
  EXPECT_EQ(Dispense("4501"), kDispenseDone);
  EXPECT_THAT(TargetsOf12("4501"), ElementsAre("-3"));
  AddRequest("4502", {12}, 2, "2024-03-05 08:00:00.000", /*testType=*/1);
  EXPECT_EQ(Dispense("4502"), kDispenseNothing);
}

// The candidates each mode finds do not depend on how the candidate table
// holds its numbers: the same rows with the item numbers as whole numbers and
// as texts place every item alike and leave the table showing the same rows
// under the same filter after each mode. The rows mix in what the filters
// must pass over: another dispense type, a row without item, targets without
// an instrument, unranked targets.
TEST_F(ModeRules, CandidatesAreTheSameWhateverTheTableHolds) {
  Candidate(1, "NULL");  // so that item 12 is loaded with the specimen
  // legend: DispenseTypeNo, ItemNo, EquipNo, DispOrder (INT64_MIN: NULL)
  constexpr std::int64_t kNull = std::numeric_limits<std::int64_t>::min();
  const std::int64_t rows[][4] = {
      {2, 12, 1, 1},          {1, kNull, 1, 1},   {1, 12, 2, kNull},   // 12: only 2
      {1, 101, kNull, 1},     {1, 101, 2, kNull}, {1, 101, 1, 2},      // 101: ranked 1
      {1, 102, kNull, kNull}, {1, 102, 2, kNull}, {1, 102, 1, kNull},  // 102: first 2
  };
  auto value = [&](std::int64_t v, bool asText) {
    if (v == kNull) return Variant();
    return asText ? Variant(std::to_string(v)) : Variant(static_cast<long long>(v));
  };
  // What the table shows: its filter, whether it is on, and the targets shown.
  auto shows = [](DataSet& cand) {
    std::string out = cand.Filter() + (cand.Filtered() ? " [on]:" : " [off]:");
    for (int row = 0; row < cand.RecordCount(); ++row)
      out += " " + cand.ValueAtRow(row, cand.FieldIndex("EquipNo")).AsText();
    return out;
  };
  std::vector<std::string> seen[2];
  for (const bool asText : {false, true}) {
    SCOPED_TRACE(asText ? "item numbers as texts" : "item numbers as whole numbers");
    const std::string serial = asText ? "4701" : "4700";
    AddRequest(serial, {12, 101, 102});
    TDispenseWorkState& st = DispenseWorkState();
    st.CurrentDispenseTime = "2024-03-05 09:00:00.000";
    st.DispatchedEquipList.clear();
    ClearDispenseTemp();
    ASSERT_TRUE(LoadDispenseItems(QuotedSql(serial)));
    DataSet& cand = st.CandidateWorkTable;
    cand.Close();
    cand.ClearFields();
    for (const char* name : {"DispenseTypeNo", "ItemNo", "EquipNo", "DispOrder"}) {
      FieldDef def;
      def.name = name;
      def.type =
          asText && std::string(name) == "ItemNo" ? db::FieldType::Text : db::FieldType::Integer;
      cand.AddField(std::move(def));
    }
    cand.CreateDataSet();
    for (const auto& r : rows)
      cand.AppendRecord(
          {value(r[0], false), value(r[1], asText), value(r[2], false), value(r[3], false)});

    std::vector<std::string>& out = seen[asText ? 1 : 0];
    ASSERT_TRUE(DispenseSingleCandidate());
    out.push_back(shows(cand));
    ASSERT_TRUE(DispenseByItemOrder());
    out.push_back(shows(cand));
    ASSERT_TRUE(DispenseByEquipOrder());
    out.push_back(shows(cand));
    out.push_back(::testing::PrintToString(TargetsOf(serial)));
    EXPECT_THAT(TargetsOf(serial), ElementsAre("12>2", "101>1", "102>2"));
  }
  EXPECT_EQ(seen[0], seen[1]);
}

}  // namespace
}  // namespace lis::test
