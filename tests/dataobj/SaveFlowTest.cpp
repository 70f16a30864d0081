// The save flow end to end on the demo database: the RequestForm row, the
// items with their profiles, microbiology rows, the receive flags, the age,
// the checks that stop a save, and the roll-back of every failure.

#include <gtest/gtest.h>

#include "common/QueryHelpers.h"
#include "common/TextUtils.h"
#include "dataobj/Flow.h"
#include "dataobj/SaveSampleFlow.h"
#include "tests/dataobj/LabFixture.h"
#include "tests/support/FixedClock.h"

namespace lis {
namespace {

using testing::FaultyConnection;

// Drives SaveSampleToLab on a fresh demo database and checks three things: the rows written, the
// text returned and the log lines. Save reads a request and its ordered items into two datasets
// and passes them to the flow, which writes through the shared connection. An empty return means
// success. Tests of refused or failed saves take a Snapshot first and compare it afterwards, and
// those of technical failures put a FaultyConnection in place of the shared connection. The query
// here ends at "serialno=", so a caller has to append a quoted literal.
constexpr const char* kFormQuery =
    "select *,dbo.GetBarCodeItemList(SerialNo, '0') as ItemNameList from nrequestform where "
    "serialno=";

// Adds a fixed clock, a one-call save and table dumps to the laboratory fixture. The order number
// of a request, the section and the sample number are chosen by each test.
class SaveFlow : public testing::LabFixture {
 protected:
  // The clock stands still for the whole test, Fresh() included. Expected values depend on it:
  // TestTime is written as '09:30' and ReceiveTime as '2024-03-05 09:30:15'.
  testing::FixedClock clock_{*DateTime::FromParts(2024, 3, 5, 9, 30, 15)};

  // Saves the specimen `serial` with all its ordered items as user 2 (王检验).
  std::string Save(const std::string& serial, int section, const std::string& sampleNo,
                   int testType = 1, const std::string& equipSampleNo = "E1") {
    // Both datasets are read through Db(), not through the shared connection. The item order
    // matters: microbiology result numbers follow it, and a member shared by two profiles goes to
    // the first one.
    DataSet form, items;
    form.Open(Db(), kFormQuery + QuotedSql(serial));
    items.Open(Db(), "select * from nrequestitem where serialno=" + QuotedSql(serial) +
                         " order by itemno");
    return SaveSampleToLab(form, items, section, sampleNo, testType, "2024-03-05", 2,
                           equipSampleNo);
  }

  // Everything a save may write.
  std::string Snapshot() {
    // Rows are sorted in each query, so two snapshots can be compared as plain text. Of the
    // request tables only the receive flags are read, so a test may change other request columns
    // without altering the result.
    std::string out;
    for (const char* sql :
         {"select * from RequestForm order by SampleNo",
          "select * from RequestItem order by ItemNo",
          "select * from RequestMicro order by ResultNo",
          "select SerialNo, ReceiveFlag from NRequestForm order by SerialNo",
          "select SerialNo, ParItemNo, receiveflag from NRequestItem order by SerialNo, ParItemNo"})
      for (const auto& row : Rows(sql)) out += row + "\n";
    return out;
  }

  // Starts again on a fresh demo database, for a table of cases.
  void Fresh() {
    // TearDown has to run first, because it closes the database before its folder goes. The new
    // SetUp also starts with empty logs and makes the plain database the shared connection again.
    LabFixture::TearDown();
    LabFixture::SetUp();
  }

