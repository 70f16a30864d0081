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
#include "library/LibraryContext.h"
#include "platform/Dialogs.h"
#include "platform/Gbk.h"
#include "startup/SettingsState.h"

namespace lis {
namespace {

constexpr const char* kNotStarted = "库未初始化（未调用DoInitializeDLL或初始化失败），调用被忽略：";

// The started library, from DoInitializeDLL to DoDestroyDLL; the exports
// reach it through plain functions, so it is the one process-wide slot. A
// plain pointer, not an object with a destructor: the unload step runs after
// the library's static objects are destroyed, and still stops the library.
LibraryContext* g_context = nullptr;

// Writes a line of our own to the run log, or to standard error before the
// run log is known.
void LogOrStderr(const std::string& text) {
  if (!CurrentLogSettings().RunLogFile.empty()) {
    AppendRunLog(text);
    return;
  }
  std::fprintf(stderr, "lisdispense: %s\n", text.c_str());
}

bool RequireStarted(const char* operation) {
  if (g_context) return true;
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
  ResetWindowFactories();
  ResetGlobalVars();
}

bool LibraryStarted() { return g_context != nullptr; }

std::int32_t InitializeLibrary(std::int32_t /*reserved*/) {
  if (g_context) return 1;
  std::unique_ptr<LibraryContext> context;
  if (LibraryContext::Start(LibraryOptions{}, &context) != StartStatus::Started) return 0;
  g_context = context.release();
  return 1;
}

void DestroyLibrary() {
  delete g_context;  // stops the library: closes the connection, frees the data module
  g_context = nullptr;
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

std::int32_t SampleDispenseModifyEntry() {
  if (!RequireStarted("SampleDispenseModify")) return kModifyResult;
  // The result query window; its modal result is not used.
  WindowRequest request;
  request.kind = WindowKind::DispenseResultQuery;
  if (!OpenModalWindow(request)) LogOrStderr("样本分发查询窗口不可用");
  return kModifyResult;
}

void ReportExportFailure(const char* exportName, const char* what) noexcept {
  try {
    LogOrStderr(std::string("接口") + exportName + "异常：" + what);
  } catch (...) {
    // Nothing more can be reported; the export still returns its status.
  }
}

}  // namespace lis
