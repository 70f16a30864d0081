#include "platform/db/sqlite/Functions.h"

#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <string_view>

#include "platform/DateTime.h"
#include "platform/Text.h"
#include "platform/db/tsql/Errors.h"
#include "platform/db/tsql/Values.h"

namespace lis::db::sqlite {
namespace {

using tsql::Kind;

// Stands before and after the error number in an encoded error, so that text without it in first
// place is recognised as an ordinary SQLite message.
constexpr char kErrorMark = '\x1e';

std::string_view Text(sqlite3_value* v) {
#if SQLITE_VERSION_NUMBER >= 3040000
  // A UTF-8 text is read as its bytes stand: asking for it as a C string
  // makes SQLite copy any text that comes without a terminating zero (the
  // value of a column read from an index, for one) into memory of its own,
  // which costs more than most of these functions. Reading a text as bytes
  // leaves its value and type as they are.
  if (sqlite3_value_type(v) == SQLITE_TEXT && sqlite3_value_encoding(v) == SQLITE_UTF8) {
    const void* bytes = sqlite3_value_blob(v);
    return bytes ? std::string_view(static_cast<const char*>(bytes),
                                    static_cast<std::size_t>(sqlite3_value_bytes(v)))
                 : std::string_view();
  }
#endif
  const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
  return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_value_bytes(v)))
           : std::string_view();
}

// SQLite copies the error text during the call, so the local string may end with this function.
void Fail(sqlite3_context* ctx, const DbError& e) {
  const std::string text = EncodeError(e.nativeCode(), e.what());
  sqlite3_result_error(ctx, text.c_str(), static_cast<int>(text.size()));
}

// SQLITE_TRANSIENT makes SQLite take its own copy, which is needed because callers pass
// temporaries.
void ResultText(sqlite3_context* ctx, const std::string& s) {
  sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

// Names are matched exactly, in lower case. An unmatched name becomes Kind::Unknown, which Convert
// answers with an error, while NumberText then writes a real number in its decimal form.
Kind KindOf(std::string_view name) {
  if (name == "int") return Kind::Int;
  if (name == "bigint") return Kind::BigInt;
  if (name == "smallint") return Kind::SmallInt;
  if (name == "tinyint") return Kind::TinyInt;
  if (name == "bit") return Kind::Bit;
  if (name == "float") return Kind::Float;
  if (name == "decimal") return Kind::Decimal;
  if (name == "money") return Kind::Money;
  if (name == "datetime") return Kind::DateTime;
  if (name == "text") return Kind::Text;
  return Kind::Unknown;
}

// Character positions of a UTF-8 text: the byte offset where each character starts.
std::vector<std::size_t> CharStarts(std::string_view s) {
  // Continuation bytes have the bit pattern 10xxxxxx and are skipped. For "aéb" (bytes 61 C3 A9
  // 62) the starts are 0, 1 and 3, so the size of the result is also the number of characters.
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) starts.push_back(i);
  return starts;
}

// SQLite has one REAL type for both float and decimal values, so the stored value can't tell how
// it should be written. The caller passes the source kind to choose between the two forms;
// integers and texts don't depend on it.
std::string NumberText(sqlite3_value* v, Kind source) {
  if (sqlite3_value_type(v) == SQLITE_INTEGER) return std::to_string(sqlite3_value_int64(v));
  if (sqlite3_value_type(v) == SQLITE_FLOAT) {
    const double d = sqlite3_value_double(v);
    return source == Kind::Float ? tsql::FloatToSqlText(d) : tsql::DecimalToSqlText(d);
  }
  return std::string(Text(v));
}

