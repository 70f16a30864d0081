// The SQLite connection as its callers use it: opening, the caller's
// transactions, result-set metadata, and several processes numbering
// through P_GetMaxFormNo at once.

#include <gtest/gtest.h>
#include <sqlite3.h>
#ifndef _WIN32
#  include <sys/wait.h>
#  include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/db/sqlite/SqliteConnection.h"
#include "platform/db/tsql/Parser.h"
#include "platform/db/tsql/Translator.h"

namespace {

namespace fs = std::filesystem;
using lis::db::DbError;
using lis::db::FieldType;

fs::path FreshFile(const std::string& name) {
  const fs::path p = fs::path(LISD_BINARY_DIR) / "tsql-conn" / name;
  fs::create_directories(p.parent_path());
  for (const char* s : {"", "-wal", "-shm"}) fs::remove(p.string() + s);
  return p;
}

void RawExec(const fs::path& db, const char* sql) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(db.string().c_str(), &raw), SQLITE_OK);
  char* err = nullptr;
  ASSERT_EQ(sqlite3_exec(raw, sql, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
  sqlite3_close(raw);
}

TEST(SqliteConnection, MissingFileIsAnErrorUnlessCreateIsAsked) {
  const fs::path p = FreshFile("missing.db");
  auto c = lis::db::MakeSqliteConnection(p.string());
  EXPECT_THROW(c->Open(), DbError);
  EXPECT_FALSE(c->IsOpen());
  EXPECT_FALSE(fs::exists(p));

  lis::db::SqliteOptions create;
  create.create = true;
  auto d = lis::db::MakeSqliteConnection(p.string(), create);
  d->Open();
  EXPECT_TRUE(d->IsOpen());
  // Opening creates no table.
  EXPECT_EQ(d->Query("select 1 as x").rows.size(), 1u);
  EXPECT_THROW(d->Execute("select * from FormNoCounter"), DbError);
  d->Close();
  d->Close();  // closing twice does nothing
  EXPECT_THROW(d->Execute("select 1"), DbError);
}

TEST(SqliteConnection, CallerTransactionsCountLikeTheServer) {
  const fs::path p = FreshFile("tran.db");
  RawExec(p, "CREATE TABLE T (id int NOT NULL PRIMARY KEY, v varchar(10) COLLATE NOCASE NOT NULL)");
  auto c = lis::db::MakeSqliteConnection(p.string());
  c->Open();
  EXPECT_THROW(c->Commit(), DbError);
  EXPECT_THROW(c->Rollback(), DbError);

  c->BeginTransaction();
  EXPECT_TRUE(c->InTransaction());
  EXPECT_THROW(c->BeginTransaction(), DbError);
  EXPECT_EQ(c->Execute("insert into T values (1, 'a') insert into T values (2, 'b')").rowsAffected,
            2);
  c->Rollback();
  EXPECT_FALSE(c->InTransaction());
  EXPECT_EQ(c->Query("select count(*) from T").rows[0][0].AsInt(), 0);

  c->BeginTransaction();
  c->Execute("insert into T values (1, 'a')");
  // A failing batch inside the caller's transaction leaves the transaction to the caller.
  EXPECT_THROW(c->Execute("insert into T values (1, 'dup')"), DbError);
  EXPECT_TRUE(c->InTransaction());
  c->Commit();
  EXPECT_EQ(c->Query("select count(*) from T").rows[0][0].AsInt(), 1);

  // Result metadata: names, types, sizes, nullability, base table.
  const auto rs = c->Query("select id, v, v + 'x' as w, getdate() as now from T");
  ASSERT_EQ(rs.columns.size(), 4u);
  EXPECT_EQ(rs.columns[0].type, FieldType::Integer);
  EXPECT_FALSE(rs.columns[0].nullable);
  EXPECT_EQ(rs.columns[0].table, "T");
  EXPECT_EQ(rs.columns[1].type, FieldType::Text);
  EXPECT_EQ(rs.columns[1].size, 10);
  EXPECT_FALSE(rs.columns[1].nullable);
  EXPECT_EQ(rs.columns[2].name, "w");
  EXPECT_TRUE(rs.columns[2].nullable);
  EXPECT_EQ(rs.columns[3].type, FieldType::DateTime);
  EXPECT_EQ(rs.rows[0][3].type(), lis::Variant::Type::DateTime);
}

TEST(SqliteConnection, SeesSchemaChangesOfOtherConnections) {
  const fs::path p = FreshFile("schema.db");
  RawExec(p, "CREATE TABLE T (a int)");
  auto c = lis::db::MakeSqliteConnection(p.string());
  c->Open();
  c->Execute("insert into T values (1)");
  RawExec(p, "DROP TABLE T; CREATE TABLE T (a varchar(5) COLLATE NOCASE)");
  c->Execute("insert into T values (12)");
  // The column is now a text: '12' + '3' concatenates.
  EXPECT_EQ(c->Query("select a + '3' from T").rows[0][0].AsText(), "123");
}

// A statement the connection has run (translated, prepared, cached) runs
// again after another connection changed the schema under it: the answer is
// the one the new schema gives, also inside the caller's transaction, and a
// change that leaves the table as it was (ANALYZE) changes nothing.
TEST(SqliteConnection, CachedStatementsFollowSchemaChangesOfOtherConnections) {
  struct Case {
    const char* name;
    const char* before;  // schema and rows
    const char* change;  // run by another connection
    const char* sql;     // run before and after the change
    const char* first;   // first column of the first row, or "error NNN"
    const char* second;
  };
  const Case cases[] = {
      {"int becomes text", "CREATE TABLE T (a int); INSERT INTO T VALUES (12)",
       "DROP TABLE T; CREATE TABLE T (a varchar(5) COLLATE NOCASE); INSERT INTO T VALUES ('12')",
       "select a + '3' from T", "15", "123"},
      {"text becomes int",
       "CREATE TABLE T (a varchar(5) COLLATE NOCASE); INSERT INTO T VALUES ('7')",
       "DROP TABLE T; CREATE TABLE T (a int); INSERT INTO T VALUES (7)",
       "select count(*) from T where a = '7.0'", "0", "error 245"},
      {"wider column", "CREATE TABLE T (a varchar(2) COLLATE NOCASE)",
       "DROP TABLE T; CREATE TABLE T (a varchar(9) COLLATE NOCASE)",
       "delete from T insert into T values ('abcdef') select count(*) from T", "error 8152", "1"},
      {"column gone", "CREATE TABLE T (a int, b int); INSERT INTO T VALUES (1, 2)",
       "DROP TABLE T; CREATE TABLE T (a int); INSERT INTO T VALUES (1)", "select b from T", "2",
       "error 207"},
      {"statistics only", "CREATE TABLE T (a int PRIMARY KEY, b int); INSERT INTO T VALUES (1, 2)",
       "ANALYZE", "select b from T where a = 1", "2", "2"},
  };
  auto answer = [](lis::db::Connection& c, const char* sql) -> std::string {
    try {
      const lis::db::ExecResult r = c.Execute(sql);
      if (r.resultSets.empty() || r.resultSets.back().rows.empty()) return "no rows";
      return r.resultSets.back().rows.at(0).at(0).AsText();
    } catch (const DbError& e) {
      return "error " + std::to_string(e.nativeCode());
    }
  };
  for (const bool inTransaction : {false, true})
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.name) + (inTransaction ? ", in a transaction" : ""));
      const fs::path p = FreshFile("schema-cached.db");
      RawExec(p, (std::string("PRAGMA journal_mode=WAL;") + k.before).c_str());
      auto c = lis::db::MakeSqliteConnection(p.string());
      c->Open();
      EXPECT_EQ(answer(*c, k.sql), k.first);
      EXPECT_EQ(answer(*c, k.sql), k.first);  // now from the caches
      RawExec(p, k.change);
      if (inTransaction) c->BeginTransaction();
      EXPECT_EQ(answer(*c, k.sql), k.second);
      EXPECT_EQ(answer(*c, k.sql), k.second);
      if (inTransaction) c->Rollback();
    }
}

