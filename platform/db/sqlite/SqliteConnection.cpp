#include "platform/db/sqlite/SqliteConnection.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <unordered_map>

#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/db/sqlite/Functions.h"
#include "platform/db/sqlite/Objects.h"
#include "platform/db/tsql/Batch.h"
#include "platform/db/tsql/Errors.h"
#include "platform/db/tsql/Lexer.h"

namespace lis::db {
namespace {

using tsql::Kind;
namespace err = tsql::err;

// FULL and RIGHT JOIN, which the translated statements use as written.
constexpr int kMinimumSqliteVersion = 3039000;
// Bounds of the caches of parsed batches (shapes, parses per shape, shapes
// tried for one text prefix) and prepared statements.
constexpr std::size_t kMaxShapes = 512;
constexpr std::size_t kMaxProgramsPerShape = 8;
constexpr std::size_t kMaxShapesPerPrefix = 16;
// The most rows a result's row list is made ready for before the first one.
constexpr std::size_t kRowsReserved = 64;
constexpr std::size_t kMaxStatements = 1024;
constexpr std::string_view kProcGetMaxFormNo = "P_GetMaxFormNo";

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

FieldType FieldTypeOf(const tsql::SqlType& t) {
  switch (t.kind) {
    case Kind::Bit:
      return FieldType::Boolean;
    case Kind::TinyInt:
    case Kind::SmallInt:
    case Kind::Int:
    case Kind::Null:
      return FieldType::Integer;
    case Kind::BigInt:
      return FieldType::LargeInt;
    case Kind::Decimal:
      return t.size == 0 ? FieldType::LargeInt : FieldType::Float;
    case Kind::Money:
      return FieldType::Currency;
    case Kind::Float:
      return FieldType::Float;
    case Kind::DateTime:
      return FieldType::DateTime;
    case Kind::Text:
      return FieldType::Text;
    case Kind::Unknown:
      return FieldType::Unknown;
  }
  return FieldType::Unknown;
}

std::string CanonicalOf(DateTime dt) {
  const DateTime::Parts p = dt.Decode();
  return tsql::Canonical(
      tsql::DateParts{p.year, p.month, p.day, p.hour, p.minute, p.second, p.msec});
}

// The day of the canonical date-time text read last. The rows of a result
// mostly share their days (the day's requests, the runs of the day), and a
// date column is read for every row: a text of that day costs the reading
// of its time only.
struct DateMemo {
  static constexpr std::size_t kDay = 10;   // yyyy-mm-dd
  static constexpr std::size_t kSize = 23;  // yyyy-mm-dd hh:nn:ss.zzz
  char day[kDay] = {};
  double midnight = 0;  // DateTime::Days of the day at 00:00
  bool valid = false;
};

// The milliseconds of the time " hh:nn:ss.zzz" of a canonical text, or -1
// when it is not a valid time of day.
int TimeOfDay(std::string_view s) {
  if (s[10] != ' ' || s[13] != ':' || s[16] != ':' || s[19] != '.') return -1;
  auto no = [&](std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(s[at] - '0') > 9);
  };
  if ((no(11) | no(12) | no(14) | no(15) | no(17) | no(18) | no(20) | no(21) | no(22)) != 0)
    return -1;
  auto d = [&](std::size_t at) { return s[at] - '0'; };
  const int hour = d(11) * 10 + d(12), minute = d(14) * 10 + d(15), second = d(17) * 10 + d(18);
  if (hour > 23 || minute > 59 || second > 59) return -1;
  return ((hour * 60 + minute) * 60 + second) * 1000 + (d(20) * 10 + d(21)) * 10 + d(22);
}

Variant DateVariant(std::string_view text, DateMemo& memo) {
  const bool canonicalSize = text.size() == DateMemo::kSize;
  if (canonicalSize && memo.valid && std::memcmp(text.data(), memo.day, DateMemo::kDay) == 0) {
    const int ms = TimeOfDay(text);
    if (ms >= 0) {
      // As DateTime::FromParts adds the time to the day: the fraction of
      // the day away from day 0, so that both give the same value.
      constexpr double kMsecPerDay = 86'400'000.0;
      const double fraction = static_cast<double>(ms) / kMsecPerDay;
      return Variant(
          DateTime(memo.midnight >= 0 ? memo.midnight + fraction : memo.midnight - fraction));
    }
  }
  tsql::DateParts p;
  const bool canonical = tsql::SplitCanonical(text, p);
  if (!canonical) {
    auto parsed = tsql::ParseDateText(text);
    if (!parsed) return Variant(text);
    p = *parsed;
  }
  auto dt = DateTime::FromParts(p.year, p.month, p.day, p.hour, p.minute, p.second, p.msec);
  if (!dt) return Variant(text);
  if (canonical) {
    const auto midnight = DateTime::FromParts(p.year, p.month, p.day);
    std::memcpy(memo.day, text.data(), DateMemo::kDay);
    memo.midnight = midnight->Days();
    memo.valid = true;
  }
  return Variant(*dt);
}

// A column value read as its static type says, made in place at the end of
// `row`. The column's value is read through one sqlite3_value: each
// sqlite3_column_* call looks the column up again, and a row reads every
// column. (The value is used on the connection's own thread only, which
// makes reading it directly safe.)
Variant& ReadValue(sqlite3_value* value, const tsql::SqlType& t, std::vector<Variant>& row,
                   DateMemo& dates) {
  const int type = sqlite3_value_type(value);
  if (type == SQLITE_NULL) return row.emplace_back();
  auto text = [&] {
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return std::string_view(p ? p : "", static_cast<std::size_t>(sqlite3_value_bytes(value)));
  };
  switch (t.kind) {
    case Kind::Bit:
      if (type == SQLITE_TEXT) {
        std::int64_t v = 0;
        if (TryTextToInt(text(), v)) return row.emplace_back(v != 0);
        return row.emplace_back(text());
      }
      return row.emplace_back(sqlite3_value_int64(value) != 0);
    case Kind::TinyInt:
    case Kind::SmallInt:
    case Kind::Int:
    case Kind::BigInt:
    case Kind::Null:
    case Kind::Decimal:
      if (type == SQLITE_INTEGER)
        return row.emplace_back(static_cast<long long>(sqlite3_value_int64(value)));
      if (type == SQLITE_FLOAT) {
        const double d = sqlite3_value_double(value);
        if (t.kind == Kind::Decimal && t.size > 0) return row.emplace_back(d);
        // A whole number within bigint reads as an integer; the cast of any
        // other would be undefined.
        constexpr double kTwo63 = 9223372036854775808.0;
        if (d >= -kTwo63 && d < kTwo63 && d == static_cast<double>(static_cast<long long>(d)))
          return row.emplace_back(static_cast<long long>(d));
        return row.emplace_back(d);
      } else {
        std::int64_t v = 0;
        if (TryTextToInt(text(), v)) return row.emplace_back(static_cast<long long>(v));
        return row.emplace_back(text());
      }
    case Kind::Money:
    case Kind::Float:
      if (type == SQLITE_TEXT) {
        double d = 0;
        if (TryTextToFloat(text(), d)) return row.emplace_back(d);
        return row.emplace_back(text());
      }
      return row.emplace_back(sqlite3_value_double(value));
    case Kind::DateTime:
      if (type == SQLITE_TEXT) return row.emplace_back(DateVariant(text(), dates));
      return row.emplace_back(static_cast<long long>(sqlite3_value_int64(value)));
    case Kind::Text:
      return row.emplace_back(text());
    case Kind::Unknown:
      break;
  }
  switch (type) {
    case SQLITE_INTEGER:
      return row.emplace_back(static_cast<long long>(sqlite3_value_int64(value)));
    case SQLITE_FLOAT:
      return row.emplace_back(sqlite3_value_double(value));
    default:
      return row.emplace_back(text());
  }
}

void Bind(sqlite3_stmt* st, int i, const Variant& v) {
  switch (v.type()) {
    case Variant::Type::Null:
      sqlite3_bind_null(st, i);
      break;
    case Variant::Type::Bool:
      sqlite3_bind_int(st, i, v.GetBool() ? 1 : 0);
      break;
    case Variant::Type::Int:
      sqlite3_bind_int64(st, i, v.GetInt());
      break;
    case Variant::Type::Float:
      sqlite3_bind_double(st, i, v.GetFloat());
      break;
    case Variant::Type::Text:
      sqlite3_bind_text(st, i, v.GetText().data(), static_cast<int>(v.GetText().size()),
                        SQLITE_TRANSIENT);
      break;
    case Variant::Type::DateTime: {
      const std::string s = CanonicalOf(v.GetDateTime());
      sqlite3_bind_text(st, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
      break;
    }
  }
}

// "UNIQUE constraint failed: T.a, T.b" -> table T, columns "a, b".
void SplitConstraint(const std::string& msg, std::string& table, std::string& columns) {
  const std::size_t colon = msg.find(": ");
  if (colon == std::string::npos) return;
  const std::string list = msg.substr(colon + 2);
  std::size_t pos = 0;
  while (pos < list.size()) {
    std::size_t end = list.find(", ", pos);
    if (end == std::string::npos) end = list.size();
    const std::string item = list.substr(pos, end - pos);
    const std::size_t dot = item.find('.');
    if (dot != std::string::npos) {
      table = item.substr(0, dot);
      columns += (columns.empty() ? "" : ", ") + item.substr(dot + 1);
    }
    pos = end + 2;
  }
}

class SqliteConnection final : public Connection, private tsql::Engine, private tsql::SchemaSource {
 public:
  SqliteConnection(std::string path, SqliteOptions options)
      : path_(std::move(path)), options_(options) {}
  ~SqliteConnection() override { Close(); }

  void Open() override {
    if (db_) return;
    if (sqlite3_libversion_number() < kMinimumSqliteVersion)
      throw tsql::MakeError(err::kEngine, std::string("SQLite ") + sqlite3_libversion() +
                                              " is too old: the backend needs 3.39 or later.");
    const bool memory = path_ == ":memory:" || path_.empty();
    if (!memory && !options_.create) {
      if (!PathExists(path_))
        throw DbError("Cannot open database \"" + path_ + "\": the file does not exist.", "08001",
                      err::kEngine);
    }
    const int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (options_.create ? SQLITE_OPEN_CREATE : 0);
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(memory ? ":memory:" : path_.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
      const std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
      sqlite3_close(db);
      throw DbError("Cannot open database \"" + path_ + "\": " + msg, "08001", err::kEngine);
    }
    db_ = db;
    try {
      sqlite3_extended_result_codes(db_, 1);
      sqlite3_busy_timeout(db_, options_.busyTimeoutMs);
      if (!memory) Exec("PRAGMA journal_mode=WAL");
      // Temporary b-trees (DISTINCT, ORDER BY, materialized subqueries) and
      // statement journals are kept in memory. Kept in files, each of them
      // allocated its page cache anew and gave it back at the statement's
      // end, so the heap grew and shrank dozens of times a dispense run (47
      // brk calls a run, each growth faulting its pages in again, against
      // under one in memory). What a statement needs there is small; a large
      // sort holds in memory what the caller's dataset holds anyway. Durability
      // is unchanged: none of it outlives its statement.
      Exec("PRAGMA temp_store=MEMORY");
      if (options_.cacheSizeKiB > 0)
        Exec(("PRAGMA cache_size=-" + std::to_string(options_.cacheSizeKiB)).c_str());
      if (!sqlite::RegisterTsqlFunctions(db_))
        throw tsql::MakeError(err::kEngine, "SQLite refused the T-SQL functions.");
      objects_ = std::make_unique<sqlite::DatabaseObjects>(db_, functions_);
      sqlite3_set_authorizer(db_, &SqliteConnection::Authorize, this);
      ReadSchemaVersion();
    } catch (...) {
      Close();
      throw;
    }
  }

  void Close() noexcept override {
    if (!db_) return;
    if (tranCount_ > 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    tranCount_ = 0;
    tranName_.clear();
    ClearCaches();
    objects_.reset();
    if (schemaVersionStmt_) sqlite3_finalize(schemaVersionStmt_);
    schemaVersionStmt_ = nullptr;
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }

  bool IsOpen() const override { return db_ != nullptr; }

  ExecResult Execute(std::string_view sql) override {
    RequireOpen();
    struct Account {
      SqliteStats& s;
      bool timed;
      std::int64_t start;
      ~Account() {
        if (timed) s.totalNs += NowNs() - start;
        ++s.batches;
      }
    } account{stats_, timed_, timed_ ? NowNs() : 0};
    // Texts that differ only in their literal values share one parse and
    // its translations (platform/db/tsql/Lexer.h, Batch.h).
    // The parse that runs stays alive until the outermost Execute ends:
    // what the caches drop meanwhile (a schema change seen while a
    // statement prepares, a run inside this run) waits in retired_, so that
    // a batch costs no reference count of its parse.
    struct Running {
      SqliteConnection& c;
      explicit Running(SqliteConnection& connection) : c(connection) { ++c.executing_; }
      ~Running() {
        if (--c.executing_ == 0) c.retired_.clear();
      }
      Running(const Running&) = delete;
      Running& operator=(const Running&) = delete;
    } running(*this);
    Shape* shape = FindShape(sql);
    batch_ = sql;
    tsql::Program* program = nullptr;
    std::unique_ptr<tsql::Program> unshaped;  // a text run without the cache
    if (shape)
      for (const auto& p : shape->parses)
        if (p->Fits(literals_)) {
          program = p.get();
          break;
        }
    if (!program) {
      auto parsed = std::make_unique<tsql::Program>(sql);
      program = parsed.get();
      ++stats_.parses;
      if (shape) {
        if (shape->parses.size() >= kMaxProgramsPerShape) {
          Retire(std::move(shape->parses.front()));
          shape->parses.erase(shape->parses.begin());
        }
        shape->parses.push_back(std::move(parsed));
      } else {
        unshaped = std::move(parsed);
      }
    }
    struct Count {
      SqliteStats& s;
      const tsql::Program& p;
      std::int64_t before;
      ~Count() { s.translations += p.Translations() - before; }
    } count{stats_, *program, program->Translations()};
    return program->Run(*this, literals_);
  }

  void BeginTransaction() override {
    RequireOpen();
    if (tranCount_ > 0)
      throw tsql::MakeError(err::kEngine, "A transaction is already open on this connection.");
    BeginTran({});
  }
  void Commit() override {
    RequireOpen();
    CommitTran({});
  }
  void Rollback() override {
    RequireOpen();
    RollbackTran({});
  }
  bool InTransaction() const override { return tranCount_ > 0; }

  SqliteStats stats_;
  // Whether the times of stats_ are kept: from the first time anyone asks
  // for the statistics, so that connections nobody measures do not read the
  // clock for every statement.
  bool timed_ = false;
  // Spans of SQLite's own work nest (a statement's step may check the schema
  // or load a table); only the outermost adds its time to engineNs, so that
  // SQLite's share is never counted twice.
  int engineDepth_ = 0;
  class EngineTime {
   public:
    explicit EngineTime(SqliteConnection& c)
        : c_(c), start_(c.timed_ && c.engineDepth_ == 0 ? NowNs() : 0) {
      ++c_.engineDepth_;
    }
    ~EngineTime() {
      if (--c_.engineDepth_ == 0 && c_.timed_ && start_ != 0)
        c_.stats_.engineNs += NowNs() - start_;
    }
    EngineTime(const EngineTime&) = delete;
    EngineTime& operator=(const EngineTime&) = delete;

   private:
    SqliteConnection& c_;
    std::int64_t start_;
  };
  SqliteTrace trace_;
  sqlite3* Handle() const { return db_; }

 private:
  void RequireOpen() const {
    if (!db_) throw DbError("The connection is not open.", "08003", err::kEngine);
  }

  // ---- errors -------------------------------------------------------------------

  DbError Failure(int rc) {
    const std::string msg = sqlite3_errmsg(db_);
    int number = 0;
    std::string text;
    if (sqlite::DecodeError(msg, number, text)) return tsql::MakeError(number, text);
    const int ext = sqlite3_extended_errcode(db_);
    std::string table, columns;
    switch (ext) {
      case SQLITE_CONSTRAINT_PRIMARYKEY:
      case SQLITE_CONSTRAINT_UNIQUE:
        SplitConstraint(msg, table, columns);
        return tsql::MakeError(
            err::kUniqueKey,
            "Violation of " +
                std::string(ext == SQLITE_CONSTRAINT_PRIMARYKEY ? "PRIMARY KEY" : "UNIQUE KEY") +
                " constraint. Cannot insert duplicate key in object 'dbo." + table +
                "'. The duplicate key is on (" + columns + ").");
      case SQLITE_CONSTRAINT_NOTNULL:
        SplitConstraint(msg, table, columns);
        return tsql::MakeError(err::kNotNull, "Cannot insert the value NULL into column '" +
                                                  columns + "', table 'dbo." + table +
                                                  "'; column does not allow nulls. The "
                                                  "statement has been terminated.");
      case SQLITE_CONSTRAINT_CHECK:
      case SQLITE_CONSTRAINT_FOREIGNKEY:
        return tsql::MakeError(err::kConstraint,
                               "The statement conflicted with a constraint: " + msg);
      default:
        break;
    }
    if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED)
      return tsql::MakeError(err::kLockTimeout, "Lock request time out period exceeded.");
    if ((rc & 0xff) == SQLITE_CONSTRAINT)
      return tsql::MakeError(err::kConstraint,
                             "The statement conflicted with a constraint: " + msg);
    if (msg.rfind("no such table: ", 0) == 0)
      return tsql::MakeError(err::kInvalidObject, "Invalid object name '" + msg.substr(15) + "'.");
    if (msg.rfind("no such column: ", 0) == 0)
      return tsql::MakeError(err::kInvalidColumn, "Invalid column name '" + msg.substr(16) + "'.");
    return tsql::MakeError(err::kEngine, "SQLite error: " + msg);
  }

  // SQLite ends the whole transaction on some errors (a full disk, an I/O
  // error); the count follows it.
  void SyncTransactionState() {
    if (tranCount_ > 0 && sqlite3_get_autocommit(db_)) {
      tranCount_ = 0;
      tranName_.clear();
    }
  }

  void Exec(const char* sql) {
    int rc = SQLITE_OK;
    {
      EngineTime time(*this);
      rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
      DbError e = Failure(rc);
      SyncTransactionState();
      throw e;
    }
  }

  // ---- caches and schema ------------------------------------------------------------

  // Texts of one shape and their parses.
  struct Shape {
    explicit Shape(std::string key) : matcher(std::move(key)) {}
    tsql::ShapeMatcher matcher;
    std::vector<std::unique_ptr<tsql::Program>> parses;
  };

  // Parses that the caches dropped while a batch runs, kept until the
  // outermost Execute ends (one of them may be running).
  int executing_ = 0;
  std::vector<std::unique_ptr<tsql::Program>> retired_;
  void Retire(std::unique_ptr<tsql::Program> program) {
    if (executing_ > 0) retired_.push_back(std::move(program));
  }
  void DropShapes() {
    for (auto& [key, shape] : shapes_)
      for (auto& program : shape->parses) Retire(std::move(program));
    byPrefix_.clear();
    recent_.fill(Recent{});
    shapes_.clear();
  }

  // The shape of `sql`, its literals in literals_; nullptr for a text that
  // has no usable shape (it is run without the cache). A text of a known
  // shape is matched against it without a scan; any other is scanned and
  // its shape remembered.
  Shape* FindShape(std::string_view sql) {
    Recent& recent = recent_[HeadHash(sql) % kRecentSets];
    for (std::size_t k = 0; k < kRecentWays && recent.shapes[k]; ++k)
      if (Shape* shape = recent.shapes[k]; shape->matcher.Match(sql, literals_)) {
        Remember(recent, shape);
        return shape;
      }
    const std::string_view prefix = tsql::ShapePrefix(sql);
    auto candidates = byPrefix_.find(prefix);
    if (candidates != byPrefix_.end())
      for (Shape* shape : candidates->second)
        if (shape->matcher.Match(sql, literals_)) {
          Remember(recent, shape);
          return shape;
        }
    if (!tsql::ShapeOf(sql, shapeKey_, literals_)) return nullptr;
    auto it = shapes_.find(shapeKey_);
    if (it == shapes_.end()) {
      if (shapes_.size() >= kMaxShapes) DropShapes();
      it = shapes_.emplace(shapeKey_, std::make_unique<Shape>(shapeKey_)).first;
    }
    Shape* shape = it->second.get();
    auto at = byPrefix_.find(prefix);
    if (at == byPrefix_.end())
      at = byPrefix_.emplace(std::string(prefix), std::vector<Shape*>()).first;
    std::vector<Shape*>& list = at->second;
    if (list.size() < kMaxShapesPerPrefix &&
        std::find(list.begin(), list.end(), shape) == list.end())
      list.push_back(shape);
    Remember(recent, shape);
    return shape;
  }

  void ClearCaches() {
    for (auto& [sql, st] : statements_) sqlite3_finalize(st);
    statements_.clear();
    ++generation_;
    DropShapes();
    tables_.clear();
  }

  std::int64_t ReadSchemaVersion() {
    if (!schemaVersionStmt_ &&
        sqlite3_prepare_v3(db_, "PRAGMA schema_version", -1, SQLITE_PREPARE_PERSISTENT,
                           &schemaVersionStmt_, nullptr) != SQLITE_OK)
      throw Failure(SQLITE_ERROR);
    std::int64_t v = -1;
    if (sqlite3_step(schemaVersionStmt_) == SQLITE_ROW)
      v = sqlite3_column_int64(schemaVersionStmt_, 0);
    sqlite3_reset(schemaVersionStmt_);
    schemaVersion_ = v;
    return v;
  }

  // Cached column types and translations belong to one schema. SQLite
  // checks the schema of a prepared statement whenever it runs, and compiles
  // it again when the schema changed (by this or another process); the
  // authorizer is called for that compilation and refuses it while a
  // translated statement starts (guard_), so that the statement runs for
  // nothing and the caller learns of the change before anything happened. A
  // statement prepared for the first time is checked here against the
  // schema version the caches belong to. True (the caches dropped) when the
  // schema changed.
  bool SchemaChanged() {
    const std::int64_t before = schemaVersion_;
    bool changed = false;
    {
      EngineTime time(*this);
      changed = ReadSchemaVersion() != before;
    }
    if (changed) ClearCaches();
    return changed;
  }

  static int Authorize(void* self, int, const char*, const char*, const char*, const char*) {
    auto* c = static_cast<SqliteConnection*>(self);
    // The database's functions run statements of their own, fixed texts
    // that need no translation: SQLite may compile those again.
    if (!c->guard_ || (c->objects_ && c->objects_->InCall())) return SQLITE_OK;
    c->refused_ = true;
    return SQLITE_DENY;
  }

  const tsql::TableDef* FindTable(std::string_view name) override {
    const std::string key = text::AsciiLower(name);
    auto it = tables_.find(key);
    if (it != tables_.end()) return it->second.get();
    std::unique_ptr<tsql::TableDef> def;
    {
      EngineTime time(*this);
      def = LoadTable(name);
    }
    const tsql::TableDef* out = def.get();
    tables_.emplace(key, std::move(def));
    return out;
  }

  const tsql::SqlFunction* FindFunction(std::string_view name) override {
    return functions_.Find(name);
  }

  std::unique_ptr<tsql::TableDef> LoadTable(std::string_view name) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_,
                           "SELECT name, type, sql FROM sqlite_schema WHERE type IN ('table', "
                           "'view') AND name = ?1 COLLATE NOCASE",
                           -1, &st, nullptr) != SQLITE_OK)
      throw Failure(SQLITE_ERROR);
    sqlite3_bind_text(st, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    std::unique_ptr<tsql::TableDef> def;
    bool view = false;
    if (sqlite3_step(st) == SQLITE_ROW) {
      def = std::make_unique<tsql::TableDef>();
      def->name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      view = std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(st, 1))) == "view";
      const auto* sql = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
      const std::string text = lis::text::AsciiLower(sql ? sql : "");
      def->hasRowid = !view && text.find("without rowid") == std::string::npos;
    }
    sqlite3_finalize(st);
    if (!def) return nullptr;
    const std::string pragma = "PRAGMA table_info(\"" + def->name + "\")";
    if (sqlite3_prepare_v2(db_, pragma.c_str(), -1, &st, nullptr) != SQLITE_OK)
      throw Failure(SQLITE_ERROR);
    while (sqlite3_step(st) == SQLITE_ROW) {
      tsql::ColumnDef col;
      col.name = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
      const auto* declared = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
      col.type = tsql::TypeFromDeclared(declared ? declared : "");
      col.type.nullable = sqlite3_column_int(st, 3) == 0;
      if (!view) {
        const char* collation = nullptr;
        if (sqlite3_table_column_metadata(db_, nullptr, def->name.c_str(), col.name.c_str(),
                                          nullptr, &collation, nullptr, nullptr,
                                          nullptr) == SQLITE_OK &&
            collation)
          col.type.nocase = tsql::EqualsNoCase(collation, "NOCASE");
      }
      def->columns.push_back(std::move(col));
    }
    sqlite3_finalize(st);
    return def;
  }

  sqlite3_stmt* Prepare(const std::string& sql) {
    auto it = statements_.find(sql);
    if (it != statements_.end()) return it->second;
    if (statements_.size() >= kMaxStatements) {
      for (auto& [text, st] : statements_) sqlite3_finalize(st);
      statements_.clear();
      ++generation_;
    }
    if (SchemaChanged()) throw tsql::StaleTranslation();
    sqlite3_stmt* st = nullptr;
    ++stats_.prepares;
    const int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &st, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(st);
      throw Failure(rc);
    }
    statements_.emplace(sql, st);
    return st;
  }

  // Finalizes and forgets the prepared statement of `sql`.
  void Forget(const std::string& sql) {
    auto it = statements_.find(sql);
    if (it == statements_.end()) return;
    sqlite3_finalize(it->second);
    statements_.erase(it);
    ++generation_;
  }

  // The prepared statement of a translation and its result columns, kept
  // with the translation so that a run looks up nothing by text; valid while
  // no statement was finalized since (generation_).
  struct Prepared {
    sqlite3_stmt* st = nullptr;
    std::uint64_t generation = 0;
    ColumnList columns;     // shared by every result of the statement
    bool bindsAll = false;  // the translation's parameters are all the statement has
    // The distance in bytes between the values of two neighbouring columns
    // of a row (ColumnStride), -1 before the first row; 0 to look each up.
    std::ptrdiff_t columnStride = -1;
    // The rows the statement's last run returned (at most kRowsReserved):
    // a statement mostly returns as many rows as last time, so that its
    // result's row list is made once instead of grown.
    std::size_t lastRows = 0;
    // What a run reads for every parameter and every column, side by side:
    // the literal slot of each parameter (kNoSlot for a value the runner
    // gives) and the type of each result column.
    static constexpr std::uint32_t kNoSlot = static_cast<std::uint32_t>(-1);
    std::vector<std::uint32_t> slots;
    std::vector<tsql::SqlType> types;
  };

  // SQLite hands a row out as its columns' values one after another in
  // memory (one register per column), so that the values of a row are found
  // from the first one: each sqlite3_column_value call costs as much as
  // reading an integer column. What the library in use does is checked on
  // the statement's first row, column by column; where any column is not
  // where the distance says, the statement looks every value up (0).
  static std::ptrdiff_t ColumnStride(sqlite3_stmt* st, int width) {
    if (width < 2) return 0;
    const auto* first = reinterpret_cast<const char*>(sqlite3_column_value(st, 0));
    const std::ptrdiff_t stride =
        reinterpret_cast<const char*>(sqlite3_column_value(st, 1)) - first;
    if (stride <= 0) return 0;
    for (int i = 2; i < width; ++i)
      if (reinterpret_cast<const char*>(sqlite3_column_value(st, i)) != first + i * stride)
        return 0;
    return stride;
  }

  Prepared* PreparedOf(const tsql::Translated& t) {
    auto* kept = static_cast<Prepared*>(t.engineData.get());
    if (kept && kept->generation == generation_) return kept;
    auto made = std::make_shared<Prepared>();
    made->st = Prepare(t.sql);
    made->generation = generation_;
    made->bindsAll = sqlite3_bind_parameter_count(made->st) <= static_cast<int>(t.params.size());
    made->slots.reserve(t.params.size());
    for (const tsql::Param& p : t.params)
      made->slots.push_back(p.source == tsql::Param::Source::Literal
                                ? static_cast<std::uint32_t>(p.slot)
                                : Prepared::kNoSlot);
    made->types.reserve(t.columns.size());
    for (const tsql::OutputColumn& c : t.columns) made->types.push_back(c.type);
    std::vector<ColumnInfo> columns;
    columns.reserve(t.columns.size());
    for (const tsql::OutputColumn& c : t.columns) {
      ColumnInfo info;
      info.name = c.name;
      info.type = FieldTypeOf(c.type);
      info.size = c.type.kind == Kind::Text && c.type.size > 0 ? c.type.size : 0;
      info.nullable = c.type.nullable;
      info.table = c.table;
      columns.push_back(std::move(info));
    }
    made->columns = ColumnList(std::move(columns));
    t.engineData = made;
    return made.get();
  }

  void BindAll(sqlite3_stmt* st, const Prepared& prepared, const tsql::Translated& t,
               const std::vector<Variant>& params, const tsql::Literals& literals) {
    // params holds a value for each parameter, or none when all are literals.
    for (std::size_t i = 0; i < prepared.slots.size(); ++i) {
      const int at = static_cast<int>(i + 1);
      if (const std::uint32_t slot = prepared.slots[i]; slot != Prepared::kNoSlot) {
        if (slot >= literals.size())
          throw tsql::MakeError(err::kEngine, "A literal of the batch is missing from its text.");
        tsql::BindLiteral(literals[slot], literal_);
        if (!literal_.isText)
          sqlite3_bind_int64(st, at, literal_.integer);
        else if (literal_.buffer.empty())
          // The text being run outlives the statement's step; the binding
          // is replaced before the statement steps again.
          sqlite3_bind_text(st, at, literal_.text.data(), static_cast<int>(literal_.text.size()),
                            SQLITE_STATIC);
        else
          sqlite3_bind_text(st, at, literal_.text.data(), static_cast<int>(literal_.text.size()),
                            SQLITE_TRANSIENT);
        continue;
      }
      Bind(st, at, params[i]);
    }
    if (trace_) Trace(t, params, literals);
  }

  void Trace(const tsql::Translated& t, const std::vector<Variant>& params,
             const tsql::Literals& literals) {
    std::vector<Variant> values = params;
    if (values.size() < t.params.size()) values.resize(t.params.size());
    for (std::size_t i = 0; i < values.size() && i < t.params.size(); ++i) {
      if (t.params[i].source != tsql::Param::Source::Literal) continue;
      tsql::BindLiteral(literals.at(t.params[i].slot), literal_);
      values[i] = literal_.isText ? Variant(std::string(literal_.text))
                                  : Variant(static_cast<long long>(literal_.integer));
    }
    trace_(stats_.batches, batch_, t.sql, values);
  }

  // ---- tsql::Engine -------------------------------------------------------------------

  tsql::SchemaSource& Schema() override { return *this; }

  std::int64_t Run(const tsql::Translated& t, const std::vector<Variant>& params,
                   const tsql::Literals& literals, ResultSet& out) override {
    EngineTime time(*this);
    sqlite3_stmt* st = nullptr;
    // Reset, its bindings kept where every run binds every parameter of the
    // statement before it steps (BindAll): no value of an earlier run (a
    // literal bound where it stands in that run's text) is read again.
    struct Reset {
      sqlite3_stmt*& st;
      bool clear = true;
      ~Reset() {
        if (!st) return;
        sqlite3_reset(st);
        if (clear) sqlite3_clear_bindings(st);
      }
    } reset{st};
    // The first step runs under the guard (see SchemaChanged). A compilation
    // refused for a schema that is in fact the same (SQLite compiles again
    // for other reasons too) prepares the statement anew.
    int rc = SQLITE_OK;
    Prepared* prepared = nullptr;
    for (int attempt = 0;; ++attempt) {
      prepared = PreparedOf(t);
      st = prepared->st;
      reset.clear = !prepared->bindsAll;
      BindAll(st, *prepared, t, params, literals);
      guard_ = true;
      refused_ = false;
      rc = sqlite3_step(st);
      guard_ = false;
      if (rc == SQLITE_ROW || rc == SQLITE_DONE || !refused_) break;
      Forget(t.sql);
      st = nullptr;
      if (SchemaChanged()) throw tsql::StaleTranslation();
      if (attempt >= 2)
        throw tsql::MakeError(err::kEngine, "SQLite kept refusing to prepare a statement.");
    }
    const bool rows = !t.columns.empty();
    if (rows) {
      out.columns = prepared->columns;
      if (prepared->lastRows > 0) out.rows.reserve(prepared->lastRows);
    }
    const int width = static_cast<int>(t.columns.size());
    for (; rc == SQLITE_ROW; rc = sqlite3_step(st)) {
      if (!rows) continue;
      std::vector<Variant>& row = out.rows.emplace_back();
      row.reserve(static_cast<std::size_t>(width));
      if (prepared->columnStride < 0) prepared->columnStride = ColumnStride(st, width);
      const std::ptrdiff_t stride = prepared->columnStride;
      char* first = stride > 0 ? reinterpret_cast<char*>(sqlite3_column_value(st, 0)) : nullptr;
      for (int i = 0; i < width; ++i) {
        sqlite3_value* value = first ? reinterpret_cast<sqlite3_value*>(first + i * stride)
                                     : sqlite3_column_value(st, i);
        ReadValue(value, prepared->types[static_cast<std::size_t>(i)], row, dates_);
      }
    }
    if (rc != SQLITE_DONE) {
      DbError e = Failure(rc);
      SyncTransactionState();
      throw e;
    }
    if (rows) prepared->lastRows = std::min(out.rows.size(), kRowsReserved);
    return t.changesRows ? sqlite3_changes64(db_) : 0;
  }

  void BeginTran(const std::string& name) override {
    if (tranCount_ == 0) {
      Exec("BEGIN IMMEDIATE");
      tranName_ = name;
    }
    ++tranCount_;
  }

  void CommitTran(const std::string&) override {
    if (tranCount_ == 0)
      throw tsql::MakeError(
          err::kCommitNoBegin,
          "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION.");
    if (tranCount_ == 1) {
      Exec("COMMIT");
      tranName_.clear();
    }
    --tranCount_;
  }

  void RollbackTran(const std::string& name) override {
    if (tranCount_ == 0)
      throw tsql::MakeError(err::kRollbackNoBegin,
                            "The ROLLBACK TRANSACTION request has no corresponding BEGIN "
                            "TRANSACTION.");
    // A name must be the outermost transaction's; a savepoint is not supported.
    if (!name.empty() && !tsql::EqualsNoCase(name, tranName_))
      throw tsql::MakeError(err::kRollbackName, "Cannot roll back " + name +
                                                    ". No transaction or savepoint of that "
                                                    "name was found.");
    tranCount_ = 0;
    tranName_.clear();
    Exec("ROLLBACK");
  }

  int TranCount() const override { return tranCount_; }

  void CallProcedure(const std::string& name, std::vector<tsql::ProcArg>& args,
                     ExecResult&) override {
    // The name as the library writes it is compared at once; any other
    // spelling letter by letter.
    if (name == kProcGetMaxFormNo || tsql::EqualsNoCase(name, kProcGetMaxFormNo)) {
      if (args.size() != 2)
        throw tsql::MakeError(err::kProcArgs,
                              "Procedure or function 'P_GetMaxFormNo' expects 2 parameters: "
                              "@CounterNo int and @MaxNo int OUTPUT.");
      std::int64_t counter = 0;
      try {
        counter = args[0].value.AsInt();
      } catch (const std::exception&) {
        throw tsql::MakeError(8114, "Error converting data type varchar to int.");
      }
      std::function<void(const char*)> ran;
      if (trace_)
        ran = [&](const char* sql) {
          trace_(stats_.batches, batch_, sql, {Variant(static_cast<long long>(counter))});
        };
      std::int64_t value = 0;
      try {
        EngineTime time(*this);
        // The counter advances under the write lock, so two callers never
        // read the same value, in any process.
        value = objects_->NextFormNo(counter, ran);
      } catch (...) {
        SyncTransactionState();
        throw;
      }
      if (args[1].output) args[1].value = Variant(static_cast<long long>(value));
      return;
    }
    throw tsql::MakeError(err::kProcMissing, "Could not find stored procedure '" + name + "'.");
  }

  std::string path_;
  SqliteOptions options_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* schemaVersionStmt_ = nullptr;
  std::int64_t schemaVersion_ = -1;
  bool guard_ = false;    // a translated statement takes its first step
  bool refused_ = false;  // the authorizer refused a compilation under the guard
  int tranCount_ = 0;
  std::string tranName_;
  std::unique_ptr<sqlite::DatabaseObjects> objects_;
  tsql::FunctionTable functions_;  // the database's functions, registered by objects_
  // Shapes by key; each parse serves the texts of its shape that it Fits.
  std::unordered_map<std::string, std::unique_ptr<Shape>> shapes_;
  // The shapes seen for each text prefix (tsql::ShapePrefix), looked up by
  // the prefix in the text itself.
  // The hash of two words of a text and a number (its length, or 0).
  static std::size_t MixWords(std::uint64_t a, std::uint64_t b, std::uint64_t extra) {
    std::uint64_t h = (a ^ (b * 0x9E3779B97F4A7C15ull)) + extra;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return static_cast<std::size_t>(h);
  }
  // Hashes a prefix by its length and its first and last eight bytes: that
  // tells the prefixes of a workload apart, and a look-up hashes without
  // reading the whole text (the key is compared all the same).
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const {
      std::uint64_t head = 0, tail = 0;
      if (s.size() >= 8) {
        // Two loads; a copy of a length the compiler does not know is a call.
        std::memcpy(&head, s.data(), 8);
        std::memcpy(&tail, s.data() + s.size() - 8, 8);
      } else if (!s.empty()) {
        std::memcpy(&head, s.data(), s.size());
        std::memcpy(&tail, s.data(), s.size());
      }
      return MixWords(head, tail, s.size());
    }
  };
  std::unordered_map<std::string, std::vector<Shape*>, TextHash, std::equal_to<>> byPrefix_;
  // The shapes that texts of the same first bytes had last, the latest
  // first, tried before the prefix is scanned and looked up in the map
  // (whose look-up reads a node, its key and its list at three places of
  // the heap). A text is matched against the whole shape all the same, so
  // shapes of texts that begin alike cost failed matches, never a wrong
  // shape. DropShapes empties the table with the shapes.
  static constexpr std::size_t kRecentWays = 4;
  static constexpr std::size_t kRecentSets = 256;
  struct Recent {
    std::array<Shape*, kRecentWays> shapes{};
  };
  std::array<Recent, kRecentSets> recent_{};
  // A hash of the first 16 bytes of a text (all of a shorter one): two
  // loads, no scan.
  static std::size_t HeadHash(std::string_view sql) {
    std::uint64_t a = 0, b = 0;
    if (sql.size() >= 16) {
      std::memcpy(&a, sql.data(), 8);
      std::memcpy(&b, sql.data() + 8, 8);
    } else {
      char head[16] = {};
      std::memcpy(head, sql.data(), sql.size());
      std::memcpy(&a, head, 8);
      std::memcpy(&b, head + 8, 8);
    }
    return MixWords(a, b, 0);
  }
  // Puts `shape` first among the recent shapes of its set.
  static void Remember(Recent& recent, Shape* shape) {
    auto end = std::find(recent.shapes.begin(), recent.shapes.end(), shape);
    if (end == recent.shapes.end()) --end;  // the oldest makes room
    std::rotate(recent.shapes.begin(), end, end + 1);
    recent.shapes.front() = shape;
  }
  // For the text Execute is running (storage reused between calls; the
  // literals view that text).
  std::string shapeKey_;
  tsql::Literals literals_;
  tsql::BoundLiteral literal_;  // binding buffer
  DateMemo dates_;
  std::string_view batch_;  // the text Execute is running, for the trace
  std::unordered_map<std::string, sqlite3_stmt*> statements_;
  std::uint64_t generation_ = 1;  // counts the finalizations of statements_
  std::unordered_map<std::string, std::unique_ptr<tsql::TableDef>> tables_;
};

}  // namespace

std::unique_ptr<Connection> MakeSqliteConnection(std::string path) {
  return MakeSqliteConnection(std::move(path), SqliteOptions{});
}

std::unique_ptr<Connection> MakeSqliteConnection(std::string path, SqliteOptions options) {
  return std::make_unique<SqliteConnection>(std::move(path), options);
}

const SqliteStats* SqliteStatsOf(const Connection& connection) {
  auto* c = dynamic_cast<SqliteConnection*>(const_cast<Connection*>(&connection));
  if (!c) return nullptr;
  c->timed_ = true;
  return &c->stats_;
}

void ResetSqliteStats(Connection& connection) {
  if (auto* c = dynamic_cast<SqliteConnection*>(&connection)) {
    c->stats_ = SqliteStats{};
    c->timed_ = true;
  }
}

void SetSqliteTrace(Connection& connection, SqliteTrace trace) {
  if (auto* c = dynamic_cast<SqliteConnection*>(&connection)) c->trace_ = std::move(trace);
}

sqlite3* SqliteHandleOf(Connection& connection) {
  auto* c = dynamic_cast<SqliteConnection*>(&connection);
  return c ? c->Handle() : nullptr;
}

}  // namespace lis::db
