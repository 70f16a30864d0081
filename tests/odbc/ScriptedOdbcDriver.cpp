// A scripted ODBC driver for the tests, loaded by unixODBC like any driver
// ("Driver=<path of this module>"). It has the wide API. The statement text is
// a script of the results a batch produces, steps separated by " | ":
//
//   count N              a result without columns that changed N rows
//   set a,b rows 1,x;2,NULL   a result set of text columns (NULL is null)
//   badset a rows 1;2    a result set whose second fetch fails (22012)
//   info STATE text      SQL_SUCCESS_WITH_INFO with a warning, no result
//   errorinfo STATE NATIVE text   SQL_SUCCESS_WITH_INFO carrying an error:
//                        a failing statement that did not end the batch
//   error STATE NATIVE text       SQL_ERROR for this step; the batch goes on
//   stuck                SQL_ERROR HY000 for this and every later step
//
// Two statements of their own: "status" returns one row about the
// connection (results visited by the last batch, whether it was walked to
// SQL_NO_DATA, autocommit, time-outs, the last SQLEndTran), and
// "failnextendtran" makes the next SQLEndTran fail with 08S01.
// Connecting with "Fail=1" in the connection string fails with 08001. A
// Server of the form "only LOGIN PASSWORD" stands for a server that accepts
// that one login: any other UID or PWD fails with 28000, native 18456.

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

// Plays back a script in place of a database. SQLExecDirectW splits the statement text into steps
// and enters the first one; SQLMoreResults enters the following ones, and the column, count and
// fetch functions answer from the step that the statement stands on. Messages are kept on the
// handle that raised them until a later call clears or replaces them, so the caller has to read
// them through the diagnostic functions right after the call that reported them. The connection
// records what its statements did, and a later "status" script returns that record as a row.
#define DRIVER_API extern "C" __attribute__((visibility("default"))) SQLRETURN SQL_API

namespace {

using Text = std::u16string;

struct Diag {
  std::string state;
  int native = 0;
  std::string text;
};

// Base of the three handle types, so that the diagnostic functions can serve them alike. It has no
// virtual destructor; a handle must be deleted as its concrete type.
struct Object {
  std::vector<Diag> diags;
  void Fail(std::string state, int native, std::string text) {
    // Replaces earlier messages, so exactly one record is left to read.
    diags = {{std::move(state), native, std::move(text)}};
  }
};

struct Env : Object {};

// Keeps what must outlive a single statement: a "status" script may run on another statement
// handle than the batch it reports on.
struct Dbc : Object {
  bool autocommit = true;
  SQLULEN loginTimeout = 0;
  SQLULEN connectionTimeout = 0;
  // Set through a statement attribute but kept here, so that "status" can report it from any
  // statement of the connection.
  SQLULEN queryTimeout = 0;
  std::string lastEndTran = "none";
  bool failNextEndTran = false;
  // Counts steps entered, including those that fail; each new execute starts it again.
  int visited = 0;
  bool walkedToEnd = false;
};

// A default step is a result without columns whose count is -1, the ODBC value for an unknown
// number of rows.
struct Step {
  enum Kind { Count, Set, Info, ErrorInfo, Error, Stuck } kind = Count;
  SQLLEN count = -1;
  std::vector<std::string> columns;
  std::vector<std::vector<std::optional<std::string>>> rows;
  bool failSecondFetch = false;
  Diag diag;
};

// pos selects the current step and moves past the last one when the batch is finished. dataColumn
// is 0 while no column has been read, which cannot clash with a real column because those start at
// 1.
struct Stmt : Object {
  Dbc* dbc = nullptr;
  std::vector<Step> steps;
  std::size_t pos = 0;
  std::size_t row = 0;  // rows fetched of the current step
  SQLUSMALLINT dataColumn = 0;
  std::size_t dataOffset = 0;  // UTF-16 units of that column already read
};

// Accepts a counted or a zero-terminated text (SQL_NTS). Units from 128 up become "?", so scripts
// and connection strings are limited to ASCII.
std::string Narrow(const SQLWCHAR* text, SQLINTEGER length) {
  std::string out;
  if (!text) return out;
  for (SQLINTEGER i = 0; length == SQL_NTS ? text[i] != 0 : i < length; ++i)
    out += static_cast<char>(text[i] < 128 ? text[i] : '?');
  return out;
}

// Keeps empty parts: "1,,2" split by "," gives "1", "" and "2", and an empty text gives one empty
// part.
std::vector<std::string> Split(const std::string& s, const std::string& by) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = s.find(by, start);
    parts.push_back(s.substr(start, at - start));
    if (at == std::string::npos) return parts;
    start = at + by.size();
  }
}

