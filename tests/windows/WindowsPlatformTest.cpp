// The Windows side of the platform: settings files that another program holds
// open, working folders with Chinese names, the Windows folder's Nurse.ini,
// the computer name as node name, and environment variables the host sets.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "common/Logs.h"
#include "platform/Files.h"
#include "platform/Gbk.h"
#include "platform/Os.h"
#include "platform/WideText.h"
#include "startup/SettingsFile.h"
#include "startup/SettingsState.h"
#include "tests/windows/WinTestSupport.h"

namespace lis {
namespace {

using wintest::ChineseFolder;
using wintest::ReadFileBytes;
using wintest::SetHostEnv;
using wintest::WriteFileBytes;

// The identity of the file at `path` (volume and file index), or 0.
unsigned long long FileIdentity(const std::string& path) {
  const HANDLE h = CreateFileW(Widen(path).c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = GetFileInformationByHandle(h, &info);
  CloseHandle(h);
  if (!ok) return 0;
  return (static_cast<unsigned long long>(info.nFileIndexHigh) << 32 | info.nFileIndexLow) ^
         (static_cast<unsigned long long>(info.dwVolumeSerialNumber) << 48);
}

class WindowsSettings : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const char* name :
         {"LISDISPENSE_APP_PATH", "LISDISPENSE_NODE_NAME", "LISDISPENSE_SYSTEM_DIR"})
      SetHostEnv(name, "");
    ResetGlobalVars();
  }
  ChineseFolder dir;
};

// Another program (an editor, the host itself) holds the file open, sharing
// read and write but not delete: a replace by rename would fail there.
TEST_F(WindowsSettings, FileHeldOpenByAnotherHandleIsStillRewritten) {
  const std::string ini = dir / "Nurse.ini";
  WriteFileBytes(ini, Utf8ToGbk("[DATABASE]\r\nbLog=0\r\n; 注释\r\n"));
  const HANDLE other = CreateFileW(Widen(ini).c_str(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  const unsigned long long identity = FileIdentity(ini);

  WriteIniValue(ini, "DATABASE", "bLog", kIniKindText, "1");
  WriteIniValue(ini, "LocalConfig", "FontHeight", kIniKindInteger, -14);
  EXPECT_EQ(ReadIniValue(ini, "DATABASE", "bLog", "?"), "1");
  EXPECT_EQ(ReadIniValue(ini, "localconfig", "fontheight", "?"), "-14");

  // The other handle sees the new content, every untouched byte kept.
  char buf[256] = {};
  DWORD n = 0;
  ASSERT_TRUE(ReadFile(other, buf, sizeof buf - 1, &n, nullptr));
  EXPECT_EQ(std::string(buf, n),
            Utf8ToGbk("[DATABASE]\r\nbLog=1\r\n; 注释\r\n[LocalConfig]\r\nFontHeight=-14\r\n"));
  CloseHandle(other);
  EXPECT_EQ(FileIdentity(ini), identity);  // written in place, the same file
}

// Writers in threads of their own (each with its own handle, as separate
// programs have) lose no key, and a key that no writer changes stays readable.
TEST_F(WindowsSettings, ConcurrentWritersLoseNoKey) {
  constexpr int kWriters = 4;
  constexpr int kKeysEach = 25;
  const std::string ini = dir / "Nurse.ini";
  WriteFileBytes(ini, "[DATABASE]\r\nbLog=1\r\n");
  std::vector<std::thread> writers;
  std::vector<int> failures(kWriters, 0);
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      for (int k = 0; k < kKeysEach; ++k) {
        try {
          WriteIniValue(ini, "Keys", "w" + std::to_string(w) + "k" + std::to_string(k),
                        kIniKindInteger, k);
        } catch (...) {
          ++failures[static_cast<std::size_t>(w)];
        }
      }
    });
  int readsWithoutKey = 0;
  for (int i = 0; i < 200; ++i) readsWithoutKey += ReadIniValue(ini, "DATABASE", "bLog", "") != "1";
  for (std::thread& t : writers) t.join();
  EXPECT_EQ(readsWithoutKey, 0);
  for (int w = 0; w < kWriters; ++w) {
    EXPECT_EQ(failures[static_cast<std::size_t>(w)], 0);
    for (int k = 0; k < kKeysEach; ++k)
      EXPECT_EQ(ReadIniValue(ini, "keys", "w" + std::to_string(w) + "k" + std::to_string(k), ""),
                std::to_string(k));
  }
}

