#pragma once
// Shared by the ODBC tests: where the drivers are, scratch folders, and a
// result set printed as one text so that one assertion checks all of it.

#ifdef _WIN32
#  include <windows.h>
#endif

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/db/Connection.h"
#include "tests/support/TempFolder.h"

namespace lis::db::odbctest {

// The SQLite ODBC driver of Debian's libsqliteodbc, unless
// LISD_TEST_SQLITE_ODBC_DRIVER names another library. Under wine the system's
// ODBC hands connections to unixODBC of the 32-bit side, so the Windows tests
// use the i386 driver (libsqliteodbc:i386).
inline std::string SqliteOdbcDriver() {
  if (const char* path = std::getenv("LISD_TEST_SQLITE_ODBC_DRIVER"); path && *path) return path;
#ifdef _WIN32
  return "/usr/lib/i386-linux-gnu/odbc/libsqlite3odbc.so";
#else
  return "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";
#endif
}

// The path of an existing file or folder as the driver must be given it. Under
// wine the driver is a Linux library behind unixODBC and needs the Linux path;
// elsewhere the path is the path.
inline std::string PathForDriver(const std::filesystem::path& path) {
#ifdef _WIN32
  using UnixName = char*(__cdecl*)(const wchar_t*);
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const auto unixName = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")));
  if (unixName) {
    if (char* name = unixName(path.wstring().c_str())) {
      std::string result(name);
      HeapFree(GetProcessHeap(), 0, name);
      return result;
    }
  }
#endif
  return path.string();
}

inline bool HaveSqliteOdbcDriver() { return std::filesystem::exists(SqliteOdbcDriver()); }

// The SQLite ODBC driver has only the narrow API: the driver manager converts
// our UTF-16 into the character set of the process's locale, which must
// therefore be UTF-8 (the test program starts in the "C" locale). Returns
// false when no UTF-8 locale exists.
inline bool UseUtf8Locale() {
#ifdef _WIN32
  return true;  // the conversion happens in unixODBC under wine, in wine's own locale
#endif
  for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
    if (std::setlocale(LC_CTYPE, name)) return true;
  return false;
}

// The SQL Server connection string of LISD_TEST_MSSQL_DSN; empty when unset.
inline std::string SqlServerConnectionString() {
  const char* value = std::getenv("LISD_TEST_MSSQL_DSN");
  return value ? value : "";
}

// A fresh folder under the system's temporary folder, removed on destruction.
using ScratchFolder = lis::testing::TempFolder;

inline const char* TypeName(FieldType type) {
  switch (type) {
    case FieldType::Unknown:
      return "unknown";
    case FieldType::Boolean:
      return "bool";
    case FieldType::Integer:
      return "int";
    case FieldType::LargeInt:
      return "largeint";
    case FieldType::Float:
      return "float";
    case FieldType::Currency:
      return "currency";
    case FieldType::Text:
      return "text";
    case FieldType::DateTime:
      return "datetime";
    case FieldType::Blob:
      return "blob";
  }
  return "?";
}

// A value with its type: 5, 1.5, 'x', true, 2024-03-05 14:20:33.123, NULL; a
// Blob column's bytes as hex (x'00ff').
inline std::string Show(const Variant& v, FieldType columnType) {
  switch (v.type()) {
    case Variant::Type::Null:
      return "NULL";
    case Variant::Type::Bool:
      return v.GetBool() ? "true" : "false";
    case Variant::Type::Int:
      return std::to_string(v.GetInt());
    case Variant::Type::Float:
      return FloatToText(v.GetFloat()) + "f";
    case Variant::Type::DateTime:
      return v.GetDateTime().Format("yyyy-mm-dd hh:nn:ss.zzz");
    case Variant::Type::Text:
      if (columnType == FieldType::Blob) {
        static const char* kHex = "0123456789abcdef";
        std::string out = "x'";
        for (unsigned char c : v.GetText()) out += {kHex[c >> 4], kHex[c & 15]};
        return out + "'";
      }
      return "'" + v.GetText() + "'";
  }
  return "?";
}

// Columns as name:type[(size)][! when NOT NULL][@table], then one line per
// row. Nullability and tables are shown on request: not every driver knows them.
inline std::string Dump(const ResultSet& rs, bool withNullability = false,
                        bool withTables = false) {
  std::string out;
  for (const ColumnInfo& c : rs.columns) {
    if (!out.empty()) out += ' ';
    out += c.name + ":" + TypeName(c.type);
    if (c.size) out += "(" + std::to_string(c.size) + ")";
    if (withNullability && !c.nullable) out += "!";
    if (withTables && !c.table.empty()) out += "@" + c.table;
  }
  out += '\n';
  for (const auto& row : rs.rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i) out += " | ";
      out += Show(row[i], i < rs.columns.size() ? rs.columns[i].type : FieldType::Unknown);
    }
    out += '\n';
  }
  return out;
}

}  // namespace lis::db::odbctest
