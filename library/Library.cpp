#include "library/Library.h"

#include <cstdio>
#include <memory>
#include <optional>

#include "common/Logs.h"
#include "common/TextUtils.h"
#include "engine/DispenseCancel.h"
#include "engine/DispenseRun.h"
#include "engine/SampleSignIn.h"
#include "engine/WorkState.h"
#include "engine/WriteToLab.h"
#include "platform/Dialogs.h"
#include "platform/Gbk.h"
#include "startup/DataModule.h"
#include "startup/SettingsFile.h"
#include "startup/SettingsState.h"

namespace lis {
namespace {

constexpr const char* kNotStarted = "库未初始化（未调用DoInitializeDLL或初始化失败），调用被忽略：";

// Plain values, not objects with destructors: the unload step runs after the
// library's static objects are destroyed.
bool g_started = false;
TdmMain* g_dm = nullptr;

// Writes a line of our own to the run log, or to standard error before the
// run log is known.
void LogOrStderr(const std::string& text) {
  if (!GlobalVars().RunLogFile.empty()) {
    AppendRunLog(text);
    return;
  }
  std::fprintf(stderr, "lisdispense: %s\n", text.c_str());
}

// Message boxes go to the run log and are answered without a screen until the
// windows are built.
void InstallDialogsFromSettings() {
  const std::string& ini = GlobalVars().IniFileName;
  const bool autoConfirm =
      ReadIniValue(ini, kIniSectionLocalConfig, "AutoConfirm", kFlagOff) == kFlagOn;
  InstallDialogs(std::make_unique<NonInteractiveDialogs>(
      [](const std::string& line) { AppendRunLog("消息框 " + line); }, autoConfirm));
}

bool RequireStarted(const char* operation) {
  if (g_started) return true;
  LogOrStderr(std::string(kNotStarted) + operation);
  return false;
}

}  // namespace

void OnLibraryLoad() {
  // Nothing to initialise per thread on this platform.
  CreateDispenseWorkState();
  InstallWriteDispenseToLab();
}

void OnLibraryUnload() {
  DestroyLibrary();
  FreeDispenseWorkState();
  InstallDialogs(nullptr);
  ResetGlobalVars();
}

bool LibraryStarted() { return g_started; }

std::int32_t InitializeLibrary(std::int32_t /*reserved*/) {
  if (g_started) return 1;
  try {
    g_dm = new TdmMain();
    InstallDialogsFromSettings();
    if (!g_dm->ConnectDatabase()) {
      DestroyLibrary();
      return 0;
    }
    g_dm->LoadLookupData();
    g_dm->LoadParameters();
    g_dm->SelectDispenseType();
  } catch (const std::exception&) {
    // A step that ends start-up has logged what it could; the result says the rest.
    DestroyLibrary();
    return 0;
  }
  SetDmMain(g_dm);
  g_started = true;
  return 1;
}

void DestroyLibrary() {
  g_started = false;
  SetDmMain(nullptr);
  delete g_dm;  // closes the connection
  g_dm = nullptr;
}

std::string HostText(const char* argumentName, const char* gbk) {
  if (gbk == nullptr) return {};
  std::optional<std::size_t> bad;
  std::string text = GbkToUtf8(gbk, &bad);
  if (bad)
    LogOrStderr(std::string("参数") + argumentName + "含有无效的GBK字节（位置" +
                std::to_string(*bad) + "），已替换");
  return text;
}

std::int32_t SampleSignEntry(const std::string& serialNo, const std::string& operatorName,
                             const std::string& operTime, std::int32_t sickTypeNo) {
  if (!RequireStarted("SampleSign")) return kSignFailed;
  return SampleSign(serialNo, operatorName, operTime, sickTypeNo);
}

std::int32_t SampleDispenseEntry(const std::string& serialNo) {
  if (!RequireStarted("SampleDispense")) return kDispenseNothing;
  return DispenseSamples(QuotedSql(serialNo));
}

std::int32_t SampleDispenseCancelEntry(const std::string& serialNo) {
  if (!RequireStarted("SampleDispenseCancel")) return kCancelFailed;
  return CancelDispense(serialNo);
}

void SampleDispenseModifyEntry() { RequireStarted("SampleDispenseModify"); }

void ReportExportFailure(const char* exportName, const char* what) noexcept {
  try {
    LogOrStderr(std::string("接口") + exportName + "异常：" + what);
  } catch (...) {
    // Nothing more can be reported; the export still returns its status.
  }
}

}  // namespace lis
