// Choosing the dialogs at start-up, the same on every platform; only the
// loading of the module differs (UiDialogsPosix.cpp, UiDialogsWindows.cpp).

#include "library/UiDialogs.h"

#include <exception>
#include <utility>

#include "common/Logs.h"
#include "library/LibraryWindowServices.h"
#include "platform/ScreenPresence.h"

namespace lis {
namespace {

// The Qt dialogs over `fallback`, or nullptr with `*reason` set (fallback
// then untouched).
Dialogs* LoadQtDialogs(const std::string& folder, Dialogs* fallback, std::string* reason) {
  const LisdUiMakeDialogs make = LoadUiModuleEntry(folder, reason);
  if (!make) return nullptr;
  const char* why = nullptr;
  Dialogs* dialogs = make(fallback, &LibraryWindowServices(), &why);
  if (!dialogs) *reason = why ? why : "the module made no dialogs";
  return dialogs;
}

}  // namespace

UiChoice ParseUiChoice(const std::string& value) {
  if (value == "none") return UiChoice::None;
  if (value == "qt") return UiChoice::Qt;
  if (value.empty() || value == "auto") return UiChoice::Auto;
  WriteRunLog(kRunLogCategory, "UserInterface", "未知的界面设置 \"" + value + "\"，按 auto 处理");
  return UiChoice::Auto;
}

std::unique_ptr<Dialogs> ChooseDialogs(UiChoice choice, const std::string& folder,
                                       std::unique_ptr<Dialogs> fallback) {
  if (choice == UiChoice::None || (choice == UiChoice::Auto && !ScreenAvailable())) return fallback;
  std::string reason;
  try {
    if (Dialogs* qt = LoadQtDialogs(folder, fallback.get(), &reason)) {
      fallback.release();  // now owned by the Qt dialogs
      return std::unique_ptr<Dialogs>(qt);
    }
  } catch (const std::exception& error) {
    reason = error.what();
  }
  // A reception line goes on without a screen rather than stop.
  if (choice == UiChoice::Qt)
    WriteRunLog(kRunLogCategory, "UserInterface", "界面模块无法加载，以无界面方式运行：" + reason);
  return fallback;
}

}  // namespace lis
