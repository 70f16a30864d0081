// Loads schema/sqlite.sql and schema/demo.sql into a fresh in-memory database through the
// SQLite C API and checks the schema's conventions, its agreement with schema/sqlserver.sql,
// and the consistency of the demo data: references resolve, stored values have their
// declared types and fit their sizes on SQL Server, every numbering-rule kind is present,
// and the demo requests exercise every dispensing mode.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/DateTime.h"
#include "platform/Gbk.h"
#include "platform/Text.h"

namespace lis {
namespace {

// Rooted in the source tree and not in the working directory, so the scripts are found wherever
// the test program is started. The slash at the end lets callers append a bare file name.
const std::string kSchemaDir = std::string(LISD_SOURCE_DIR) + "/schema/";

// A file that cannot be read is recorded as a test failure, but the function still returns, with
// an empty text. Binary mode keeps the line ends as they are stored.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) ADD_FAILURE() << "cannot read " << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Lower(std::string s) { return lis::text::AsciiLower(s); }

// The separator goes between parts only, so an empty list gives the empty text. The tests rely on
// this when they compare a list of missing things with "".
std::string Join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

// A text as an SQL string literal.
std::string Quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    // A quote inside the text is doubled, as SQL demands: O'Neil becomes 'O''Neil'.
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// One value read back: its storage class (SQLITE_INTEGER, ...) and text form.
struct Cell {
  // The storage class is kept beside the text because the text alone cannot tell a NULL from an
  // empty string, or the number 5 from the text '5'.
  int type = SQLITE_NULL;
  std::string text;
  bool IsNull() const { return type == SQLITE_NULL; }
};
using Row = std::vector<Cell>;

// An in-memory database owned by the test.
class Db {
 public:
  Db() {
    sqlite3* raw = nullptr;
    if (sqlite3_open(":memory:", &raw) != SQLITE_OK) ADD_FAILURE() << "cannot open a database";
    // SQLite normally hands out a handle even when opening fails, and that one must be closed too,
    // so db_ takes it in both cases.
    db_.reset(raw);
  }

  sqlite3* Handle() const { return db_.get(); }

  // Runs a script of statements; the error text, or the empty text on success.
  std::string Exec(const std::string& script) {
    char* error = nullptr;
    // Execution ends at the first statement that fails; those after it are not run.
    if (sqlite3_exec(db_.get(), script.c_str(), nullptr, nullptr, &error) == SQLITE_OK) return {};
    std::string text = error ? error : "unknown error";
    // The message belongs to SQLite and must go back through sqlite3_free, so it is copied into a
    // string first.
    sqlite3_free(error);
    return text;
  }

  // The rows of one statement; a statement that fails is a test failure and gives no rows.
  std::vector<Row> Query(const std::string& sql) {
    std::vector<Row> rows;
    sqlite3_stmt* raw = nullptr;
    // Compiles only the first statement of the text. On an error no statement is handed out, so
    // the early return has nothing to finalize.
    if (sqlite3_prepare_v2(db_.get(), sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sqlite3_errmsg(db_.get()) << " in: " << sql;
      return rows;
    }
    // Takes ownership at once, so the statement is finalized on the way out of the function. An
    // open statement would keep the connection from closing.
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(raw, sqlite3_finalize);
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
      Row row;
      for (int i = 0; i < sqlite3_column_count(stmt.get()); ++i) {
        Cell cell;
        // The type must be read before the text: sqlite3_column_text may convert the value in
        // place, and after a conversion the reported type is no longer defined.
        cell.type = sqlite3_column_type(stmt.get(), i);
        // A NULL gives a null pointer and leaves the cell's text empty. The copy ends at the first
        // NUL byte, so the text of a blob need not show all its bytes.
        if (const unsigned char* text = sqlite3_column_text(stmt.get(), i)) {
          cell.text = reinterpret_cast<const char*>(text);
        }
        row.push_back(std::move(cell));
      }
      rows.push_back(std::move(row));
    }
    // The loop ends on an error as well as at the end of the rows; only SQLITE_DONE means that
    // everything was read.
    if (rc != SQLITE_DONE) ADD_FAILURE() << sqlite3_errmsg(db_.get()) << " in: " << sql;
    return rows;
  }

  // The rows as one text: cells joined by "|", rows by line breaks, NULL written as NULL.
  std::string Text(const std::string& sql) {
    std::vector<std::string> lines;
    for (const Row& row : Query(sql)) {
      std::vector<std::string> cells;
      // NULL gets a word of its own, so that a row with a missing value does not look like a row
      // with an empty text.
      for (const Cell& cell : row) cells.push_back(cell.IsNull() ? "NULL" : cell.text);
      lines.push_back(Join(cells, "|"));
    }
    return Join(lines, "\n");
  }

 private:
  struct Close {
    // sqlite3_close refuses while a statement is still open; Query has finalized its own before it
    // returns.
    void operator()(sqlite3* db) const { sqlite3_close(db); }
  };
  std::unique_ptr<sqlite3, Close> db_;
};

struct Column {
  std::string name;
  std::string type;  // declared type, lower case
  bool notNull = false;
  // The default as the SQL text of the schema writes it, quotes included. A column without a
  // DEFAULT clause has no value here.
  std::optional<std::string> defaultValue;
  int keyPosition = 0;  // position in the primary key from 1, or 0
};

// The order ignores case so that it agrees with the lower-case map keys in DescribeSqlServer;
// otherwise the two descriptions would differ in order alone. The engine's own tables, such as
// sqlite_sequence, are left out.
std::vector<std::string> Tables(Db& db) {
  std::vector<std::string> names;
  for (const Row& row : db.Query("select name from sqlite_schema where type = 'table' and "
                                 "name not like 'sqlite_%' order by name collate nocase")) {
    names.push_back(row[0].text);
  }
  return names;
}

std::vector<Column> Columns(Db& db, const std::string& table) {
  std::vector<Column> columns;
  for (const Row& row : db.Query("pragma table_info(" + Quote(table) + ")")) {
    Column c;
    c.name = row[1].text;
    c.type = Lower(row[2].text);
    c.notNull = row[3].text == "1";
    if (!row[4].IsNull()) c.defaultValue = row[4].text;
    c.keyPosition = std::stoi(row[5].text);
    columns.push_back(std::move(c));
  }
  return columns;
}

// The schema and the demo data, loaded once for all tests of the suite.
class DemoDatabase : public ::testing::Test {
 protected:
  // The tests of this suite only read, so they can share one database and run in any order. A load
  // error is kept as text here and reported by SetUp before each test.
  static void SetUpTestSuite() {
    db_ = std::make_unique<Db>();
    loadError_ = db_->Exec(ReadFile(kSchemaDir + "sqlite.sql"));
    // The demo data needs the tables, so it is loaded only after the schema succeeded; this also
    // keeps the first error from being overwritten.
    if (loadError_.empty()) loadError_ = db_->Exec(ReadFile(kSchemaDir + "demo.sql"));
  }
  static void TearDownTestSuite() { db_.reset(); }

