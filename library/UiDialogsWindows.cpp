// Loading the Qt module (lisdispense-ui.dll) from the library's own folder.

#include <windows.h>

#include <filesystem>
#include <string>

#include "library/UiDialogs.h"
#include "platform/Files.h"
#include "platform/WideText.h"

namespace lis {
namespace {

// The folder of the file this code was loaded from (lisdispense.dll, or the
// program that links the library statically).
std::filesystem::path OwnFolder() {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&OwnFolder), &self))
    return L".";
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return L".";
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);  // truncated: a longer path than MAX_PATH
  }
  return std::filesystem::path(path).parent_path();
}

std::string ErrorText(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::wstring message(text ? text : L"", length);
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.'))
    message.pop_back();
  const std::string number = "error " + std::to_string(code);
  return message.empty() ? number : number + ", " + Narrow(message);
}

}  // namespace

LisdUiMakeDialogs LoadUiModuleEntry(const std::string& folder, std::string* reason) {
  const std::filesystem::path file =
      (folder.empty() ? OwnFolder() : PathFromUtf8(folder)) / kUiModuleFile;
  // The module's own folder first for the DLLs it imports (Qt's, beside it),
  // not the host's; and no system error box when one of them is missing.
  DWORD previousMode = 0;
  const bool modeSet =
      SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
  const HMODULE module = LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  const DWORD error = GetLastError();
  if (modeSet) SetThreadErrorMode(previousMode, nullptr);
  if (!module) {
    *reason = Utf8FromPath(file) + ": " + ErrorText(error);
    return nullptr;
  }
  const auto make = reinterpret_cast<LisdUiMakeDialogs>(
      reinterpret_cast<void*>(GetProcAddress(module, LISD_UI_ENTRY_NAME)));
  if (!make) *reason = Utf8FromPath(file) + ": no entry " LISD_UI_ENTRY_NAME;
  return make;
}

}  // namespace lis