// The library writes its values into its SQL, so nearly every text is new.
// A text that differs from an earlier one only in values that the
// translation does not read reuses its parse and its SQLite statement; one
// whose literal the translation or the parse reads gets its own.
TEST(SqliteConnection, TextsThatDifferOnlyInValuesShareParseAndStatement) {
  const fs::path p = FreshFile("shapes.db");
  RawExec(p, "CREATE TABLE T (id int NOT NULL PRIMARY KEY, v varchar(10) COLLATE NOCASE)");
  auto c = lis::db::MakeSqliteConnection(p.string());
  c->Open();
  struct Step {
    const char* sql;
    int parses;    // new parses
    int prepares;  // new SQLite statements
  };
  const Step steps[] = {
      {"insert into T (id, v) values (1, 'a')", 1, 1},
      {"insert into T (id, v) values (2, 'bbbbbbb')", 0, 0},
      {"insert into T (id, v) values (3, 'c')", 0, 0},
      {"select v from T where id = 1 and v = 'a'", 1, 1},
      {"select v from T where id = 2 and v = 'BBBBBBB '", 0, 0},
      {"select top 1 v from T order by id", 1, 1},
      {"select top 2 v from T order by id", 0, 1},  // TOP stays in the statement
      {"select top 1 v from T order by id", 0, 0},  // and both are kept
      {"select cast(v as varchar(2)) from T", 1, 1},
      {"select cast(v as varchar(3)) from T", 1, 1},  // the parse reads type lengths
      {"select cast(v as varchar(2)) from T", 0, 0},
      {"select v from T where id = 3 and v = 'x' -- note", 1,
       0},  // a new parse, the same statement
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.sql);
    lis::db::ResetSqliteStats(*c);
    c->Execute(step.sql);
    const lis::db::SqliteStats* s = lis::db::SqliteStatsOf(*c);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->parses, step.parses);
    EXPECT_EQ(s->prepares, step.prepares);
  }
  EXPECT_EQ(c->Query("select v from T where id = 2 and v = 'bbbbbbb'").rows.at(0).at(0).AsText(),
            "bbbbbbb");
  EXPECT_EQ(c->Query("select count(*) from T where v = 'c'").rows.at(0).at(0).AsInt(), 1);
}

