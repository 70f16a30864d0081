/*
 * Builds ODBC connection strings from OdbcSettings, reads such strings back into attributes and
 * empties the passwords in strings meant for logs. Building trims and quotes each setting and
 * appends it in a fixed order, with the free options last. Reading rests on Scan, which records
 * for each attribute both its decoded value and its position in the text.
 * ParseOdbcConnectionString hands out the decoded values, while HideOdbcPassword uses the
 * positions to copy the original text around a password. Quoting and Scan must agree on the brace
 * rules, or a built string would not read back to the same values.
 */
#include "platform/db/odbc/OdbcSettings.h"

#include <algorithm>

#include "platform/Text.h"
#include "platform/db/Connection.h"

namespace lis::db {

namespace {

// Attribute names of the connection string.
constexpr std::string_view kKeyDriver = "Driver";
constexpr std::string_view kKeyDsn = "DSN";
constexpr std::string_view kKeyServer = "Server";
constexpr std::string_view kKeyPort = "Port";
constexpr std::string_view kKeyDatabase = "Database";
constexpr std::string_view kKeyLogin = "UID";
constexpr std::string_view kKeyPassword = "PWD";
// Also hidden in logs: the name some drivers and OLE DB habits use.
constexpr std::string_view kKeyPasswordLong = "Password";

constexpr std::string_view kBlanks = " \t";
// Serves two purposes: a value holding one of these is put in braces, while an option name holding
// one is refused, since names are written without quoting.
constexpr std::string_view kCharsNeedingBraces = ";{}=";
constexpr int kMaxPort = 65535;
// SQLSTATE of a settings value that cannot be used.
constexpr const char* kStateBadAttribute = "HY024";

std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(kBlanks);
  return s.substr(first, last - first + 1);
}

using text::EqualsNoCase;

// Only the closing brace is doubled, because it alone could end the value early: a}b;c becomes
// {a}}b;c}. The input must be the bare value; one already in braces would be wrapped a second
// time.
std::string Braced(std::string_view value) {
  std::string out = "{";
  for (char c : value) {
    out += c;
    if (c == '}') out += '}';
  }
  out += '}';
  return out;
}

// The driver is FreeTDS when named so or given as the path of its library.
bool IsFreeTds(std::string_view driver) {
  // Matching part of the lowercased text lets a library path such as libtdsodbc.so count as
  // FreeTDS whatever its folder or version suffix.
  driver = Trim(driver);
  if (EqualsNoCase(driver, kDefaultOdbcDriver)) return true;
  return text::AsciiLower(driver).find("tdsodbc") != std::string::npos;
}

// Splits "host,port" / "host\instance,port" for FreeTDS. Returns the host
// (with its instance when no port is given) and the port text (possibly empty).
std::pair<std::string, std::string> SplitServerForFreeTds(std::string_view server) {
  const auto comma = server.rfind(',');
  if (comma == std::string_view::npos) return {std::string(server), {}};
  std::string_view host = Trim(server.substr(0, comma));
  const std::string_view port = Trim(server.substr(comma + 1));
  int number = 0;
  // The limit of five digits keeps std::stoi from overflowing; the range test below then refuses
  // values such as 0 or 70000.
  const bool digits =
      !port.empty() && port.size() <= 5 &&
      std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (digits) number = std::stoi(std::string(port));
  if (!digits || number < 1 || number > kMaxPort)
    throw DbError("The server \"" + std::string(server) +
                      "\" names no valid port: expected host,port with a port from 1 to 65535",
                  kStateBadAttribute);
  // With a port the instance name does not matter: the port decides.
  if (const auto slash = host.find('\\'); slash != std::string_view::npos)
    host = Trim(host.substr(0, slash));
  // Writing the number back normalizes the port: "db\SQL1, 01433" yields the host "db" and the
  // port "1433".
  return {std::string(host), std::to_string(number)};
}

void CheckOptionName(std::string_view key) {
  // Names go into the string as they are, so a ';' or '=' inside one would start another attribute
  // or shift where its value begins.
  const bool bad = key.empty() || Trim(key).size() != key.size() ||
                   key.find_first_of(kCharsNeedingBraces) != std::string_view::npos;
  if (bad)
    throw DbError("The ODBC option name \"" + std::string(key) + "\" is not valid",
                  kStateBadAttribute);
}

// One attribute as it stands in the text: [begin, valueBegin) is "key=",
// [valueBegin, end) the value as written (braces included).
struct Span {
  // Offsets into the scanned text, not into the decoded attribute: for "PWD={x}" begin is 0,
  // valueBegin 4 and end 7, while the decoded value is just x.
  std::size_t begin = 0;
  std::size_t valueBegin = 0;
  std::size_t end = 0;
  OdbcAttribute attribute;
};

// Reads every attribute. Returns false when the text is malformed, with
// `errorAt` set to where the attribute that cannot be read begins.
bool Scan(std::string_view text, std::vector<Span>& spans, std::size_t& errorAt) {
  std::size_t pos = 0;
  const std::size_t n = text.size();
  while (pos < n) {
    if (text[pos] == ';') {
      ++pos;
      continue;
    }
    const std::size_t begin = pos;
    // With no further ';' the attribute runs to the end of the text. For a value in braces this
    // position may lie inside the braces, so that branch finds its own end.
    const std::size_t semi = std::min(text.find(';', pos), n);
    const std::size_t eq = text.find('=', pos);
    // An '=' beyond the next ';' belongs to a later attribute, so this one has none.
    if (eq == std::string_view::npos || eq > semi) {
      if (Trim(text.substr(pos, semi - pos)).empty()) {  // blanks between separators
        pos = semi;
        continue;
      }
      errorAt = begin;
      return false;
    }
    Span span;
    span.begin = begin;
    span.valueBegin = eq + 1;
    span.attribute.key = std::string(Trim(text.substr(pos, eq - pos)));
    if (span.attribute.key.empty()) {
      errorAt = begin;
      return false;
    }
    std::size_t v = eq + 1;
    if (v < n && text[v] == '{') {
      ++v;
      for (;;) {
        const std::size_t close = text.find('}', v);
        if (close == std::string_view::npos) {
          errorAt = begin;
          return false;
        }
        span.attribute.value.append(text.substr(v, close - v));
        // A doubled brace must be tested before the end of the value: in "{a}}b}" the first '}'
        // adds one literal brace and the search goes on behind the pair, giving a}b.
        if (close + 1 < n && text[close + 1] == '}') {
          span.attribute.value += '}';
          v = close + 2;
          continue;
        }
        if (close + 1 < n && text[close + 1] != ';') {
          errorAt = begin;
          return false;
        }
        span.end = close + 1;
        break;
      }
    } else {
      span.attribute.value = std::string(text.substr(v, semi - v));
      span.end = semi;
    }
    // pos now stands on a ';' or at the end of the text; the top of the loop skips the separator.
    pos = span.end;
    spans.push_back(std::move(span));
  }
  return true;
}

bool IsPasswordKey(std::string_view key) {
  return EqualsNoCase(key, kKeyPassword) || EqualsNoCase(key, kKeyPasswordLong);
}

}  // namespace

