// Runs the T-SQL layer's behaviour cases: every file tests/tsql/cases/*.test
// is one script, run against a fresh database file, in the style of
// sqllogictest:
//
//   # a comment
//   sqlite ok              SQLite SQL run as it is (fixtures: CREATE TABLE ...)
//   load schema/sqlite.sql SQLite SQL from a file of the source tree
//   clock 2024-03-05 14:20:33.123   fixes the clock behind getdate()
//   statement ok           a T-SQL batch that must succeed
//   statement error TEXT   a T-SQL batch that must fail with TEXT in its message
//   statement count N      a T-SQL batch that must report N rows affected
//   query [header]         a T-SQL batch whose first result set must be the rows
//   <sql lines>            ... up to "----" (query) or an empty line
//   ----
//   a|b|NULL               expected rows, values joined by "|"; "(empty)" is ''
//
// With "header" the first expected line holds the column names, followed by
// a line of the column types (i integer, I large integer, f float, t text,
// d date-time, b Boolean, c currency, ? unknown).
//
// With the environment variable LISD_TSQL_COMPLETE set, each script is also
// written out with the rows as they came (<binary dir>/tsql-cases/NAME.out),
// for writing a new case; the rows must then be checked by hand.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/DateTime.h"
#include "platform/db/sqlite/SqliteConnection.h"

namespace {

namespace fs = std::filesystem;
using lis::Variant;
using lis::db::FieldType;

std::string Show(const Variant& v) {
  switch (v.type()) {
    case Variant::Type::Null:
      return "NULL";
    case Variant::Type::Bool:
      return v.GetBool() ? "true" : "false";
    case Variant::Type::Int:
      return std::to_string(v.GetInt());
    case Variant::Type::Float:
      return lis::FloatToText(v.GetFloat());
    case Variant::Type::Text:
      return v.GetText().empty() ? "(empty)" : v.GetText();
    case Variant::Type::DateTime:
      return v.GetDateTime().Format("yyyy-mm-dd hh:nn:ss.zzz");
  }
  return "?";
}

char TypeLetter(FieldType t) {
  switch (t) {
    case FieldType::Integer:
      return 'i';
    case FieldType::LargeInt:
      return 'I';
    case FieldType::Float:
      return 'f';
    case FieldType::Text:
      return 't';
    case FieldType::DateTime:
      return 'd';
    case FieldType::Boolean:
      return 'b';
    case FieldType::Currency:
      return 'c';
    default:
      return '?';
  }
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Case {
  std::string directive;
  std::string sql;
  std::vector<std::string> expected;
  int line = 0;
};

std::vector<Case> ParseScript(const std::string& text) {
  std::vector<Case> cases;
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    Case c;
    c.directive = line;
    c.line = lineNo;
    if (line.rfind("clock ", 0) == 0 || line.rfind("load ", 0) == 0) {
      cases.push_back(c);
      continue;
    }
    const bool query = line.rfind("query", 0) == 0;
    bool inRows = false;
    while (std::getline(in, line)) {
      ++lineNo;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) break;
      if (query && line == "----") {
        inRows = true;
        continue;
      }
      if (inRows)
        c.expected.push_back(line);
      else
        c.sql += (c.sql.empty() ? "" : "\n") + line;
    }
    cases.push_back(std::move(c));
  }
  return cases;
}

class CaseFile : public ::testing::TestWithParam<std::string> {};