// A date column reads each row's own value: repeated dates, dates that
// differ only in their last digit, stored texts of other forms, texts that
// are no date and NULLs, in any order.
TEST(SqliteConnection, DateColumnsReadEachRowsOwnValue) {
  const fs::path p = FreshFile("dates.db");
  RawExec(p,
          "CREATE TABLE T (id int NOT NULL PRIMARY KEY, d datetime);"
          "INSERT INTO T VALUES (1, '2026-12-21 08:00:00.000'), (2, '2026-12-21 08:00:00.000'),"
          "(3, '2026-12-21 08:00:00.001'), (4, '2026-12-21 08:00:00.000'), (5, '2026-02-03'),"
          "(6, '2026-12-21 08:00:00.001'), (7, 'not a date'), (8, NULL),"
          "(9, '2026-02-30 08:00:00.000'), (10, '1999-01-01 23:59:59.999');");
  auto c = lis::db::MakeSqliteConnection(p.string());
  c->Open();
  const char* expected[] = {"2026-12-21 08:00:00.000",
                            "2026-12-21 08:00:00.000",
                            "2026-12-21 08:00:00.001",
                            "2026-12-21 08:00:00.000",
                            "2026-02-03 00:00:00.000",
                            "2026-12-21 08:00:00.001",
                            "not a date",
                            nullptr,
                            "2026-02-30 08:00:00.000",
                            "1999-01-01 23:59:59.999"};
  // Twice, so that the second reading starts from what the first left.
  for (int pass = 0; pass < 2; ++pass) {
    const lis::db::ResultSet rs = c->Query("select d from T order by id");
    ASSERT_EQ(rs.rows.size(), std::size(expected));
    for (std::size_t i = 0; i < rs.rows.size(); ++i) {
      SCOPED_TRACE(i + 1);
      const lis::Variant& v = rs.rows[i].at(0);
      if (!expected[i]) {
        EXPECT_TRUE(v.IsNull());
      } else if (i == 6 || i == 8) {
        // No date: the stored text as it is.
        ASSERT_EQ(v.type(), lis::Variant::Type::Text);
        EXPECT_EQ(v.GetText(), expected[i]);
      } else {
        ASSERT_EQ(v.type(), lis::Variant::Type::DateTime);
        EXPECT_EQ(v.GetDateTime().Format("yyyy-mm-dd hh:nn:ss.zzz"), expected[i]);
      }
    }
  }
}

