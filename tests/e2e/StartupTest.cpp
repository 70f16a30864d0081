// Start-up through the export: settings variants, node registration, purge.

#include "DemoFixture.h"
#include "common/TextUtils.h"
#include "startup/SettingsFile.h"

namespace lis::test {
namespace {

TEST_F(DemoLibrary, OlderKeysAndPlainPasswordAreRewrittenEncoded) {
  StartService();
  const std::string ini = (dir_ / "Nurse.ini").string();
  // Only the older keys, a plain password with characters that need care.
  SetIni("DATABASE", "Data Source", "");
  // With Data Source blank, the database name has to come from this older key; the log line
  // checked at the end shows it completed with the working folder.
  SetIni("DATABASE", "server name", host::kDemoDatabaseFile);
  SetIni("DATABASE", "user name", "lisuser");
  // The semicolon, quote, brace and equals sign can all end or split a value in a connection
  // string, so a password that survives them is carried intact.
  SetIni("DATABASE", "Password", "p;w'd}=");
  ASSERT_EQ(Start(), 1);
  Stop();
  const std::string login = ReadIniValue(ini, "DATABASE", "user name", "");
  const std::string password = ReadIniValue(ini, "DATABASE", "Password", "");
  EXPECT_EQ(login, EncodeText("lisuser"));
  EXPECT_EQ(password, EncodeText("p;w'd}="));
  // The second start decodes what the first wrote and writes the same again.
  ASSERT_EQ(Start(), 1);
  Stop();
  // Unchanged values prove the second start recognised the encoded form; encoding it once more
  // would give a different text.
  EXPECT_EQ(ReadIniValue(ini, "DATABASE", "Password", ""), password);
  EXPECT_EQ(ReadIniValue(ini, "DATABASE", "user name", ""), login);
  const std::string log = RunLog();
  EXPECT_EQ(log.find("p;w'd}="), std::string::npos);
  EXPECT_NE(log.find("数据库连接：Engine=sqlite;Data Source=" +
                     (dir_ / host::kDemoDatabaseFile).string()),
            std::string::npos)
      << log;
}

TEST_F(DemoLibrary, StartFailsCleanlyWhenTheDatabaseCannotBeOpened) {
  StartService();
  SetIni("DATABASE", "Data Source", "no-such.db");
  EXPECT_EQ(Start(), 0);
  EXPECT_NE(RunLog().find("消息框 [严重错误] 数据库连接错误！"), std::string::npos) << RunLog();
  Stop();
  // The good file name is restored first, so the unsupported engine is the only reason left for
  // the next failure.
  SetIni("DATABASE", "Data Source", host::kDemoDatabaseFile);
  SetIni("DATABASE", "Engine", "oracle");
  EXPECT_EQ(Start(), 0);
}

TEST_F(DemoLibrary, ReadOnlySettingsFileEndsStartUp) {
  StartService();
  // Replaces the whole permission set, which drops the owner's write bit. Start-up has to write to
  // Nurse.ini, so it ends with 0.
  std::filesystem::permissions(
      dir_ / "Nurse.ini", std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  EXPECT_EQ(Start(), 0);
  EXPECT_EQ(RunLog().find("数据库连接错误"), std::string::npos);  // no message box for it
}

TEST_F(DemoLibrary, NodeIsRegisteredOnce) {
  StartService();
  // The quote in the name would break an unescaped SQL literal. The second start must find the row
  // of the first and add none, so the count stays 1.
  setenv("LISDISPENSE_NODE_NAME", "NEW'NODE", 1);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(Start(), 1);
    Stop();
  }
  EXPECT_EQ(One("select count(*) from nodedesc where nodename='NEW''NODE'"), "1");
}

TEST_F(DemoLibrary, PurgeRemovesByTempOrderOfResultsOlderThanThirtyDays) {
  StartService();
  // Age picks the highest order to purge, then everything up to it goes. Row 500 is 31 days old,
  // so 400 is removed too although it is one day old, while 600 stays. The item rows share the
  // TempOrder and go with them.
  Exec(
      "delete from DispenseItemResult; delete from DispenseEquipResult;"
      "insert into DispenseEquipResult (TempOrder, EquipNo, sampleno, DispenseTime, "
      "CombinationField) values "
      "(500, 1, '1', datetime('now','localtime','-31 days') || '.000', 'c500'),"
      "(400, 1, '2', datetime('now','localtime','-1 days') || '.000', 'c400'),"
      "(600, 1, '3', datetime('now','localtime') || '.000', 'c600');"
      "insert into DispenseItemResult (TempOrder, SerialNo, ItemNo) values (500,'A',1),"
      "(400,'B',1),(600,'C',1);");
  ASSERT_EQ(Start(), 1);
  Stop();
  EXPECT_EQ(Rows("select TempOrder from DispenseEquipResult order by 1"),
            std::vector<std::string>{"600"});
  EXPECT_EQ(Rows("select TempOrder from DispenseItemResult order by 1"),
            std::vector<std::string>{"600"});
  EXPECT_NE(RunLog().find("系统运行 4200 事务成功"), std::string::npos);
}

TEST_F(DemoLibrary, TheCutOffIsMidnightThirtyDaysAgo) {
  StartService();
  // legend: the one result's dispense time (SQLite modifiers), whether it is purged
  struct Case {
    // An SQL expression pasted unquoted into the insert, which is how the last case stores a real
    // NULL.
    const char* time;
    bool purged;
  } cases[] = {
      {"datetime(date('now','localtime','-30 days'),'-1 seconds') || '.999'", true},
      {"date('now','localtime','-30 days') || ' 00:00:00.000'", false},
      {"NULL", false},
  };
  // If today were 2024-03-05, the cut-off would be 2024-02-04 00:00:00.000: a result of 2024-02-03
  // 23:59:59.999 is purged, one exactly at the cut-off is kept. A result without a time is kept as
  // well.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    // Both tables are emptied per case, because an unpurged row 700 from the previous case would
    // spoil the counts.
    Exec(std::string("delete from DispenseItemResult; delete from DispenseEquipResult;"
                     "insert into DispenseEquipResult (TempOrder, EquipNo, sampleno, "
                     "DispenseTime, CombinationField) values (700, 1, '1', ") +
         c.time +
         ", 'c700'); insert into DispenseItemResult (TempOrder, SerialNo, ItemNo) "
         "values (700, 'A', 1);");
    ASSERT_EQ(Start(), 1);
    Stop();
    EXPECT_EQ(One("select count(*) from DispenseEquipResult"), c.purged ? "0" : "1");
    EXPECT_EQ(One("select count(*) from DispenseItemResult"), c.purged ? "0" : "1");
  }
}

TEST_F(DemoLibrary, NothingToPurgeStartsNoTransaction) {
  StartService();
  Exec("delete from DispenseItemResult; delete from DispenseEquipResult;");
  ASSERT_EQ(Start(), 1);
  Stop();
  // The number belongs to the transaction line the purge logs when it does remove rows, so its
  // absence shows that none was run.
  EXPECT_EQ(RunLog().find("4200"), std::string::npos);
}

}  // namespace
}  // namespace lis::test