  // A fatal failure in SetUp keeps the test body from running, so a broken script shows as its own
  // error and not as a row of strange follow-up failures.
  void SetUp() override { ASSERT_EQ(loadError_, "") << "loading schema and demo data"; }

  // Valid only between SetUpTestSuite and TearDownTestSuite, as the pointer is not checked.
  static Db& db() { return *db_; }

  // Every row of the statements is a fault; the statements are named by their purpose.
  struct Check {
    std::string what;
    std::string sql;
  };
  static std::string Faults(const std::vector<Check>& checks) {
    std::string faults;
    // Goes through all the checks before it returns, so one run lists the rows of each that found
    // something and not just of the first.
    for (const Check& check : checks) {
      // A statement that does not compile gives the empty text as well, but Query has already
      // failed the test by then.
      const std::string rows = db().Text(check.sql);
      if (!rows.empty()) faults += check.what + ":\n" + rows + "\n";
    }
    return faults;
  }

 private:
  static inline std::unique_ptr<Db> db_;
  static inline std::string loadError_;
};

// --- Conventions of the SQLite schema ---------------------------------------------------

TEST_F(DemoDatabase, EveryColumnFollowsTheTypeConventions) {
  // The size is required: varchar(20) and char(1) match, while varchar(max) or a plain varchar is
  // reported below.
  static const std::regex kSizedText(R"((var)?char\(\d+\))");
  // "integer" is missing on purpose: it is accepted only under the condition tested below.
  static const std::set<std::string> kOtherTypes = {"int", "bigint",   "float",
                                                    "bit", "datetime", "blob"};
  std::string faults;
  for (const std::string& table : Tables(db())) {
    const std::vector<Column> columns = Columns(db(), table);
    // SQLite makes an INTEGER column the row number only when it is the whole primary key. Being
    // first in a key of two columns is not enough, so the count is needed beside the position.
    const auto keyColumns = std::count_if(columns.begin(), columns.end(),
                                          [](const Column& c) { return c.keyPosition > 0; });
    for (const Column& c : columns) {
      const char* declared = nullptr;
      const char* collation = nullptr;
      int notNull = 0, primaryKey = 0, autoIncrement = 0;
      ASSERT_EQ(sqlite3_table_column_metadata(db().Handle(), "main", table.c_str(), c.name.c_str(),
                                              &declared, &collation, &notNull, &primaryKey,
                                              &autoIncrement),
                SQLITE_OK);
      const std::string where = table + "." + c.name + " (" + c.type + ")";
      // SQLite keeps the returned strings valid only until its next call, so the answer is turned
      // into a flag at once.
      const bool noCase = collation && Lower(collation) == "nocase";
      if (std::regex_match(c.type, kSizedText)) {
        // NOCASE makes comparisons, keys and indexes of the column ignore the case of ASCII
        // letters; one text column without it would compare differently from the others.
        if (!noCase) faults += where + ": text without COLLATE NOCASE\n";
      } else if (noCase) {
        faults += where + ": NOCASE on a column that is not text\n";
      } else if (c.type == "integer") {
        // Only the numbered key of a table may be the row number itself.
        if (c.keyPosition != 1 || keyColumns != 1) faults += where + ": integer outside a key\n";
      } else if (!kOtherTypes.contains(c.type)) {
        faults += where + ": type outside the conventions\n";
      }
    }
  }
  // The faults are gathered and compared once, so a failure lists all the columns concerned
  // together.
  EXPECT_EQ(faults, "");
}

TEST_F(DemoDatabase, StoredValuesHaveTheirDeclaredTypesAndFitOnSqlServer) {
  // legend: declared type -> what every stored value must be
  //   datetime   text 'yyyy-mm-dd hh:nn:ss.zzz' naming a real date-time
  //   int ...    an integer;  float: an integer or a real;  blob: a blob
  //   varchar(n) text encodable in code page 936 in at most n bytes (the SQL Server size)
  static const std::regex kCanonicalTime(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})");
  // The only capture is the size, so for varchar(20) size[1] is 20. The "var" is in a group that
  // captures nothing.
  static const std::regex kSizedText(R"((?:var)?char\((\d+)\))");
  std::string faults;
  for (const std::string& table : Tables(db())) {
    for (const Column& c : Columns(db(), table)) {
      const std::string where = table + "." + c.name;
      std::smatch size;
      // The match keeps iterators into c.type, which stays alive for the whole loop over the
      // values.
      const bool isText = std::regex_match(c.type, size, kSizedText);
      // SQLite stores a text of any length in a varchar(4) column and, outside strict tables,
      // values of other types too, so each stored value has to be looked at. The double quotes
      // make the names identifiers even where they are SQL keywords.
      for (const Row& row : db().Query("select \"" + c.name + "\" from \"" + table + "\"")) {
        const Cell& v = row[0];
        // Whether a NULL is allowed is a matter of the NOT NULL constraints, which SQLite enforces
        // itself.
        if (v.IsNull()) continue;
        std::string fault;
        if (c.type == "datetime") {
          // The pattern fixes the form and the parser the calendar: 2024-02-30 00:00:00.000 has
          // the form but names no day, while 2024-03-05 is a day without the full form. The
          // queries below rely on the form when they cut the time of day out with substr(..., 12,
          // 8).
          if (v.type != SQLITE_TEXT || !std::regex_match(v.text, kCanonicalTime) ||
              !DateTime::Parse(v.text)) {
            fault = "not a canonical date-time";
          }
        } else if (c.type == "int" || c.type == "bigint" || c.type == "bit" ||
                   c.type == "integer") {
          if (v.type != SQLITE_INTEGER) fault = "not an integer";
        } else if (c.type == "float") {
          // Whole numbers may be stored as integers, so both numeric storage classes count.
          if (v.type != SQLITE_INTEGER && v.type != SQLITE_FLOAT) fault = "not a number";
        } else if (c.type == "blob") {
          if (v.type != SQLITE_BLOB) fault = "not a blob";
        } else if (isText) {
          std::optional<std::size_t> bad;
          // The size counts bytes of the code page, not characters or UTF-8 bytes: 张三 is two
          // characters and six bytes in UTF-8 but four bytes here, so it fits varchar(4) and not
          // varchar(3).
          const std::size_t bytes = Utf8ToGbk(v.text, &bad).size();
          // The order matters: the byte count says something about the column only once the value
          // is known to be a text that can be encoded in full.
          if (v.type != SQLITE_TEXT)
            fault = "not a text";
          else if (bad)
            fault = "not encodable in code page 936";
          else if (bytes > std::stoul(size[1].str()))
            fault = std::to_string(bytes) + " bytes";
        }
        // A declared type that none of the branches knows gives no fault here; the test of the
        // type conventions reports it.
        if (!fault.empty()) faults += where + " '" + v.text + "': " + fault + "\n";
      }
    }
  }
  EXPECT_EQ(faults, "");
}

TEST_F(DemoDatabase, NurseStationTablesHaveTheColumnsOfTheRequestTables) {
  // Compares names and declared types in column order. Keys, defaults and NOT NULL are left out,
  // so the tables may differ in those.
  auto describe = [](const std::string& table) {
    std::vector<std::string> lines;
    for (const Column& c : Columns(db(), table)) lines.push_back(c.name + " " + c.type);
    return Join(lines, "\n");
  };
  EXPECT_EQ(describe("NurseStationForm"), describe("NRequestForm"));
  EXPECT_EQ(describe("NurseStationItem"), describe("NRequestItem"));
}

// --- The SQL Server schema holds the same tables, columns, keys and indexes ------------

// One text per schema: tables in name order, each with its columns in order, its primary
// key, unique constraints and indexes. A key numbered by the engine is written "auto".
std::string DescribeSqlite(Db& db) {
  // Written in the words of the SQL Server script, so that the result can be compared with
  // DescribeSqlServer as plain text. A change of wording or order in one of the two functions
  // needs the same change in the other.
  std::ostringstream out;
  for (const std::string& table : Tables(db)) {
    out << "table " << table << "\n";
    const std::vector<Column> columns = Columns(db, table);
    // Ordered by position in the key, which need not be the order of the columns: a key (B, A) on
    // columns A, B must come out as "B, A".
    std::map<int, std::string> key;
    for (const Column& c : columns) {
      if (c.keyPosition > 0) key[c.keyPosition] = c.name;
    }
    for (const Column& c : columns) {
      // The same condition under which SQLite numbers the rows itself: a single key column
      // declared INTEGER.
      const bool numbered = c.type == "integer" && key.size() == 1 && c.keyPosition == 1;
      // Two types are translated: the numbered key from integer to int, and blob to
      // varbinary(max). The others must be spelled alike in both schemas.
      out << "  " << c.name << " "
          << (numbered           ? "int"
              : c.type == "blob" ? "varbinary(max)"
                                 : c.type);
      if (c.notNull || numbered) out << " not null";
      if (numbered) out << " auto";
      if (c.defaultValue) out << " default " << *c.defaultValue;
      out << "\n";
    }
    std::vector<std::string> keyNames;
    for (const auto& [position, name] : key) keyNames.push_back(name);
    if (!keyNames.empty()) out << "  primary key (" << Join(keyNames, ", ") << ")\n";
    std::vector<std::string> others;
    // Column 1 is the name of the index and column 3 its origin: "pk" for a primary key, "u" for a
    // UNIQUE constraint, "c" for a CREATE INDEX statement.
    for (const Row& index : db.Query("pragma index_list(" + Quote(table) + ")")) {
      const std::string name = index[1].text, origin = index[3].text;
      // The primary key has been written already, from the key positions.
      if (origin == "pk") continue;
      std::vector<std::string> cols;
      // The rows come in the order of the columns within the index, and column 2 is the column's
      // name.
      for (const Row& col : db.Query("pragma index_info(" + Quote(name) + ")")) {
        cols.push_back(col[2].text);
      }
      // The index behind a UNIQUE constraint has a name made up by SQLite, so only its columns are
      // written. An index made by a statement has its name compared too.
      others.push_back(origin == "u" ? "unique (" + Join(cols, ", ") + ")"
                                     : "index " + name + " (" + Join(cols, ", ") + ")");
    }
    std::sort(others.begin(), others.end());
    for (const std::string& line : others) out << "  " << line << "\n";
  }
  return out.str();
}

// Reads the script line by line with patterns and so depends on its layout: one column or
// constraint to a line, the CREATE TABLE line ending in "(", and a line starting with ")" to close
// the table. A line of another shape is passed over.
std::string DescribeSqlServer(const std::string& script) {
  static const std::regex kCreateTable(R"(CREATE TABLE dbo\.(\w+) \()");
  // For "  Name varchar(20) NOT NULL," the groups are Name, varchar(20) and the rest. A line
  // beginning with CONSTRAINT fits this pattern as well, so the key and unique patterns must be
  // tried before it.
  static const std::regex kColumn(R"(\s+(\w+) ([^\s,]+)(.*))");
  static const std::regex kPrimaryKey(R"(\s+CONSTRAINT \w+ PRIMARY KEY \((.*)\),?)");
  static const std::regex kUnique(R"(\s+CONSTRAINT \w+ UNIQUE \((.*)\),?)");
  // The group runs to the last closing bracket of the line, so a default with brackets of its own
  // stays whole: DEFAULT (f()) gives f().
  static const std::regex kDefault(R"(DEFAULT \((.*)\))");
  // CLUSTERED is accepted but not captured, as SQLite has no counterpart to compare it with.
  static const std::regex kIndex(R"(CREATE (?:CLUSTERED )?INDEX (\w+) ON dbo\.(\w+) \((.*)\);)");
  struct Table {
    std::string columns, key;
    std::vector<std::string> others;
  };
  std::map<std::string, Table> tables;  // by lower-case name, as SQLite orders them
  // The spelling used in CREATE TABLE, kept apart because the map key is in lower case.
  std::map<std::string, std::string> names;
  std::string current;
  std::istringstream in(script);
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    if (line.starts_with("--")) continue;
    if (std::regex_match(line, m, kCreateTable)) {
      current = Lower(m[1].str());
      names[current] = m[1].str();
      // The bare subscript creates the entry, so a table of which no further line is recognised
      // still appears in the result.
      tables[current];
    } else if (std::regex_match(line, m, kIndex)) {
      // An index names its table itself and stands outside the table's body, so it is tried before
      // the test for an open table. The lower-case key finds the table even if the statement
      // spells it in another case.
      tables[Lower(m[2].str())].others.push_back("index " + m[1].str() + " (" + m[3].str() + ")");
    } else if (current.empty()) {
      // Outside a table, anything but the two statements above is of no interest.
      continue;
    } else if (line.starts_with(")")) {
      // Ends the table, so that later indented lines are not taken for its columns.
      current.clear();
    } else if (std::regex_match(line, m, kPrimaryKey)) {
      tables[current].key = "  primary key (" + m[1].str() + ")\n";
    } else if (std::regex_match(line, m, kUnique)) {
      tables[current].others.push_back("unique (" + m[1].str() + ")");
    } else if (std::regex_match(line, m, kColumn)) {
      // A named string and not a temporary, because the match d keeps iterators into it.
      const std::string rest = m[3].str();
      std::string text = "  " + m[1].str() + " " + Lower(m[2].str());
      if (rest.find("NOT NULL") != std::string::npos) text += " not null";
      std::smatch d;
      if (std::regex_search(rest, d, kDefault)) {
        // A default taken from a sequence is how this script numbers a key, so it gets the same
        // word as SQLite's numbered key. Other defaults are compared by their text.
        text += d[1].str().starts_with("NEXT VALUE FOR") ? " auto" : " default " + d[1].str();
      }
      tables[current].columns += text + "\n";
    }
  }
  std::ostringstream out;
  for (auto& [lower, t] : tables) {
    std::sort(t.others.begin(), t.others.end());
    out << "table " << names[lower] << "\n" << t.columns << t.key;
    for (const std::string& other : t.others) out << "  " << other << "\n";
  }
  return out.str();
}