// "STATE NATIVE text" or, without a native code, "STATE text".
Diag ReadDiag(const std::string& rest, bool withNative) {
  Diag d;
  // A SQLSTATE has five characters and a space follows, so the rest starts at index 6. "22012 8134
  // Divide" gives state 22012, native 8134 and the text "[Scripted]Divide".
  d.state = rest.substr(0, 5);
  std::string tail = rest.size() > 6 ? rest.substr(6) : "";
  if (withNative) {
    const std::size_t space = tail.find(' ');
    d.native = std::atoi(tail.substr(0, space).c_str());
    tail = space == std::string::npos ? "" : tail.substr(space + 1);
  }
  d.text = "[Scripted]" + tail;
  return d;
}

// The first word selects the kind and the rest is read accordingly. An unknown word leaves the
// default step, a count of -1.
Step ReadStep(const std::string& text) {
  Step step;
  const std::size_t space = text.find(' ');
  const std::string word = text.substr(0, space);
  const std::string rest = space == std::string::npos ? "" : text.substr(space + 1);
  if (word == "count") {
    step.count = std::atol(rest.c_str());
  } else if (word == "set" || word == "badset") {
    step.kind = Step::Set;
    step.failSecondFetch = word == "badset";
    // Without " rows " the whole rest is the column list and the set is empty: "set a" has one
    // column and no rows. The 6 below is the length of this separator.
    const std::size_t rowsAt = rest.find(" rows ");
    step.columns = Split(rest.substr(0, rowsAt), ",");
    if (rowsAt != std::string::npos)
      for (const std::string& row : Split(rest.substr(rowsAt + 6), ";")) {
        std::vector<std::optional<std::string>> cells;
        for (const std::string& cell : Split(row, ","))
          cells.push_back(cell == "NULL" ? std::nullopt : std::optional<std::string>(cell));
        step.rows.push_back(cells);
      }
  } else if (word == "info") {
    step.kind = Step::Info, step.diag = ReadDiag(rest, false);
  } else if (word == "errorinfo") {
    step.kind = Step::ErrorInfo, step.diag = ReadDiag(rest, true);
  } else if (word == "error") {
    step.kind = Step::Error, step.diag = ReadDiag(rest, true);
  } else if (word == "stuck") {
    step.kind = Step::Stuck, step.diag = {"HY000", 0, "[Scripted]stuck"};
  }
  return step;
}

// Starts the step at s.pos, which must be a valid index, and returns what executing it would
// return. SQLExecDirectW and SQLMoreResults both end here, so a step behaves the same wherever it
// stands in the batch.
SQLRETURN Enter(Stmt& s) {
  s.row = 0;
  s.dataColumn = 0;
  s.dataOffset = 0;
  ++s.dbc->visited;
  const Step& step = s.steps[s.pos];
  switch (step.kind) {
    case Step::Count:
    case Step::Set:
      return SQL_SUCCESS;
    // Both kinds return the same code; the caller can tell a warning from an error only by the
    // SQLSTATE in the record.
    case Step::Info:
    case Step::ErrorInfo:
      s.diags = {step.diag};
      return SQL_SUCCESS_WITH_INFO;
    case Step::Error:
    case Step::Stuck:
      s.diags = {step.diag};
      return SQL_ERROR;
  }
  return SQL_ERROR;
}

