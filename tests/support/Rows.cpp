/*
 * Turns query results into "|"-joined texts, and reaches a database file through SQLite's own C
 * API. QueryRows passes what the connection under test returns to RowTexts. SqliteFileExec and
 * SqliteFileRows open a handle of their own on each call and close it before they return. They
 * report trouble with ADD_FAILURE, which is not fatal, so the calling test runs on.
 */
#include "tests/support/Rows.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <utility>

namespace lis::testing {

std::vector<std::string> RowTexts(const db::ResultSet& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows.rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i) line += "|";
      line += row[i].IsNull() ? kNullText : row[i].AsText();
    }
    out.push_back(std::move(line));
  }
  return out;
}

std::vector<std::string> QueryRows(db::Connection& connection, const std::string& sql) {
  return RowTexts(connection.Query(sql));
}

void SqliteFileExec(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << file;
    // SQLite usually gives a handle even when opening fails, so it must be closed here too;
    // closing null does nothing.
    sqlite3_close(db);
    return;
  }
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  // Copied before sqlite3_free releases the text; SQLite leaves the pointer null on success.
  const std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  if (rc != SQLITE_OK) ADD_FAILURE() << sql << ": " << message;
}

std::vector<std::string> SqliteFileRows(const std::string& file, const std::string& sql) {
  std::vector<std::string> out;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << file;
    sqlite3_close(db);
    return out;
  }
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
  } else {
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        if (i) row += "|";
        const unsigned char* t = sqlite3_column_text(st, i);
        // SQLite returns a null pointer for an SQL NULL, so 1, NULL, 'x' becomes "1|NULL|x".
        row += t ? reinterpret_cast<const char*>(t) : kNullText;
      }
      out.push_back(std::move(row));
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

std::string FirstRow(const std::vector<std::string>& rows) {
  return rows.empty() ? "<none>" : rows.front();
}

}  // namespace lis::testing