TEST_F(DemoDatabase, SqlServerSchemaDeclaresTheSameTables) {
  // Both sides are texts of many lines, for which GoogleTest prints a line-by-line difference; the
  // "table" line above the place tells which table is meant.
  EXPECT_EQ(DescribeSqlServer(ReadFile(kSchemaDir + "sqlserver.sql")), DescribeSqlite(db()));
}

// --- References of the demo data --------------------------------------------------------

TEST_F(DemoDatabase, ReferencesResolve) {
  struct Ref {
    const char* child;
    const char* column;
    const char* parent;
    const char* key;
  };
  // Each entry says that a value in the child's column must occur in the key column of the parent.
  // The links that the request tables have in common are added by the loops below.
  std::vector<Ref> refs = {
      {"GroupItem", "PItemNo", "TestItem", "ItemNo"},
      {"GroupItem", "ItemNo", "TestItem", "ItemNo"},
      {"SectionItem", "SectionNo", "PGroup", "SectionNo"},
      {"SectionItem", "ItemNo", "TestItem", "ItemNo"},
      {"ItemRange", "ItemNo", "TestItem", "ItemNo"},
      {"ItemRange", "SampleTypeNo", "SampleType", "SampleTypeNo"},
      {"ItemRange", "GenderNo", "GenderType", "GenderNo"},
      {"ItemRange", "AgeUnitNo", "AgeUnit", "AgeUnitNo"},
      {"PGroup", "SuperGroupNo", "SuperGroup", "SuperGroupNo"},
      {"Equipment", "SectionNo", "PGroup", "SectionNo"},
      {"SamplingGroup", "CubeType", "TCuvete", "Cuveteid"},
      {"SamplingGroup", "SpecialtyType", "SuperGroup", "SuperGroupNo"},
      {"SamplingGroup", "SampleTypeNo", "SampleType", "SampleTypeNo"},
      {"PUser", "DeptNo", "Department", "DeptNo"},
      {"DispTypeNode", "nodeid", "nodedesc", "nodeid"},
      {"DispTypeNode", "DispenseTypeNo", "Dispenses", "DispenseTypeNo"},
      {"nursepara", "NodeName", "nodedesc", "nodename"},
      {"DispenseEquip", "DispenseTypeNo", "Dispenses", "DispenseTypeNo"},
      {"DispenseEquipItem", "ItemNo", "TestItem", "ItemNo"},
      {"DispenseItem", "ItemNo", "TestItem", "ItemNo"},
      {"ReportForm", "SerialNo", "NRequestForm", "SerialNo"},
      {"ReportForm", "SectionNo", "PGroup", "SectionNo"},
  };
  // The nurse-station tables have the columns of the request tables, as a test above demands, so
  // one list of links serves both.
  for (const char* form : {"NRequestForm", "NurseStationForm"}) {
    for (const auto& [column, parent, key] : std::vector<std::array<const char*, 3>>{
             {"SampleTypeNo", "SampleType", "SampleTypeNo"},
             {"GenderNo", "GenderType", "GenderNo"},
             {"AgeUnitNo", "AgeUnit", "AgeUnitNo"},
             {"FolkNo", "FolkType", "FolkNo"},
             {"DistrictNo", "District", "DistrictNo"},
             {"WardNo", "WardType", "WardNo"},
             {"DeptNo", "Department", "DeptNo"},
             {"ExecDeptNo", "Department", "DeptNo"},
             {"ChargeNo", "ChargeType", "ChargeNo"},
             {"jztype", "SickType", "SickTypeNo"},
             {"jytype", "TestType", "TestTypeNo"},
             {"TestTypeNo", "TestType", "TestTypeNo"},
             {"SamplingGroupNo", "SamplingGroup", "SamplingGroupNo"},
             {"doctor", "Doctor", "DoctorNo"},
             {"clientno", "CLIENTELE", "ClIENTNO"}}) {
      refs.push_back({form, column, parent, key});
    }
  }
  // The items belong to the form of their own side: a nurse-station item must find its form in
  // NurseStationForm, not in NRequestForm.
  for (const auto& [items, form] : {std::pair{"NRequestItem", "NRequestForm"},
                                    std::pair{"NurseStationItem", "NurseStationForm"}}) {
    refs.push_back({items, "SerialNo", form, "SerialNo"});
    refs.push_back({items, "ParItemNo", "TestItem", "ItemNo"});
    refs.push_back({items, "sampletypeno", "SampleType", "SampleTypeNo"});
    refs.push_back({items, "Samplinggroupno", "SamplingGroup", "SamplingGroupNo"});
  }
  std::vector<Check> checks;
  for (const Ref& r : refs) {
    // A NULL is no reference and passes. With "distinct" a wrong number is listed once, however
    // many rows use it.
    checks.push_back({std::string(r.child) + "." + r.column + " -> " + r.parent,
                      std::string("select distinct c.") + r.column + " from " + r.child +
                          " c where c." + r.column + " is not null and not exists (select 1 from " +
                          r.parent + " p where p." + r.key + " = c." + r.column + ")"});
  }
  // The sign of EquipNo tells the kind of target: 5 is instrument 5, -5 is section 5 without an
  // instrument, and 0 is neither and so always reported. Hidden instruments and sections do not
  // count as targets.
  checks.push_back({"dispense targets that are no visible instrument or section",
                    "select DispenseTypeNo, EquipNo from DispenseEquip where EquipNo = 0 or "
                    "(EquipNo > 0 and EquipNo not in (select EquipNo from Equipment where "
                    "Visible = 1)) or (EquipNo < 0 and -EquipNo not in (select SectionNo from "
                    "PGroup where Visible = 1))"});
  for (const char* config : {"DispenseEquipItem", "DispenseItem"}) {
    // A target is identified by the dispense type and EquipNo together; the same instrument under
    // another dispense type does not satisfy the check.
    checks.push_back({std::string(config) + " rows without their DispenseEquip target",
                      std::string("select x.DispenseTypeNo, x.EquipNo, x.ItemNo from ") + config +
                          " x where not exists (select 1 from DispenseEquip e where "
                          "e.DispenseTypeNo = x.DispenseTypeNo and e.EquipNo = x.EquipNo)"});
    // The section is 5 for target -5, and the instrument's own section for a positive number. The
    // left join keeps the rows with negative numbers, which have no instrument. An unknown
    // instrument leaves the section NULL, which matches nothing, so the row is reported.
    checks.push_back({std::string(config) + " items that the target's section does not list",
                      std::string("select x.DispenseTypeNo, x.EquipNo, x.ItemNo from ") + config +
                          " x left join Equipment q on q.EquipNo = x.EquipNo where not exists "
                          "(select 1 from SectionItem s where s.ItemNo = x.ItemNo and "
                          "s.SectionNo = case when x.EquipNo < 0 then -x.EquipNo else "
                          "q.SectionNo end)"});
  }
  checks.push_back({"GroupItem profiles that are not marked as profiles",
                    "select distinct g.PItemNo from GroupItem g join TestItem t on t.ItemNo = "
                    "g.PItemNo where t.ISPROFILE <> 1"});
  // The counterpart of the check before it: a marked profile must have members, and none of them
  // may be a profile itself. Profiles are therefore one level deep, and resolving them needs no
  // recursion.
  checks.push_back({"profiles without members or with profile members",
                    "select ItemNo from TestItem t where ISPROFILE = 1 and not exists (select 1 "
                    "from GroupItem g where g.PItemNo = t.ItemNo) union select g.ItemNo from "
                    "GroupItem g join TestItem t on t.ItemNo = g.ItemNo where t.ISPROFILE = 1"});
  EXPECT_EQ(Faults(checks), "");
}