// units includes the terminating zero, while *length receives the full length without it, even
// when the text is cut. "nvarchar" into 5 units writes "nvar" and reports 8, which tells the
// caller how much room it needs.
void PutText(const std::string& text, SQLWCHAR* out, SQLSMALLINT units, SQLSMALLINT* length) {
  if (length) *length = static_cast<SQLSMALLINT>(text.size());
  if (!out || units <= 0) return;
  const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(units - 1));
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<SQLWCHAR>(text[i]);
  out[n] = 0;
}

// A handle arrives as void*, so it has to be cast to its concrete type before it can be used as an
// Object. Other handle types give null.
Object* AsObject(SQLSMALLINT type, SQLHANDLE h) {
  switch (type) {
    case SQL_HANDLE_ENV:
      return static_cast<Env*>(h);
    case SQL_HANDLE_DBC:
      return static_cast<Dbc*>(h);
    case SQL_HANDLE_STMT:
      return static_cast<Stmt*>(h);
  }
  return nullptr;
}

Stmt& S(SQLHSTMT h) { return *static_cast<Stmt*>(h); }
Dbc& D(SQLHDBC h) { return *static_cast<Dbc*>(h); }

// ODBC passes integer attributes in the pointer argument itself; it is converted and not
// dereferenced.
SQLULEN AsNumber(SQLPOINTER value) {
  return static_cast<SQLULEN>(reinterpret_cast<std::uintptr_t>(value));
}

SQLRETURN SetConnect(SQLHDBC h, SQLINTEGER attribute, SQLPOINTER value) {
  Dbc& d = D(h);
  d.diags.clear();
  switch (attribute) {
    case SQL_ATTR_AUTOCOMMIT:
      d.autocommit = AsNumber(value) == SQL_AUTOCOMMIT_ON;
      break;
    case SQL_ATTR_LOGIN_TIMEOUT:
      d.loginTimeout = AsNumber(value);
      break;
    case SQL_ATTR_CONNECTION_TIMEOUT:
      d.connectionTimeout = AsNumber(value);
      break;
    // Attributes that no test asks about are accepted and dropped, so setting them does not make a
    // connection fail.
    default:
      break;
  }
  return SQL_SUCCESS;
}

}  // namespace

DRIVER_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE parent, SQLHANDLE* out) {
  switch (type) {
    case SQL_HANDLE_ENV:
      *out = new Env;
      return SQL_SUCCESS;
    case SQL_HANDLE_DBC:
      *out = new Dbc;
      return SQL_SUCCESS;
    case SQL_HANDLE_STMT: {
      auto* s = new Stmt;
      // Only a statement needs its parent. It keeps the plain pointer, so the connection has to
      // outlive its statements.
      s->dbc = static_cast<Dbc*>(parent);
      *out = s;
      return SQL_SUCCESS;
    }
  }
  return SQL_ERROR;
}

DRIVER_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE h) {
  switch (type) {
    case SQL_HANDLE_ENV:
      delete static_cast<Env*>(h);
      break;
    case SQL_HANDLE_DBC:
      delete static_cast<Dbc*>(h);
      break;
    case SQL_HANDLE_STMT:
      delete static_cast<Stmt*>(h);
      break;
  }
  return SQL_SUCCESS;
}

DRIVER_API SQLFreeStmt(SQLHSTMT, SQLUSMALLINT) { return SQL_SUCCESS; }
// Closing a cursor changes nothing here: the steps and the position stay until the next execute,
// so SQLMoreResults can go on afterwards.
DRIVER_API SQLCloseCursor(SQLHSTMT) { return SQL_SUCCESS; }
DRIVER_API SQLCancel(SQLHSTMT) { return SQL_SUCCESS; }

DRIVER_API SQLSetEnvAttr(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER) { return SQL_SUCCESS; }

DRIVER_API SQLSetConnectAttr(SQLHDBC h, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER) {
  return SetConnect(h, attribute, value);
}
DRIVER_API SQLSetConnectAttrW(SQLHDBC h, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER) {
  return SetConnect(h, attribute, value);
}

// The connection is reached through the statement; attributes other than the time-out are accepted
// and ignored.
DRIVER_API SQLSetStmtAttrW(SQLHSTMT h, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER) {
  if (attribute == SQL_ATTR_QUERY_TIMEOUT) S(h).dbc->queryTimeout = AsNumber(value);
  return SQL_SUCCESS;
}
DRIVER_API SQLSetStmtAttr(SQLHSTMT h, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
  return SQLSetStmtAttrW(h, attribute, value, length);
}