// tsql_cvt(value, kind): SQL Server's conversion of a value to `kind`.
void Convert(sqlite3_context* ctx, int, sqlite3_value** argv) {
  sqlite3_value* v = argv[0];
  const int type = sqlite3_value_type(v);
  if (type == SQLITE_NULL) return sqlite3_result_null(ctx);
  const Kind k = KindOf(Text(argv[1]));
  try {
    if (tsql::IsInteger(k)) {
      std::int64_t n = 0;
      if (type == SQLITE_INTEGER)
        n = k == Kind::Bit ? (sqlite3_value_int64(v) != 0)
                           : tsql::CheckIntegerRange(sqlite3_value_int64(v), k);
      else if (type == SQLITE_FLOAT)
        n = k == Kind::Bit ? (sqlite3_value_double(v) != 0.0)
                           : tsql::FloatToInteger(sqlite3_value_double(v), k);
      else
        n = tsql::TextToInteger(Text(v), k);
      return sqlite3_result_int64(ctx, n);
    }
    if (k == Kind::Float) {
      if (type == SQLITE_INTEGER || type == SQLITE_FLOAT)
        return sqlite3_result_double(ctx, sqlite3_value_double(v));
      return sqlite3_result_double(ctx, tsql::TextToFloat(Text(v)));
    }
    if (k == Kind::Decimal || k == Kind::Money) {
      if (type == SQLITE_INTEGER) return sqlite3_result_int64(ctx, sqlite3_value_int64(v));
      if (type == SQLITE_FLOAT) return sqlite3_result_double(ctx, sqlite3_value_double(v));
      std::int64_t whole = 0;
      double real = 0;
      if (tsql::TextToDecimal(Text(v), whole, real, k)) return sqlite3_result_int64(ctx, whole);
      return sqlite3_result_double(ctx, real);
    }
    if (k == Kind::DateTime) {
      if (type != SQLITE_TEXT) throw tsql::Unsupported("conversion of a number to datetime");
      // A canonical text is its own date-time: returned as it is, not copied.
      const std::string_view text = Text(v);
      if (tsql::IsCanonical(text)) return sqlite3_result_value(ctx, v);
      return ResultText(ctx, tsql::TextToDateTime(text));
    }
    if (k == Kind::Text) return ResultText(ctx, NumberText(v, Kind::Float));
    throw tsql::Unsupported("conversion to an unknown type");
  } catch (const DbError& e) {
    Fail(ctx, e);
  }
}

// tsql_totext(number, source kind, n): a number as varchar(n); "*" when it
// does not fit, as the server writes it.
void ToText(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  const std::string s = NumberText(argv[0], KindOf(Text(argv[1])));
  const int n = sqlite3_value_int(argv[2]);
  // An n of zero or less sets no limit. With n = 3, 12345 gives "*" because a cut number would
  // read as a different one.
  if (n > 0 && static_cast<int>(s.size()) > n) return ResultText(ctx, "*");
  ResultText(ctx, s);
}

// The canonical date-time texts that tsql_fmt of one connection found valid
// last. A query formats the same few texts row after row (the time windows
// of the configuration rows, the specimen's time), and a text met again is
// known by comparing its bytes. SQLite calls the functions of a connection
// one at a time, so the connection's own copy needs no lock.
class KnownCanonicalTexts {
 public:
  // True exactly when tsql::IsCanonical(text) is.
  bool IsCanonical(std::string_view text) {
    if (text.size() != kSize) return false;
    const Words w = WordsOf(text.data());
    for (int i = 0; i < count_; ++i)
      if (known_[i].a == w.a && known_[i].b == w.b && known_[i].c == w.c) return true;
    if (!tsql::IsCanonical(text)) return false;
    known_[next_] = w;
    next_ = (next_ + 1) % kEntries;
    if (count_ < kEntries) ++count_;
    return true;
  }

 private:
  static constexpr std::size_t kSize = 23;  // "yyyy-mm-dd hh:nn:ss.zzz"
  static constexpr int kEntries = 4;
  // The 23 bytes as three words at 0, 8 and 15 (the last two share a byte).
  struct Words {
    std::uint64_t a = 0, b = 0, c = 0;
  };
  static Words WordsOf(const char* p) {
    Words w;
    std::memcpy(&w.a, p, 8);
    std::memcpy(&w.b, p + 8, 8);
    std::memcpy(&w.c, p + 15, 8);
    return w;
  }
  Words known_[kEntries];
  int count_ = 0, next_ = 0;
};

