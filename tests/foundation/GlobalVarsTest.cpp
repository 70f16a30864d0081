// The settings state and the working folders at start-up.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/DateTime.h"
#include "startup/uGlobalVar.h"
#include "tests/foundation/TempDir.h"

namespace lis {
namespace {

using testing::TempDir;
using testing::WriteBytes;
namespace fs = std::filesystem;

// Runs InitGlobalVars against a temporary application folder and checks both the shared GlobalVars
// state and the folders left on disk. The path, node name and clock have to be set before
// InitGlobalVars is called, because the expected file names are built from them. Each test gets
// its own folder, and TearDown clears the overrides and the shared state so that no path carries
// over into the next test.
class GlobalVarsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::SetEnv("LISDISPENSE_APP_PATH", app.path());
    testing::SetEnv("LISDISPENSE_NODE_NAME", "LAB01");
    // A fixed clock keeps the date part of the log names at 2024-03-05 on whatever day the tests
    // run.
    DateTime::SetClockForTesting([] { return *DateTime::FromParts(2024, 3, 5, 23, 59, 30); });
  }
  void TearDown() override {
    DateTime::SetClockForTesting({});
    testing::UnsetEnv("LISDISPENSE_APP_PATH");
    testing::UnsetEnv("LISDISPENSE_NODE_NAME");
    ResetGlobalVars();
  }
  TempDir app;
};

TEST_F(GlobalVarsTest, FillsTheStateAndCreatesTheFolders) {
  EXPECT_EQ(InitGlobalVars(), kInitGlobalVarsOk);
  const TGlobalVars& g = GlobalVars();
  EXPECT_EQ(g.LocalNodeName, "LAB01");
  EXPECT_EQ(g.AppPath, app.path());
  EXPECT_EQ(g.IniFileName, app / "Nurse.ini");
  // The test program stands for the host: its file name has no extension.
  EXPECT_EQ(g.RunLogFile, app / "LogFile/2024-03-05.LAB01.foundation_test.log");
  EXPECT_EQ(g.LisLogFile, app / "LogFile/2024-03-05.LAB01.WriteLisLog.log");
  EXPECT_FALSE(g.LogSwitch);  // no Nurse.ini: the default "0"
  EXPECT_EQ(g.CurrentUser.UserNo, 0);
  EXPECT_TRUE(g.CurrentUser.UserName.empty());
  for (const char* folder :
       {"Info", "Info/LAB01", "LogFile", "BarCode", "Report", "Report/TempPicture"})
    EXPECT_TRUE(fs::is_directory(app / folder)) << folder;

  ResetGlobalVars();
  EXPECT_TRUE(GlobalVars().AppPath.empty());
  EXPECT_TRUE(GlobalVars().RunLogFile.empty());
}

TEST_F(GlobalVarsTest, LogSwitchComesFromTheSettingsFile) {
  // legend: "bLog" line of section DATABASE -> switch
  struct Case {
    const char* line;
    bool on;
  } cases[] = {{"bLog=1", true}, {"BLOG = \"1\"", true}, {"bLog=0", false}, {"bLog=yes", false}};
  // The state is not reset between cases, so "bLog=0" following two cases that switch logging on
  // also shows that a repeated start overwrites the old value. The spellings vary on purpose:
  // section and key match in any letter case, blanks and quotes around the value are dropped, and
  // "yes" does not count as on.
  for (const auto& c : cases) {
    WriteBytes(app / "Nurse.ini", std::string("[Database]\r\n") + c.line + "\r\n");
    ASSERT_EQ(InitGlobalVars(), kInitGlobalVarsOk);
    EXPECT_EQ(GlobalVars().LogSwitch, c.on) << c.line;
  }
}

TEST_F(GlobalVarsTest, FoldersThatCannotBeMadeAreSkipped) {
  // Regular files stand where Info/ and LogFile/ should be.
  WriteBytes(app / "Info", "");
  WriteBytes(app / "LogFile", "");
  EXPECT_EQ(InitGlobalVars(), kInitGlobalVarsOk);
  EXPECT_FALSE(fs::is_directory(app / "Info"));
  EXPECT_FALSE(fs::is_directory(app / "LogFile"));
  // One blocked folder does not stop the later ones from being created.
  EXPECT_TRUE(fs::is_directory(app / "Report/TempPicture"));
  // The log path is filled in even though its folder does not exist.
  EXPECT_EQ(GlobalVars().LisLogFile, app / "LogFile/2024-03-05.LAB01.WriteLisLog.log");
}

TEST_F(GlobalVarsTest, AnExistingLogFolderIsPurgedPerPattern) {
  fs::create_directory(app / "LogFile");
  for (int i = 0; i < 40; ++i) {
    WriteBytes(app / ("LogFile/f" + std::to_string(i) + ".log"), "");
    WriteBytes(app / ("LogFile/f" + std::to_string(i) + ".txt"), "");
  }
  WriteBytes(app / "LogFile/notes.md", "");
  ASSERT_EQ(InitGlobalVars(), kInitGlobalVarsOk);
  int logs = 0, texts = 0, others = 0;
  for (const auto& e : fs::directory_iterator(app / "LogFile")) {
    const std::string ext = e.path().extension().string();
    (ext == ".log" ? logs : ext == ".txt" ? texts : others)++;
  }
  // The limit counts per extension: 40 files of each kind shrink to 30 and 30, not to 30 together,
  // and notes.md matches neither pattern and stays.
  EXPECT_EQ(logs, 30);
  EXPECT_EQ(texts, 30);
  EXPECT_EQ(others, 1);
}

}  // namespace
}  // namespace lis