// Lower-case ASCII, for attribute names.
std::string Folded(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The value of the attribute `name` (letter case ignored) of a connection
// string, with ODBC's braces removed ("{a;b}}c}" is "a;b}c"); empty when the
// attribute is missing.
std::string Attribute(const std::string& text, const std::string& name) {
  // Goes through the attributes from left to right and parses each value in full before looking at
  // the key. Text such as "UID=" inside a braced value is therefore not taken for an attribute,
  // and the first match wins.
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t eq = text.find('=', pos);
    if (eq == std::string::npos) return {};
    const std::string key = Folded(text.substr(pos, eq - pos));
    std::string value;
    std::size_t next = eq + 1;
    // Within braces ";" and "=" are ordinary characters; only a single "}" ends the value.
    if (next < text.size() && text[next] == '{') {
      for (++next; next < text.size(); ++next) {
        if (text[next] == '}') {
          // A doubled brace stands for one "}" in the value, and the second one is skipped.
          if (next + 1 < text.size() && text[next + 1] == '}') {
            value += '}';
            ++next;
            continue;
          }
          ++next;
          break;
        }
        value += text[next];
      }
      // Continues at the semicolon after the closing brace; npos here means that this was the last
      // attribute.
      next = text.find(';', next);
    } else {
      const std::size_t semi = text.find(';', next);
      value = text.substr(next, semi == std::string::npos ? std::string::npos : semi - next);
      next = semi;
    }
    if (key == Folded(name)) return value;
    if (next == std::string::npos) return {};
    pos = next + 1;
  }
  return {};
}

DRIVER_API SQLDriverConnectW(SQLHDBC h, SQLHWND, SQLWCHAR* in, SQLSMALLINT inLength, SQLWCHAR* out,
                             SQLSMALLINT outUnits, SQLSMALLINT* outLength, SQLUSMALLINT) {
  Dbc& d = D(h);
  const std::string text = Narrow(in, inLength);
  // Looked for as plain text in the whole string, before any attribute is parsed.
  if (text.find("Fail=1") != std::string::npos) {
    d.Fail("08001", 17, "[Scripted]server not found");
    return SQL_ERROR;
  }
  const std::string server = Attribute(text, "Server");
  // "only sa secret" becomes the words "sa" and "secret". They are split at spaces, so a login or
  // password containing one gives more than two words and every attempt is refused.
  if (server.rfind("only ", 0) == 0) {
    const std::vector<std::string> words = Split(server.substr(5), " ");
    const std::string uid = Attribute(text, "UID");
    if (words.size() != 2 || uid != words[0] || Attribute(text, "PWD") != words[1]) {
      d.Fail("28000", 18456, "[Scripted]Login failed for user '" + uid + "'.");
      return SQL_ERROR;
    }
  }
  // Returns the string it was given as the completed connection string.
  PutText(text, out, outUnits, outLength);
  return SQL_SUCCESS;
}

DRIVER_API SQLDisconnect(SQLHDBC) { return SQL_SUCCESS; }

// h is used as a connection, so transactions have to be ended on a connection handle.
DRIVER_API SQLEndTran(SQLSMALLINT, SQLHANDLE h, SQLSMALLINT completion) {
  Dbc& d = D(h);
  d.diags.clear();
  if (d.failNextEndTran) {
    // The failure happens once. lastEndTran keeps its earlier value, so "status" shows the last
    // call that succeeded.
    d.failNextEndTran = false;
    d.Fail("08S01", 0, "[Scripted]communication link failure");
    return SQL_ERROR;
  }
  d.lastEndTran = completion == SQL_COMMIT ? "commit" : "rollback";
  return SQL_SUCCESS;
}

