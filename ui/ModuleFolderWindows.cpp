/*
 * Finds the module that holds ModuleFolder's own address, without adding a reference to release,
 * and returns the folder of its file.
 */
#include <windows.h>

#include <QFileInfo>
#include <string>

#include "ui/ModuleFolder.h"

namespace lis::ui {

QString ModuleFolder() {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&ModuleFolder), &self))
    return {};
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // A truncated path reports the full buffer size, so only a shorter length is complete; the
    // buffer grows 260, 520, 1040.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);  // truncated: longer than MAX_PATH
  }
  return QFileInfo(QString::fromStdWString(path)).absolutePath();
}

}  // namespace lis::ui