// A date-time read after another of the same day is the value its day and
// time make, exactly: times across the day, days before day 0 (whose time
// counts away from it), and a time that is no time of that day, which is
// read as the text it is.
TEST(SqliteConnection, DateTimesOfOneDayAreTheValuesOfTheirParts) {
  const fs::path p = FreshFile("same-day.db");
  struct Case {
    const char* text;
    int year, month, day, hour, minute, second, msec;  // year 0: no date, read as text
  };
  const Case cases[] = {
      {"2026-12-21 00:00:00.000", 2026, 12, 21, 0, 0, 0, 0},
      {"2026-12-21 08:30:15.250", 2026, 12, 21, 8, 30, 15, 250},
      {"2026-12-21 23:59:59.999", 2026, 12, 21, 23, 59, 59, 999},
      {"2026-12-21 24:00:00.000", 0, 0, 0, 0, 0, 0, 0},
      {"2026-12-21 12:60:00.000", 0, 0, 0, 0, 0, 0, 0},
      {"2026-12-21 12:00:00.00x", 0, 0, 0, 0, 0, 0, 0},
      {"2026-12-21 00:00:00.001", 2026, 12, 21, 0, 0, 0, 1},
      {"1800-05-06 06:00:00.000", 1800, 5, 6, 6, 0, 0, 0},
      {"1800-05-06 18:45:00.500", 1800, 5, 6, 18, 45, 0, 500},
      {"1899-12-29 12:00:00.000", 1899, 12, 29, 12, 0, 0, 0},
      {"1899-12-30 12:00:00.000", 1899, 12, 30, 12, 0, 0, 0},
      {"1899-12-30 00:00:00.000", 1899, 12, 30, 0, 0, 0, 0},
  };
  std::string fill = "CREATE TABLE T (id int NOT NULL PRIMARY KEY, d datetime);";
  for (std::size_t i = 0; i < std::size(cases); ++i)
    fill += "INSERT INTO T VALUES (" + std::to_string(i) + ", '" + cases[i].text + "');";
  RawExec(p, fill.c_str());
  auto c = lis::db::MakeSqliteConnection(p.string());
  c->Open();
  const lis::db::ResultSet rs = c->Query("select d from T order by id");
  ASSERT_EQ(rs.rows.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& k = cases[i];
    SCOPED_TRACE(k.text);
    const lis::Variant& v = rs.rows[i].at(0);
    if (k.year == 0) {
      ASSERT_EQ(v.type(), lis::Variant::Type::Text);
      EXPECT_EQ(v.GetText(), k.text);
      continue;
    }
    const auto expected =
        lis::DateTime::FromParts(k.year, k.month, k.day, k.hour, k.minute, k.second, k.msec);
    ASSERT_TRUE(expected);
    ASSERT_EQ(v.type(), lis::Variant::Type::DateTime);
    EXPECT_EQ(v.GetDateTime().Days(), expected->Days());
  }
}

// Every column of every row is read as its own value, whatever statement
// made the row: one column, many, and the arms of a UNION ALL, which SQLite
// hands out from places of their own.
TEST(SqliteConnection, EveryColumnOfEveryRowIsItsOwnValue) {
  const fs::path p = FreshFile("every-column.db");
  RawExec(p,
          "CREATE TABLE T (id int NOT NULL PRIMARY KEY, v varchar(20), n int, f float);"
          "INSERT INTO T VALUES (1, 'one', 10, 1.5), (2, NULL, NULL, NULL),"
          "(3, 'a text longer than a short one', -3, 0.25);");
  auto c = lis::db::MakeSqliteConnection(p.string());
  c->Open();
  auto text = [](const lis::Variant& v) { return v.IsNull() ? std::string("NULL") : v.AsText(); };
  struct Case {
    const char* sql;
    std::vector<std::vector<std::string>> rows;
  };
  const Case cases[] = {
      {"select v from T order by id", {{"one"}, {"NULL"}, {"a text longer than a short one"}}},
      {"select id, v, n, f from T order by id",
       {{"1", "one", "10", "1.5"},
        {"2", "NULL", "NULL", "NULL"},
        {"3", "a text longer than a short one", "-3", "0.25"}}},
      {"select 0 as id, 'first' as v, 7 as n union all select id, v, n from T where id = 3 union "
       "all select n, v, id from T where id = 1",
       {{"0", "first", "7"}, {"3", "a text longer than a short one", "-3"}, {"10", "one", "1"}}},
  };
  // Twice: the second reading of a statement runs it as kept.
  for (int pass = 0; pass < 2; ++pass)
    for (const Case& k : cases) {
      SCOPED_TRACE(k.sql);
      const lis::db::ResultSet rs = c->Query(k.sql);
      ASSERT_EQ(rs.rows.size(), k.rows.size());
      for (std::size_t r = 0; r < rs.rows.size(); ++r) {
        ASSERT_EQ(rs.rows[r].size(), k.rows[r].size());
        for (std::size_t i = 0; i < rs.rows[r].size(); ++i)
          EXPECT_EQ(text(rs.rows[r][i]), k.rows[r][i]) << "row " << r << " column " << i;
      }
    }
}

