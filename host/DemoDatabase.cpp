/*
 * Sets up a self-contained demo folder and plays the nurse station on its database. The setup
 * creates a fresh SQLite file from the built-in schema and data, then writes the settings, report
 * template and rule file beside it. A retrieval moves one barcode's request from the nurse
 * station's tables to the laboratory's within a single transaction, using a small connection
 * wrapper whose errors are exceptions. Read-only queries open a connection of their own.
 */
#include "host/DemoDatabase.h"

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "platform/Files.h"
#include "platform/db/Transaction.h"

namespace lis::host {

// The schema and demo data of schema/, built into the program.
extern const char* const kSqliteSchemaSql;
// extern is needed on both declarations, because a const object at namespace scope is otherwise
// private to its source file.
extern const char* const kDemoDataSql;

namespace {

namespace fs = std::filesystem;

constexpr const char* kOutpatientBusiness = "外送";  // the business name of external specimens

// An open SQLite database that closes itself.
class Db {
 public:
  explicit Db(const std::string& path, int flags = SQLITE_OPEN_READWRITE) {
    // SQLite usually hands out a handle even when opening fails. It is closed here because a
    // throwing constructor never reaches the destructor; the message is copied first, as it
    // belongs to the handle.
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      const std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw std::runtime_error("cannot open " + path + ": " + msg);
    }
    // Waits up to 10 seconds for another connection's lock before a statement fails as busy.
    sqlite3_busy_timeout(db_, 10000);
  }
  ~Db() { sqlite3_close(db_); }
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  void Exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      // Copied before sqlite3_free releases the text.
      const std::string msg = err ? err : sqlite3_errmsg(db_);
      sqlite3_free(err);
      throw std::runtime_error(msg);
    }
  }

  // Runs `sql` with text parameters; returns the first column of each row.
  std::vector<std::string> Column(const std::string& sql, const std::vector<std::string>& args) {
    // Also used for inserts and deletes that need parameters: they return no rows, so the first
    // step runs the statement to its end and the list stays empty.
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db_));
    // SQLite numbers parameters from 1, so args[0] is bound to ?1. SQLITE_TRANSIENT makes it keep
    // its own copy of the text.
    for (std::size_t i = 0; i < args.size(); ++i)
      sqlite3_bind_text(st, static_cast<int>(i + 1), args[i].c_str(), -1, SQLITE_TRANSIENT);
    std::vector<std::string> out;
    int rc = 0;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      // A NULL column comes back as an empty string, so callers cannot tell the two apart.
      const unsigned char* text = sqlite3_column_text(st, 0);
      out.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
    }
    // Finalized before the result is checked, so that a failed step releases the statement too;
    // the connection still holds the error message.
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
    return out;
  }

  int Changes() const { return sqlite3_changes(db_); }

  // The transaction of db::BasicTransaction. The write lock is taken at the
  // start, so that two retrievals of one barcode wait for each other.
  void BeginTransaction() { Exec("BEGIN IMMEDIATE"); }
  void Commit() { Exec("COMMIT"); }
  void Rollback() { Exec("ROLLBACK"); }
  // SQLite switches autocommit off at BEGIN and on again when the transaction ends, even when an
  // error made it roll back by itself.
  bool InTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

 private:
  sqlite3* db_ = nullptr;
};