TEST_P(CaseFile, Runs) {
  const fs::path file = fs::path(LISD_SOURCE_DIR) / "tests/tsql/cases" / GetParam();
  const fs::path db = fs::path(LISD_BINARY_DIR) / "tsql-cases" / (GetParam() + ".db");
  fs::create_directories(db.parent_path());
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(db.string() + suffix);

  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
  lis::db::SqliteOptions options;
  auto conn = lis::db::MakeSqliteConnection(db.string(), options);
  conn->Open();

  const bool complete = std::getenv("LISD_TSQL_COMPLETE") != nullptr;
  std::string completed;
  for (const Case& c : ParseScript(ReadFile(file))) {
    completed += c.directive + "\n";
    if (!c.sql.empty()) completed += c.sql + "\n";
    SCOPED_TRACE(GetParam() + ":" + std::to_string(c.line) + ": " + c.directive + "\n" + c.sql);
    if (c.directive.rfind("clock ", 0) == 0) {
      auto t = lis::DateTime::Parse(c.directive.substr(6));
      ASSERT_TRUE(t.has_value());
      const lis::DateTime fixed = *t;
      lis::DateTime::SetClockForTesting([fixed] { return fixed; });
    } else if (c.directive.rfind("load ", 0) == 0) {
      const std::string sql = ReadFile(fs::path(LISD_SOURCE_DIR) / c.directive.substr(5));
      ASSERT_FALSE(sql.empty()) << c.directive;
      char* err = nullptr;
      ASSERT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK)
          << (err ? err : "");
    } else if (c.directive == "sqlite ok") {
      char* err = nullptr;
      ASSERT_EQ(sqlite3_exec(raw, c.sql.c_str(), nullptr, nullptr, &err), SQLITE_OK)
          << (err ? err : "");
    } else if (c.directive == "statement ok") {
      try {
        conn->Execute(c.sql);
      } catch (const lis::db::DbError& e) {
        ADD_FAILURE() << "failed: " << e.what();
      }
    } else if (c.directive.rfind("statement count ", 0) == 0) {
      try {
        const auto r = conn->Execute(c.sql);
        EXPECT_EQ(std::to_string(r.rowsAffected), c.directive.substr(16));
      } catch (const lis::db::DbError& e) {
        ADD_FAILURE() << "failed: " << e.what();
      }
    } else if (c.directive.rfind("statement error", 0) == 0) {
      const std::string expected = c.directive.size() > 16 ? c.directive.substr(16) : "";
      try {
        conn->Execute(c.sql);
        ADD_FAILURE() << "succeeded, expected an error containing: " << expected;
      } catch (const lis::db::DbError& e) {
        EXPECT_NE(std::string(e.what()).find(expected), std::string::npos)
            << "message: " << e.what();
      }
    } else if (c.directive.rfind("query", 0) == 0) {
      const bool header = c.directive.find("header") != std::string::npos;
      std::vector<std::string> got;
      try {
        const lis::db::ResultSet rs = conn->Query(c.sql);
        if (header) {
          std::string names, types;
          for (const auto& col : rs.columns) {
            names += (names.empty() ? "" : "|") + col.name;
            types += TypeLetter(col.type);
          }
          got.push_back(names);
          got.push_back(types);
        }
        for (const auto& row : rs.rows) {
          std::string line;
          for (std::size_t i = 0; i < row.size(); ++i) line += (i ? "|" : "") + Show(row[i]);
          got.push_back(line);
        }
      } catch (const lis::db::DbError& e) {
        got.push_back(std::string("error: ") + e.what());
      }
      auto join = [](const std::vector<std::string>& v) {
        std::string s;
        for (const auto& l : v) s += l + "\n";
        return s;
      };
      EXPECT_EQ(join(got), join(c.expected));
      completed += "----\n" + join(got);
    } else {
      ADD_FAILURE() << "unknown directive";
    }
    if (c.directive.rfind("clock ", 0) != 0 && c.directive.rfind("load ", 0) != 0)
      completed += "\n";
  }
  if (complete)
    std::ofstream(db.parent_path() / (GetParam() + ".out"), std::ios::binary) << completed;
  lis::DateTime::SetClockForTesting({});
  conn->Close();
  sqlite3_close(raw);
}

std::vector<std::string> CaseFiles() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(fs::path(LISD_SOURCE_DIR) / "tests/tsql/cases"))
    if (e.path().extension() == ".test") names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string CaseName(const ::testing::TestParamInfo<std::string>& info) {
  std::string n = info.param.substr(0, info.param.size() - 5);
  for (char& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Cases, CaseFile, ::testing::ValuesIn(CaseFiles()), CaseName);

}  // namespace
