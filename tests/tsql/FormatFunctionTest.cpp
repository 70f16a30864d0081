// tsql_fmt, the SQL function behind CONVERT(varchar, datetime, style), runs
// once per row of a query that converts a date column. Its shortcut for
// canonical texts must give what the general conversion gives for every
// style, for canonical, other convertible and unconvertible texts alike,
// however SQLite hands it the value (a bound text, a table column, a column
// read from an index), and must leave the value it reads as it was.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Connection.h"
#include "platform/db/sqlite/Functions.h"
#include "platform/db/tsql/Values.h"

namespace {

using lis::db::tsql::DateTimeValue;
using lis::db::tsql::FormatDateTime;

// What the general conversion writes; nothing when it refuses the text.
std::optional<std::string> Expected(std::string_view text, int style) {
  try {
    return FormatDateTime(DateTimeValue(text), style);
  } catch (const lis::db::DbError&) {
    return std::nullopt;
  }
}

class FormatFunction : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    ASSERT_TRUE(lis::db::sqlite::RegisterTsqlFunctions(db_));
    Exec("CREATE TABLE T (k INTEGER PRIMARY KEY, d TEXT); CREATE INDEX TD ON T (d, k)");
  }
  void TearDown() override { sqlite3_close(db_); }

  void Exec(const char* sql) { ASSERT_EQ(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), 0); }

  // The first column of the one row `sql` gives with `text` bound to ?1 and
  // `style` to ?2; nothing when the statement fails.
  std::optional<std::string> One(const char* sql, std::string_view text, int style) {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql, -1, &st, nullptr), SQLITE_OK) << sql;
    sqlite3_bind_text(st, 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 2, style);
    std::optional<std::string> out;
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      out = std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st, 0)));
      EXPECT_EQ(sqlite3_step(st), SQLITE_DONE) << sql;
    } else {
      EXPECT_EQ(rc, SQLITE_ERROR) << sql;
    }
    sqlite3_finalize(st);
    return out;
  }

  sqlite3* db_ = nullptr;
};

TEST_F(FormatFunction, EveryStyleAsTheGeneralConversionForEveryKindOfText) {
  const char* texts[] = {
      // canonical and valid
      "2024-03-05 14:20:33.123", "1753-01-01 00:00:00.000", "9999-12-31 23:59:59.999",
      "2024-02-29 00:00:00.000",
      // canonical form, invalid date or time
      "2023-02-29 12:00:00.000", "1752-12-31 23:59:59.999", "2024-13-01 00:00:00.000",
      "2024-03-05 24:00:00.000", "2024-03-05 23:60:00.000", "2024-03-05 23:59:60.000",
      // other convertible forms
      "2024-03-05", "20240305 14:20", "2024-03-05T01:02:03", " 2024-03-05 14:20:33.123 ",
      "2024/3/5 2:05:07.5 PM", "14:20", "",
      // not convertible
      "2024-03-05 14:20:33.1234", "abc", "2024-03-05 14:20:33.12x",
      "\xE6\x97\xA5 2024-03-05 14:20:33.123"};
  const int styles[] = {0,   100, 101, 102, 103, 104, 105, 110, 111, 112, 8,
                        108, 114, 20,  120, 21,  25,  121, 23,  126, 999};
  for (const char* text : texts) {
    Exec("DELETE FROM T");
    sqlite3_stmt* ins = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db_, "INSERT INTO T VALUES (1, ?1)", -1, &ins, nullptr),
              SQLITE_OK);
    sqlite3_bind_text(ins, 1, text, -1, SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(ins), SQLITE_DONE);
    sqlite3_finalize(ins);
    for (const int style : styles) {
      SCOPED_TRACE(std::string("'") + text + "' style " + std::to_string(style));
      const std::optional<std::string> expected = Expected(text, style);
      EXPECT_EQ(One("SELECT tsql_fmt(?1, ?2)", text, style), expected);
      EXPECT_EQ(One("SELECT tsql_fmt(d, ?2) FROM T NOT INDEXED WHERE k = 1", text, style),
                expected);
      EXPECT_EQ(One("SELECT tsql_fmt(d, ?2) FROM T INDEXED BY TD WHERE d = ?1", text, style),
                expected);
    }
  }
}

// Texts met again are known by their bytes: valid texts and texts that
// differ from them in one byte (invalid, or valid but another time) follow
// each other, more different ones than are kept.
TEST_F(FormatFunction, TextsMetAgainAndTheirNearMisses) {
  const std::string valid[] = {"2024-02-29 23:59:59.999", "1753-01-01 00:00:00.000",
                               "2024-03-05 14:20:33.123", "2025-12-31 09:08:07.006",
                               "9999-12-31 23:59:59.999", "2024-03-05 14:20:33.124"};
  std::vector<std::string> texts;
  for (int round = 0; round < 3; ++round)
    for (const std::string& v : valid) {
      texts.push_back(v);
      for (std::size_t at = 0; at < v.size(); ++at)
        for (const char b : {'0', '9', ':', '\0'}) {
          std::string near = v;
          near[at] = b;
          texts.push_back(near);
          texts.push_back(v);
        }
    }
  // One statement after the other on the same connection, which keeps the
  // texts it met across its statements.
  for (const int style : {108, 120, 121, 23, 112})
    for (const std::string& text : texts)
      EXPECT_EQ(One("SELECT tsql_fmt(?1, ?2)", text, style), Expected(text, style))
          << "'" << text << "' style " << style;
}

TEST_F(FormatFunction, TheValueReadStaysWhatItWas) {
  Exec("INSERT INTO T VALUES (1, '2024-03-05 14:20:33.123'), (2, '2024-03-05')");
  for (const char* index : {"NOT INDEXED", "INDEXED BY TD"}) {
    const std::string sql = std::string(
                                "SELECT tsql_fmt(d, 108) || '|' || typeof(d) || '|' || d ||"
                                " '|' || length(d) || '|' || (d = ?1) FROM T ") +
                            index + " WHERE d = ?1";
    EXPECT_EQ(One(sql.c_str(), "2024-03-05 14:20:33.123", 0),
              "14:20:33|text|2024-03-05 14:20:33.123|23|1")
        << index;
    EXPECT_EQ(One(sql.c_str(), "2024-03-05", 0), "00:00:00|text|2024-03-05|10|1") << index;
  }
}

}  // namespace