DRIVER_API SQLGetInfoW(SQLHDBC, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT length,
                       SQLSMALLINT* outLength) {
  // Answers the properties that are 16-bit numbers; either output may be null.
  auto small = [&](SQLUSMALLINT v) {
    if (value) *static_cast<SQLUSMALLINT*>(value) = v;
    if (outLength) *outLength = sizeof v;
    return SQL_SUCCESS;
  };
  switch (type) {
    case SQL_DRIVER_ODBC_VER:
      // SQLGetInfoW measures in bytes and PutText in units of two bytes, so the size is halved
      // going in and the length doubled coming out: "03.80" is 5 units and 10 bytes.
      PutText("03.80", static_cast<SQLWCHAR*>(value), static_cast<SQLSMALLINT>(length / 2),
              outLength);
      if (outLength) *outLength = static_cast<SQLSMALLINT>(*outLength * 2);
      return SQL_SUCCESS;
    case SQL_CURSOR_COMMIT_BEHAVIOR:
    case SQL_CURSOR_ROLLBACK_BEHAVIOR:
      return small(SQL_CB_PRESERVE);
    case SQL_TXN_CAPABLE:
      return small(SQL_TC_ALL);
    default:
      // An unknown property reads as zero or as an empty text, depending on how the caller looks
      // at the buffer.
      if (value && length > 0) std::memset(value, 0, static_cast<std::size_t>(length));
      if (outLength) *outLength = 0;
      return SQL_SUCCESS;
  }
}

DRIVER_API SQLExecDirectW(SQLHSTMT h, SQLWCHAR* text, SQLINTEGER length) {
  Stmt& s = S(h);
  s.diags.clear();
  const std::string script = Narrow(text, length);
  Dbc& d = *s.dbc;
  // The row is built before the counters are reset below, so it describes the batch before it.
  // After "count 1 | count 2" was read to its end, visited is 2 and walked_to_end is 1.
  if (script == "status") {
    Step step;
    step.kind = Step::Set;
    step.columns = {"visited",    "walked_to_end", "autocommit", "login",
                    "connection", "query",         "endtran"};
    step.rows = {{std::to_string(d.visited), d.walkedToEnd ? "1" : "0", d.autocommit ? "on" : "off",
                  std::to_string(d.loginTimeout), std::to_string(d.connectionTimeout),
                  std::to_string(d.queryTimeout), d.lastEndTran}};
    s.steps = {step};
  } else if (script == "failnextendtran") {
    // Only arms the failure; the statement itself succeeds with an unknown row count.
    d.failNextEndTran = true;
    s.steps = {Step{}};
  } else {
    s.steps.clear();
    for (const std::string& part : Split(script, " | ")) s.steps.push_back(ReadStep(part));
  }
  // Reset only after the script was read, and before Enter counts the first step of the new batch.
  d.visited = 0;
  d.walkedToEnd = false;
  s.pos = 0;
  return Enter(s);
}

DRIVER_API SQLMoreResults(SQLHSTMT h) {
  Stmt& s = S(h);
  s.diags.clear();
  // The position does not move, so each call fails again and SQL_NO_DATA never comes. A caller
  // that loops until SQL_NO_DATA needs a limit of its own to get out.
  if (s.pos < s.steps.size() && s.steps[s.pos].kind == Step::Stuck) return Enter(s);
  // Leaving the last step is what marks the batch as walked to its end; a caller that stops
  // earlier leaves walkedToEnd false.
  if (++s.pos >= s.steps.size()) {
    s.dbc->walkedToEnd = true;
    return SQL_NO_DATA;
  }
  return Enter(s);
}

// Zero columns tell the caller that the step is no result set. The call also clears the messages
// of the step, so they have to be read before it.
DRIVER_API SQLNumResultCols(SQLHSTMT h, SQLSMALLINT* count) {
  Stmt& s = S(h);
  s.diags.clear();
  const Step& step = s.steps[s.pos];
  *count = step.kind == Step::Set ? static_cast<SQLSMALLINT>(step.columns.size()) : 0;
  return SQL_SUCCESS;
}

// Steps other than a count report -1, so a caller that adds up counts has to leave negative ones
// out.
DRIVER_API SQLRowCount(SQLHSTMT h, SQLLEN* count) {
  Stmt& s = S(h);
  s.diags.clear();
  *count = s.steps[s.pos].kind == Step::Count ? s.steps[s.pos].count : -1;
  return SQL_SUCCESS;
}

