// Settings files: reading with profile-file rules, rewriting without touching
// anything else, refused writes.

#include <gtest/gtest.h>
#ifndef _WIN32
#  include <sys/stat.h>
#  include <sys/wait.h>
#  include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>

#include "platform/Files.h"
#include "platform/Gbk.h"
#include "startup/SettingsFile.h"
#include "tests/support/Environment.h"
#include "tests/support/TempFolder.h"

namespace lis {
namespace {

using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

class SettingsFileTest : public ::testing::Test {
 protected:
  TempFolder dir;
  std::string ini = dir / "Nurse.ini";
};

TEST_F(SettingsFileTest, ReadsWithProfileFileRules) {
  // GBK file with CR LF, comments, quotes, blanks and a key outside any section.
  WriteBytes(ini, Utf8ToGbk("orphan=outside\r\n"
                            "; comment\r\n"
                            "[DATABASE]\r\n"
                            "  Data Source = srv01  \r\n"
                            ";bLog=1\r\n"
                            "bLog=0\r\n"
                            "bLog=1\r\n"
                            "Password=\"  quoted  \"\r\n"
                            "single='x'\r\n"
                            "mixed=\"x'\r\n"
                            "bare line\r\n"
                            "empty=\r\n"
                            "[ LocalConfig ]\n"
                            "未设置分发项目时分发提示=否\n"
                            "FontHeight=-12\n"
                            "[database]\r\n"
                            "late=second section of the same name\r\n"));
  // legend: section, key -> value read with default "<def>"
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"DATABASE", "Data Source", "srv01"},    // blanks around key and value
      {"database", "DATA SOURCE", "srv01"},    // letter case of section and key
      {"DATABASE", "bLog", "0"},               // first line of the key; comment skipped
      {"DATABASE", "Password", "  quoted  "},  // one pair of quotes, inner blanks kept
      {"DATABASE", "single", "x"},
      {"DATABASE", "mixed", "\"x'"},  // quotes that do not pair stay
      {"DATABASE", "empty", ""},
      {"DATABASE", "bare line", "<def>"},  // a line without '=' is no key
      {"DATABASE", "orphan", "<def>"},
      {"DATABASE", "late", "<def>"},  // only the first section of a name counts
      {"LocalConfig", "未设置分发项目时分发提示", "否"},
      {"localconfig", "fontheight", "-12"},  // LF-only lines
      {"LocalConfig", "Data Source", "<def>"},
      {"NoSuchSection", "bLog", "<def>"},
      {"DATABASE", "", "<def>"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReadIniValue(ini, c.section, c.key, "<def>"), c.expected)
        << c.section << " / " << c.key;
}

TEST_F(SettingsFileTest, LetterCaseFoldsOnlyAsciiLetters) {
  // 0x81 0x41 ("丄") and 0x81 0x61 ("乤") differ only in a second byte that
  // looks like 'A' and 'a'; they are different keys.
  WriteBytes(ini, "[S]\r\n\x81\x41=upper\r\n");
  EXPECT_EQ(ReadIniValue(ini, "S", "丄", "<def>"), "upper");
  EXPECT_EQ(ReadIniValue(ini, "S", "乤", "<def>"), "<def>");
}

TEST_F(SettingsFileTest, MissingOrUnreadableFilesGiveTheDefault) {
  EXPECT_EQ(ReadIniValue(dir / "missing.ini", "DATABASE", "bLog", "0"), "0");
  std::filesystem::create_directory(dir / "folder.ini");
  EXPECT_EQ(ReadIniValue(dir / "folder.ini", "DATABASE", "bLog", "0"), "0");
#ifndef _WIN32
  ASSERT_EQ(::mkfifo((dir / "fifo.ini").c_str(), 0644), 0);  // would block a plain read
  EXPECT_EQ(ReadIniValue(dir / "fifo.ini", "DATABASE", "bLog", "0"), "0");
#endif
}

TEST_F(SettingsFileTest, ValuesAreCutAt2047BytesOnACharacterBoundary) {
  const std::string zhong = "\xd6\xd0";  // "中" in GBK
  // legend: GBK value in the file -> expected GBK bytes read
  struct Case {
    std::string stored;
    std::string expected;
  } cases[] = {
      {std::string(2047, 'a'), std::string(2047, 'a')},
      {std::string(3000, 'b'), std::string(2047, 'b')},
      {std::string(2046, 'c') + zhong, std::string(2046, 'c')},  // no half character
      {std::string(2045, 'd') + zhong + "e", std::string(2045, 'd') + zhong},
      {"\"" + std::string(2047, 'f') + "\"", std::string(2047, 'f')},  // quotes first, then the cut
  };
  for (const auto& c : cases) {
    WriteBytes(ini, "[S]\r\nk=" + c.stored + "\r\n");
    EXPECT_EQ(Utf8ToGbk(ReadIniValue(ini, "S", "k", "")), c.expected) << c.stored.size();
  }
}

TEST_F(SettingsFileTest, WritingKeepsEveryOtherByte) {
  const std::string before =
      "; settings of reception desk 3\r\n"
      "[DATABASE]\r\n"
      "Data Source=srv01\r\n"
      "  User ID = sa   \r\n"
      "\r\n"
      "; the password follows\r\n"
      "[LocalConfig]\r\n"
      "FontHeight=-14\r\n"
      "\r\n"
      ";end\r\n";
  WriteBytes(ini, before);

  WriteIniValue(ini, "database", "user id", kIniKindText, "lab");    // replaced in place
  WriteIniValue(ini, "DATABASE", "Password", kIniKindText, "A1B2");  // after the last key
  WriteIniValue(ini, "LocalConfig", "FontHeight", kIniKindInteger, -12);
  WriteIniValue(ini, "LocalParaResult", "Remember", kIniKindBoolean, true);  // new section
  EXPECT_EQ(ReadBytes(ini),
            "; settings of reception desk 3\r\n"
            "[DATABASE]\r\n"
            "Data Source=srv01\r\n"
            "  User ID =lab\r\n"
            "Password=A1B2\r\n"
            "\r\n"
            "; the password follows\r\n"
            "[LocalConfig]\r\n"
            "FontHeight=-12\r\n"
            "\r\n"
            ";end\r\n"
            "[LocalParaResult]\r\n"
            "Remember=1\r\n");
  EXPECT_EQ(ReadIniValue(ini, "DATABASE", "User ID", ""), "lab");

  // Any other kind writes nothing, not even a new file.
  WriteIniValue(dir / "other.ini", "S", "k", 4, "x");
  EXPECT_FALSE(std::filesystem::exists(dir / "other.ini"));
  // Nothing but the file itself is left in its folder.
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.Slash())) entries += e.exists();
  EXPECT_EQ(entries, 1);
}

