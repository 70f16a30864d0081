// The library as a host sees it: loaded with dlopen, six functions found by
// name, called in any order without a crash or an escaping failure.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Gbk.h"
#include "platform/db/odbc/OdbcSettings.h"
#include "tests/support/Exports.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

std::string RunCommand(const std::string& cmd) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
  if (!pipe) return out;
  std::array<char, 512> buf{};
  while (fgets(buf.data(), buf.size(), pipe.get())) out += buf.data();
  return out;
}

TEST(Exports, LibraryShowsExactlyTheSixFunctions) {
  const std::string out =
      RunCommand(std::string("nm -D --defined-only ") + LISD_LIBRARY_PATH + " 2>&1");
  std::vector<std::string> names;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string address, type, name;
    fields >> address >> type >> name;
    ASSERT_FALSE(name.empty()) << "unexpected nm line: " << line;
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  const std::vector<std::string> expected = {"DoDestroyDLL",         "DoInitializeDLL",
                                             "SampleDispense",       "SampleDispenseCancel",
                                             "SampleDispenseModify", "SampleSign"};
  EXPECT_EQ(names, expected) << out;
}

// The run-log line of a connection made with the default settings (no
// Nurse.ini keys): the default ODBC driver and nothing else.
const std::string kDefaultConnectionLine =
    "数据库连接：Driver={" + std::string(lis::db::kDefaultOdbcDriver) + "}\r\n";
constexpr const char* kConnectFailedBox = "消息框 [严重错误] 数据库连接错误！";

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
    ++n;
  return n;
}

// A loaded library with its exports, in a working folder of its own.
class LoadedLibrary : public ::testing::Test {
 protected:
  using InitFn = lis::testing::InitFn;
  using DestroyFn = lis::testing::DestroyFn;
  using SignFn = lis::testing::SignFn;
  using SerialFn = lis::testing::SerialFn;
  using ModifyFn = lis::testing::ModifyFn;

  void SetUp() override {
    setenv("LISDISPENSE_APP_PATH", dir_.c_str(), 1);
    setenv("LISDISPENSE_NODE_NAME", "LAB01", 1);
    setenv("LISDISPENSE_SYSTEM_DIR", dir_.c_str(), 1);
    handle_ = dlopen(LISD_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    init_ = Get<InitFn>("DoInitializeDLL");
    destroy_ = Get<DestroyFn>("DoDestroyDLL");
    sign_ = Get<SignFn>("SampleSign");
    dispense_ = Get<SerialFn>("SampleDispense");
    cancel_ = Get<SerialFn>("SampleDispenseCancel");
    modify_ = Get<ModifyFn>("SampleDispenseModify");
  }

  void TearDown() override {
    if (handle_) dlclose(handle_);
  }

  template <typename Fn>
  Fn Get(const char* name) {
    void* sym = dlsym(handle_, name);
    EXPECT_NE(sym, nullptr) << name;
    return reinterpret_cast<Fn>(sym);
  }

  std::string RunLogText() const {
    std::string all;
    if (!fs::exists(dir_ / "LogFile")) return all;
    for (const auto& e : fs::directory_iterator(dir_ / "LogFile")) {
      std::ifstream in(e.path(), std::ios::binary);
      all += std::string(std::istreambuf_iterator<char>(in), {});
    }
    return lis::GbkToUtf8(all);
  }

  lis::testing::TempFolder folder_{"lisd-exports"};
  fs::path dir_ = folder_.path();
  void* handle_ = nullptr;
  InitFn init_ = nullptr;
  DestroyFn destroy_ = nullptr;
  SignFn sign_ = nullptr;
  SerialFn dispense_ = nullptr;
  SerialFn cancel_ = nullptr;
  ModifyFn modify_ = nullptr;
};

TEST_F(LoadedLibrary, EveryExportBeforeStartReportsFailure) {
  EXPECT_EQ(sign_("1001", "nurse", "2024-03-05 14:20:00", 1), -1);
  EXPECT_EQ(dispense_("1001"), -1);
  EXPECT_EQ(cancel_("1001"), -1);
  EXPECT_EQ(modify_(), -1);
  EXPECT_EQ(destroy_(), 1);
  EXPECT_EQ(destroy_(), 1);
  // Null pointers from a careless host are empty texts, not a crash.
  EXPECT_EQ(sign_(nullptr, nullptr, nullptr, 0), -1);
  EXPECT_EQ(dispense_(nullptr), -1);
  EXPECT_EQ(cancel_(nullptr), -1);
}

// A folder without Nurse.ini: the default settings name no database server, so
// start-up fails (0) after making the folders and saying why in the run log.
TEST_F(LoadedLibrary, StartMakesTheWorkingFoldersAndLogs) {
  const int32_t first = init_(0);
  EXPECT_EQ(first, 0);
  for (const char* sub :
       {"Info", "Info/LAB01", "LogFile", "BarCode", "Report", "Report/TempPicture"})
    EXPECT_TRUE(fs::is_directory(dir_ / sub)) << sub;
  // Calls in an unexpected order: a second start, then use, then two stops.
  // A failed start leaves nothing started: the second tries again and fails the same way.
  const int32_t second = init_(0);
  EXPECT_EQ(second, 0);
  const std::string log = RunLogText();
  EXPECT_EQ(Count(log, kDefaultConnectionLine), 2u) << log;
  EXPECT_EQ(Count(log, kConnectFailedBox), 2u) << log;
  EXPECT_EQ(modify_(), -1);
  EXPECT_EQ(destroy_(), 1);
  EXPECT_EQ(destroy_(), 1);
  EXPECT_EQ(dispense_("1001"), -1);
}

TEST_F(LoadedLibrary, InvalidGbkArgumentIsReportedNotFatal) {
  init_(0);
  const char garbled[] = "10\xff\x01";
  EXPECT_NE(dispense_(garbled), 0);
  EXPECT_NE(sign_(garbled, "\x81", "2024-03-05", 0), 0);
  destroy_();
  const std::string log = RunLogText();
  EXPECT_NE(log.find("参数SerialNo含有无效的GBK字节（位置2）"), std::string::npos) << log;
  EXPECT_NE(log.find("参数Operator含有无效的GBK字节（位置0）"), std::string::npos) << log;
}

TEST_F(LoadedLibrary, UnreadableSettingsFileGivesDefaults) {
  // A folder where Nurse.ini should be cannot be read as a file.
  fs::create_directories(dir_ / "Nurse.ini");
  const int32_t r = init_(0);
  // The defaults: the SQL Server engine through the default driver, with no
  // server named, so start-up fails; the settings that cannot be written
  // back are reported, and the folder is left as it was.
  EXPECT_EQ(r, 0);
  EXPECT_EQ(destroy_(), 1);
  const std::string log = RunLogText();
  EXPECT_EQ(Count(log, kDefaultConnectionLine), 1u) << log;
  EXPECT_NE(log.find("数据库设置无法写回："), std::string::npos) << log;
  EXPECT_TRUE(fs::is_directory(dir_ / "Nurse.ini"));
  EXPECT_TRUE(fs::is_empty(dir_ / "Nurse.ini"));
}

}  // namespace