// Identifiers come from the database's own catalogue; quoted all the same.
std::string QuoteIdent(const std::string& name) {
  // An inner quote is doubled: a"b becomes "a""b".
  std::string out = "\"";
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// The columns `from` and `to` share, in the order of `to`, as a list.
std::string SharedColumns(Db& db, const std::string& from, const std::string& to) {
  // Columns found only in the source are left out, and those only in the target take their
  // defaults on insert. Without a common column the list is empty.
  const auto fromCols = db.Column("select name from pragma_table_info(?1)", {from});
  std::string list;
  for (const std::string& c : db.Column("select name from pragma_table_info(?1)", {to})) {
    bool shared = false;
    // Compared without regard to ASCII case, as SQLite treats column names; the spelling of the
    // target table is the one returned.
    for (const std::string& f : fromCols)
      shared = shared || sqlite3_stricmp(f.c_str(), c.c_str()) == 0;
    if (!shared) continue;
    if (!list.empty()) list += ",";
    list += QuoteIdent(c);
  }
  return list;
}

// The report template of the result window's "打印", as the demo installs it
// (GBK, like every settings file): the listed samples on landscape pages.
constexpr const char kDemoReportTemplate[] =
    "[Report]\r\n"
    "Title=\xD1\xF9\xB1\xBE\xB7\xD6\xB7\xA2\xC7\xE5\xB5\xA5\r\n"  // Title=样本分发清单
    "Orientation=landscape\r\n"
    "FontHeight=9\r\n"
    "[Column0]\r\n"
    "Field=SerialNo\r\n"
    "Title=\xCC\xF5\xC2\xEB\xBA\xC5\r\n"  // Title=条码号
    "Width=25\r\n"
    "[Column1]\r\n"
    "Field=PatNo\r\n"
    "Title=\xB2\xA1\xC0\xFA\xBA\xC5\r\n"  // Title=病历号
    "Width=25\r\n"
    "[Column2]\r\n"
    "Field=CName\r\n"
    "Title=\xD0\xD5\xC3\xFB\r\n"  // Title=姓名
    "Width=22\r\n"
    "[Column3]\r\n"
    "Field=Gender\r\n"
    "Title=\xD0\xD4\xB1\xF0\r\n"  // Title=性别
    "Width=12\r\n"
    "[Column4]\r\n"
    "Field=EquipName\r\n"
    "Title=\xBC\xEC\xD1\xE9\xD2\xC7\xC6\xF7\r\n"  // Title=检验仪器
    "Width=35\r\n"
    "[Column5]\r\n"
    "Field=SampleNo\r\n"
    "Title=\xD1\xF9\xB1\xBE\xBA\xC5\r\n"  // Title=样本号
    "Width=32\r\n"
    "[Column6]\r\n"
    "Field=SampleType\r\n"
    "Title=\xD1\xF9\xB1\xBE\xC0\xE0\xD0\xCD\r\n"  // Title=样本类型
    "Width=25\r\n"
    "[Column7]\r\n"
    "Field=UserName\r\n"
    "Title=\xB7\xD6\xB7\xA2\xC8\xCB\r\n"  // Title=分发人
    "Width=18\r\n"
    "[Column8]\r\n"
    "Field=DispenseTime\r\n"
    "Title=\xB7\xD6\xB7\xA2\xCA\xB1\xBC\xE4\r\n"  // Title=分发时间
    "Width=38\r\n"
    "[Column9]\r\n"
    "Field=IfDispense\r\n"
    "Title=\xD7\xB4\xCC\xAC\r\n"  // Title=状态
    "Width=25\r\n";

void WriteReportTemplate(const fs::path& folder) {
  const fs::path file = folder / "DispenseResultReport.frf";
  // Binary mode keeps the GBK bytes and the CRLF line ends exactly as they stand in the template.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << kDemoReportTemplate;
  // A file that could not be opened leaves the stream failed, so this one check covers opening,
  // writing and flushing.
  if (!out.flush()) throw std::runtime_error("cannot write " + Utf8FromPath(file));
}

void WriteNurseIni(const fs::path& folder, const std::string& serviceUrl) {
  // Truncates, so settings added to an existing Nurse.ini are lost with each call.
  std::ofstream ini(folder / "Nurse.ini", std::ios::binary | std::ios::trunc);
  ini << "[DATABASE]\r\n"
         "Engine=sqlite\r\n"
         "Data Source="
      << kDemoDatabaseFile
      << "\r\n"
         "bLog=0\r\n"
         "[LocalConfig]\r\n"
         "UserInterface=none\r\n"
         "AutoConfirm=1\r\n"
         "[LisService]\r\n"
         "DefaultUrl="
      << serviceUrl << "\r\n";
  if (!ini.flush()) throw std::runtime_error("cannot write " + Utf8FromPath(folder / "Nurse.ini"));
}

}  // namespace

