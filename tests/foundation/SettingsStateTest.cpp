// The settings state and the working folders at start-up.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "platform/DateTime.h"
#include "platform/Files.h"
#include "startup/SettingsState.h"
#include "tests/support/Environment.h"
#include "tests/support/FixedClock.h"
#include "tests/support/TempFolder.h"

namespace lis {
namespace {

using testing::TempFolder;
using testing::WriteBytes;
namespace fs = std::filesystem;

// Runs InitGlobalVars against a fresh application folder, then checks both the process-wide state
// that GlobalVars() returns and the folders and files left on disk. The fixture supplies the
// application path and node name through environment variables and pins the clock, so the dated
// log names can be compared as fixed strings. A test that needs a settings file or an obstacle in
// the folder must put it there before calling InitGlobalVars. TearDown resets the state because it
// outlives the fixture and would reach the next test.
class SettingsStateTest : public ::testing::Test {
 protected:
  void TearDown() override { ResetGlobalVars(); }
  TempFolder app;
  // Must stay declared after app, whose path this initialiser reads.
  testing::ScopedEnvironment appPath_{"LISDISPENSE_APP_PATH", app.Slash()};
  testing::ScopedEnvironment node_{"LISDISPENSE_NODE_NAME", "LAB01"};
  testing::FixedClock clock_{*DateTime::FromParts(2024, 3, 5, 23, 59, 30)};
};

TEST_F(SettingsStateTest, FillsTheStateAndCreatesTheFolders) {
  EXPECT_EQ(InitGlobalVars(), kInitGlobalVarsOk);
  const TGlobalVars& g = GlobalVars();
  EXPECT_EQ(g.LocalNodeName, "LAB01");
  EXPECT_EQ(g.AppPath, app.Slash());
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

  // Reset here so its effect can be checked; TearDown then resets again, so a second reset must be
  // harmless.
  ResetGlobalVars();
  EXPECT_TRUE(GlobalVars().AppPath.empty());
  EXPECT_TRUE(GlobalVars().RunLogFile.empty());
}

// Separators and leading or trailing dots each become one underscore, so "../x" gives three before
// the x, while the inner dot of "LAB.01" stays.
TEST_F(SettingsStateTest, ANodeNameCannotLeadFileNamesOutOfTheirFolders) {
  // legend: node name, the node as it stands in folder and file names
  struct Case {
    const char* node;
    const char* inFileNames;
  } cases[] = {{"../x", "___x"},
               {"..\\..\\x", "______x"},
               {"a/b", "a_b"},
               {"x..", "x__"},
               {"LAB.01", "LAB.01"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.node);
    testing::SetEnvironment("LISDISPENSE_NODE_NAME", c.node);
    // No reset between rounds: each call has to replace the names left by the previous node.
    ASSERT_EQ(InitGlobalVars(), kInitGlobalVarsOk);
    const TGlobalVars& g = GlobalVars();
    EXPECT_EQ(g.LocalNodeName, c.node);  // as the database knows the node
    EXPECT_EQ(g.NodeFileName, c.inFileNames);
    EXPECT_TRUE(fs::is_directory(app / "Info/" + c.inFileNames));
    EXPECT_EQ(g.RunLogFile, app / "LogFile/2024-03-05." + c.inFileNames + ".foundation_test.log");
    EXPECT_EQ(g.LisLogFile, app / "LogFile/2024-03-05." + c.inFileNames + ".WriteLisLog.log");
  }
  // Nothing was made beside the working folders, nor inside LogFile/.
  std::set<std::string> made;
  // Unchanged, "Info/../x" would resolve to an "x" beside Info and show up in this listing.
  for (const auto& e : fs::directory_iterator(app.path()))
    made.insert(Utf8FromPath(e.path().filename()));
  EXPECT_EQ(made, (std::set<std::string>{"BarCode", "Info", "LogFile", "Report"}));
  // Also shows that start-up only names the logs and writes no line to them.
  EXPECT_TRUE(fs::is_empty(app / "LogFile"));
}

TEST_F(SettingsStateTest, LogSwitchComesFromTheSettingsFile) {
  // legend: "bLog" line of section DATABASE -> switch
  struct Case {
    const char* line;
    bool on;
  } cases[] = {{"bLog=1", true}, {"BLOG = \"1\"", true}, {"bLog=0", false}, {"bLog=yes", false}};
  // The switch goes from on to off at the third case, so a value kept from an earlier round would
  // fail.
  for (const auto& c : cases) {
    WriteBytes(app / "Nurse.ini", std::string("[Database]\r\n") + c.line + "\r\n");
    ASSERT_EQ(InitGlobalVars(), kInitGlobalVarsOk);
    EXPECT_EQ(GlobalVars().LogSwitch, c.on) << c.line;
  }
}

TEST_F(SettingsStateTest, FoldersThatCannotBeMadeAreSkipped) {
  // Regular files stand where Info/ and LogFile/ should be.
  WriteBytes(app / "Info", "");
  WriteBytes(app / "LogFile", "");
  // A blocked folder neither fails the call nor stops later ones: Report/TempPicture is still
  // made, and the log name is set although its folder is missing.
  EXPECT_EQ(InitGlobalVars(), kInitGlobalVarsOk);
  EXPECT_FALSE(fs::is_directory(app / "Info"));
  EXPECT_FALSE(fs::is_directory(app / "LogFile"));
  EXPECT_TRUE(fs::is_directory(app / "Report/TempPicture"));
  EXPECT_EQ(GlobalVars().LisLogFile, app / "LogFile/2024-03-05.LAB01.WriteLisLog.log");
}

TEST_F(SettingsStateTest, AnExistingLogFolderIsPurgedPerPattern) {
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
  // Of 81 files 61 remain: 30 for each pattern plus notes.md, which matches neither. A limit
  // shared by both patterns would leave fewer. Which files survive is not checked, since all were
  // written moments apart.
  EXPECT_EQ(logs, 30);
  EXPECT_EQ(texts, 30);
  EXPECT_EQ(others, 1);
}

}  // namespace
}  // namespace lis