TEST_F(SettingsFileTest, WritingCreatesFileSectionAndKey) {
  // legend: file before (nullptr: missing) -> file after writing [New] k=v
  struct Case {
    const char* before;
    const char* after;
  } cases[] = {
      {nullptr, "[New]\r\nk=v\r\n"},
      {"", "[New]\r\nk=v\r\n"},
      {"[A]\nx=1", "[A]\nx=1\n[New]\nk=v\n"},  // LF file, no final line end
      {"[New]", "[New]\r\nk=v\r\n"},           // section without keys or line end
      {"[New]\r\n; only a comment\r\n", "[New]\r\nk=v\r\n; only a comment\r\n"},
      {"[new]\r\nk=old\r\n", "[new]\r\nk=v\r\n"},
      {"[New]\r\nk\r\n", "[New]\r\nk=v\r\nk\r\n"},  // a bare line is no key
  };
  for (const auto& c : cases) {
    std::filesystem::remove(ini);
    if (c.before) WriteBytes(ini, c.before);
    WriteIniValue(ini, "New", "k", kIniKindText, "v");
    EXPECT_EQ(ReadBytes(ini), c.after) << (c.before ? c.before : "(missing)");
  }
}

TEST_F(SettingsFileTest, ChineseKeysAndValuesAreGbkOnDisk) {
  WriteIniValue(ini, "LocalConfig", "未设置分发项目时分发提示", kIniKindText, "系统运行");
  EXPECT_EQ(ReadBytes(ini), "[LocalConfig]\r\n" + Utf8ToGbk("未设置分发项目时分发提示") + "=" +
                                "\xcf\xb5\xcd\xb3\xd4\xcb\xd0\xd0\r\n");
  EXPECT_EQ(ReadIniValue(ini, "LOCALCONFIG", "未设置分发项目时分发提示", ""), "系统运行");
}