TEST_F(WindowsSettings, ReadOnlyFileAndFolderAreRefusedAndKeptAsTheyWere) {
  const std::string ini = dir / "Nurse.ini";
  WriteFileBytes(ini, "[A]\r\nk=1\r\n");
  ASSERT_TRUE(SetFileAttributesW(Widen(ini).c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_THROW(WriteIniValue(ini, "A", "k", kIniKindText, "2"), IniWriteError);
  SetFileAttributesW(Widen(ini).c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(ReadFileBytes(ini), "[A]\r\nk=1\r\n");
  EXPECT_THROW(WriteIniValue(dir.path(), "A", "k", kIniKindText, "2"), IniWriteError);
}

// The host's folder has a Chinese name: folders, settings and log files all
// go through wide-character paths.
TEST_F(WindowsSettings, WorkingFolderWithAChineseName) {
  SetHostEnv("LISDISPENSE_APP_PATH", dir.path());
  SetHostEnv("LISDISPENSE_NODE_NAME", "采血台01");
  WriteFileBytes(dir / "Nurse.ini", Utf8ToGbk("[DATABASE]\r\nbLog=1\r\n"));
  EXPECT_EQ(InitGlobalVars(), kInitGlobalVarsOk);
  const TGlobalVars& g = GlobalVars();
  EXPECT_EQ(g.AppPath, dir.path());
  EXPECT_EQ(g.LocalNodeName, "采血台01");
  EXPECT_TRUE(g.LogSwitch);
  for (const char* sub :
       {"Info", "Info/采血台01", "LogFile", "BarCode", "Report", "Report/TempPicture"})
    EXPECT_TRUE(IsFolder(dir / sub)) << sub;

  AppendRunLog("样本分发 ok");
  const std::string log = ReadFileBytes(g.RunLogFile);
  EXPECT_NE(GbkToUtf8(log).find("样本分发 ok\r\n"), std::string::npos) << g.RunLogFile;
  EXPECT_NE(g.RunLogFile.find(".采血台01."), std::string::npos) << g.RunLogFile;

  // Purging old logs lists and deletes files with Chinese names too.
  for (int i = 0; i < 3; ++i)
    WriteFileBytes(dir / ("LogFile\\旧日志" + std::to_string(i) + ".txt"), "x");
  PurgeOldFiles(dir / "LogFile", "*.txt", 1);
  int left = 0;
  for (const FolderEntry& e : ListFolder(dir / "LogFile"))
    left += e.name.find(".txt") != std::string::npos;
  EXPECT_EQ(left, 1);
}

// A settings file given without a folder is the Nurse.ini of the Windows
// folder, as the profile functions of the platform resolve it.
TEST_F(WindowsSettings, FileWithoutFolderIsTheWindowsFoldersNurseIni) {
  wchar_t windows[MAX_PATH + 1] = {};
  ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH + 1), 0u);
  const std::string systemIni = Narrow(windows) + "\\Nurse.ini";
  const std::string before = ReadFileBytes(systemIni);
  const std::string section = "serveraccess-test-" + std::to_string(GetCurrentProcessId());
  try {
    WriteIniValue("Nurse.ini", section, "pathname", kIniKindText, "\\\\server\\共享");
  } catch (const IniWriteError& e) {
    GTEST_SKIP() << "the Windows folder is not writable here: " << e.what();
  }
  EXPECT_EQ(ReadIniValue("Nurse.ini", section, "pathname", ""), "\\\\server\\共享");
  EXPECT_NE(GbkToUtf8(ReadFileBytes(systemIni)).find("pathname=\\\\server\\共享"),
            std::string::npos);
  // A Nurse.ini beside the host is not that file.
  SetHostEnv("LISDISPENSE_APP_PATH", dir.path());
  EXPECT_EQ(ReadIniValue(dir / "Nurse.ini", section, "pathname", "none"), "none");
  if (before.empty())
    DeleteFileW(Widen(systemIni).c_str());
  else
    WriteFileBytes(systemIni, before);
}

// Without LISDISPENSE_NODE_NAME the node is the computer name as Windows
// reports it, which is also what Windows puts into COMPUTERNAME.
TEST_F(WindowsSettings, ComputerNameIsTheNodeName) {
  SetHostEnv("LISDISPENSE_APP_PATH", dir.path());
  const std::string computerName = EnvironmentValue("COMPUTERNAME");
  ASSERT_FALSE(computerName.empty());
  EXPECT_EQ(InitGlobalVars(), kInitGlobalVarsOk);
  EXPECT_EQ(GlobalVars().LocalNodeName, computerName);
  EXPECT_TRUE(IsFolder(dir / ("Info\\" + computerName)));
}

// Values the host sets with SetEnvironmentVariable before it starts the
// library count, also after the C runtime made its copy of the environment.
TEST_F(WindowsSettings, EnvironmentSetByTheHostIsSeen) {
  SetHostEnv("LISDISPENSE_SYSTEM_DIR", dir.path());
  EXPECT_EQ(SystemSettingsFolder(), dir.path());
  SetHostEnv("LISDISPENSE_SYSTEM_DIR", "");
  wchar_t windows[MAX_PATH + 1] = {};
  GetWindowsDirectoryW(windows, MAX_PATH + 1);
  EXPECT_EQ(SystemSettingsFolder(), Narrow(windows) + "\\");
  SetHostEnv("LISDISPENSE_APP_PATH", "D:\\检验\\reception");
  EXPECT_EQ(HostAppFolder(), "D:\\检验\\reception\\");
}

TEST(WindowsOs, ExecutableFolderEndsInABackslash) {
  const std::string exe = HostExecutablePath();
  ASSERT_FALSE(exe.empty());
  EXPECT_TRUE(PathExists(exe)) << exe;
  EXPECT_EQ(HostAppFolder(), exe.substr(0, exe.find_last_of('\\') + 1));
}

TEST(WindowsOs, NetworkShareThatCannotBeReachedReportsFalse) {
  EXPECT_FALSE(ConnectNetworkShare("", "user", "secret"));
  EXPECT_FALSE(ConnectNetworkShare("\\\\no-such-host.invalid\\share", "user", "secret"));
}

}  // namespace
}  // namespace lis