DRIVER_API SQLDescribeColW(SQLHSTMT h, SQLUSMALLINT column, SQLWCHAR* name, SQLSMALLINT units,
                           SQLSMALLINT* nameLength, SQLSMALLINT* type, SQLULEN* size,
                           SQLSMALLINT* scale, SQLSMALLINT* nullable) {
  Stmt& s = S(h);
  // ODBC numbers columns from 1. The type is the same for each column whatever the script holds,
  // and the size of 10 does not limit the cell texts.
  PutText(s.steps[s.pos].columns.at(column - 1U), name, units, nameLength);
  *type = SQL_WVARCHAR;
  *size = 10;
  *scale = 0;
  *nullable = SQL_NULLABLE;
  return SQL_SUCCESS;
}

DRIVER_API SQLColAttributeW(SQLHSTMT h, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
                            SQLSMALLINT bytes, SQLSMALLINT* length, SQLLEN* number) {
  Stmt& s = S(h);
  std::string value;
  switch (field) {
    case SQL_DESC_LABEL:
    case SQL_DESC_NAME:
      value = s.steps[s.pos].columns.at(column - 1U);
      break;
    case SQL_DESC_BASE_TABLE_NAME:
    case SQL_DESC_TABLE_NAME:
      value = "scripted";
      break;
    case SQL_DESC_TYPE_NAME:
      value = "nvarchar";
      break;
    // Other fields are answered as the number 0, and the text buffer is left alone.
    default:
      if (number) *number = 0;
      return SQL_SUCCESS;
  }
  // The buffer size and the returned length are in bytes here, as in SQLGetInfoW, so both are
  // converted around PutText.
  PutText(value, static_cast<SQLWCHAR*>(text), static_cast<SQLSMALLINT>(bytes / 2), length);
  if (length) *length = static_cast<SQLSMALLINT>(*length * 2);
  return SQL_SUCCESS;
}

DRIVER_API SQLFetch(SQLHSTMT h) {
  Stmt& s = S(h);
  s.diags.clear();
  const Step& step = s.steps[s.pos];
  // The first fetch moves row from 0 to 1 and succeeds. The second finds 1 and fails without
  // moving on, so further fetches fail as well.
  if (step.failSecondFetch && s.row == 1) {
    s.Fail("22012", 8134, "[Scripted]Divide by zero error encountered.");
    return SQL_ERROR;
  }
  // Steps without a result set have no rows and end here at the first fetch.
  if (s.row >= step.rows.size()) return SQL_NO_DATA;
  ++s.row;
  // Without this reset, reading the same column in the next row would continue at the old offset.
  s.dataColumn = 0;
  s.dataOffset = 0;
  return SQL_SUCCESS;
}

DRIVER_API SQLGetData(SQLHSTMT h, SQLUSMALLINT column, SQLSMALLINT, SQLPOINTER out, SQLLEN bytes,
                      SQLLEN* indicator) {
  Stmt& s = S(h);
  s.diags.clear();
  // row counts fetched rows, so the current one is at row - 1 and SQLFetch must have succeeded
  // first.
  const auto& cell = s.steps[s.pos].rows.at(s.row - 1).at(column - 1U);
  if (!cell) {
    *indicator = SQL_NULL_DATA;
    return SQL_SUCCESS;
  }
  if (column != s.dataColumn) s.dataColumn = column, s.dataOffset = 0;
  // The offset can be one past an empty cell; min keeps the subtraction from wrapping round.
  const std::size_t left = cell->size() - std::min(s.dataOffset, cell->size());
  if (left == 0 && s.dataOffset > 0) return SQL_NO_DATA;
  // One unit is kept for the terminating zero. "abcdef" read with 10 bytes has room for 4: the
  // first call returns "abcd" with 12 bytes indicated and 01004, the second "ef" with 4, the third
  // SQL_NO_DATA.
  const std::size_t room = static_cast<std::size_t>(bytes) / sizeof(SQLWCHAR) - 1;
  const std::size_t n = std::min(left, room);
  auto* units = static_cast<SQLWCHAR*>(out);
  for (std::size_t i = 0; i < n; ++i) units[i] = static_cast<SQLWCHAR>((*cell)[s.dataOffset + i]);
  units[n] = 0;
  *indicator = static_cast<SQLLEN>(left * sizeof(SQLWCHAR));
  // An empty cell moves on by 1 although nothing was copied, so the first call returns the empty
  // text and the next one SQL_NO_DATA.
  s.dataOffset += n == 0 ? 1 : n;
  if (n < left) {
    s.diags = {{"01004", 0, "[Scripted]String data, right truncated"}};
    return SQL_SUCCESS_WITH_INFO;
  }
  return SQL_SUCCESS;
}

