#pragma once
// The database objects that SQL Server holds as T-SQL and the SQLite backend
// provides in C++: the procedure P_GetMaxFormNo and the functions
// dbo.GetBarCodeItemList and dbo.F_GetBarCodeState. Their tables come from
// the schema; these objects create none.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/db/tsql/Functions.h"

struct sqlite3;
struct sqlite3_stmt;

namespace lis::db::sqlite {

class DatabaseObjects {
 public:
  // Registers the two functions on `db` and in `functions`, the translator's
  // table of the database's functions; the object must outlive every use of
  // the connection and be destroyed before it is closed.
  DatabaseObjects(sqlite3* db, tsql::FunctionTable& functions);
  ~DatabaseObjects();
  DatabaseObjects(const DatabaseObjects&) = delete;
  DatabaseObjects& operator=(const DatabaseObjects&) = delete;

  // P_GetMaxFormNo: advances counter `counterNo` of FormNoCounter by one
  // (a missing row starts at 1) and returns the new value, so that no two
  // callers, in any process, receive the same value. Outside a transaction
  // that is one statement; inside one, whose write lock keeps others out
  // until it ends, the step belongs to it and is a plain update and read of
  // the row (the one statement would build a temporary table for its
  // result on every call). Each statement run is passed to `ran`, when
  // given, before it runs. Throws DbError.
  std::int64_t NextFormNo(std::int64_t counterNo,
                          const std::function<void(const char* sql)>& ran = {});
  // The statements NextFormNo runs, ?1 bound to the counter's number.
  static const char* const kNextFormNoSql;
  static const char* const kAdvanceFormNoSql;
  static const char* const kReadFormNoSql;
  static const char* const kFirstFormNoSql;

  // dbo.GetBarCodeItemList(serial, kind): the barcode's ordered items in
  // ascending ParItemNo joined by ","; kind "0" writes each as its test item's
  // name (its number when the item has no name), any other kind as the
  // number. No items (or a NULL barcode) give ""; the text is cut at 1000
  // characters.
  std::string ItemList(const std::string& serial, const std::string& kind);

  // dbo.F_GetBarCodeState(serial): the SampleState number of the barcode, -1
  // standing for NULL (no request row). The first rule that holds wins:
  // reported 7, received 6, refused 8, fully dispensed 4, partly dispensed
  // 3, dispense cancelled 5, signed in 2, otherwise 1.
  int BarCodeState(const std::string& serial);

  // True while one of the functions runs its own statements (inside a
  // statement that calls it).
  bool InCall() const { return depth_ > 0; }

 private:
  struct Call {
    explicit Call(int& depth) : depth_(depth) { ++depth_; }
    ~Call() { --depth_; }
    int& depth_;
  };
  sqlite3_stmt* Prepare(sqlite3_stmt*& slot, const char* sql);

  sqlite3* db_;
  sqlite3_stmt* counter_ = nullptr;
  sqlite3_stmt* advance_ = nullptr;
  sqlite3_stmt* read_ = nullptr;
  sqlite3_stmt* first_ = nullptr;
  sqlite3_stmt* items_ = nullptr;
  sqlite3_stmt* form_ = nullptr;
  sqlite3_stmt* reported_ = nullptr;
  int depth_ = 0;
};

}  // namespace lis::db::sqlite