  // Each row starts with the ordered item, then the item written for it, so "101|2|..." is member
  // 2 of profile 101.
  std::vector<std::string> Items() {
    return Rows(
        "select ParItemNo, ItemNo, ReportDesc, RefRange, ResultStatus from RequestItem "
        "order by ItemNo");
  }
};

TEST_F(SaveFlow, InsertsTheFormAndExpandsProfiles) {
  EXPECT_EQ(Save("1001", 1, "A0001"), "");
  // Time columns are written without a date and read back on 1900-01-01: the insert has '07:40'
  // for CollectTime, and the row shows 1900-01-01 07:40:00.
  EXPECT_EQ(One("select ReceiveDate, SectionNo, TestTypeNo, SampleNo, StatusNo, SampleTypeNo, "
                "PatNo, CName, GenderNo, Birthday, Age, AgeUnitNo, Doctor, Charge, CollectDate, "
                "CollectTime, incepter, inceptdate, incepttime, TestDate, TestTime, Operator, "
                "OperDate, OperTime, Checker, CheckDate, SerialNo, RequestSource, PrintTimes, "
                "clientno, SickTypeNo, paritemname, ReceiveTime, ReceiveMan, EquipSampleNo, "
                "UrgentState from RequestForm"),
            "2024-03-05|1|1|A0001|1|1|P1001|王丽|2|1979-05-03|44|1|张明|86|2024-03-05|"
            "1900-01-01 07:40:00|李护士|2024-03-05|1900-01-01 08:05:00|2024-03-05|"
            "1900-01-01 09:30:00|王检验|2024-03-05|1900-01-01 09:30:00|NULL|NULL|1001|门诊|0|1|2|"
            "肝功能,肾功能|2024-03-05 09:30:15|NULL|E1|NULL");
  // Profile 101 becomes items 1 to 3 and profile 102 items 5 to 7. The insert statement logged
  // below names no RefRange, so the ranges seen here come from a later step of the save.
  EXPECT_EQ(Items(),
            (std::vector<std::string>{"101|1|NULL|7-40|NULL", "101|2|NULL|13-35|NULL",
                                      "101|3|NULL|<21|NULL", "102|5|NULL|41-81|NULL",
                                      "102|6|NULL|2.8-7.2|NULL", "102|7|NULL|3.5-5.3|NULL"}));
  EXPECT_EQ(Rows("select ParItemNo, receiveflag from NRequestItem where SerialNo='1001'"),
            (std::vector<std::string>{"101|1", "102|1"}));
  // Receiving both ordered items is not enough for the flag of the form, which also needs
  // DispenseFlag=1.
  EXPECT_EQ(One("select ReceiveFlag from NRequestForm where SerialNo='1001'"), "0");
  // The save leaves the name belonging to user number 2 in the system parameters.
  EXPECT_EQ(GetSysParam("username"), "王检验");
  EXPECT_EQ(FindConnectionObj("lis"), nullptr);  // the registry is freed after the run

  const std::string log = LisLog();
  // Position just after the last match. Searching on from it proves the order of the lines while
  // allowing others in between.
  std::size_t at = 0;
  for (const char* line :
       {"数据库已连接！\n", "开始... ...\n", "》》流程样本保存：启动\n", "BeginFlow\n",
        "初始化数据集完毕！\n", "初始化数据集的数据完毕！\n", "开始初始化流程函数！Init\n",
        "Begin InReportForm！\n", "End InReportForm！ResultValue：0\n", "Begin  SaveRequest\n",
        "表RequestForm的插入语句：insert into RequestForm(ReceiveDate,SectionNo,TestTypeNo,"
        "SampleNo,StatusNo,SampleTypeNo,PatNo,CName,GenderNo,Birthday,Age,AgeUnitNo,FolkNo,"
        "DistrictNo,WardNo,Bed,DeptNo,Doctor,ChargeNo,Charge,Collecter,CollectDate,CollectTime,"
        "incepter,inceptDate,inceptTime,FormMemo,TestDate,TestTime,Operator,OperDate,OperTime,"
        "Checker,CheckDate,CheckTime,SerialNo,RequestSource,DiagNo,PrintTimes,clientno,"
        "sicktypeno,zdy1,zdy2,zdy3,zdy4,zdy5,zdy6,zdy7,zdy8,zdy9,zdy10,ParItemName,"
        "CountNodesFormSource,ReceiveTime,ReceiveMan,EquipSampleNo,UrgentState) values("
        "'2024-03-05',1,1,'A0001',1,1,'P1001','王丽',2,'1979-05-03',44,1,1,1,null,NULL,1,'张明',"
        "2,86,'李护士','2024-03-05','07:40','李护士','2024-03-05','08:05',NULL,'2024-03-05',"
        "'09:30','王检验','2024-03-05','09:30',Null,Null,Null,'1001','门诊',null,0,1,2,NULL,NULL,"
        "NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,'肝功能,肾功能',NULL,'2024-03-05 09:30:15',"
        "NULL,'E1',NULL)\n",
        "End  SaveRequest\n", "Begin  SaveRequestItem\n",
        "表RequestItem的插入语句：insert into RequestItem(receivedate,sectionno,testtypeno,"
        "sampleno,paritemno,itemno,ReportDesc,zdy1,zdy2,zdy3,zdy4,zdy5,CountNodesItemSource) "
        "values('2024-03-05',1,1,'A0001',101,1,NULL,NULL,NULL,NULL,NULL,NULL,NULL)\n",
        "End  SaveRequestItem\n",
        "表NRequestItem的修改语句：update NRequestItem set receiveflag=1 where (serialno='1001') "
        "and (ParItemNo=101)\n",
        "样本保存流程执行成功！\n", "EndFlow\n"}) {
    // The newline in each expected text matters: without it "End  SaveRequest" would also match
    // the start of "End  SaveRequestItem". A miss must end the test at once, since the next search
    // position is computed from the match.
    const auto found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n---\n" << log;
    at = found + std::string(line).size();
  }
}

TEST_F(SaveFlow, AnExistingSampleIsUpdatedAndKeepsItsItems) {
  ASSERT_EQ(Save("1001", 1, "A0001"), "");
  // These columns tell apart what an update keeps and what it sets: OperDate, Checker and
  // PrintTimes must survive, while StatusNo must go from 5 back to 1.
  Exec(
      "update RequestForm set OperDate='2024-01-01', OperTime='1900-01-01 01:02:00', "
      "Checker='审核人', PrintTimes=3, StatusNo=5");
  Exec("update NRequestForm set CName='王丽丽', doctor='D99' where SerialNo='1001'");
  // The first save logged its item inserts. They must be gone before the check below that the
  // second save inserts none.
  ClearLisLog();
  ASSERT_EQ(Save("1001", 1, "A0001"), "");
  EXPECT_EQ(One("select CName, Doctor, StatusNo, OperDate, Checker, PrintTimes from RequestForm"),
            "王丽丽|D99|1|2024-01-01|审核人|3");
  EXPECT_EQ(Items().size(), 6u);
  EXPECT_NE(LisLog().find("表RequestForm的修改语句：update RequestForm set StatusNo=1,"
                          "SampleTypeNo=1,PatNo='P1001',CName='王丽丽',GenderNo=2,"),
            std::string::npos);
  EXPECT_NE(LisLog().find(",SerialNo='1001',RequestSource='门诊',clientno=1,DiagNo=null,"
                          "sicktypeno=2,"),
            std::string::npos);
  EXPECT_NE(LisLog().find("where (ReceiveDate='2024-03-05') and (SectionNo=1) and (TestTypeNo=1) "
                          "and (SampleNo='A0001')\n"),
            std::string::npos);
  EXPECT_EQ(LisLog().find("RequestItem的插入语句"), std::string::npos);
}

TEST_F(SaveFlow, SharedMembersAreSavedOnceUnderTheFirstProfile) {
  ASSERT_EQ(Save("1009", 1, "A0009"), "");
  // Profile 103 contributes only item 8, because an item already saved under 101 or 102 is not
  // written again.
  EXPECT_EQ(
      Rows("select ParItemNo, ItemNo from RequestItem order by ItemNo"),
      (std::vector<std::string>{"101|1", "101|2", "101|3", "102|5", "102|6", "102|7", "103|8"}));
}

TEST_F(SaveFlow, MicrobiologyRowsNumberTheOrderedItems) {
  // 1007 orders 尿常规 (16) and 涂片镜检 (20); an item without TestItem row keeps its number.
  Exec("insert into NRequestItem (SerialNo, ParItemNo, itemno) values ('1007', 777, 17)");
  // Save sorts by itemno, so the added item 777 with itemno 17 comes second, between 16 and 20.
  ASSERT_EQ(Save("1007", 4, "W1"), "");
  ASSERT_EQ(Save("1007", 4, "W1"), "");  // no key: a second save adds the rows again
  // Item 777 takes number 2 without getting a row, which leaves 1 for item 16 and 3 for item 20.
  // Each appears twice because of the two saves.
  EXPECT_EQ(Rows("select ResultNo, ItemNo, Modified, IsMatch, CheckType from RequestMicro order "
                 "by ResultNo, ItemNo"),
            (std::vector<std::string>{"1|16|0|1|0", "1|16|0|1|0", "3|20|0|1|0", "3|20|0|1|0"}));
  EXPECT_TRUE(Items().empty());
  // The item without TestItem row has no laboratory row, so it is not received.
  EXPECT_EQ(Rows("select ParItemNo, receiveflag from NRequestItem where SerialNo='1007' order by "
                 "ParItemNo"),
            (std::vector<std::string>{"16|1", "20|1", "777|0"}));
}

TEST_F(SaveFlow, DefaultResultsOfTheSection) {
  // Section 4 writes to RequestMicro in the demo data. With type 1 its items go to RequestItem
  // instead.
  Exec("update PGroup set SectionType=1 where SectionNo=4");
  ASSERT_EQ(Save("1008", 4, "M1"), "");
  // An item that is no profile is its own parent, hence 17|17, and its ReportDesc already holds
  // the default result.
  EXPECT_EQ(Items(), (std::vector<std::string>{"17|17|培养中|NULL|NULL"}));
}

// Ordered items that get no laboratory row are not received, and the log
// names each with its reason; the others are saved as usual. 1001 orders the
// profiles 101 (members 1, 2, 3) and 102 (members 5, 6, 7).
TEST_F(SaveFlow, ItemsLeftOutAreNotReceived) {
  // legend: change to the demo data, items in RequestItem, the log line of the left-out item
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"delete from GroupItem where PItemNo=102", "1,2,3",
       "项目未写入检验系统：1001/102，组合项目没有成员项目"},
      {"update TestItem set ISPROFILE=2 where ItemNo=102", "1,2,3",
       "项目未写入检验系统：1001/102，项目类型不可写入：ISPROFILE=2"},
      {"delete from TestItem where ItemNo=102", "1,2,3",
       "项目未写入检验系统：1001/102，检验项目表中没有此项目"},
  };
  for (const auto& [change, items, line] : cases) {
    SCOPED_TRACE(change);
    // The changes delete or alter master data that later cases need, so each case begins with a
    // new copy.
    Fresh();
    // Fully dispensed: only the left-out item keeps the request from being received.
    Exec("update NRequestForm set DispenseFlag=1 where SerialNo='1001'");
    Exec(change);
    ASSERT_EQ(Save("1001", 1, "A1"), "");
    std::string saved;
    for (const auto& item : Rows("select ItemNo from RequestItem order by ItemNo"))
      saved += (saved.empty() ? "" : ",") + item;
    EXPECT_EQ(saved, items);
    // The flags are kept per ordered item: 101 is received although 102 was left out of the same
    // save.
    EXPECT_EQ(Rows("select ParItemNo, receiveflag from NRequestItem where SerialNo='1001' order "
                   "by ParItemNo"),
              (std::vector<std::string>{"101|1", "102|0"}));
    EXPECT_EQ(One("select ReceiveFlag from NRequestForm where SerialNo='1001'"), "0");
    // The newline in front requires a whole entry in the laboratory log. The run log is only
    // required to end an entry with the text.
    EXPECT_NE(LisLog().find(std::string("\n") + line + "\n"), std::string::npos) << LisLog();
    EXPECT_NE(RunLog().find(std::string(line) + "\n"), std::string::npos) << RunLog();
  }
}