TEST_F(DemoDatabase, RequestsAreConsistent) {
  std::vector<Check> checks;
  for (const auto& [form, items] : {std::pair{"NRequestForm", "NRequestItem"},
                                    std::pair{"NurseStationForm", "NurseStationItem"}}) {
    const std::string f = form, i = items;
    checks.push_back({f + " rows without items", "select SerialNo from " + f +
                                                     " f where not exists (select 1 from " + i +
                                                     " i where i.SerialNo = f.SerialNo)"});
    // ItemNameList is the item list that GetBarCodeItemList(SerialNo, '0') returns.
    checks.push_back({f + ".ItemNameList that differs from the items",
                      "select SerialNo, ItemNameList, names from (select f.SerialNo, "
                      "f.ItemNameList, (select group_concat(name, ',') from (select "
                      "coalesce(t.CName, i.ParItemNo) as name from " +
                          i +
                          " i left join TestItem t on t.ItemNo = i.ParItemNo where i.SerialNo = "
                          "f.SerialNo order by i.ParItemNo)) as names from " +
                          f + " f) where ItemNameList is not names"});
    // The item rows carry the number twice, so a row changed in only one of the two columns would
    // belong to different requests depending on which is read.
    checks.push_back({i + " rows whose barcode column differs from SerialNo",
                      "select SerialNo, ParItemNo from " + i + " where barcode <> SerialNo"});
    // Looks from the form to its items only: a form not yet received may have items that are.
    checks.push_back({f + " received forms with items not received",
                      "select f.SerialNo from " + f + " f join " + i +
                          " i on i.SerialNo = "
                          "f.SerialNo where f.ReceiveFlag = 1 and i.receiveflag <> 1"});
  }
  // Applies to NRequestForm alone, since a nurse-station request must not be signed in at all, as
  // the next check demands.
  checks.push_back({"signed-in requests without sign-in time or operator",
                    "select SerialNo from NRequestForm where Signflag = 1 and (inceptTime is "
                    "null or inceptDate is null or incepter is null)"});
  // The dispensing test below relies on this: it gives these requests a sign-in time of its own,
  // because they have none.
  checks.push_back({"nurse-station requests that are already signed in or dispensed",
                    "select SerialNo from NurseStationForm where Signflag is not null or "
                    "inceptTime is not null or ReceiveFlag <> 0 or DispenseFlag is not null"});
  // A request lives in one of the two tables at a time, so a number found in both would stand for
  // two requests.
  checks.push_back({"barcodes both taken over and still at the nurse station",
                    "select SerialNo from NRequestForm intersect select SerialNo from "
                    "NurseStationForm"});
  EXPECT_EQ(Faults(checks), "");
}