// tsql_fmt(datetime, style): CONVERT(varchar, datetime, style).
void Format(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  // A stored date-time is canonical ("yyyy-mm-dd hh:nn:ss.zzz"); the styles
  // that write a piece of that text as it stands return the piece.
  const std::string_view text = Text(argv[0]);
  auto* known = static_cast<KnownCanonicalTexts*>(sqlite3_user_data(ctx));
  if (known ? known->IsCanonical(text) : tsql::IsCanonical(text)) {
    std::size_t from = 0, length = 0;
    switch (sqlite3_value_int(argv[1])) {
      case 8:
      case 108:
        from = 11, length = 8;
        break;
      case 20:
      case 120:
        length = 19;
        break;
      case 21:
      case 25:
      case 121:
        length = 23;
        break;
      case 23:
        length = 10;
        break;
      default:
        break;
    }
    if (length > 0)
      return sqlite3_result_text(ctx, text.data() + from, static_cast<int>(length),
                                 SQLITE_TRANSIENT);
  }
  try {
    ResultText(
        ctx, tsql::FormatDateTime(tsql::DateTimeValue(Text(argv[0])), sqlite3_value_int(argv[1])));
  } catch (const DbError& e) {
    Fail(ctx, e);
  }
}

// tsql_datepart(part, value); texts are converted to date-times first.
void DatePartFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[1]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  try {
    // Tested before DateTimeValue, since a number would otherwise be turned into text by Text and
    // parsed as if it were a date.
    if (sqlite3_value_type(argv[1]) != SQLITE_TEXT) throw tsql::Unsupported("datepart of a number");
    sqlite3_result_int64(ctx, tsql::DatePart(Text(argv[0]), tsql::DateTimeValue(Text(argv[1]))));
  } catch (const DbError& e) {
    Fail(ctx, e);
  }
}

// Reads the clock on each call, which is why the table below registers it as not deterministic:
// SQLite must not reuse an earlier result for it.
void GetDate(sqlite3_context* ctx, int, sqlite3_value**) {
  const DateTime::Parts p = DateTime::Now().Decode();
  tsql::DateParts d{p.year, p.month, p.day, p.hour, p.minute, p.second, p.msec};
  ResultText(ctx, tsql::Canonical(d));
}

// tsql_charindex(needle, haystack[, start]): 1-based character position,
// letter case ignored as the database's collation does; 0 when not found.
void CharIndex(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
    return sqlite3_result_null(ctx);
  const std::string_view needle = Text(argv[0]), hay = Text(argv[1]);
  // An empty needle would match at the first position tried, so it is answered with 0 before the
  // search.
  if (needle.empty()) return sqlite3_result_int(ctx, 0);
  const std::vector<std::size_t> starts = CharStarts(hay);
  std::size_t from = 0;
  // The 1-based start becomes a 0-based character index, so 3 gives 2. A missing, NULL, zero or
  // negative start leaves the search at the first character, and a start beyond the end skips the
  // loop and gives 0.
  if (argc > 2 && sqlite3_value_type(argv[2]) != SQLITE_NULL) {
    const std::int64_t s = sqlite3_value_int64(argv[2]);
    if (s > 1) from = static_cast<std::size_t>(s - 1);
  }
  // Tries character starts only, so a match can't begin inside a multi-byte character, and c + 1
  // is the character position. Searching "aéb" for "B" succeeds at c = 2 (byte 3) and returns 3.
  for (std::size_t c = from; c < starts.size(); ++c) {
    const std::size_t at = starts[c];
    // Starts ascend, so when too few bytes remain here, later starts have too few as well. The
    // test also keeps hay[at + i] in bounds.
    if (at + needle.size() > hay.size()) break;
    bool match = true;
    for (std::size_t i = 0; i < needle.size(); ++i)
      if (text::AsciiLower(hay[at + i]) != text::AsciiLower(needle[i])) {
        match = false;
        break;
      }
    if (match) return sqlite3_result_int64(ctx, static_cast<std::int64_t>(c + 1));
  }
  sqlite3_result_int(ctx, 0);
}