// A sample none of whose items can be written is not saved at all: no
// RequestForm row without items, nothing received, and the reason per item.
TEST_F(SaveFlow, ASampleWithoutWrittenItemsIsNotSaved) {
  // legend: change to the demo data, the log lines of its items 19 and 104
  const std::pair<const char*, const char*> cases[] = {
      {"update PGroup set SectionType=5 where SectionNo=3",
       "出现未知的专业类型：5\n项目未写入检验系统：1005/19，小组的专业类型不写入项目：5\n"
       "项目未写入检验系统：1005/104，小组的专业类型不写入项目：5"},
      {"update PGroup set Visible=0 where SectionNo=3",
       "出现未知的专业类型：-1\n项目未写入检验系统：1005/19，小组不可见或不存在：3\n"
       "项目未写入检验系统：1005/104，小组不可见或不存在：3"},
      {"delete from GroupItem where PItemNo=104; delete from TestItem where ItemNo=19",
       "项目未写入检验系统：1005/19，检验项目表中没有此项目\n"
       "项目未写入检验系统：1005/104，组合项目没有成员项目"},
  };
  for (const auto& [change, line] : cases) {
    SCOPED_TRACE(change);
    Fresh();
    // Taken before the change, which is possible because the changes touch only PGroup, GroupItem
    // and TestItem, and the snapshot reads none of these.
    const std::string before = Snapshot();
    Exec(change);
    // The returned text carries no reason. It has to be looked up in the log.
    EXPECT_EQ(Save("1005", 3, "X1"), "流程执行过程中发生错误：");
    EXPECT_EQ(Snapshot(), before);
    const std::string log = LisLog();
    // The expected text spans several lines, so the reasons must follow each other directly, in
    // item order. An invisible section is reported with type -1 before its items are listed.
    EXPECT_NE(log.find(std::string("\n") + line + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\n样本没有可写入检验系统的项目！\n流程执行过程中发生错误：\n"),
              std::string::npos)
        << log;
  }
}

TEST_F(SaveFlow, ANullBirthdayIsWrittenAsNull) {
  Exec("update NRequestForm set Birthday=NULL where SerialNo='1001'");
  // The first save takes the insert path and the second the update path, as both use the same
  // sample key. The two log checks below cover one path each.
  ASSERT_EQ(Save("1001", 1, "A1"), "");
  ASSERT_EQ(Save("1001", 1, "A1"), "");  // the update writes it the same way
  EXPECT_EQ(One("select Birthday from RequestForm"), "NULL");
  const std::string log = LisLog();
  EXPECT_NE(log.find("'王丽',2,NULL,"), std::string::npos) << log;
  EXPECT_NE(log.find("CName='王丽',GenderNo=2,Birthday=NULL,"), std::string::npos) << log;
}

TEST_F(SaveFlow, ReceiveFlagOfTheFormOnlyWhenFullyDispensed) {
  // legend: DispenseFlag, NRequestForm.ReceiveFlag afterwards
  const std::pair<const char*, const char*> cases[] = {{"1", "1"}, {"2", "0"}, {"NULL", "0"}};
  int n = 0;
  for (const auto& [flag, receive] : cases) {
    // ReceiveFlag goes back to 0 in each case. Otherwise the 1 set by the first case would still
    // be there when the later ones expect 0.
    Exec(std::string("update NRequestForm set ReceiveFlag=0, DispenseFlag=") + flag +
         " where SerialNo='1002'");
    // A new sample number per case (F1, F2, F3) makes each save an insert.
    ASSERT_EQ(Save("1002", 1, "F" + std::to_string(++n)), "");
    EXPECT_EQ(One("select ReceiveFlag from NRequestForm where SerialNo='1002'"), receive) << flag;
  }
}

TEST_F(SaveFlow, AgeFromBirthdayAndCollectionDate) {
  // legend: Birthday, CollectDate, Age|AgeUnitNo written
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"'2020-03-01'", "'2024-03-15'", "4|1"},
      {"'2024-02-04'", "'2024-03-15'", "1|2"},
      {"'2024-03-12'", "'2024-03-15'", "3|3"},
      {"'2024-03-14 14:00:00'", "'2024-03-15'", "10|4"},
      {"'2024-03-14 23:40:00'", "'2024-03-15'", "NULL|NULL"},
      {"'2024-03-04'", "NULL", "1|3"},  // counts to now (09:30 on 5 March): 1.4 days
      {"NULL", "'2024-03-15'", "NULL|NULL"},
  };
  // The largest unit that gives at least one whole step is used. From 4 February to 15 March is 40
  // days, so 1 month (1|2). From 14:00 to the following midnight is 10 hours (10|4), and 20
  // minutes is less than an hour, which leaves both columns null.
  for (const auto& [birthday, collected, expected] : cases) {
    // The blank Age makes the save work the age out from the birthday.
    Exec(std::string("update NRequestForm set Age='  ', Birthday=") + birthday +
         ", CollectDate=" + collected + " where SerialNo='1001'");
    // Without the old row each case is an insert, and no age of the preceding case can pass for
    // its result.
    Exec("delete from RequestForm");
    Exec("delete from RequestItem");
    ASSERT_EQ(Save("1001", 1, "A1"), "");
    EXPECT_EQ(One("select Age, AgeUnitNo from RequestForm"), expected) << birthday;
  }
  // The unit number is looked up in AgeUnit. When the row for years is missing, the age of 4 is
  // still written, with -1 as its unit. Age is still blank here from the last case.
  Exec("delete from AgeUnit where CName='岁'");
  Exec(
      "update NRequestForm set Birthday='2020-03-01', CollectDate='2024-03-15' where "
      "SerialNo='1001'");
  ASSERT_EQ(Save("1001", 1, "A1"), "");
  EXPECT_EQ(One("select Age, AgeUnitNo from RequestForm"), "4|-1");
}