// --- Dispensing configuration ----------------------------------------------------------

// The parts of a sample-number rule, each from the first opening mark to the first closing
// mark of its kind; the prefix is the text before the first "[".
struct RuleParts {
  std::string prefix, format, flag, period, range;
  // Tells "()" from a rule without brackets; the range text is empty in both.
  bool hasRange = false;
};

// For example "A[yymmdd%]{Y}<dy>(1-999)" splits into prefix A, format yymmdd%, flag Y, period dy
// and range 1-999. The parts are searched for independently, so their order after the prefix does
// not matter.
RuleParts SplitRule(const std::string& rule) {
  auto part = [&](char open, char close, bool* found = nullptr) {
    const auto a = rule.find(open);
    // Without an opening mark b takes over npos from a, so one test on b covers a missing opening
    // and a missing closing mark.
    const auto b = a == std::string::npos ? a : rule.find(close, a + 1);
    if (found) *found = b != std::string::npos;
    return b == std::string::npos ? std::string() : rule.substr(a + 1, b - a - 1);
  };
  RuleParts p;
  const auto bracket = rule.find('[');
  // Only a "[" ends a prefix. In "B(1-99)" the B is not taken as one and the prefix stays empty,
  // which the test of the numbering rules reports.
  p.prefix = bracket == std::string::npos ? "" : rule.substr(0, bracket);
  p.format = part('[', ']');
  p.flag = part('{', '}');
  p.period = part('<', '>');
  p.range = part('(', ')', &p.hasRange);
  return p;
}

TEST_F(DemoDatabase, EveryNumberingRuleKindIsPresentAndWellFormed) {
  // Compared in lower case, so the rules may write the period either way.
  static const std::set<std::string> kPeriods = {"dy", "dd", "wk", "mm", "qq", "yyyy"};
  static const std::regex kRange(R"((\d+)-(\d+))");
  std::set<std::string> kinds;
  std::string faults;
  for (const Row& row : db().Query("select DispenseTypeNo, EquipNo, SampleNoRule from "
                                   "DispenseEquip order by DispenseTypeNo, EquipNo")) {
    const std::string rule = row[2].text;
    const std::string where = row[0].text + "/" + row[1].text + " " + Quote(rule);
    // No rule at all is a kind of its own that the demo data must show; it has no parts to check,
    // hence the "continue".
    if (row[2].IsNull() || rule.empty()) {
      kinds.insert("empty rule");
      continue;
    }
    const RuleParts p = SplitRule(rule);
    const auto firstMark = rule.find_first_of("[{<(");
    // Without a prefix the rule has to begin with a mark. For "B(1-99)" the first mark stands at
    // 1, so the B would go unnoticed; a rule without marks gives npos and is reported too.
    if (p.prefix.empty() && firstMark != 0) faults += where + ": text before the marks is lost\n";
    std::smatch bounds;
    // The bounds may be read only after the pattern has matched, which the order of the conditions
    // ensures. They are compared as numbers, so 9-10 is in order although "9" sorts after "10" as
    // text, and a range of one number such as 5-5 is accepted.
    if (!p.hasRange || !std::regex_match(p.range, bounds, kRange) ||
        std::stoull(bounds[1].str()) > std::stoull(bounds[2].str())) {
      faults += where + ": no range low-high\n";
    }
    // A rule that names no period counts as "dy".
    const std::string period = p.period.empty() ? "dy" : Lower(p.period);
    if (!kPeriods.contains(period)) faults += where + ": unknown period\n";
    kinds.insert("period " + period);
    if (!p.prefix.empty()) kinds.insert("prefix");
    std::string date = p.format;
    if (date.find('%') != std::string::npos) kinds.insert("counter");
    // What is left after the counter marks is the date pattern: yymmdd%% leaves yymmdd, while %%
    // leaves nothing and then counts as neither of the two date kinds.
    std::erase(date, '%');
    if (!date.empty())
      kinds.insert(p.flag == "Y" || p.flag == "y" ? "date in number" : "date not in number");
  }
  // Only the kinds expected here are looked for, and the missing ones are named; further kinds in
  // the demo data do no harm.
  std::vector<std::string> missing;
  for (const char* kind :
       {"empty rule", "prefix", "date in number", "date not in number", "counter", "period dy",
        "period dd", "period wk", "period mm", "period qq", "period yyyy"}) {
    if (!kinds.contains(kind)) missing.push_back(kind);
  }
  EXPECT_EQ(Join(missing, ", "), "");
  EXPECT_EQ(faults, "");
}

