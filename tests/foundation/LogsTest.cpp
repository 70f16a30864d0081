// Log lines, the purge of old log files, message box kinds.

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef _WIN32
#  include <sys/wait.h>
#  include <unistd.h>
#endif

#include "common/InfoBox.h"
#include "common/Logs.h"
#include "platform/DateTime.h"
#include "platform/Dialogs.h"
#include "platform/Files.h"
#include "platform/Gbk.h"
#include "startup/SettingsState.h"
#include "tests/support/FixedClock.h"
#include "tests/support/TempFolder.h"

namespace lis {
namespace {

using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;
namespace fs = std::filesystem;

class LogLineTest : public ::testing::Test {
 protected:
  void TearDown() override { ResetGlobalVars(); }
  testing::FixedClock clock_{*DateTime::FromParts(2024, 3, 5, 8, 5, 3, 7)};
  TempFolder dir;
  std::string log = dir / "2024-03-05.LAB01.Nurse.log";
};

TEST_F(LogLineTest, LinesAreGbkWithTimeAndCrLf) {
  WriteBytes(log, "earlier line\r\n");
  AppendLogLine(log, "数据库连接：Provider=x", true);
  AppendLogLine(log, "select *\n  from t", true);  // written as given
  EXPECT_EQ(ReadBytes(log), "earlier line\r\n08:05:03.007 | " + Utf8ToGbk("数据库连接：") +
                                "Provider=x\r\n08:05:03.007 | select *\n  from t\r\n");
}

TEST_F(LogLineTest, EveryLineStartsWithItsTimeToTheMillisecond) {
  // One line each; times where a wrong digit or a lost leading zero shows.
  const struct {
    int hour, minute, second, msec;
    const char* stamp;
  } cases[] = {{0, 0, 0, 0, "00:00:00.000"},
               {23, 59, 59, 999, "23:59:59.999"},
               {10, 7, 40, 90, "10:07:40.090"},
               {9, 30, 5, 105, "09:30:05.105"}};
  std::string expected;
  for (const auto& c : cases) {
    clock_.Set(*DateTime::FromParts(2024, 3, 5, c.hour, c.minute, c.second, c.msec));
    AppendLogLine(log, "line", true);
    AppendLogLines(log, {"lines"});
    expected += std::string(c.stamp) + " | line\r\n" + c.stamp + " | lines\r\n";
  }
  EXPECT_EQ(ReadBytes(log), expected);
}

TEST_F(LogLineTest, UnforcedLinesFollowTheLogSwitch) {
  AppendLogLine(log, "off", false);
  EXPECT_FALSE(fs::exists(log));
  GlobalVars().LogSwitch = true;
  PublishLogSettings();
  AppendLogLine(log, "on", false);
  EXPECT_EQ(ReadBytes(log), "08:05:03.007 | on\r\n");
}

TEST_F(LogLineTest, RunLogLinesCarryCategoryAndCode) {
  WriteRunLog(kRunLogCategory, "0001", "before start-up");  // no run log yet: dropped
  GlobalVars().RunLogFile = log;
  PublishLogSettings();
  WriteRunLog(kRunLogCategory, "0004", "事务错误:update t set a=1");
  EXPECT_EQ(ReadBytes(log),
            "08:05:03.007 | " + Utf8ToGbk("系统运行 0004 事务错误:update t set a=1") + "\r\n");
}

TEST_F(LogLineTest, UnwritableLogIsDroppedAndReportedOnce) {
  // A regular file stands where the log folder should be. (This is the only
  // test of the program that makes a log line fail, so the report is its.)
  WriteBytes(dir / "LogFile", "not a folder");
  const std::string blocked = dir / "LogFile/2024-03-05.LAB01.Nurse.log";
  ::testing::internal::CaptureStderr();
  AppendLogLine(blocked, "first", true);
  AppendLogLine(blocked, "second", true);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(blocked), std::string::npos) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line only: " << err;
  EXPECT_EQ(ReadBytes(dir / "LogFile"), "not a folder");
}

TEST_F(LogLineTest, EachLineIsInTheFileWhenTheCallReturns) {
  AppendLogLine(log, "first", true);
  EXPECT_EQ(ReadBytes(log), "08:05:03.007 | first\r\n");
  AppendLogLine(log, "second", true);
  EXPECT_EQ(ReadBytes(log), "08:05:03.007 | first\r\n08:05:03.007 | second\r\n");
  // Closing the files held changes nothing for the next line.
  CloseLogFiles();
  AppendLogLine(log, "third", true);
  EXPECT_EQ(ReadBytes(log),
            "08:05:03.007 | first\r\n08:05:03.007 | second\r\n08:05:03.007 | third\r\n");
}

TEST_F(LogLineTest, LinesWrittenTogetherAreThoseFromTheFirstOnInOrder) {
  AppendLogLine(log, "before", true);
  AppendLogLines(log, {"skipped", "第一", "select *\n  from t"}, 1);
  AppendLogLines(log, {"none"}, 1);
  EXPECT_EQ(ReadBytes(log), "08:05:03.007 | before\r\n08:05:03.007 | " + Utf8ToGbk("第一") +
                                "\r\n08:05:03.007 | select *\n  from t\r\n");
}

// On Windows the deleted file keeps its name while the handle is held, and
// the next line lets it go when the system reports the deletion pending; not
// every Windows layer the tests run on reports it.
#ifndef _WIN32
TEST_F(LogLineTest, ADeletedLogIsMadeAgainByTheNextLine) {
  // The purge, or a person, deletes the file between two lines.
  AppendLogLine(log, "before", true);
  fs::remove(log);
  AppendLogLine(log, "after", true);
  EXPECT_EQ(ReadBytes(log), "08:05:03.007 | after\r\n");
}
#endif

TEST_F(LogLineTest, LinesGoToTheFileTheyNameWhenNamesChange) {
  // More files than are held open at once, in turns: the logs of one start
  // and those of a new day or other settings.
  std::vector<std::string> files;
  for (int i = 0; i < 6; ++i) files.push_back(dir / ("2024-03-0" + std::to_string(i) + ".log"));
  for (int round = 0; round < 3; ++round)
    for (std::size_t i = 0; i < files.size(); ++i)
      AppendLogLine(files[(i * 5 + static_cast<std::size_t>(round)) % files.size()],
                    "line " + std::to_string(round), true);
  for (const std::string& file : files)
    EXPECT_EQ(ReadBytes(file),
              "08:05:03.007 | line 0\r\n08:05:03.007 | line 1\r\n08:05:03.007 | line 2\r\n")
        << file;
}

#ifdef __linux__
TEST_F(LogLineTest, TheLogStaysOpenBetweenLines) {
  // The descriptors of this process that name the log.
  auto openOnLog = [&] {
    std::vector<std::string> fds;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      if (fs::read_symlink(e.path(), ec) == fs::path(log)) fds.push_back(e.path().filename());
    }
    return fds;
  };
  AppendLogLine(log, "first", true);
  const std::vector<std::string> held = openOnLog();
  ASSERT_EQ(held.size(), 1u);
  for (int i = 0; i < 10; ++i) AppendLogLine(log, "more", true);
  EXPECT_EQ(openOnLog(), held);
  CloseLogFiles();
  EXPECT_TRUE(openOnLog().empty());
}
#endif