TEST_F(SaveFlow, ValueFormsOfTheForm) {
  Exec(
      "update NRequestForm set UrgentState=' 1 ', inceptDate=NULL, inceptTime=NULL, "
      "PatNo='O''Brien' where SerialNo='1001'");
  Exec("update NRequestForm set UrgentState='2' where SerialNo='1002'");
  // Test type 0 is below the lowest valid value and is saved as 1, with a log line saying so.
  ASSERT_EQ(Save("1001", 1, "A1", 0), "");
  ASSERT_EQ(Save("1002", 1, "A2"), "");
  // UrgentState ' 1 ' is trimmed and translated, while '2' is kept as it is. A null date is
  // written as day zero, 1899-12-30, and a null time as midnight, which reads back as 1900-01-01.
  // The apostrophe in PatNo must survive quoting.
  EXPECT_EQ(Rows("select SampleNo, TestTypeNo, UrgentState, inceptdate, incepttime, PatNo from "
                 "RequestForm order by SampleNo"),
            (std::vector<std::string>{"A1|1|急|1899-12-30|1900-01-01|O'Brien",
                                      "A2|1|2|2024-03-05|1900-01-01 08:06:00|P1002"}));
  EXPECT_NE(LisLog().find("\n检验类型小于1时则默认为1\n"), std::string::npos);
}