// Shared body of LEFT and RIGHT; `right` selects the end to keep and the word in the error
// message.
void Side(sqlite3_context* ctx, sqlite3_value** argv, bool right) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
    return sqlite3_result_null(ctx);
  const std::int64_t n = sqlite3_value_int64(argv[1]);
  // Must come before the casts to size_t below, where a negative length would become a huge one
  // and return the whole text.
  if (n < 0)
    return Fail(ctx, tsql::MakeError(tsql::err::kRightLength,
                                     std::string("Invalid length parameter passed to the ") +
                                         (right ? "right" : "left") + " function."));
  const std::string_view s = Text(argv[0]);
  const std::vector<std::size_t> starts = CharStarts(s);
  if (n == 0) return ResultText(ctx, "");
  // Also takes the case where n equals the character count, so the index into `starts` is in range
  // for both cuts below.
  if (static_cast<std::size_t>(n) >= starts.size()) return ResultText(ctx, std::string(s));
  // With "aéb" (starts 0, 1, 3) and n = 2, RIGHT cuts from starts[1] and gives "éb", while LEFT
  // keeps the bytes before starts[2] = 3 and gives "aé".
  if (right)
    return ResultText(ctx,
                      std::string(s.substr(starts[starts.size() - static_cast<std::size_t>(n)])));
  ResultText(ctx, std::string(s.substr(0, starts[static_cast<std::size_t>(n)])));
}
void Right(sqlite3_context* ctx, int, sqlite3_value** argv) { Side(ctx, argv, true); }
void Left(sqlite3_context* ctx, int, sqlite3_value** argv) { Side(ctx, argv, false); }

// tsql_substring(s, start, length): characters start .. start+length-1, the
// positions before 1 counting but holding nothing.
void Substring(sqlite3_context* ctx, int, sqlite3_value** argv) {
  for (int i = 0; i < 3; ++i)
    if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  const std::int64_t start = sqlite3_value_int64(argv[1]), len = sqlite3_value_int64(argv[2]);
  if (len < 0)
    return Fail(ctx,
                tsql::MakeError(537, "Invalid length parameter passed to the substring function."));
  const std::string_view s = Text(argv[0]);
  const std::vector<std::size_t> starts = CharStarts(s);
  // Only the first position is raised to 1; `last` is still derived from the original start, so
  // positions before the text use up length. Start 0 with length 3 gives first = 1 and last = 2,
  // hence two characters. Start -1 with length 2 gives last = 0 and an empty text.
  const std::int64_t first = std::max<std::int64_t>(start, 1);
  const std::int64_t last = start + len - 1;  // inclusive
  if (last < first || first > static_cast<std::int64_t>(starts.size())) return ResultText(ctx, "");
  // Positions are 1-based, so starts[first - 1] is the first byte wanted, and starts[last] is the
  // byte where the character after the last one begins. When `last` reaches the final character
  // there is no next start, and the text's size ends the cut.
  const std::size_t from = starts[static_cast<std::size_t>(first - 1)];
  const std::size_t to = last >= static_cast<std::int64_t>(starts.size())
                             ? s.size()
                             : starts[static_cast<std::size_t>(last)];
  ResultText(ctx, std::string(s.substr(from, to - from)));
}

// Unlike its neighbours this one answers NULL with 0, not with NULL.
void IsNumericFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
  switch (sqlite3_value_type(argv[0])) {
    case SQLITE_NULL:
      return sqlite3_result_int(ctx, 0);
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
      return sqlite3_result_int(ctx, 1);
    default:
      sqlite3_result_int(ctx, tsql::IsNumericText(Text(argv[0])) ? 1 : 0);
  }
}