TEST_F(DemoDatabase, TargetsOfOneSectionCannotMakeTheSameNumber) {
  // Two targets of one section make the same number text, and so claim the same laboratory
  // key, when one's prefix begins the other's and digits (the running number) follow.
  struct NumberedTarget {
    std::string equip, prefix;
  };
  // Grouped by the section a target works for: the section behind a negative EquipNo, or the
  // instrument's own section.
  std::map<std::string, std::vector<NumberedTarget>> bySection;
  for (const Row& row :
       db().Query("select distinct case when e.EquipNo < 0 then -e.EquipNo else q.SectionNo end, "
                  "e.EquipNo, e.SampleNoRule from DispenseEquip e left join Equipment q on "
                  "q.EquipNo = e.EquipNo")) {
    bySection[row[0].text].push_back({row[1].text, SplitRule(row[2].text).prefix});
  }
  auto overlaps = [](const std::string& p, const std::string& q) {
    // With prefixes A and A1, number 11 of the first and number 1 of the second both read A11. A
    // and AB cannot meet, since no running number starts with B. Equal prefixes meet at once, and
    // an empty one begins any other.
    return q.starts_with(p) &&
           (q.size() == p.size() || std::isdigit(static_cast<unsigned char>(q[p.size()])));
  };
  std::string faults;
  for (const auto& [section, targets] : bySection) {
    for (std::size_t a = 0; a < targets.size(); ++a) {
      // Each pair is visited once, and because "overlaps" asks only whether the first begins the
      // second, it is called both ways round.
      for (std::size_t b = a + 1; b < targets.size(); ++b) {
        const NumberedTarget &x = targets[a], &y = targets[b];
        // One instrument may have rows under several dispense types; those are not held against
        // each other.
        if (x.equip != y.equip && (overlaps(x.prefix, y.prefix) || overlaps(y.prefix, x.prefix))) {
          faults += "section " + section + ": targets " + x.equip + " and " + y.equip + "\n";
        }
      }
    }
  }
  EXPECT_EQ(faults, "");
}

TEST_F(DemoDatabase, DispenseTargetsHaveUsableWindows) {
  // The window columns hold full date-times of which characters 12 to 19 count: 2024-03-05
  // 08:00:00.000 gives 08:00:00. The two ends are compared as times of one day, so a window from
  // 22:00 to 06:00 would match nothing and is reported.
  EXPECT_EQ(Faults({{"time windows that are missing or never match",
                     "select DispenseTypeNo, EquipNo from DispenseEquip where UseTimeMin is null "
                     "or UseTimeMax is null or substr(UseTimeMin, 12, 8) > substr(UseTimeMax, "
                     "12, 8) union all select DispenseTypeNo, ItemNo from DispenseItem where "
                     "UseTimeMin is null or UseTimeMax is null or substr(UseTimeMin, 12, 8) > "
                     "substr(UseTimeMax, 12, 8)"},
                    {"receive-date shift times that are no time of day",
                     "select DispenseTypeNo, EquipNo from DispenseEquip where not (DispenseTimeMin "
                     "glob '[0-2][0-9]:[0-5][0-9]:[0-5][0-9]' and DispenseTimeMax glob "
                     "'[0-2][0-9]:[0-5][0-9]:[0-5][0-9]' and ReceiveTimeMin glob "
                     "'[0-2][0-9]:[0-5][0-9]:[0-5][0-9]')"},
                    {"nodes without a dispense type of their own or of ALLNODE",
                     "select nodename from nodedesc n where not exists (select 1 from "
                     "DispTypeNode d where d.nodeid = n.nodeid) and not exists (select 1 from "
                     "DispTypeNode d join nodedesc a on a.nodeid = d.nodeid where a.nodename = "
                     "'ALLNODE')"}}),
            "");
}

// --- The demo requests exercise every dispensing mode ----------------------------------

// The names by which the dispense filters know a sample, and its sign-in time of day.
struct Sample {
  // The members are filled by position in DemoRequestsShowEveryDispensingMode, so their order has
  // to follow the columns of the query there.
  std::string serialNo, time, sickType, testType, samplingGroup, sampleType;
};

// A rule or candidate with its window and name filters (NULL filters as empty texts).
struct Target {
  std::string item, equip;
  // Missing when the candidate has no rank for its item. The "item order" mode passes over such
  // candidates.
  std::optional<std::string> dispOrder;
  std::string timeMin, timeMax;
  // This order must agree with the names in Matches and with the columns selected in PlaceItems.
  std::array<std::string, 4> filters;  // sick type, test type, sampling group, sample type
  // A NULL reads as an empty text, and an empty lower end would let every time pass, so a missing
  // end is marked separately and the target then never matches.
  bool timeNull = false;
};

bool Matches(const Target& t, const Sample& s) {
  // Times are compared as texts, which gives the right order because they have the fixed form
  // hh:nn:ss. Both ends belong to the window.
  if (t.timeNull || s.time < t.timeMin || s.time > t.timeMax) return false;
  const std::array<std::string, 4> names = {s.sickType, s.testType, s.samplingGroup, s.sampleType};
  for (std::size_t i = 0; i < names.size(); ++i) {
    // A filter is one text that may hold several names, and the sample's name has to occur
    // somewhere in it: "Ward,Emergency" admits Emergency. An empty filter admits everything, and a
    // sample without a name for that filter is not held back by it.
    if (!t.filters[i].empty() && !names[i].empty() &&
        t.filters[i].find(names[i]) == std::string::npos) {
      return false;
    }
  }
  return true;
}

