/*
 * Gives each test a demo folder of its own and puts three settings in place that lead to it. Dump
 * and Files together capture the folder's state, database rows and other files, as values that can
 * be compared before and after a run. The folder exists only between SetUp and TearDown, and the
 * other methods need it.
 */
#include "tests/dryrun/DryRunFixture.h"

#include <filesystem>

#include "host/DemoDatabase.h"
#include "platform/Files.h"
#include "tests/support/Rows.h"

namespace lis::test {

namespace fs = std::filesystem;

void DryRunFolder::SetUp() {
  folder_.emplace("lisd-dryrun");
  host::InitDemoFolder(Folder(), "");
  appPath_.emplace("LISDISPENSE_APP_PATH", Folder());
  node_.emplace("LISDISPENSE_NODE_NAME", "DEMO");
  systemDir_.emplace("LISDISPENSE_SYSTEM_DIR", Folder());
}

void DryRunFolder::TearDown() {
  // Undone in the reverse order of SetUp; the folder goes last because two of the settings hold
  // its path.
  systemDir_.reset();
  node_.reset();
  appPath_.reset();
  folder_.reset();
}

std::string DryRunFolder::DatabaseFile() const { return *folder_ / host::kDemoDatabaseFile; }

std::string DryRunFolder::Dump() const {
  std::string out;
  for (const std::string& table : testing::SqliteFileRows(
           DatabaseFile(), "select name from sqlite_master where type='table' order by name")) {
    std::string columns, order;
    int n = 0;
    for (const std::string& column : testing::SqliteFileRows(
             DatabaseFile(), "select name from pragma_table_info('" + table + "') order by cid")) {
      // quote() writes a value as an SQL literal, so NULL, '' and the text 'NULL' stay distinct.
      // Columns a and b give `select quote("a"),quote("b") ... order by 1,2`.
      columns += std::string(columns.empty() ? "" : ",") + "quote(\"" + column + "\")";
      order += std::string(order.empty() ? "" : ",") + std::to_string(++n);
    }
    out += "[" + table + "]\n";
    // Ordered by every column: tables without rowid too, and the same rows
    // give the same text whatever order the engine keeps them in.
    for (const std::string& row : testing::SqliteFileRows(
             DatabaseFile(), "select " + columns + " from \"" + table + "\" order by " + order))
      out += row + "\n";
  }
  return out;
}

std::map<std::string, std::string> DryRunFolder::Files() const {
  std::map<std::string, std::string> files;
  const std::string db = host::kDemoDatabaseFile;
  for (const auto& entry : fs::recursive_directory_iterator(folder_->path())) {
    const std::string name = Utf8FromPath(fs::relative(entry.path(), folder_->path()));
    if (name.rfind(db, 0) == 0) continue;  // the database, its -wal and -shm
    // Folders get an entry too, so an empty one that appears or vanishes shows up in a comparison.
    files[name] = entry.is_regular_file() ? testing::ReadBytes(entry.path()) : "(folder)";
  }
  return files;
}

std::vector<std::string> DryRunFolder::Rows(const std::string& sql) const {
  return testing::SqliteFileRows(DatabaseFile(), sql);
}

void DryRunFolder::Exec(const std::string& sql) const {
  testing::SqliteFileExec(DatabaseFile(), sql);
}

}  // namespace lis::test