// The trace gives every value a statement was bound with: the literals of
// the text and the batch's variables, in the order of the parameters.
TEST(SqliteConnection, TheTraceGivesEveryBoundValue) {
  const fs::path p = FreshFile("trace.db");
  RawExec(p,
          "CREATE TABLE T (id int NOT NULL PRIMARY KEY, v varchar(20));"
          "INSERT INTO T VALUES (1, 'one'), (2, 'two');");
  auto c = lis::db::MakeSqliteConnection(p.string());
  c->Open();
  std::vector<std::vector<std::string>> traced;
  lis::db::SetSqliteTrace(*c, [&](std::int64_t, std::string_view, const std::string&,
                                  const std::vector<lis::Variant>& values) {
    std::vector<std::string> texts;
    for (const lis::Variant& v : values) texts.push_back(v.IsNull() ? "NULL" : v.AsText());
    traced.push_back(texts);
  });
  struct Case {
    const char* sql;
    std::vector<std::string> values;  // of the batch's last statement
  };
  const Case cases[] = {
      {"select v from T where id = 2 and v = 'two'", {"2", "two"}},
      {"select v from T where id = 1 and v = 'one'", {"1", "one"}},
      {"declare @n int set @n = 2 select v from T where id = @n and v = 'two'", {"2", "two"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.sql);
    traced.clear();
    c->Execute(k.sql);
    ASSERT_FALSE(traced.empty());
    std::vector<std::string> values = traced.back();
    std::sort(values.begin(), values.end());
    std::vector<std::string> expected = k.values;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(values, expected);
  }
  lis::db::SetSqliteTrace(*c, {});
}

// A variable is the one its name declares, in any letter case, whether the
// batch declares a few variables or many.
TEST(SqliteConnection, VariablesAreFoundByNameInAnyCase) {
  auto c = lis::db::MakeSqliteConnection(":memory:");
  c->Open();
  for (const int count : {1, 3, 8, 9, 20}) {
    SCOPED_TRACE(count);
    std::string sql = "declare @v0 int";
    for (int i = 1; i < count; ++i) sql += ", @Var" + std::to_string(i) + "x int";
    sql += " set @V0 = 100";
    for (int i = 1; i < count; ++i)
      sql += " set @vAR" + std::to_string(i) + "X = " + std::to_string(i) + " + @v0";
    sql += " select @v0";
    for (int i = count - 1; i >= 1; --i) sql += ", @var" + std::to_string(i) + "x";
    const lis::db::ResultSet rs = c->Query(sql);
    ASSERT_EQ(rs.rows.size(), 1u);
    ASSERT_EQ(rs.rows[0].size(), static_cast<std::size_t>(count));
    EXPECT_EQ(rs.rows[0][0].AsInt(), 100);
    for (int i = 1; i < count; ++i)
      EXPECT_EQ(rs.rows[0][static_cast<std::size_t>(count - i)].AsInt(), 100 + i) << i;
  }
  EXPECT_THROW(c->Query("declare @a int, @b int select @c"), DbError);
}

// A batch of one statement reads the system values as they stand when it
// starts, and a failure leaves no result set and no transaction of its own
// behind, while a transaction of the caller stays open.
TEST(SqliteConnection, OneStatementBatchesReportAsAnyBatch) {
  const fs::path p = FreshFile("single.db");
  RawExec(
      p,
      "CREATE TABLE K (id int NOT NULL PRIMARY KEY, v varchar(5)); INSERT INTO K VALUES (1, 'a');");
  auto c = lis::db::MakeSqliteConnection(p.string());
  c->Open();
  struct Case {
    bool inTransaction;
    const char* sql;
    const char* value;  // of the first column, nullptr for a failure
  };
  const Case cases[] = {
      {false, "select @@trancount, @@rowcount, @@error", "0"},
      {true, "select @@trancount", "1"},
      {true, "select @@rowcount + @@error", "0"},
      {false, "insert into K values (1, 'dup')", nullptr},
      {true, "insert into K values (1, 'dup')", nullptr},
      {true, "select nosuchcolumn from K", nullptr},
      {false, "select v from K where id = 1", "a"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.sql);
    if (k.inTransaction) c->BeginTransaction();
    if (k.value) {
      const lis::db::ExecResult r = c->Execute(k.sql);
      ASSERT_EQ(r.resultSets.size(), 1u);
      ASSERT_EQ(r.resultSets[0].rows.size(), 1u);
      EXPECT_EQ(r.resultSets[0].rows[0].at(0).AsText(), k.value);
    } else {
      EXPECT_THROW(c->Execute(k.sql), DbError);
    }
    EXPECT_EQ(c->InTransaction(), k.inTransaction);
    if (k.inTransaction) c->Rollback();
  }
  EXPECT_EQ(c->Query("select count(*) from K").rows.at(0).at(0).AsInt(), 1);
}

// Texts that begin alike but have shapes of their own, more of them than
// are remembered for their first bytes, each run as their own statement,
// in any order; a shape met before is never parsed again.
TEST(SqliteConnection, TextsThatBeginAlikeKeepTheirOwnShapes) {
  const fs::path p = FreshFile("alike.db");
  RawExec(p,
          "CREATE TABLE T (id int NOT NULL PRIMARY KEY, v varchar(10), w int);"
          "INSERT INTO T VALUES (1, 'one', 10), (2, 'two', 20), (3, 'three', 30);");
  auto c = lis::db::MakeSqliteConnection(p.string());
  c->Open();
  struct Case {
    std::string sql;
    std::string value;
  };
  std::vector<Case> cases;
  for (int id = 1; id <= 3; ++id) {
    const std::string n = std::to_string(id);
    cases.push_back({"select v from T where id = " + n, id == 1   ? "one"
                                                        : id == 2 ? "two"
                                                                  : "three"});
    cases.push_back({"select v from T where id=" + n + " and w > 0", cases.back().value});
    cases.push_back({"select w from T where id = " + n, std::to_string(id * 10)});
    cases.push_back({"select w + 1 from T where id = " + n, std::to_string(id * 10 + 1)});
    cases.push_back({"select v from T where w = " + n + "0", cases[cases.size() - 4].value});
    cases.push_back(
        {"select w from T where v = 'x" + n + "' or id = " + n, std::to_string(id * 10)});
  }
  lis::db::ResetSqliteStats(*c);
  for (int pass = 0; pass < 2; ++pass)
    for (const Case& k : cases) {
      SCOPED_TRACE(k.sql);
      const lis::db::ResultSet rs = c->Query(k.sql);
      ASSERT_EQ(rs.rows.size(), 1u);
      EXPECT_EQ(rs.rows[0].at(0).AsText(), k.value);
    }
  // Six shapes, each parsed when first met.
  EXPECT_EQ(lis::db::SqliteStatsOf(*c)->parses, 6);
}

// Every result of one statement shares one column list; a caller that
// changes the columns of its result changes only its own.
TEST(SqliteConnection, ResultsShareTheirColumnsAndChangeOnlyTheirOwn) {
  const fs::path p = FreshFile("columns.db");
  RawExec(p, "CREATE TABLE T (id int NOT NULL PRIMARY KEY, v varchar(10) COLLATE NOCASE)");
  auto c = lis::db::MakeSqliteConnection(p.string());
  c->Open();
  c->Execute("insert into T values (1, 'a') insert into T values (2, 'b')");
  lis::db::ResultSet first = c->Query("select id, v from T where id = 1");
  const lis::db::ResultSet second = c->Query("select id, v from T where id = 2");
  EXPECT_TRUE(first.columns.Shares(second.columns));
  const auto named = [](const char* name) {
    lis::db::ColumnInfo column;
    column.name = name;
    return column;
  };

  // Changed in every way a caller can: each time the others keep their two columns.
  const auto appended = [&](lis::db::ResultSet& r) { r.columns.push_back(named("extra")); };
  const auto replaced = [&](lis::db::ResultSet& r) { r.columns = {named("only")}; };
  const auto cleared = [](lis::db::ResultSet& r) { r.columns.clear(); };
  const std::function<void(lis::db::ResultSet&)> changes[] = {appended, replaced, cleared};
  for (const auto& change : changes) {
    lis::db::ResultSet changed = c->Query("select id, v from T where id = 1");
    const lis::db::ResultSet copy = changed;
    change(changed);
    EXPECT_FALSE(changed.columns.Shares(second.columns));
    for (const lis::db::ResultSet* r : {&second, &copy}) {
      ASSERT_EQ(r->columns.size(), 2u);
      EXPECT_EQ(r->columns[0].name, "id");
      EXPECT_EQ(r->columns[1].name, "v");
      EXPECT_EQ(r->columns[1].size, 10);
    }
    const lis::db::ResultSet next = c->Query("select id, v from T where id = 2");
    ASSERT_EQ(next.columns.size(), 2u);
    EXPECT_EQ(next.columns[1].name, "v");
    EXPECT_EQ(next.rows.at(0).at(1).AsText(), "b");
  }
  // A list of its own changes in place and stays its own.
  first.columns.push_back(named("x"));
  first.columns.push_back(named("y"));
  ASSERT_EQ(first.columns.size(), 4u);
  EXPECT_EQ(first.columns[3].name, "y");
  EXPECT_EQ(second.columns.size(), 2u);
}

// The benchmarks split a batch's time into SQLite's and the layer's. The
// clock is read only for a connection whose statistics were asked for; from
// then on every batch is timed, a failing one too.
TEST(SqliteConnection, StatisticsKeepTimesOnceAskedFor) {
  const fs::path p = FreshFile("stats.db");
  RawExec(p, "CREATE TABLE T (id int NOT NULL PRIMARY KEY, v varchar(10))");
  auto c = lis::db::MakeSqliteConnection(p.string());
  c->Open();
  c->Execute("insert into T (id, v) values (1, 'a')");
  lis::db::ResetSqliteStats(*c);
  c->Execute("insert into T (id, v) values (2, 'b') select v from T where id = 2");
  EXPECT_THROW(c->Execute("insert into T (id, v) values (2, 'c')"), lis::db::DbError);
  const lis::db::SqliteStats* s = lis::db::SqliteStatsOf(*c);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->batches, 2);
  EXPECT_GT(s->engineNs, 0);
  EXPECT_GT(s->totalNs, s->engineNs);
  lis::db::ResetSqliteStats(*c);
  EXPECT_EQ(lis::db::SqliteStatsOf(*c)->totalNs, 0);
}