DRIVER_API SQLGetDiagRecW(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT record, SQLWCHAR* state,
                          SQLINTEGER* native, SQLWCHAR* text, SQLSMALLINT units,
                          SQLSMALLINT* length) {
  Object* o = AsObject(type, h);
  // Records are numbered from 1, and SQL_NO_DATA ends the caller's loop over them. Reading does
  // not remove a record.
  if (!o || record < 1 || static_cast<std::size_t>(record) > o->diags.size()) return SQL_NO_DATA;
  const Diag& d = o->diags[static_cast<std::size_t>(record - 1)];
  // Six units hold the five characters of the SQLSTATE and the terminating zero.
  PutText(d.state, state, 6, nullptr);
  if (native) *native = d.native;
  PutText(d.text, text, units, length);
  return SQL_SUCCESS;
}

DRIVER_API SQLGetDiagFieldW(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT record, SQLSMALLINT field,
                            SQLPOINTER value, SQLSMALLINT bytes, SQLSMALLINT* length) {
  Object* o = AsObject(type, h);
  if (!o) return SQL_INVALID_HANDLE;
  // The number of records belongs to the handle and not to one record, so it is answered before
  // the record number is checked.
  if (field == SQL_DIAG_NUMBER) {
    *static_cast<SQLINTEGER*>(value) = static_cast<SQLINTEGER>(o->diags.size());
    return SQL_SUCCESS;
  }
  if (record < 1 || static_cast<std::size_t>(record) > o->diags.size()) return SQL_NO_DATA;
  const Diag& d = o->diags[static_cast<std::size_t>(record - 1)];
  switch (field) {
    case SQL_DIAG_NATIVE:
      *static_cast<SQLINTEGER*>(value) = d.native;
      return SQL_SUCCESS;
    case SQL_DIAG_SQLSTATE:
    case SQL_DIAG_MESSAGE_TEXT:
    case SQL_DIAG_CLASS_ORIGIN:
    case SQL_DIAG_SUBCLASS_ORIGIN:
    case SQL_DIAG_CONNECTION_NAME:
    case SQL_DIAG_SERVER_NAME: {
      // Both origin fields get a fixed text; the connection and server names stay empty.
      const std::string text = field == SQL_DIAG_SQLSTATE       ? d.state
                               : field == SQL_DIAG_MESSAGE_TEXT ? d.text
                               : field == SQL_DIAG_CLASS_ORIGIN || field == SQL_DIAG_SUBCLASS_ORIGIN
                                   ? "ODBC 3.0"
                                   : "";
      PutText(text, static_cast<SQLWCHAR*>(value), static_cast<SQLSMALLINT>(bytes / 2), length);
      if (length) *length = static_cast<SQLSMALLINT>(*length * 2);
      return SQL_SUCCESS;
    }
    // The script knows no position for an error, so row and column are reported as unknown.
    case SQL_DIAG_ROW_NUMBER:
      *static_cast<SQLLEN*>(value) = SQL_ROW_NUMBER_UNKNOWN;
      return SQL_SUCCESS;
    case SQL_DIAG_COLUMN_NUMBER:
      *static_cast<SQLINTEGER*>(value) = SQL_COLUMN_NUMBER_UNKNOWN;
      return SQL_SUCCESS;
    default:
      return SQL_NO_DATA;
  }
}
