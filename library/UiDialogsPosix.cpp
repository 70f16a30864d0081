// Loading the Qt module with dlopen from the library's own folder.

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "common/Logs.h"
#include "library/LibraryWindowServices.h"
#include "library/UiDialogs.h"
#include "platform/DialogsModule.h"

namespace lis {
namespace {

// The folder of the file this code was loaded from (the shared library, or
// the program that links the library statically).
std::string OwnFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&OwnFolder), &info) == 0 || !info.dli_fname) return ".";
  return std::filesystem::path(info.dli_fname).parent_path().string();
}

// The Qt dialogs over `fallback`, or nullptr with `*reason` set (fallback
// then untouched).
Dialogs* LoadQtDialogs(const std::string& folder, Dialogs* fallback, std::string* reason) {
  const std::string file =
      (std::filesystem::path(folder.empty() ? OwnFolder() : folder) / kUiModuleFile).string();
  // Never closed: Qt cannot be unloaded and started again in one process, and
  // the dialogs it made live in the module's code.
  void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* error = dlerror();
    *reason = error ? error : file;
    return nullptr;
  }
  auto make = reinterpret_cast<LisdUiMakeDialogs>(dlsym(module, LISD_UI_ENTRY_NAME));
  if (!make) {
    *reason = file + ": no entry " LISD_UI_ENTRY_NAME;
    return nullptr;
  }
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

bool DisplayNamed() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

std::unique_ptr<Dialogs> ChooseDialogs(UiChoice choice, const std::string& folder,
                                       std::unique_ptr<Dialogs> fallback) {
  if (choice == UiChoice::None || (choice == UiChoice::Auto && !DisplayNamed())) return fallback;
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