TEST_F(SettingsFileTest, RefusedWritesLeaveTheFileAsItWas) {
  const std::string before = "[DATABASE]\r\nPassword=old\r\n";
  WriteBytes(ini, before);
  namespace fs = std::filesystem;
  constexpr fs::perms kReadOnly = fs::perms::owner_read | fs::perms::group_read |
                                  fs::perms::others_read;  // the read-only attribute on Windows
  fs::permissions(PathFromUtf8(ini), kReadOnly);
  try {
    WriteIniValue(ini, "DATABASE", "Password", kIniKindText, "new");
    FAIL() << "a read-only file was written";
  } catch (const IniWriteError& e) {
    EXPECT_NE(std::string(e.what()).find(ini), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("read-only"), std::string::npos) << e.what();
  }
  EXPECT_EQ(ReadBytes(ini), before);
  fs::permissions(PathFromUtf8(ini), kReadOnly | fs::perms::owner_write);

  // Texts that would add or change other settings are refused as well.
  // legend: section, key, value
  const char* bad[][3] = {
      {"DATABASE", "Password", "x\r\nbLog=1"},
      {"DATABASE", "a=b", "x"},
      {"DATABASE", ";k", "x"},
      {"DATABASE", "[k", "x"},
      {"DATA\nBASE", "k", "x"},
      {"DATABASE", " ", "x"},
      {"", "k", "x"},
  };
  for (const auto& b : bad) {
    EXPECT_THROW(WriteIniValue(ini, b[0], b[1], kIniKindText, b[2]), IniWriteError) << b[1];
    EXPECT_EQ(ReadBytes(ini), before);
  }

  EXPECT_THROW(WriteIniValue(dir / "no/such/folder/Nurse.ini", "S", "k", kIniKindText, "v"),
               IniWriteError);
  std::filesystem::create_directory(dir / "folder.ini");
  EXPECT_THROW(WriteIniValue(dir / "folder.ini", "S", "k", kIniKindText, "v"), IniWriteError);
}

// POSIX only: Windows rewrites in place (its own tests), which keeps both.
#ifndef _WIN32
TEST_F(SettingsFileTest, RewriteKeepsPermissionsAndSymbolicLinks) {
  WriteBytes(ini, "[S]\r\nk=1\r\n");
  ASSERT_EQ(::chmod(ini.c_str(), 0640), 0);
  const std::string link = dir / "link.ini";
  std::filesystem::create_symlink(ini, link);

  WriteIniValue(link, "S", "k", kIniKindText, "2");
  struct stat st {};
  ASSERT_EQ(::stat(ini.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadBytes(ini), "[S]\r\nk=2\r\n");
}
#endif

TEST_F(SettingsFileTest, NameWithoutFolderMeansTheSystemSettingsFolder) {
  const testing::ScopedEnvironment systemDir("LISDISPENSE_SYSTEM_DIR", dir.Slash());
  WriteBytes(ini, "[serveraccess]\r\npathname=//srv/share\r\n");
  EXPECT_EQ(ReadIniValue("Nurse.ini", "serveraccess", "pathname", ""), "//srv/share");
  WriteIniValue("Nurse.ini", "serveraccess", "username", kIniKindText, "u");
  EXPECT_EQ(ReadIniValue(ini, "serveraccess", "username", ""), "u");
}

// Separate processes, made with fork; the Windows tests have writers in threads.
#ifndef _WIN32
TEST_F(SettingsFileTest, ConcurrentWritersLoseNoKeyAndReadersSeeWholeFiles) {
  constexpr int kWriters = 4;
  constexpr int kKeysEach = 25;
  WriteBytes(ini, "[DATABASE]\r\nbLog=1\r\n");
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failures = 0;
      for (int k = 0; k < kKeysEach; ++k) {
        try {
          WriteIniValue(ini, "Keys", "w" + std::to_string(w) + "k" + std::to_string(k),
                        kIniKindInteger, k);
        } catch (...) {
          ++failures;
        }
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  // Meanwhile a reader must always find the key that every version holds.
  int readsWithoutKey = 0;
  for (int i = 0; i < 200; ++i) readsWithoutKey += ReadIniValue(ini, "DATABASE", "bLog", "") != "1";
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(readsWithoutKey, 0);
  for (int w = 0; w < kWriters; ++w)
    for (int k = 0; k < kKeysEach; ++k)
      EXPECT_EQ(ReadIniValue(ini, "keys", "w" + std::to_string(w) + "k" + std::to_string(k), ""),
                std::to_string(k));
}
#endif

}  // namespace
}  // namespace lis