void InitDemoFolder(const std::string& folder, const std::string& serviceUrl) {
  const fs::path dir = PathFromUtf8(folder);
  fs::create_directories(dir);
  const std::string dbPath = Utf8FromPath(dir / kDemoDatabaseFile);
  // The side files have to go with the database: a write-ahead log left from an earlier file must
  // not meet the new one. Removing a file that does not exist is no error.
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(PathFromUtf8(dbPath + suffix));
  {
    Db db(dbPath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // Must come before BEGIN, as SQLite cannot switch to WAL inside a transaction. The mode is
    // stored in the file and holds for later connections.
    db.Exec("PRAGMA journal_mode=WAL");
    // Schema and data go in as one transaction. If a statement fails, Exec throws and closing the
    // connection rolls everything back. The enclosing block closes the database before the other
    // files are written.
    db.Exec(std::string("BEGIN;") + kSqliteSchemaSql + ";" + kDemoDataSql + ";COMMIT;");
  }
  WriteNurseIni(dir, serviceUrl);
  WriteReportTemplate(dir);
  std::ofstream rules(dir / kDemoRuleFile, std::ios::binary | std::ios::trunc);
  rules << kDemoRuleFileText;
  if (!rules.flush()) throw std::runtime_error("cannot write " + Utf8FromPath(dir / kDemoRuleFile));
}

std::vector<std::vector<std::string>> QueryRows(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // A handle from a failed open has to be closed as well.
    sqlite3_close(db);
    throw std::runtime_error("cannot open " + path);
  }
  sqlite3_busy_timeout(db, 10000);
  sqlite3_stmt* st = nullptr;
  std::vector<std::vector<std::string>> rows;
  int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
  // SQLITE_OK can only come from the prepare above and lets the first step run; after that each
  // SQLITE_ROW continues the loop. A failed prepare skips it and is reported below.
  while (rc == SQLITE_OK || rc == SQLITE_ROW) {
    rc = sqlite3_step(st);
    if (rc != SQLITE_ROW) break;
    std::vector<std::string> row;
    for (int i = 0; i < sqlite3_column_count(st); ++i) {
      const unsigned char* t = sqlite3_column_text(st, i);
      row.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
    }
    rows.push_back(std::move(row));
  }
  // Taken before finalize and close, since the text belongs to the connection.
  const std::string msg = sqlite3_errmsg(db);
  sqlite3_finalize(st);
  sqlite3_close(db);
  if (rc != SQLITE_DONE) throw std::runtime_error(msg + " in: " + sql);
  return rows;
}

void SetServiceUrl(const std::string& folder, const std::string& serviceUrl) {
  // The demo's Nurse.ini is ours: rewritten whole.
  WriteNurseIni(PathFromUtf8(folder), serviceUrl);
}

// Returns an empty string on success and otherwise the message for the user. Only a plain lookup
// by SerialNo is supported; the column name is compared without regard to case.
std::string NurseStation::Retrieve(const RetrieveRequestArgs& args) const {
  if (sqlite3_stricmp(args.queryColumnName.c_str(), "SerialNo") != 0)
    return "不支持按" + args.queryColumnName + "查询申请";
  if (!args.whereClause.empty()) return "不支持附加条件：" + args.whereClause;
  const std::string& serial = args.queryColumnValue;
  Db db(path_);
  // Every way out that does not commit rolls back.
  db::BasicTransaction<Db> transaction(db);
  try {
    // A barcode already at the laboratory counts as success. Of two simultaneous retrievals, the
    // second waits for the write lock, finds the moved request here and also succeeds.
    if (!db.Column("select SerialNo from NRequestForm where SerialNo = ?1", {serial}).empty()) {
      transaction.Commit();
      return {};
    }
    // The left join keeps a request whose visit type is unknown: it yields one row with an empty
    // name, while no row at all means that the nurse station does not have the barcode.
    const auto business = db.Column(
        "select coalesce(s.CName, '') from NurseStationForm f left join SickType s "
        "on s.SickTypeNo = f.jztype where f.SerialNo = ?1",
        {serial});
    if (business.empty()) return "护士站没有条码为" + serial + "的申请";
    // The nurse station hands a request over only under its own visit type
    // (or to the external-specimen business).
    if (args.bussinessName != kOutpatientBusiness && args.bussinessName != business.front())
      return "条码" + serial + "的就诊类型不是" + args.bussinessName;
    const std::string formCols = SharedColumns(db, "NurseStationForm", "NRequestForm");
    const std::string itemCols = SharedColumns(db, "NurseStationItem", "NRequestItem");
    // The same column list serves both sides of the insert, so values are matched by name whatever
    // the column order of the two tables. The delete comes second, as the insert reads the rows it
    // removes.
    const auto move = [&](const std::string& to, const std::string& from, const std::string& cols) {
      db.Column("insert into " + to + " (" + cols + ") select " + cols + " from " + from +
                    " where SerialNo = ?1",
                {serial});
      db.Column("delete from " + from + " where SerialNo = ?1", {serial});
    };
    move("NRequestForm", "NurseStationForm", formCols);
    move("NRequestItem", "NurseStationItem", itemCols);
    // One commit covers form and items; an error before it leaves the request whole at the nurse
    // station.
    transaction.Commit();
    return {};
  } catch (const std::exception& e) {
    return std::string("护士站数据库错误：") + e.what();
  }
}

}  // namespace lis::host