// Two integers give an integer result truncated toward zero, so -7 and 2 give -3, or -1 for the
// modulo. If either side is not an integer, both are read as doubles.
void Divide(sqlite3_context* ctx, sqlite3_value** argv, bool modulo) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
    return sqlite3_result_null(ctx);
  const bool ints = sqlite3_value_type(argv[0]) == SQLITE_INTEGER &&
                    sqlite3_value_type(argv[1]) == SQLITE_INTEGER;
  // Comparing as double covers integer and real zeros in one test. SQLite's own operators would
  // give NULL here where SQL Server raises an error.
  if (sqlite3_value_double(argv[1]) == 0.0)
    return Fail(ctx,
                tsql::MakeError(tsql::err::kDivideByZero, "Divide by zero error encountered."));
  if (ints) {
    const std::int64_t a = sqlite3_value_int64(argv[0]), b = sqlite3_value_int64(argv[1]);
    // The quotient 2^63 doesn't fit in 64 bits, and in C++ both / and % are undefined for this
    // pair, so it is caught before either runs.
    if (a == std::numeric_limits<std::int64_t>::min() && b == -1)
      return Fail(ctx, tsql::MakeError(
                           tsql::err::kArithOverflow,
                           "Arithmetic overflow error converting expression to data type bigint."));
    return sqlite3_result_int64(ctx, modulo ? a % b : a / b);
  }
  const double a = sqlite3_value_double(argv[0]), b = sqlite3_value_double(argv[1]);
  sqlite3_result_double(ctx, modulo ? std::fmod(a, b) : a / b);
}
void Div(sqlite3_context* ctx, int, sqlite3_value** argv) { Divide(ctx, argv, false); }
void Mod(sqlite3_context* ctx, int, sqlite3_value** argv) { Divide(ctx, argv, true); }

// tsql_dtadd(datetime, days): datetime + number.
void DateAddDays(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
    return sqlite3_result_null(ctx);
  try {
    const tsql::DateParts p = tsql::DateTimeValue(Text(argv[0]));
    const auto dt = DateTime::FromParts(p.year, p.month, p.day, p.hour, p.minute, p.second, p.msec);
    if (!dt)
      throw tsql::MakeError(
          tsql::err::kArithOverflow,
          "Arithmetic overflow error converting expression to data type datetime.");
    // Days may be fractional: 1.5 becomes 129,600,000 milliseconds. Rounding to a whole
    // millisecond removes the small error a double product can carry.
    const DateTime::Parts q =
        dt->AddMilliseconds(std::llround(sqlite3_value_double(argv[1]) * 86'400'000.0)).Decode();
    tsql::DateParts out{q.year, q.month, q.day, q.hour, q.minute, q.second, q.msec};
    // 1753 to 9999 is the range of SQL Server's datetime, so a sum outside it is reported as
    // overflow instead of being stored.
    if (out.year < 1753 || out.year > 9999)
      throw tsql::MakeError(
          tsql::err::kArithOverflow,
          "Arithmetic overflow error converting expression to data type datetime.");
    ResultText(ctx, tsql::Canonical(out));
  } catch (const DbError& e) {
    Fail(ctx, e);
  }
}

// tsql_fit(text, n, column): a text stored into varchar(n): an error when it
// is longer once trailing blanks are left out, else cut to n.
void Fit(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  const std::string_view s = Text(argv[0]);
  const int n = sqlite3_value_int(argv[1]);
  // Every value a statement stores passes here: a text of at most n bytes
  // has at most n characters and is stored as it is, without counting them.
  if (n >= 0 && s.size() <= static_cast<std::size_t>(n)) return sqlite3_result_value(ctx, argv[0]);
  const std::vector<std::size_t> starts = CharStarts(s);
  // More than n bytes can still be n characters or fewer: "éé" has 4 bytes but fits n = 2.
  if (static_cast<int>(starts.size()) <= n) return sqlite3_result_value(ctx, argv[0]);
  std::string_view trimmed = s;
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
  // Only trailing blanks may be lost. "ab   " fits n = 3 because "ab" does, and the line below
  // then returns "ab " with one blank kept. A negative n ends here too, since no count is below
  // it.
  if (static_cast<int>(CharStarts(trimmed).size()) > n)
    return Fail(ctx, tsql::MakeError(tsql::err::kTruncation,
                                     "String or binary data would be truncated in column '" +
                                         std::string(Text(argv[2])) + "'."));
  // The text has more than n characters at this point, so starts[n] exists and is the first byte
  // to drop.
  ResultText(ctx, std::string(s.substr(0, starts[static_cast<std::size_t>(n)])));
}