// A LIKE pattern is written into the SQL, so each prefix has a translation
// of its own. A run searches the numbers of many instruments, one prefix
// each, in a period of dates: every prefix is translated once, and each text
// gets the answer of its own prefix, in any order.
TEST(SqliteConnection, EachLikePrefixIsTranslatedOnceAndAnswersForItself) {
  const fs::path p = FreshFile("prefixes.db");
  RawExec(p,
          "CREATE TABLE R (no varchar(20) COLLATE NOCASE NOT NULL PRIMARY KEY, s int, d datetime)");
  auto c = lis::db::MakeSqliteConnection(p.string());
  c->Open();
  constexpr int kPrefixes = 40;
  // Prefix Pk has k + 1 numbers, the greatest Pk-(100 + k).
  c->BeginTransaction();
  for (int k = 0; k < kPrefixes; ++k)
    for (int n = 0; n <= k; ++n)
      c->Execute("insert into R values ('P" + std::to_string(k) + "-" + std::to_string(100 + n) +
                 "', " + std::to_string(k) + ", '2024-03-0" + std::to_string(5 + n % 2) +
                 " 10:00:00.000')");
  c->Commit();
  auto search = [&](int k) {
    return "select count(*) as Total, max(no) as Highest from R where s = " + std::to_string(k) +
           " and no like 'P" + std::to_string(k) + "-%' and d >= '2024-03-05' and d < '2024-03-07'";
  };
  for (const int round : {0, 1, 2}) {
    lis::db::ResetSqliteStats(*c);
    for (int i = 0; i < kPrefixes; ++i) {
      const int k = round == 2 ? kPrefixes - 1 - i : i;  // the last round backwards
      SCOPED_TRACE("round " + std::to_string(round) + ", prefix " + std::to_string(k));
      const auto rs = c->Query(search(k));
      ASSERT_EQ(rs.rows.size(), 1u);
      EXPECT_EQ(rs.rows[0][0].AsInt(), k + 1);
      EXPECT_EQ(rs.rows[0][1].AsText(), "P" + std::to_string(k) + "-" + std::to_string(100 + k));
    }
    EXPECT_EQ(lis::db::SqliteStatsOf(*c)->translations, round == 0 ? kPrefixes : 0);
  }
}