// The statement must select, in this order, the item, the target, the order, the two ends of the
// window and the four filters. The rows keep the order of the statement, which decides who comes
// first in PlaceItems.
std::vector<Target> ReadTargets(Db& db, const std::string& sql) {
  std::vector<Target> targets;
  for (const Row& r : db.Query(sql)) {
    Target t;
    t.item = r[0].text;
    t.equip = r[1].text;
    if (!r[2].IsNull()) t.dispOrder = r[2].text;
    t.timeNull = r[3].IsNull() || r[4].IsNull();
    t.timeMin = r[3].text;
    t.timeMax = r[4].text;
    for (std::size_t i = 0; i < 4; ++i) t.filters[i] = r[5 + i].text;
    targets.push_back(std::move(t));
  }
  return targets;
}

// Follows the dispense run's six modes for one sample and writes each decision as
// "item>target mode", in the order the modes make them.
std::string PlaceItems(Db& db, const std::string& type, const Sample& s,
                       const std::string& itemTable) {
  // Only items not yet received that the dispense type knows, from either configuration table. The
  // others are absent from the result; they are not listed as manual.
  std::vector<std::string> items;
  for (const Row& r :
       db.Query("select ParItemNo from " + itemTable + " where SerialNo = " + Quote(s.serialNo) +
                " and receiveflag = 0 and ParItemNo in "
                "(select ItemNo from DispenseEquipItem where DispenseTypeNo = " +
                type +
                " union select ItemNo from DispenseItem where "
                "DispenseTypeNo = " +
                type + ") order by ParItemNo")) {
    items.push_back(r[0].text);
  }
  if (items.empty()) return "nothing to dispense at this node";
  // Serves both statements below, so rules and candidates are read in the layout that ReadTargets
  // expects. NULL filters become empty texts, which Matches treats as no filter.
  const std::string columns =
      "substr(UseTimeMin, 12, 8), substr(UseTimeMax, 12, 8), coalesce(SickTypeNo, ''), "
      "coalesce(TestTypeNo, ''), coalesce(SamplingGroupNo, ''), coalesce(SampleTypeNo, '')";
  const std::vector<Target> rules = ReadTargets(
      db, "select ItemNo, EquipNo, DispenseOrder, " + columns +
              " from DispenseItem where DispenseTypeNo = " + type + " order by DispenseOrder");
  std::vector<Target> candidates;
  // This order settles ties later: within an item by its own rank, then by the instrument's.
  // SQLite sorts NULL first, so candidates without a rank precede the ranked ones.
  for (Target& t : ReadTargets(db, "select x.ItemNo, x.EquipNo, x.DispOrder, " + columns +
                                       " from DispenseEquipItem x join DispenseEquip e on "
                                       "e.DispenseTypeNo = x.DispenseTypeNo and e.EquipNo = "
                                       "x.EquipNo where x.DispenseTypeNo = " +
                                       type + " order by x.ItemNo, x.DispOrder, e.DispenseOrder")) {
    // Candidates outside their window or filters are dropped here, before any mode counts them: an
    // item with two instruments of which one is closed has a single candidate.
    if (Matches(t, s)) candidates.push_back(std::move(t));
  }
  // Keeps the order of the candidates, so the first entry is the preferred one.
  auto candidatesOf = [&](const std::string& item, bool rankedOnly) {
    std::vector<std::string> equips;
    for (const Target& t : candidates) {
      if (t.item == item && (!rankedOnly || t.dispOrder)) equips.push_back(t.equip);
    }
    return equips;
  };
  // For -5 the minus sign is cut off and section 5 is looked up, shown with a prefix that marks it
  // as handled by hand; a positive number gives the instrument's name.
  auto targetName = [&](const std::string& equip) {
    return db.Text(std::stoi(equip) < 0
                       ? "select '手工-' || CName from PGroup where SectionNo = " + equip.substr(1)
                       : "select CName from Equipment where EquipNo = " + equip);
  };
  std::vector<std::string> decisions;
  std::set<std::string> done;
  // The targets that item rules and the "single" mode have chosen for this sample. "Follow"
  // searches this list, and the later modes do not add to it.
  std::vector<std::string> dispatched;
  // Only writes the decision down; marking the item as done is left to the caller.
  auto place = [&](const std::string& item, const std::string& equip, const char* mode) {
    decisions.push_back(item + ">" + targetName(equip) + " " + mode);
  };
  for (const Target& rule : rules) {
    // Whether the item is done already is not asked, so an item with several matching rules goes
    // to the target of each.
    if (Matches(rule, s) && std::find(items.begin(), items.end(), rule.item) != items.end()) {
      dispatched.push_back(rule.equip);
      place(rule.item, rule.equip, "item rule");
      done.insert(rule.item);
    }
  }
  // Offers each item still open to "choose", which returns a target or nothing. The items placed
  // are marked only after the pass, so an item that occurs twice in the request is treated alike
  // both times.
  auto modeOverOpenItems = [&](const char* mode, auto choose) {
    std::vector<std::string> placed;
    for (const std::string& item : items) {
      if (done.contains(item)) continue;
      if (std::optional<std::string> equip = choose(item)) {
        place(item, *equip, mode);
        placed.push_back(item);
      }
    }
    done.insert(placed.begin(), placed.end());
  };
  modeOverOpenItems("single", [&](const std::string& item) -> std::optional<std::string> {
    const auto equips = candidatesOf(item, false);
    // Neither none nor several: an item with a choice waits for the modes that follow.
    if (equips.size() != 1) return std::nullopt;
    // Recorded so that the next mode can send further items to the same place.
    dispatched.push_back(equips[0]);
    return equips[0];
  });
  if (!dispatched.empty()) {
    // Takes the item's first candidate that already gets something from this sample, which keeps
    // the sample on fewer instruments. In request 1001 item 101 goes to 生化分析仪A as "single", and
    // 102 follows it there.
    modeOverOpenItems("follow", [&](const std::string& item) -> std::optional<std::string> {
      for (const std::string& equip : candidatesOf(item, false)) {
        if (std::find(dispatched.begin(), dispatched.end(), equip) != dispatched.end()) {
          return equip;
        }
      }
      return std::nullopt;
    });
  }
  // The ranked pass must come first. An item still open after it has no ranked candidate, so the
  // second pass decides by the instrument's order alone. In request 1002 item 103 is placed by its
  // rank, and 102 then goes to another instrument by the second pass.
  for (const auto& [mode, ranked] :
       {std::pair{"item order", true}, std::pair{"instrument order", false}}) {
    modeOverOpenItems(mode, [&](const std::string& item) -> std::optional<std::string> {
      const auto equips = candidatesOf(item, ranked);
      if (equips.empty()) return std::nullopt;
      return equips[0];
    });
  }
  for (const std::string& item : items) {
    // No rule and no candidate fits at this time, so a person has to decide; request 1006 shows
    // this for item 19.
    if (!done.contains(item)) decisions.push_back(item + ">manual");
  }
  return Join(decisions, ", ");
}