TEST_F(SaveFlow, ChecksThatStopTheSaveLeaveNothing) {
  const std::string before = Snapshot();
  // A ReportForm row with the same date, section, test type and sample number marks the sample as
  // approved. Snapshot does not read this table, so the comparison below still holds.
  Exec(
      "insert into ReportForm (ReceiveDate, SectionNo, TestTypeNo, SampleNo) values "
      "('2024-03-05', 1, 1, 'A1')");
  EXPECT_EQ(Save("1001", 1, "A1"), "流程执行过程中发生错误：");
  EXPECT_NE(
      LisLog().find("\n样本已审定！\n流程执行过程中发生错误：\n样本保存流程执行失败！\nEndFlow\n"),
      std::string::npos);
  EXPECT_EQ(Snapshot(), before);

  // A form row without a column the save writes.
  DataSet form, items;
  form.Open(Db(), "select SerialNo, CName, DispenseFlag from NRequestForm where SerialNo='1001'");
  items.Open(Db(), "select * from NRequestItem where SerialNo='1001'");
  ClearLisLog();
  // Sample A2 is used because A1 would already be stopped by the approval check, before the
  // missing columns matter.
  EXPECT_EQ(SaveSampleToLab(form, items, 1, "A2", 1, "2024-03-05", 2, ""),
            "流程执行过程中发生错误：");
  EXPECT_NE(LisLog().find("\n保存样本主信息时发生错误："), std::string::npos);
  EXPECT_NE(LisLog().find("\n样本保存失败！\n"), std::string::npos);
  EXPECT_EQ(Snapshot(), before);

  // No request row at all.
  form.Open(Db(), std::string(kFormQuery) + "'none'");
  EXPECT_EQ(SaveSampleToLab(form, items, 1, "A3", 1, "2024-03-05", 2, ""),
            "流程执行过程中发生错误：");
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(SaveFlow, ArgumentsThatCannotBeSavedRaise) {
  DataSet form, items;
  form.Open(Db(), std::string(kFormQuery) + "'1001'");
  items.Open(Db(), "select * from NRequestItem where SerialNo='1001'");
  try {
    // An empty sample number raises an exception instead of returning the failure text, so callers
    // have to handle both.
    SaveSampleToLab(form, items, 1, "", 1, "2024-03-05", 2, "");
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "样本号不能为空");
  }
  // The connection registry is emptied on the way out of an exception too.
  EXPECT_EQ(FindConnectionObj("lis"), nullptr);
  // The datasets were opened earlier, so only the connection of the save itself is missing.
  SetSharedConnection(nullptr);
  EXPECT_THROW(SaveSampleToLab(form, items, 1, "A1", 1, "2024-03-05", 2, ""), DataObjectError);
  EXPECT_NE(LisLog().find("连接参数：lis》》连接数据库：\n连接参数不完整，终止数据库连接！\n"),
            std::string::npos);
  // One() queries the fixture's own database and therefore works without a shared connection.
  EXPECT_EQ(One("select count(*) from RequestForm"), "0");
}