// Lets a statement raise an error from inside an expression. It is registered as not deterministic
// because SQLite may evaluate a deterministic call with constant arguments ahead of time, even if
// the branch holding it is not reached.
void Error(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const int code = sqlite3_value_int(argv[0]);
  std::string message = "Error " + std::to_string(code) + ".";
  if (code == tsql::err::kSubqueryMany)
    message =
        "Subquery returned more than 1 value. This is not permitted when the subquery follows "
        "=, !=, <, <= , >, >= or when the subquery is used as an expression.";
  Fail(ctx, tsql::MakeError(code, message));
}

// Runs a function so that nothing thrown inside it crosses SQLite's C code.
template <void (*F)(sqlite3_context*, int, sqlite3_value**)>
void Guarded(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  try {
    F(ctx, argc, argv);
  } catch (const DbError& e) {
    // A DbError keeps its own number; other exceptions have none and are reported under kEngine.
    Fail(ctx, e);
  } catch (const std::exception& e) {
    Fail(ctx, tsql::MakeError(tsql::err::kEngine, e.what()));
  }
}

}  // namespace

std::string EncodeError(int number, const std::string& message) {
  std::string out(1, kErrorMark);
  out += std::to_string(number);
  out += kErrorMark;
  out += message;
  return out;
}

bool DecodeError(const std::string& text, int& number, std::string& message) {
  // On failure `number` and `message` are left untouched, so the caller can go on using the
  // original text.
  if (text.empty() || text[0] != kErrorMark) return false;
  const std::size_t end = text.find(kErrorMark, 1);
  if (end == std::string::npos) return false;
  // For error 537 the second mark is at index 4, so characters 1 to 3 are the number and the
  // message starts at 5. The search stops at the first mark after the number, so a mark within the
  // message stays part of it.
  number = std::atoi(text.substr(1, end - 1).c_str());
  message = text.substr(end + 1);
  return true;
}

bool RegisterTsqlFunctions(sqlite3* db) {
  struct Fn {
    const char* name;
    int args;
    void (*fn)(sqlite3_context*, int, sqlite3_value**);
    bool deterministic;
  };
  static constexpr Fn kFunctions[] = {
      {"tsql_cvt", 2, Guarded<Convert>, true},
      {"tsql_totext", 3, Guarded<ToText>, true},
      {"tsql_datepart", 2, Guarded<DatePartFn>, true},
      {"tsql_getdate", 0, Guarded<GetDate>, false},
      {"tsql_charindex", 2, Guarded<CharIndex>, true},
      {"tsql_charindex", 3, Guarded<CharIndex>, true},
      {"tsql_right", 2, Guarded<Right>, true},
      {"tsql_left", 2, Guarded<Left>, true},
      {"tsql_substring", 3, Guarded<Substring>, true},
      {"tsql_isnumeric", 1, Guarded<IsNumericFn>, true},
      {"tsql_div", 2, Guarded<Div>, true},
      {"tsql_mod", 2, Guarded<Mod>, true},
      {"tsql_dtadd", 2, Guarded<DateAddDays>, true},
      {"tsql_fit", 3, Guarded<Fit>, true},
      {"tsql_error", 1, Guarded<Error>, false},
  };
  for (const Fn& f : kFunctions) {
    const int flags = SQLITE_UTF8 | (f.deterministic ? SQLITE_DETERMINISTIC : 0);
    if (sqlite3_create_function_v2(db, f.name, f.args, flags, nullptr, f.fn, nullptr, nullptr,
                                   nullptr) != SQLITE_OK)
      return false;
  }
  // tsql_fmt, with the connection's own known texts (freed by SQLite with
  // the function, also when the registration fails).
  return sqlite3_create_function_v2(
             db, "tsql_fmt", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, new KnownCanonicalTexts,
             Guarded<Format>, nullptr, nullptr,
             [](void* known) { delete static_cast<KnownCanonicalTexts*>(known); }) == SQLITE_OK;
}

}  // namespace lis::db::sqlite
