// The connection string built from the DATABASE settings, read back and
// hidden for logs.

#include <gtest/gtest.h>

#include "platform/db/Connection.h"
#include "platform/db/odbc/OdbcSettings.h"

namespace lis::db {
namespace {

// Settings are turned into an ODBC connection string, parsed back into attributes, and masked for
// logs; no test opens a connection. Server supplies ordinary settings, and the cases change the
// fields they are about. Building and parsing check each other, because each built string is read
// back and its password compared with the one given. All three operations depend on the same
// quoting: braces enclose a value, and a } inside them is written twice.
OdbcSettings Server(std::string server, std::string login = "sa", std::string password = "pw") {
  OdbcSettings s;
  s.server = std::move(server);
  s.database = "lis";
  s.login = std::move(login);
  s.password = std::move(password);
  return s;
}

// Legend: what the case is about | settings | the connection string.
struct BuildCase {
  // Shown only in the trace of a failing case.
  const char* about;
  OdbcSettings settings;
  const char* expected;
};

TEST(OdbcConnectionString, BuildsFromSettings) {
  // The blanks are dropped from server and database but belong to the password, which is therefore
  // written in braces as { pw }.
  OdbcSettings blanks = Server("  db1  ", "sa", " pw ");
  blanks.database = "  lis  ";
  OdbcSettings otherDriver = Server("db1,1444");
  // Only for FreeTDS is "db1,1444" split into Server=db1;Port=1444; this driver gets it unchanged.
  otherDriver.driver = "ODBC Driver 18 for SQL Server";
  OdbcSettings withOptions = Server("db1");
  withOptions.options = {{"TDS_Version", "7.4"}, {"ClientCharset", "UTF-8"}};
  OdbcSettings dsn = Server("ignored");
  // A data source name takes the place of both Driver and Server, so "ignored" must not appear in
  // the result.
  dsn.dsn = "LIS";
  // With login and password both empty, UID and PWD are left out. A login with an empty password
  // still writes "PWD=".
  OdbcSettings noLogin = Server("db1", "", "");
  OdbcSettings noDatabase = Server("db1");
  noDatabase.database = "";

  // A value is put in braces when it holds ; = { or }, or has blanks at its ends; an apostrophe
  // alone needs none. So a}b becomes {a}}b}, while it's stays as it is.
  const BuildCase cases[] = {
      {"plain", Server("db1"), "Driver={FreeTDS};Server=db1;Database=lis;UID=sa;PWD=pw"},
      {"host,port for FreeTDS", Server("db1,1444"),
       "Driver={FreeTDS};Server=db1;Port=1444;Database=lis;UID=sa;PWD=pw"},
      {"blanks around the port", Server("db1 , 1444 "),
       "Driver={FreeTDS};Server=db1;Port=1444;Database=lis;UID=sa;PWD=pw"},
      {"instance", Server("db1\\LIS"),
       "Driver={FreeTDS};Server=db1\\LIS;Database=lis;UID=sa;PWD=pw"},
      {"instance and port: the port decides", Server("db1\\LIS,1444"),
       "Driver={FreeTDS};Server=db1;Port=1444;Database=lis;UID=sa;PWD=pw"},
      {"other drivers read host,port themselves", otherDriver,
       "Driver={ODBC Driver 18 for SQL Server};Server=db1,1444;Database=lis;UID=sa;PWD=pw"},
      {"server and database trimmed, password kept as is", blanks,
       "Driver={FreeTDS};Server=db1;Database=lis;UID=sa;PWD={ pw }"},
      {"password with ;", Server("db1", "sa", "a;b"),
       "Driver={FreeTDS};Server=db1;Database=lis;UID=sa;PWD={a;b}"},
      {"password with '", Server("db1", "sa", "it's"),
       "Driver={FreeTDS};Server=db1;Database=lis;UID=sa;PWD=it's"},
      {"password with }", Server("db1", "sa", "a}b"),
       "Driver={FreeTDS};Server=db1;Database=lis;UID=sa;PWD={a}}b}"},
      {"password with {", Server("db1", "sa", "{ab"),
       "Driver={FreeTDS};Server=db1;Database=lis;UID=sa;PWD={{ab}"},
      {"password with =", Server("db1", "sa", "a=b"),
       "Driver={FreeTDS};Server=db1;Database=lis;UID=sa;PWD={a=b}"},
      {"password of everything", Server("db1", "sa", "x'; }{=;Driver=evil"),
       "Driver={FreeTDS};Server=db1;Database=lis;UID=sa;PWD={x'; }}{=;Driver=evil}"},
      {"empty password", Server("db1", "sa", ""),
       "Driver={FreeTDS};Server=db1;Database=lis;UID=sa;PWD="},
      {"login with ;", Server("db1", "do;main", "pw"),
       "Driver={FreeTDS};Server=db1;Database=lis;UID={do;main};PWD=pw"},
      {"no login and no password", noLogin, "Driver={FreeTDS};Server=db1;Database=lis"},
      {"no database", noDatabase, "Driver={FreeTDS};Server=db1;UID=sa;PWD=pw"},
      {"extra options in order", withOptions,
       "Driver={FreeTDS};Server=db1;Database=lis;UID=sa;PWD=pw;TDS_Version=7.4;ClientCharset=UTF-"
       "8"},
      {"a data source", dsn, "DSN=LIS;Database=lis;UID=sa;PWD=pw"},
  };
  for (const BuildCase& c : cases) {
    SCOPED_TRACE(c.about);
    const std::string built = BuildOdbcConnectionString(c.settings);
    EXPECT_EQ(built, c.expected);
    // Read back, the password is exactly the one given.
    const auto attributes = ParseOdbcConnectionString(built);
    // Reading an empty optional in the loop below would be undefined, so the test stops here.
    ASSERT_TRUE(attributes.has_value());
    // Without a password there may be no PWD attribute to find, as in the case without a login.
    if (!c.settings.password.empty()) {
      bool found = false;
      for (const OdbcAttribute& a : *attributes) {
        if (a.key != "PWD") continue;
        found = true;
        EXPECT_EQ(a.value, c.settings.password);
      }
      // Without this check a string that lacks PWD would pass, as the loop would compare nothing.
      EXPECT_TRUE(found);
    }
  }
}

TEST(OdbcConnectionString, RefusesBadPortsAndOptionNames) {
  // One case for each way a port can be wrong: empty, not a number, just below and just above 1 to
  // 65535, and digits with a letter between them.
  for (const char* server : {"db1,", "db1,abc", "db1,0", "db1,65536", "db1,14x4"}) {
    SCOPED_TRACE(server);
    try {
      BuildOdbcConnectionString(Server(server));
      ADD_FAILURE() << "no error";
    } catch (const DbError& e) {
      EXPECT_EQ(e.sqlState(), "HY024");
      // The message has to quote the server setting as it was given, so that the user can find it.
      EXPECT_NE(std::string(e.what()).find(server), std::string::npos) << e.what();
    }
  }
  // Names are refused rather than quoted: a ; or = inside one would end it early, and a leading
  // blank would be lost when the string is read back.
  for (const char* key : {"", "a;b", "a=b", " Port", "{x}"}) {
    SCOPED_TRACE(key);
    OdbcSettings s = Server("db1");
    s.options = {{key, "1"}};
    EXPECT_THROW(BuildOdbcConnectionString(s), DbError);
  }
}

TEST(OdbcConnectionString, LogFormHidesOnlyThePassword) {
  // The password itself contains ";PWD=" and a brace. Hiding that stopped at the first ; or the
  // first } would leave part of it in the log.
  OdbcSettings s = Server("db1,1444", "sa", "x;PWD=y}z");
  EXPECT_EQ(BuildOdbcConnectionStringForLog(s),
            "Driver={FreeTDS};Server=db1;Port=1444;Database=lis;UID=sa;PWD=");

  // Legend: connection string | the same for the log.
  const std::pair<const char*, const char*> cases[] = {
      {"Driver={FreeTDS};UID=sa;PWD=secret;Database=lis",
       "Driver={FreeTDS};UID=sa;PWD=;Database=lis"},
      {"pwd={se;cr}}et};UID=sa", "pwd=;UID=sa"},
      {"DSN=LIS; Password = secret ;Database=x", "DSN=LIS; Password =;Database=x"},
      {"PWD=a;PWD=b", "PWD=;PWD="},
      {"UID=sa;PWD=secret", "UID=sa;PWD="},
      {"Database=lis", "Database=lis"},
      {"", ""},
      // Unreadable from the attribute that cannot be read: nothing of it shows.
      {"UID=sa;PWD={secret", "UID=sa;<rest not readable, not shown>"},
      {"UID={sa;PWD=secret", "<rest not readable, not shown>"},
      {"UID=sa;PWD={se}cret};X=1", "UID=sa;<rest not readable, not shown>"},
      {"UID=sa;garbage;PWD=secret", "UID=sa;<rest not readable, not shown>"},
  };
  // The attribute name matches in any case, and the hidden value runs to the real closing brace:
  // in pwd={se;cr}}et} neither the ; nor the doubled } ends it. Where reading fails, everything
  // from that attribute on is replaced, because a password could be anywhere in it.
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(HideOdbcPassword(in), out);
  }
}

TEST(OdbcConnectionString, ParsesTheOdbcGrammar) {
  // Blanks around names are trimmed, and the empty pieces from ";;" and the final "; " are
  // skipped. "Empty=" is kept with an empty value, and {x;}}y} reads as x;}y.
  const auto parsed =
      ParseOdbcConnectionString(" Driver ={My Driver};;Server=a,1;PWD={x;}}y};Empty=; ");
  ASSERT_TRUE(parsed.has_value());
  const std::vector<OdbcAttribute> expected = {
      {"Driver", "My Driver"}, {"Server", "a,1"}, {"PWD", "x;}y"}, {"Empty", ""}};
  EXPECT_EQ(*parsed, expected);
  // One bad attribute makes the whole string unreadable, with no partial result: here an open
  // brace, then a name without =, then a value without a name.
  EXPECT_FALSE(ParseOdbcConnectionString("PWD={open").has_value());
  EXPECT_FALSE(ParseOdbcConnectionString("A=1;B").has_value());
  EXPECT_FALSE(ParseOdbcConnectionString("=1").has_value());
}

}  // namespace
}  // namespace lis::db
