// The laboratory table classes on the demo database: their column lists
// against the schema, and their lookups with results, log lines and failures.

#include <gtest/gtest.h>

#include "common/TextUtils.h"
#include "dataobj/LabTables.h"
#include "dataobj/SaveSampleFlow.h"
#include "tests/dataobj/LabFixture.h"

namespace lis {
namespace {

using testing::FaultyConnection;

// Runs the table classes against the fixture's database and compares their results, log lines and
// flow results. SetUp registers the plain connection, and table objects then find it by name. To
// provoke failures a test calls Faulty, which puts a wrapper around the same database in its place
// under the same name. Objects that are meant to fail are therefore created after that call.
class TableClasses : public testing::LabFixture {
 protected:
  void SetUp() override {
    LabFixture::SetUp();
    RegisterConnection(&Db(), kLisConnectionName, kDBTypeSqlServer);
    // Registering writes log lines itself; clearing them lets the tests compare the whole log from
    // their first lookup on.
    ClearLisLog();
  }
  // Re-registers "lis" on a connection that fails on purpose.
  FaultyConnection& Faulty() {
    faulty_ = std::make_unique<FaultyConnection>(Db());
    // The old entry has to go first, because registering a name that is already taken keeps the
    // earlier connection.
    FreeAllConnections();
    RegisterConnection(faulty_.get(), kLisConnectionName, kDBTypeSqlServer);
    ClearLisLog();
    return *faulty_;
  }
  // Owns the wrapper, of which the registry gets only a plain pointer, so it has to live as long
  // as lookups use that entry.
  std::unique_ptr<FaultyConnection> faulty_;
};

TEST_F(TableClasses, ColumnListsMatchTheSchema) {
  // legend: table object, column count
  std::vector<std::pair<std::unique_ptr<TTableObject>, std::size_t>> tables;
  tables.emplace_back(std::make_unique<TRequestForm>("lis"), 65);
  tables.emplace_back(std::make_unique<TReportForm>("lis"), 65);
  tables.emplace_back(std::make_unique<TRequestItem>("lis"), 21);
  tables.emplace_back(std::make_unique<TRequestMicro>("lis"), 22);
  tables.emplace_back(std::make_unique<TSectionItem>("lis"), 5);
  tables.emplace_back(std::make_unique<TGroupItem>("lis"), 2);
  tables.emplace_back(std::make_unique<TPUser>("lis"), 14);
  tables.emplace_back(std::make_unique<TPGroup>("lis"), 13);
  tables.emplace_back(std::make_unique<TNRequestForm>("lis"), 57);
  tables.emplace_back(std::make_unique<TNRequestItem>("lis"), 17);
  tables.emplace_back(std::make_unique<TDoctor>("lis"), 5);
  for (const auto& [table, count] : tables) {
    const auto names = table->FieldNames().ColumnNames();
    EXPECT_EQ(names.size(), count) << table->TableName();
    std::string list;
    // Puts a comma before each name but the first, so the list fits straight into a select.
    for (const auto& n : names) list += (list.empty() ? "" : ",") + n;
    // Every listed column exists, under the name as written.
    const db::ResultSet rs =
        Db().Query("select " + list + " from " + table->TableName() + " where 1=0");
    // The condition 1=0 returns no rows but still describes the columns. Stopping on a wrong count
    // keeps the loop below within the result.
    ASSERT_EQ(rs.columns.size(), count);
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(rs.columns[i].name, names[i]);
  }
  // The members of the field structure hold the column names themselves, in the spelling of the
  // column.
  TRequestFormField form;
  EXPECT_EQ(form.ReceiveDate, "ReceiveDate");
  EXPECT_EQ(form.reportsend, "reportsend");
}

TEST_F(TableClasses, SampleExistenceChecks) {
  // The doubled quote stores the sample number A'1, so the lookups below pass only if they double
  // it again in their own statement.
  Exec(
      "insert into ReportForm (ReceiveDate, SectionNo, TestTypeNo, SampleNo) values "
      "('2024-03-05', 1, 1, 'A''1')");
  Exec(
      "insert into RequestForm (ReceiveDate, SectionNo, TestTypeNo, SampleNo) values "
      "('2024-03-05', 1, 1, 'A''1')");
  TReportForm reports("lis");
  TRequestForm requests("lis");
  EXPECT_EQ(reports.IsSampleReported("2024-03-05", "A'1", 1, 1), 1);
  EXPECT_EQ(reports.IsSampleReported("2024-03-05", "A'1", 1, 2), 0);
  // The lower case a'1 still finds the stored A'1.
  EXPECT_EQ(requests.IsSampleInTest("2024-03-05", "a'1", 1, 1), 1);
  EXPECT_EQ(requests.IsSampleInTest("2024-03-06", "A'1", 1, 1), 0);
  // Only the two report lookups appear here; successful calls of IsSampleInTest write nothing.
  EXPECT_EQ(
      LisLog(),
      "开始查询样本是否审定！\n"
      "查询是否审定语句：select sampleno from reportform where (receivedate='2024-03-05') and "
      "(sectionno=1) and (testtypeno=1) and (sampleno='A''1')\n\n"
      "结束查询样本是否审定！记录数：1\n"
      "开始查询样本是否审定！\n"
      "查询是否审定语句：select sampleno from reportform where (receivedate='2024-03-05') and "
      "(sectionno=1) and (testtypeno=2) and (sampleno='A''1')\n\n"
      "结束查询样本是否审定！记录数：0\n");

  FaultyConnection& faulty = Faulty();
  TReportForm failing("lis");
  faulty.FailStatement(1);
  // A failure gives -1, which callers can tell from 0 for a sample that was not found.
  EXPECT_EQ(failing.IsSampleReported("2024-03-05", "A'1", 1, 1), -1);
  EXPECT_NE(LisLog().find("\n查询样本是否审定时发生错误：injected failure of statement 1\n"),
            std::string::npos);
  TRequestForm owned("lis");
  TFlowObj flow("f");
  owned.SetOwnerFlow(&flow);
  // The wrapper keeps counting: the report lookup used up statement 1, so the next one is
  // statement 2.
  faulty.FailStatement(2);
  EXPECT_EQ(owned.IsSampleInTest("2024-03-05", "A'1", 1, 1), -1);
  // With an owner flow the error text becomes the flow's result, with kind 2, and the call still
  // returns -1.
  EXPECT_EQ(flow.Result().text,
            "查询样本是否已在检验中时发生错误：injected failure of statement 2");
  EXPECT_EQ(flow.Result().kind, 2);
  EXPECT_TRUE(owned.LastError());
}

TEST_F(TableClasses, Lookups) {
  Exec(
      "insert into RequestItem (ReceiveDate, SectionNo, TestTypeNo, SampleNo, ItemNo) values "
      "('2024-03-05', 1, 1, 'A1', 7), ('2024-03-05', 1, 1, 'A1', 5), ('2024-03-05', 2, 1, 'A1', "
      "9)");
  Exec("update PGroup set Visible=0 where SectionNo=5");
  TRequestItem items("lis");
  // The old entry must vanish, which shows that GetItemList replaces the list and does not append
  // to it.
  TStrList list{"stale"};
  items.GetItemList(list, "2024-03-05", "A1", 1, 1);
  // Sorted first so that the order of the rows does not matter. Item 9 stays out because it
  // belongs to section 2.
  std::sort(list.begin(), list.end());
  EXPECT_EQ(list, (TStrList{"5", "7"}));

  TSectionItem sectionItems("lis");
  EXPECT_EQ(sectionItems.GetDefaultValue(4, 17), "培养中");
  EXPECT_EQ(sectionItems.GetDefaultValue(1, 1), "");   // null default
  EXPECT_EQ(sectionItems.GetDefaultValue(1, 17), "");  // not an item of the section
  TPUser users("lis");
  EXPECT_EQ(users.GetUserName(2), "王检验");
  EXPECT_EQ(users.GetUserName(99), "");
  TPGroup sections("lis");
  EXPECT_EQ(sections.GetSectionType(4), 2);
  EXPECT_EQ(sections.GetSectionType(5), -1);  // hidden
  EXPECT_EQ(sections.GetSectionType(99), -1);
  // None of the lookups so far has logged anything, including those that found nothing.
  EXPECT_EQ(LisLog(), "");

  TDoctor doctors("lis");
  // A blank code returns at once without a log line; the log compared below starts with D01.
  EXPECT_EQ(doctors.GetDoctorName("  "), "");
  EXPECT_EQ(doctors.GetDoctorName("D01"), "张明");
  // An unknown code comes back as its own name, and this does not count as an error.
  EXPECT_EQ(doctors.GetDoctorName("X'9"), "X'9");
  EXPECT_EQ(LisLog(),
            "监测Doctor取值：D01\n找到Doctor信息：张明\n"
            "监测Doctor取值：X'9\n未找到Doctor信息，返回：X'9\n");
  EXPECT_FALSE(doctors.LastError());
}

TEST_F(TableClasses, InfoOfProfilesAndOrderedItems) {
  Exec("insert into NRequestItem (SerialNo, ParItemNo, itemno) values ('1001', 555, 0)");
  TNRequestItem ordered("lis");
  DataSet target;
  ordered.GetInfoBy(target, "1001");
  ASSERT_TRUE(target.Active());
  EXPECT_EQ(target.RecordCount(), 2);  // 555 has no TestItem row
  EXPECT_EQ(target.FieldByName("ItemName").AsString(), "肝功能");
  EXPECT_EQ(target.FieldByName("ISPROFILE").AsInteger(), 1);
  EXPECT_NE(target.FindField("barcode"), nullptr);

  TGroupItem groups("lis");
  groups.GetInfoBy(target, "101");
  EXPECT_EQ(target.RecordCount(), 3);
  EXPECT_EQ(target.FieldByName("itemno").AsInteger(), 1);
  // The text is converted to a number before it could reach a statement, and the failed conversion
  // is logged, not thrown.
  groups.GetInfoBy(target, "101 or 1=1");  // not a number: refused, target kept
  EXPECT_EQ(target.RecordCount(), 3);
  EXPECT_EQ(LisLog(), "GroupItem.GetInfoBy发生错误: '101 or 1=1' is not a valid integer value\n");

  Faulty().FailStatement(1);
  TNRequestItem failing("lis");
  failing.GetInfoBy(target, "1001");
  // These are still the three rows of profile 101: a failed query leaves the target's earlier
  // content in place.
  EXPECT_EQ(target.RecordCount(), 3);
  EXPECT_EQ(LisLog(), "NRequestItem.GetInfoBy发生错误: injected failure of statement 1\n");
}

}  // namespace
}  // namespace lis