std::string QuoteOdbcValue(std::string_view value) {
  // Blanks at either end need braces too, since a reader may otherwise trim them. An empty value
  // stays empty.
  const bool needsBraces =
      value.find_first_of(kCharsNeedingBraces) != std::string_view::npos ||
      (!value.empty() && (kBlanks.find(value.front()) != std::string_view::npos ||
                          kBlanks.find(value.back()) != std::string_view::npos));
  return needsBraces ? Braced(value) : std::string(value);
}

std::string BuildOdbcConnectionString(const OdbcSettings& settings) {
  std::string out;
  // Expects a value that is already quoted. The separator goes before each attribute except the
  // first, so the string never ends in ';'.
  const auto add = [&out](std::string_view key, std::string_view quotedValue) {
    if (!out.empty()) out += ';';
    out += key;
    out += '=';
    out += quotedValue;
  };

  const std::string_view dsn = Trim(settings.dsn);
  if (!dsn.empty()) {
    add(kKeyDsn, QuoteOdbcValue(dsn));
  } else {
    const std::string_view driver = Trim(settings.driver);
    // An empty driver setting falls back to the default here and again in the FreeTDS test below;
    // both must use the same fallback, or the server would be written in the wrong form.
    add(kKeyDriver, Braced(driver.empty() ? kDefaultOdbcDriver : driver));
    const std::string_view server = Trim(settings.server);
    if (!server.empty()) {
      if (IsFreeTds(driver.empty() ? kDefaultOdbcDriver : driver)) {
        const auto [host, port] = SplitServerForFreeTds(server);
        add(kKeyServer, QuoteOdbcValue(host));
        if (!port.empty()) add(kKeyPort, port);
      } else {
        add(kKeyServer, QuoteOdbcValue(server));
      }
    }
  }
  if (const std::string_view database = Trim(settings.database); !database.empty())
    add(kKeyDatabase, QuoteOdbcValue(database));
  // Either one being set writes both, so a login without a password gives "UID=sa;PWD=".
  if (!settings.login.empty() || !settings.password.empty()) {
    add(kKeyLogin, QuoteOdbcValue(settings.login));
    add(kKeyPassword, QuoteOdbcValue(settings.password));
  }
  for (const auto& [key, value] : settings.options) {
    CheckOptionName(key);
    add(key, QuoteOdbcValue(value));
  }
  return out;
}

std::string BuildOdbcConnectionStringForLog(const OdbcSettings& settings) {
  return HideOdbcPassword(BuildOdbcConnectionString(settings));
}

std::string HideOdbcPassword(std::string_view connectionString) {
  std::vector<Span> spans;
  std::size_t errorAt = connectionString.size();
  const bool readable = Scan(connectionString, spans, errorAt);
  std::string out;
  std::size_t copied = 0;
  // `copied` marks how much of the input is dealt with. In "UID=sa;PWD=x;TDS_Version=7.4" the
  // password value spans 11 to 12, so the text up to 11 is copied, 12 becomes the new mark, and
  // the result reads "UID=sa;PWD=;TDS_Version=7.4".
  for (const Span& span : spans) {
    if (!IsPasswordKey(span.attribute.key)) continue;
    out.append(connectionString.substr(copied, span.valueBegin - copied));
    copied = span.end;
  }
  // Scan keeps the attributes it read before the failure, so passwords among them are emptied as
  // usual and copying stops where the unreadable one begins.
  const std::size_t stop = readable ? connectionString.size() : errorAt;
  out.append(connectionString.substr(copied, stop - copied));
  if (!readable) out.append(kUnreadableConnectionStringRest);
  return out;
}

std::optional<std::vector<OdbcAttribute>> ParseOdbcConnectionString(std::string_view text) {
  std::vector<Span> spans;
  std::size_t errorAt = 0;
  if (!Scan(text, spans, errorAt)) return std::nullopt;
  std::vector<OdbcAttribute> out;
  out.reserve(spans.size());
  for (Span& span : spans) out.push_back(std::move(span.attribute));
  return out;
}

}  // namespace lis::db