// Several processes draw numbers from one counter at the same time; each
// writes what it got to its own file, and no number may appear twice.
// (Processes made with fork: POSIX only.)
#ifndef _WIN32
TEST(SqliteConnection, ConcurrentProcessesNeverShareACounterValue) {
  const fs::path p = FreshFile("counter.db");
  RawExec(p,
          "PRAGMA journal_mode=WAL;"
          "CREATE TABLE FormNoCounter (CounterNo int NOT NULL PRIMARY KEY, CounterName "
          "varchar(50) COLLATE NOCASE, CounterValue int NOT NULL DEFAULT 0);"
          "CREATE TABLE Taken (v int NOT NULL PRIMARY KEY);");
  constexpr int kProcesses = 6;
  constexpr int kDraws = 60;
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int status = 0;
      try {
        auto c = lis::db::MakeSqliteConnection(p.string());
        c->Open();
        std::ofstream out(p.string() + "." + std::to_string(i));
        for (int n = 0; n < kDraws; ++n) {
          // Half of the draws inside a transaction that also writes.
          const char* sql =
              n % 2 ? "declare @SN int exec P_GetMaxFormNo 2,@SN out select @SN TempOrder"
                    : "begin tran declare @SN int exec P_GetMaxFormNo 2,@SN out "
                      "insert into Taken values (@SN) select @SN commit tran";
          out << c->Query(sql).rows.at(0).at(0).AsInt() << "\n";
        }
      } catch (...) {
        status = 1;
      }
      _exit(status);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::set<long long> seen;
  std::size_t count = 0;
  for (int i = 0; i < kProcesses; ++i) {
    std::ifstream in(p.string() + "." + std::to_string(i));
    long long v;
    while (in >> v) {
      EXPECT_TRUE(seen.insert(v).second) << "value " << v << " handed out twice";
      ++count;
    }
  }
  EXPECT_EQ(count, static_cast<std::size_t>(kProcesses * kDraws));
  EXPECT_EQ(*seen.rbegin(), kProcesses * kDraws);
}
#endif