#ifndef _WIN32
TEST_F(LogLineTest, SeveralProcessesAppendWholeLinesToOneFile) {
  constexpr int kProcesses = 4, kLines = 300;
  AppendLogLine(log, "parent", true);  // the parent holds the file open too
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const std::string text = "process " + std::to_string(p) + " " + std::string(200, 'x');
      for (int i = 0; i < kLines; ++i) AppendLogLine(log, text, true);
      _exit(0);
    }
    children.push_back(pid);
  }
  for (int i = 0; i < kLines; ++i) AppendLogLine(log, "parent", true);
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
  }
  // Every line whole, none lost.
  std::istringstream in(ReadBytes(log));
  std::vector<int> counts(kProcesses + 1, 0);
  for (std::string line; std::getline(in, line);) {
    if (line == "08:05:03.007 | parent\r") {
      ++counts[kProcesses];
      continue;
    }
    bool known = false;
    for (int p = 0; p < kProcesses; ++p)
      if (line ==
          "08:05:03.007 | process " + std::to_string(p) + " " + std::string(200, 'x') + "\r") {
        ++counts[static_cast<std::size_t>(p)];
        known = true;
      }
    EXPECT_TRUE(known) << line;
  }
  EXPECT_EQ(counts, std::vector<int>({kLines, kLines, kLines, kLines, kLines + 1}));
}
#endif

// ---------------------------------------------------------------------------

class PurgeTest : public ::testing::Test {
 protected:
  // Creates `name` with its last-write time at noon (local time) of the day
  // `daysAgo` before 2024-03-05, or at `hour` of that day.
  void MakeFile(const std::string& name, int daysAgo, int hour = 12) {
    WriteBytes(dir / name, "x");
    SetTime(name, daysAgo, hour);
  }
  void SetTime(const std::string& name, int daysAgo, int hour) {
    std::tm tm{};
    tm.tm_year = 2024 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = 5 - daysAgo;  // mktime normalises
    tm.tm_hour = hour;
    tm.tm_isdst = -1;
    ASSERT_TRUE(testing::SetModifiedTime(dir / name, std::mktime(&tm))) << name;
  }
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path()))
      names.insert(Utf8FromPath(e.path().filename()));
    return names;
  }
  TempFolder dir;
};

TEST_F(PurgeTest, OldestDaysGoFirstWhateverTheNames) {
  // a00.log is the newest and a39.log the oldest: name order is the reverse
  // of day order.
  std::set<std::string> expected;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "a" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".log";
    MakeFile(name, i);
    if (i < 30) expected.insert(name);
  }
  PurgeOldFiles(dir.Slash(), "*.log", 30);
  EXPECT_EQ(Names(), expected);
}

