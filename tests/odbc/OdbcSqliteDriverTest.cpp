// The transport through the driver manager and the SQLite ODBC driver: typed
// columns, long values read in chunks, connection failures. The driver runs
// one statement per execute, reports every error as HY000 (its native code
// tells SQLite's error) and every column as nullable; several result sets
// and SQLSTATE classes are tested against SQL Server.

#include <gtest/gtest.h>

#include "platform/Text.h"
#include "platform/db/odbc/OdbcConnection.h"
#include "tests/odbc/OdbcTestSupport.h"

namespace lis::db {
namespace {

using odbctest::Dump;
using odbctest::ScratchFolder;

// Drives a real connection against a fresh SQLite database file and checks the values, metadata
// and error texts that come back. SetUp first makes sure that the driver and a UTF-8 locale exist,
// then builds the database path inside the scratch folder and opens db_. The cases create their
// tables through db_; those about connecting build further OdbcConnection objects from strings of
// their own. Nothing is shared between cases, as each gets a new folder and so an empty database.
class OdbcSqliteDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!odbctest::HaveSqliteOdbcDriver())
      GTEST_SKIP() << "the SQLite ODBC driver is not installed: " << odbctest::SqliteOdbcDriver();
    // This must come before the connection is opened and any text is passed. A failed ASSERT
    // leaves SetUp, so no case runs with the wrong character set.
    ASSERT_TRUE(odbctest::UseUtf8Locale()) << "no UTF-8 locale for the narrow SQLite ODBC driver";
    database_ = odbctest::PathForDriver(folder_.path() / "lis.db");
    db_ = MakeOdbcConnection(ConnectionString());
    db_->Open();
  }

  std::string ConnectionString() const {
    return "Driver=" + odbctest::SqliteOdbcDriver() + ";Database=" + database_;
  }

  // Declared before db_ because members are destroyed in reverse order: the connection goes first,
  // and the folder with the database file is removed after it.
  ScratchFolder folder_;
  std::string database_;
  std::unique_ptr<Connection> db_;
};

TEST_F(OdbcSqliteDriver, ReadsEveryColumnTypeWithItsMetadata) {
  db_->Execute(
      "create table typed (id integer primary key, flag bit, small smallint, big bigint, ratio "
      "real,"
      " price numeric(10,2), code varchar(8), note nvarchar(50), born date, seen datetime, at time,"
      " data blob)");
  db_->Execute(
      "insert into typed values (1, 1, -7, 9007199254740993, 0.25, 12.5, 'A01', 'x', '2024-03-05',"
      " '2024-03-05 14:20:33.123', '08:30:15', x'00ff10')");
  // Only id is given, so the second row checks NULL for each of the other eleven table columns.
  db_->Execute("insert into typed (id) values (2)");

  // twice is an expression and belongs to no table, so it is the one column that Dump prints
  // without "@typed".
  const ResultSet rs = db_->Query("select typed.*, id * 2 as twice from typed order by id");
  EXPECT_EQ(
      Dump(rs, false, true),
      "id:int@typed flag:bool@typed small:int@typed big:largeint@typed ratio:float@typed"
      " price:float@typed code:text(8)@typed note:text(50)@typed born:datetime@typed"
      " seen:datetime@typed at:datetime@typed data:blob@typed twice:int\n"
      "1 | true | -7 | 9007199254740993 | 0.25f | 12.5f | 'A01' | 'x' | 2024-03-05 00:00:00.000"
      " | 2024-03-05 14:20:33.123 | 1899-12-30 08:30:15.000 | x'00ff10' | 2\n"
      "2 | NULL | NULL | NULL | NULL | NULL | NULL | NULL | NULL | NULL | NULL | NULL | 4\n");
}

TEST_F(OdbcSqliteDriver, ReadsTextsAndBinariesOfAnyLengthInChunks) {
  db_->Execute("create table longs (id integer primary key, body text, data blob)");
  // The surrogate pair of the emoji straddles the first chunk of 4096 UTF-16
  // units; Chinese makes the UTF-8 longer than the UTF-16. SQLite makes the
  // emoji itself: the driver manager cannot pass it to a narrow driver.
  const std::string head(4095, 'a');
  std::string tail;
  // Each of these characters takes one UTF-16 unit but three UTF-8 bytes, so tail is 20003 units
  // and 60003 bytes long. That needs several chunks, and a size counted in the wrong unit would
  // show.
  for (int i = 0; i < 20000; ++i) tail += "检";
  tail += "end";
  db_->Execute("insert into longs values (1, '" + head + "' || char(128512) || '" + tail +
               "', randomblob(20000))");
  // char(128512) is U+1F600, written here as its four UTF-8 bytes. With 4095 letters before it,
  // its first half is unit 4096 and its second half unit 4097.
  const std::string body = head + "\xF0\x9F\x98\x80" + tail;
  // Empty values, as opposed to NULL, for the two checks at the end.
  db_->Execute("insert into longs values (2, '', x'')");

  // The blob is random, so SQLite's own hex() of the same row supplies the expected bytes.
  const ResultSet rs = db_->Query("select body, data, hex(data) from longs order by id");
  ASSERT_EQ(rs.rows.size(), 2u);
  EXPECT_EQ(rs.rows[0][0].GetText(), body);
  const std::string& bytes = rs.rows[0][1].GetText();
  ASSERT_EQ(bytes.size(), 20000u);
  // hex() writes capitals and Show writes small letters, hence the lowering before the comparison.
  EXPECT_EQ(odbctest::Show(rs.rows[0][1], FieldType::Blob),
            "x'" + text::AsciiLower(rs.rows[0][2].GetText()) + "'");
  // An empty text or blob must come back as an empty text and not as NULL.
  EXPECT_EQ(rs.rows[1][0], Variant(""));
  EXPECT_EQ(rs.rows[1][1], Variant(""));
}