// The translator knows the database's own functions (dbo.<name>) only from
// its SchemaSource: an unregistered name is refused with the server's text.
class OneTable final : public lis::db::tsql::SchemaSource {
 public:
  OneTable() {
    table_.name = "T";
    table_.columns = {{"id", lis::db::tsql::SqlType::Of(lis::db::tsql::Kind::Int)},
                      {"v", lis::db::tsql::SqlType::Of(lis::db::tsql::Kind::Text, 10)}};
  }
  const lis::db::tsql::TableDef* FindTable(std::string_view name) override {
    return lis::text::EqualsNoCase(name, table_.name) ? &table_ : nullptr;
  }
  const lis::db::tsql::SqlFunction* FindFunction(std::string_view name) override {
    return functions.Find(name);
  }
  lis::db::tsql::FunctionTable functions;

 private:
  lis::db::tsql::TableDef table_;
};

// The SQL of the batch's one statement, or "error <number>: <text>".
std::string Translate(const std::string& sql, lis::db::tsql::SchemaSource& schema) {
  namespace tsql = lis::db::tsql;
  try {
    std::string key;
    tsql::Literals literals;
    tsql::ShapeOf(sql, key, literals);
    const tsql::Batch batch = tsql::ParseBatch(sql);
    const tsql::Translated t = tsql::TranslateStatement(
        *batch.statements.at(0), schema, [](std::string_view) { return nullptr; }, literals);
    std::string out = t.sql;
    for (const tsql::LiteralFact& f : t.facts) out += " [fact " + std::to_string(f.slot) + "]";
    if (!t.columns.empty() && t.columns[0].type.kind == tsql::Kind::Int) out += " [int]";
    return out;
  } catch (const DbError& e) {
    return "error " + std::to_string(e.nativeCode()) + ": " + e.what();
  }
}

TEST(DatabaseFunctions, TheTranslatorKnowsOnlyTheRegisteredOnes) {
  namespace tsql = lis::db::tsql;
  OneTable schema;
  // Before registration the application's functions are unknown names.
  EXPECT_EQ(Translate("select dbo.GetBarCodeItemList(v, '0') from T", schema),
            "error 4121: Cannot find either column \"dbo\" or the user-defined function or "
            "aggregate \"dbo.getbarcodeitemlist\", or the name is ambiguous.");

  schema.functions.Register({"Twice", 1, tsql::SqlType::Of(tsql::Kind::Int), "twice_fn"});
  struct Case {
    const char* sql;
    const char* expected;
  };
  // sql | the statement SQLite runs (a text argument records no length), or the error
  const Case cases[] = {
      {"select dbo.twice(v) from T", "SELECT twice_fn(\"T\".\"v\") FROM \"T\" [int]"},
      {"select DBO.TWICE(id) from T",
       "SELECT twice_fn(tsql_totext(\"T\".\"id\", 'int', 0)) FROM \"T\" [int]"},
      {"select dbo.Twice('abc')", "SELECT twice_fn(?1) [int]"},
      {"select dbo.twice(id, v) from T", "error 174: The twice function requires 1 argument(s)."},
      {"select dbo.thrice(id) from T",
       "error 4121: Cannot find either column \"dbo\" or the user-defined function or "
       "aggregate \"dbo.thrice\", or the name is ambiguous."},
      {"select dbo.twice(nosuch) from T", "error 207: Invalid column name 'nosuch'."},
      {"select abc.twice(id) from T",
       "error 50000: T-SQL construct not supported by the SQLite backend: the schema abc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Translate(c.sql, schema), c.expected) << c.sql;
  }
  // Registering a name again replaces the function.
  schema.functions.Register({"TWICE", 1, tsql::SqlType::Of(tsql::Kind::Text, 5), "other_fn"});
  EXPECT_EQ(Translate("select dbo.twice(v) from T", schema),
            "SELECT other_fn(\"T\".\"v\") FROM \"T\"");
}

TEST(SqliteConnection, RegistersTheDatabaseFunctionsWithTheTranslator) {
  auto c = lis::db::MakeSqliteConnection(":memory:");
  c->Open();
  struct Case {
    const char* sql;
    int number;
    const char* message;
  };
  const Case cases[] = {
      {"select dbo.f_getbarcodestate('1', '2')", 174,
       "The f_getbarcodestate function requires 1 argument(s)."},
      {"select dbo.GETBARCODEITEMLIST('1')", 174,
       "The getbarcodeitemlist function requires 2 argument(s)."},
      {"select dbo.GetBarCodeList('1', '0')", 4121,
       "Cannot find either column \"dbo\" or the user-defined function or aggregate "
       "\"dbo.getbarcodelist\", or the name is ambiguous."},
  };
  for (const Case& k : cases) {
    try {
      c->Execute(k.sql);
      ADD_FAILURE() << k.sql << " ran";
    } catch (const DbError& e) {
      EXPECT_EQ(e.nativeCode(), k.number) << k.sql;
      EXPECT_STREQ(e.what(), k.message) << k.sql;
    }
  }
}

}  // namespace