TEST_F(PurgeTest, SameDayFollowsNameOrderIgnoringCase) {
  for (int i = 0; i < 29; ++i) MakeFile("new" + std::to_string(i) + ".LOG", 0);
  MakeFile("B.log", 3, 1);   // same day as a.log, earlier in that day
  MakeFile("a.log", 3, 23);  // sorts first ignoring case, so it goes
  PurgeOldFiles(dir.Slash(), "*.log", 30);
  EXPECT_EQ(Names().count("a.log"), 0u);
  EXPECT_EQ(Names().count("B.log"), 1u);
  EXPECT_EQ(Names().size(), 30u);
}

TEST_F(PurgeTest, PatternsArePurgedSeparately) {
  for (int i = 0; i < 35; ++i) {
    MakeFile("t" + std::to_string(i) + ".txt", i);
    MakeFile("t" + std::to_string(i) + ".text", i);
  }
  MakeFile("old.txt.bak", 99);
  MakeFile("old.txtx", 99);
  PurgeOldFiles(dir.Slash(), "*.txt", 30);
  EXPECT_EQ(Names().size(), 30u + 35u + 2u);
  PurgeOldFiles(dir.Slash() + "/", "*.text", 30);
  EXPECT_EQ(Names().size(), 30u + 30u + 2u);
  EXPECT_EQ(Names().count("t0.text"), 1u);
  EXPECT_EQ(Names().count("t34.text"), 0u);
}

TEST_F(PurgeTest, WhatCannotBeDeletedIsSkippedAndMissingFoldersAreFine) {
  fs::create_directory(dir / "archive.log");  // a folder matching the pattern, the oldest
  SetTime("archive.log", 50, 12);
  MakeFile("x.log", 2);
  MakeFile("y.log", 1);
  PurgeOldFiles(dir.Slash(), "*.log", 1);
  // The folder counts as the first one removed; then x.log goes.
  EXPECT_EQ(Names(), (std::set<std::string>{"archive.log", "y.log"}));
  PurgeOldFiles(dir / "missing", "*.log", 0);
}

// ---------------------------------------------------------------------------

class RecordingDialogs : public Dialogs {
 public:
  RecordingDialogs(std::vector<MessageBoxRequest>& shown, int answer)
      : shown_(shown), answer_(answer) {}
  int ShowMessage(const MessageBoxRequest& request) override {
    shown_.push_back(request);
    if (answer_ < 0) throw std::runtime_error("no display");
    return answer_;
  }
  int ShowModalWindow(ModalWindowLogic&) override { return kButtonCancel; }

 private:
  std::vector<MessageBoxRequest>& shown_;
  int answer_;
};

class InfoBoxTest : public ::testing::Test {
 protected:
  void Answer(int button) { InstallDialogs(std::make_unique<RecordingDialogs>(shown, button)); }
  void TearDown() override { InstallDialogs(nullptr); }
  std::vector<MessageBoxRequest> shown;
};

TEST_F(InfoBoxTest, KindsGiveCaptionIconButtonsAndDefault) {
  using enum MessageIcon;
  using B = MessageButtons;
  // legend: kind, caption, icon, buttons, default button, no focus
  struct Case {
    int kind;
    const char* caption;
    MessageIcon icon;
    MessageButtons buttons;
    int defaultButton;
    bool noFocus;
  } cases[] = {
      {1, "严重错误", Error, B::Ok, kButtonOk, false},
      {2, "一般错误", Error, B::Ok, kButtonOk, false},
      {3, "警告信息", Warning, B::Ok, kButtonOk, false},
      {4, "提示信息", Information, B::Ok, kButtonOk, false},
      {5, "操作信息", Information, B::Ok, kButtonOk, false},
      {6, "选择信息", Question, B::YesNo, kButtonYes, false},
      {7, "选择信息", Question, B::YesNo, kButtonNo, false},
      {8, "选择信息", Question, B::YesNoCancel, kButtonYes, false},
      {11, "选择信息", None, B::YesNo, kButtonYes, true},
  };
  Answer(kButtonNo);
  for (const auto& c : cases) {
    shown.clear();
    EXPECT_EQ(ShowInfoBox("数据库连接错误！", c.kind), kButtonNo);
    ASSERT_EQ(shown.size(), 1u) << c.kind;
    const MessageBoxRequest& r = shown[0];
    EXPECT_EQ(r.text, "数据库连接错误！");
    EXPECT_EQ(r.caption, c.caption) << c.kind;
    EXPECT_EQ(r.icon, c.icon) << c.kind;
    EXPECT_EQ(r.buttons, c.buttons) << c.kind;
    EXPECT_EQ(r.defaultButton, c.defaultButton) << c.kind;
    EXPECT_EQ(r.noFocus, c.noFocus) << c.kind;
  }
}

TEST_F(InfoBoxTest, OtherKindsAndFailedBoxesGiveCancel) {
  Answer(kButtonYes);
  for (int kind : {0, 9, 10, 12, -1}) EXPECT_EQ(ShowInfoBox("x", kind), kButtonCancel) << kind;
  EXPECT_TRUE(shown.empty());
  Answer(-1);  // the dialogs fail to show the box
  EXPECT_EQ(ShowInfoBox("删除吗?", 6), kButtonCancel);
}

}  // namespace
}  // namespace lis
