/*
 * Runs SQL text on an in-memory SQLite database and turns the outcome into a db::ExecResult.
 * Execute takes the text apart into statements, types the columns with TypeOfDecl and converts the
 * cells with ReadColumn. The transaction methods send their SQL through Execute too, so BEGIN,
 * COMMIT and ROLLBACK are recorded in executed and can be made to fail with failNext. The data
 * lives only as long as the connection: opening again after Close starts with an empty database.
 */
#include "SqliteTestConnection.h"

#include "platform/Text.h"

namespace lis::testing {
namespace {

// Matches by substring, first hit wins: "varchar(20)" gives Text, "bigint" gives Integer. SQLite
// reports no declared type for an expression such as count(*), which therefore comes out as
// Unknown.
db::FieldType TypeOfDecl(const char* decl) {
  if (decl == nullptr) return db::FieldType::Unknown;
  const std::string d = text::AsciiLower(decl);
  auto has = [&](const char* word) { return d.find(word) != std::string::npos; };
  if (has("date") || has("time")) return db::FieldType::DateTime;
  if (has("int")) return db::FieldType::Integer;
  if (has("char") || has("text")) return db::FieldType::Text;
  if (has("real") || has("float") || has("double") || has("numeric") || has("money"))
    return db::FieldType::Float;
  if (has("bit") || has("bool")) return db::FieldType::Boolean;
  return db::FieldType::Unknown;
}

Variant ReadColumn(sqlite3_stmt* stmt, int i, db::FieldType type) {
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_NULL:
      return Variant();
    case SQLITE_INTEGER:
      if (type == db::FieldType::Boolean) return Variant(sqlite3_column_int64(stmt, i) != 0);
      return Variant(static_cast<long long>(sqlite3_column_int64(stmt, i)));
    case SQLITE_FLOAT:
      return Variant(sqlite3_column_double(stmt, i));
    default: {
      // The text is fetched before its length, because the fetch may convert the value and the
      // byte count must be that of the converted form.
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      std::string text(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
      // SQLite has no date type, so date-times arrive as text; one that does not parse is kept as
      // text.
      if (type == db::FieldType::DateTime)
        if (auto dt = DateTime::Parse(text)) return Variant(*dt);
      return Variant(std::move(text));
    }
  }
}

}  // namespace

SqliteTestConnection::SqliteTestConnection() { Open(); }
SqliteTestConnection::~SqliteTestConnection() { Close(); }

void SqliteTestConnection::Open() {
  if (db_) return;
  if (sqlite3_open(":memory:", &db_) != SQLITE_OK) {
    // sqlite3_open can hand back a handle even when it fails; Close releases it and makes IsOpen
    // false.
    Close();
    throw db::DbError("cannot open the test database");
  }
}

void SqliteTestConnection::Close() noexcept {
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
  inTransaction_ = false;
}

db::ExecResult SqliteTestConnection::Execute(std::string_view sql) {
  executed.emplace_back(sql);
  if (!failNext.empty()) {
    const std::string message = failNext;
    // Cleared before the throw, so one setting fails one call and the next one runs. The failed
    // statement is already in executed.
    failNext.clear();
    throw db::DbError(message);
  }
  db::ExecResult out;
  const std::string text(sql);
  const char* tail = text.c_str();
  while (*tail) {
    sqlite3_stmt* stmt = nullptr;
    // Compiles one statement and moves tail to the text after it, which is what advances the loop.
    if (sqlite3_prepare_v2(db_, tail, -1, &stmt, &tail) != SQLITE_OK)
      throw db::DbError(sqlite3_errmsg(db_));
    if (!stmt) continue;  // blanks or a comment
    const int columns = sqlite3_column_count(stmt);
    db::ResultSet rs;
    for (int i = 0; i < columns; ++i) {
      db::ColumnInfo c;
      c.name = sqlite3_column_name(stmt, i);
      c.type = TypeOfDecl(sqlite3_column_decltype(stmt, i));
      rs.columns.push_back(c);
    }
    int rc = 0;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      std::vector<Variant> row;
      for (int i = 0; i < columns; ++i) row.push_back(ReadColumn(stmt, i, rs.columns[i].type));
      rs.rows.push_back(std::move(row));
    }
    // Finalized before rc is checked, so the statement is released on failure too.
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) throw db::DbError(sqlite3_errmsg(db_));
    if (columns > 0)
      out.resultSets.push_back(std::move(rs));
    else
      out.rowsAffected += sqlite3_changes(db_);
  }
  return out;
}

void SqliteTestConnection::BeginTransaction() {
  if (inTransaction_) throw db::DbError("a transaction is already open");
  Execute("BEGIN");
  // Set only once BEGIN has succeeded. In the same way, a COMMIT that fails leaves the flag set,
  // so Rollback can still be called.
  inTransaction_ = true;
}

void SqliteTestConnection::Commit() {
  if (!inTransaction_) throw db::DbError("no transaction is open");
  Execute("COMMIT");
  inTransaction_ = false;
}

void SqliteTestConnection::Rollback() {
  if (!inTransaction_) throw db::DbError("no transaction is open");
  Execute("ROLLBACK");
  inTransaction_ = false;
}

}  // namespace lis::testing