TEST_F(OdbcSqliteDriver, RunsOneStatementPerExecuteAndSaysSo) {
  db_->Execute("create table t (id integer primary key)");
  try {
    db_->Execute("insert into t values (1); insert into t values (2)");
    ADD_FAILURE() << "two statements were accepted";
  } catch (const OdbcError& e) {
    EXPECT_STREQ(e.what(), "[SQLite]only one SQL statement allowed");
    EXPECT_EQ(e.sqlState(), "HY000");
  }
  // Zero rows show that the batch was refused as a whole: the first insert did not run either.
  EXPECT_EQ(db_->Query("select count(*) from t").rows[0][0], Variant(0));
}

TEST_F(OdbcSqliteDriver, ErrorsCarryTheDriversTextAndNativeCode) {
  db_->Execute("create table t (id integer primary key, name text not null)");
  db_->Execute("insert into t values (1, 'a')");
  // Legend: statement | what() | native code.
  const std::tuple<const char*, const char*, int> cases[] = {
      {"select * from nosuch", "[SQLite]no such table: nosuch (1)", 1},
      {"insert into t values (1, 'b')", "[SQLite]UNIQUE constraint failed: t.id (19)", 19},
      {"insert into t (id) values (2)", "[SQLite]NOT NULL constraint failed: t.name (19)", 19},
      {"selec 1", "[SQLite]near \"selec\": syntax error (1)", 1},
  };
  // The cases can share one table because each statement fails and leaves row 1 as it was.
  for (const auto& [sql, message, native] : cases) {
    SCOPED_TRACE(sql);
    try {
      db_->Execute(sql);
      ADD_FAILURE() << "no error";
    } catch (const OdbcError& e) {
      EXPECT_EQ(e.what(), std::string(message));
      EXPECT_EQ(e.nativeCode(), native);
      EXPECT_EQ(e.sqlState(), "HY000");
      // what() holds the driver's message alone; the statement that caused it appears only in
      // Describe().
      EXPECT_NE(e.Describe().find(std::string("while executing: ") + sql), std::string::npos)
          << e.Describe();
    }
  }
}

TEST_F(OdbcSqliteDriver, ConnectionFailuresExplainThemselvesWithoutThePassword) {
  // Legend: connection string | what() | SQLSTATE.
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"Driver=" + (folder_.path() / "missing.so").string() + ";UID=sa;PWD={s3cret;x}",
       "[unixODBC][Driver Manager]Can't open lib '" + (folder_.path() / "missing.so").string() +
           "' : file not found",
       "01000"},
      {"Driver=" + odbctest::SqliteOdbcDriver() +
           ";Database=" + odbctest::PathForDriver(folder_.path()) + "/no/dir.db" + ";PWD=s3cret",
       "[SQLite]connect failed", "HY000"},
      {"DSN=lisd_no_such_data_source;PWD=s3cret",
       "[unixODBC][Driver Manager]Data source name not found and no default driver specified",
       "IM002"},
  };
  for (const auto& [connectionString, message, state] : cases) {
    SCOPED_TRACE(connectionString);
    // A connection of its own for each case, so that a failed Open cannot affect the next one.
    OdbcConnection c(connectionString);
    try {
      c.Open();
      ADD_FAILURE() << "no error";
    } catch (const OdbcError& e) {
      EXPECT_EQ(e.what(), message);
      EXPECT_EQ(e.sqlState(), state);
      const std::string described = e.Describe();
      // In the first case the password is braced and contains a semicolon, so hiding the text only
      // up to the first ";" would not be enough to hide it all.
      EXPECT_EQ(described.find("s3cret"), std::string::npos) << described;
      EXPECT_NE(described.find("while connecting with " + HideOdbcPassword(connectionString)),
                std::string::npos)
          << described;
    }
    // A failed Open must leave the object closed, and closing it then must do no harm.
    EXPECT_FALSE(c.IsOpen());
    EXPECT_NO_THROW(c.Close());
  }
}

TEST_F(OdbcSqliteDriver, TheBuiltConnectionStringGetsThroughTheDriverManager) {
  // The driver ignores the password; the driver manager must still read the
  // braces right, or "Driver=evil" would name the driver.
  OdbcSettings settings;
  settings.driver = odbctest::SqliteOdbcDriver();
  settings.database = database_;
  settings.login = "sa";
  // Holds the characters with a meaning in connection strings. Within braces a "}" has to be
  // doubled; otherwise the value would end at the first one and the rest would be read as further
  // attributes.
  settings.password = "x'; }{=;Driver=evil";
  OdbcConnection c(BuildOdbcConnectionString(settings), settings.timeouts);
  c.Open();
  EXPECT_EQ(c.Query("select 7").rows.at(0).at(0), Variant(7));
  // The log form keeps the attribute name PWD but nothing of its value.
  EXPECT_EQ(c.ConnectionStringForLog(),
            "Driver={" + settings.driver + "};Database=" + database_ + ";UID=sa;PWD=");
}

TEST_F(OdbcSqliteDriver, OpenTwiceKeepsTheConnection) {
  db_->Execute("create temp table scratch (id integer)");
  // A temporary table lives only as long as its connection, so a second Open that really
  // reconnected would make the next insert fail.
  db_->Open();
  EXPECT_NO_THROW(db_->Execute("insert into scratch values (1)"));  // the temp table is still there
}

}  // namespace
}  // namespace lis::db