TEST_F(DemoDatabase, DemoRequestsShowEveryDispensingMode) {
  const std::string type = db().Text(
      "select DispenseTypeNo from DispTypeNode d join nodedesc n on n.nodeid = d.nodeid and "
      "n.nodename = 'DEMO'");
  // Fatal, because an empty number would be pasted into the statements of PlaceItems and break
  // them.
  ASSERT_FALSE(type.empty());
  // The first six columns fill a Sample, and 6 to 8 are the flags for received, dispensed and
  // signed in. The left joins keep a request whose codes are NULL or unknown; its names are then
  // empty and pass every filter.
  const std::string sampleSql =
      " f.SerialNo, substr(f.inceptTime, 12, 8), coalesce(k.CName, ''), "
      "coalesce(t.TestTypeDesc, ''), coalesce(g.SamplingGroupName, ''), coalesce(s.CName, ''), "
      "f.ReceiveFlag, f.DispenseFlag, f.Signflag from %s f left join SickType k on "
      "k.SickTypeNo = f.jztype left join TestType t on t.TestTypeNo = f.jytype left join "
      "SamplingGroup g on g.SamplingGroupNo = f.SamplingGroupNo left join SampleType s on "
      "s.SampleTypeNo = f.SampleTypeNo order by f.SerialNo";
  std::string placed;
  for (const auto& [form, items] : {std::pair{"NRequestForm", "NRequestItem"},
                                    std::pair{"NurseStationForm", "NurseStationItem"}}) {
    std::string sql = "select" + sampleSql;
    // The table's name cannot be a bound parameter in SQL, so it is put into the text.
    sql.replace(sql.find("%s"), 2, form);
    const bool atNurseStation = std::string_view(form) == "NurseStationForm";
    for (const Row& r : db().Query(sql)) {
      // The names go in by position, in the order of the Sample members.
      Sample s{r[0].text, r[1].text, r[2].text, r[3].text, r[4].text, r[5].text};
      std::string outcome;
      // The first flag that applies decides, so a request both received and dispensed is shown as
      // received. A NULL flag reads as an empty text and equals none of the values.
      if (r[6].text == "1") {
        outcome = "received already";
      } else if (r[7].text == "1") {
        outcome = "dispensed already";
      } else if (r[8].text == "2") {
        outcome = "refused";
      } else if (atNurseStation) {
        // The stored sign-in time is NULL, so the time read is empty and would lie before any
        // window.
        s.time = "08:50:00";  // signed in during the demo, inside every window
        outcome = PlaceItems(db(), type, s, items);
      } else if (r[8].text != "1") {
        outcome = "not signed in";
      } else {
        outcome = PlaceItems(db(), type, s, items);
      }
      placed += s.serialNo + ": " + outcome + "\n";
    }
  }
  // This text is tied to schema/demo.sql: a change to its requests, windows, filters or orders can
  // move items and needs a new text here. The run takes its times from the data and the constant
  // above, not from the clock.
  EXPECT_EQ(placed,
            "1000: received already\n"
            "1001: 101>生化分析仪A single, 102>生化分析仪A follow\n"
            "1002: 103>生化分析仪B item order, 102>生化分析仪A instrument order\n"
            "1003: 4>急诊生化仪 item rule, 101>急诊生化仪 follow\n"
            "1004: 9>免疫分析仪 item rule, 10>免疫分析仪 single, 11>免疫分析仪 single\n"
            "1005: 19>手工-临检组 item rule, 104>血细胞分析仪 single\n"
            "1006: 104>血细胞分析仪 single, 19>manual\n"
            "1007: 16>尿液分析仪 single, 20>手工-微生物组 single\n"
            "1008: 17>血培养仪 single\n"
            "1009: 101>生化分析仪A single, 102>生化分析仪A follow, 103>生化分析仪A follow\n"
            "1010: 101>生化分析仪A single\n"
            "1011: nothing to dispense at this node\n"
            "1012: nothing to dispense at this node\n"
            "1013: refused\n"
            "1014: not signed in\n"
            "2001: 101>生化分析仪A single, 102>生化分析仪A follow\n"
            "2002: 4>急诊生化仪 item rule, 103>急诊生化仪 follow\n"
            "2003: 19>手工-临检组 item rule, 104>血细胞分析仪 single\n"
            "2004: 16>尿液分析仪 single, 20>手工-微生物组 single\n"
            "2005: 9>免疫分析仪 item rule, 101>生化分析仪A single, 103>生化分析仪A follow\n"
            "2006: 18>手工-微生物组 single\n"
            "2007: 10>免疫分析仪 single, 11>免疫分析仪 single\n"
            "2008: 4>急诊生化仪 item rule, 104>血细胞分析仪 single\n"
            "2009: 17>血培养仪 single\n"
            "2010: nothing to dispense at this node\n"
            "2011: 104>血细胞分析仪 single\n"
            "2012: 103>生化分析仪B item order, 102>生化分析仪A instrument order\n");
  // The comparison above says nothing about coverage: if the demo data and the expected text are
  // changed together, this still demands one example of each mode.
  for (const char* mode :
       {" item rule", " single", " follow", " item order", " instrument order", ">manual"}) {
    EXPECT_NE(placed.find(mode), std::string::npos) << "no demo request shows" << mode;
  }
}

// --- The counter behind P_GetMaxFormNo --------------------------------------------------

TEST(FormNoCounter, TheDocumentedStatementHandsOutEachValueOnce) {
  // A database of its own with the bare schema, because this test writes and the demo database is
  // shared by tests that rely on unchanged data.
  Db db;
  ASSERT_EQ(db.Exec(ReadFile(kSchemaDir + "sqlite.sql")), "");
  // A counter without a row is inserted with 1; for an existing one the insert conflicts and the
  // stored value goes up by one. RETURNING gives the new value from the same statement, so no
  // second read can slip between the step and the answer.
  const std::string next = R"(INSERT INTO FormNoCounter (CounterNo, CounterValue) VALUES (%d, 1)
        ON CONFLICT (CounterNo) DO UPDATE SET CounterValue = CounterValue + 1
        RETURNING CounterValue)";
  auto advance = [&](int counter) {
    std::string sql = next;
    sql.replace(sql.find("%d"), 2, std::to_string(counter));
    // Query runs the statement to its end and finalizes it, so the step is complete before the
    // next call.
    return db.Text(sql);
  };
  // Counter 2 (TempOrder) starts from the schema's row, a counter without a row from 1.
  EXPECT_EQ(advance(2), "1");
  EXPECT_EQ(advance(2), "2");
  EXPECT_EQ(advance(7), "1");
  // Goes on from 2: the call for counter 7 in between has not touched this counter.
  EXPECT_EQ(advance(2), "3");
}

}  // namespace
}  // namespace lis