// Every statement of one save fails in turn, and the connection is lost at
// every statement in turn: each time nothing of the sample stays, and a save
// on the restored connection succeeds.
TEST_F(SaveFlow, EveryFailureRollsTheWholeSampleBack) {
  // With full dispensing the save also sets the receive flag of the form, so that write has to be
  // rolled back as well.
  Exec("update NRequestForm set DispenseFlag=1 where SerialNo='1009'");
  FaultyConnection faulty(Db());
  SetSharedConnection(&faulty);
  const std::string before = Snapshot();
  ASSERT_EQ(Save("1009", 1, "P1"), "");
  const int statements = faulty.Statements() - 2;  // the two queries of Save itself
  // Guards against a loop that runs over few or no statements and so proves little.
  ASSERT_GT(statements, 20);
  for (const bool lose : {false, true}) {
    for (int n = 1; n <= statements; ++n) {
      SCOPED_TRACE((lose ? "lost at statement " : "failing statement ") + std::to_string(n));
      // Undoes the successful save that ended the previous round. The assertion on the snapshot
      // confirms that the starting state is back.
      Exec("delete from RequestForm");
      Exec("delete from RequestItem");
      Exec("update NRequestItem set receiveflag=0 where SerialNo='1009'");
      Exec("update NRequestForm set ReceiveFlag=0 where SerialNo='1009'");
      ASSERT_EQ(Snapshot(), before);
      DataSet form, items;
      form.Open(Db(), std::string(kFormQuery) + "'1009'");
      items.Open(Db(), "select * from NRequestItem where SerialNo='1009' order by itemno");
      faulty.Restore();
      // Restore() clears the planned failures but not the counter, so the counter needs its own
      // reset for n to count from the first statement of this save.
      faulty.ResetCount();
      // A failed statement leaves the roll-back to the flow. On a lost connection the database has
      // already dropped the transaction and the flow's own roll-back fails, which it must survive.
      if (lose)
        faulty.LoseAt(n);
      else
        faulty.FailStatement(n);
      const std::string result = SaveSampleToLab(form, items, 1, "P1", 1, "2024-03-05", 2, "");
      // Only the start is compared, because the text of the database error may follow it.
      EXPECT_EQ(result.rfind(kFlowFailed, 0), 0u) << result;
      // Asks the inner connection, since a lost FaultyConnection reports no transaction whatever
      // the state behind it.
      EXPECT_FALSE(Db().InTransaction());
      EXPECT_EQ(Snapshot(), before);
      faulty.Restore();
      // The same two datasets are used again, so a failed save must leave them fit for a retry.
      EXPECT_EQ(SaveSampleToLab(form, items, 1, "P1", 1, "2024-03-05", 2, ""), "");
      EXPECT_EQ(One("select count(*) from RequestItem"), "7");
    }
  }
}

TEST_F(SaveFlow, AFailedCommitRollsBack) {
  FaultyConnection faulty(Db());
  SetSharedConnection(&faulty);
  const std::string before = Snapshot();
  // The decorator throws before the inner commit runs, so the transaction is still open and the
  // flow has to roll it back.
  faulty.FailCommit(true);
  EXPECT_EQ(Save("1001", 1, "A1"), "流程执行过程中发生错误：injected commit failure");
  EXPECT_NE(LisLog().find("\n流程事务提交失败：injected commit failure\n"), std::string::npos);
  // Snapshot reads through the same inner connection and would therefore show uncommitted rows if
  // the roll-back had not happened.
  EXPECT_EQ(Snapshot(), before);
}

}  // namespace
}  // namespace lis
