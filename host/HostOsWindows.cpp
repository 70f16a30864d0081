// The host program's operating-system side on Windows: the library loaded
// with LoadLibrary and its exports resolved by ordinal, as the reception
// hosts do; code page 936 for its arguments.

#include <windows.h>
// After <windows.h>, which it needs.
#include <shellapi.h>

#include <filesystem>
#include <stdexcept>

#include "host/HostOs.h"

namespace lis::host {
namespace {

// Converts in two calls, the first measuring and the second writing. Empty text returns early
// because the Windows call treats a length of 0 as an error.
std::wstring Wide(const std::string& text, UINT codePage) {
  if (text.empty()) return {};
  const int n =
      MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// `lossy` reports whether a character had no counterpart in the code page. It is left untouched
// for empty text, so the caller must set it beforehand.
std::string Narrow(const std::wstring& text, UINT codePage, bool* lossy = nullptr) {
  if (text.empty()) return {};
  BOOL usedDefault = FALSE;
  // Windows refuses the used-default pointer and the best-fit flag for UTF-8, so both are given
  // only for other code pages.
  BOOL* used = codePage == CP_UTF8 ? nullptr : &usedDefault;
  // Without this flag a character could silently turn into a similar one, and ToGbk would not
  // notice the loss.
  const DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const int n = WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()),
                                    nullptr, 0, nullptr, used);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, used);
  if (lossy) *lossy = usedDefault != FALSE;
  return out;
}

template <typename Fn>
Fn Resolve(HMODULE module, WORD ordinal, const char* name) {
  // MAKEINTRESOURCEA passes the number in place of a name, so `name` serves only the error text. A
  // changed ordinal in the .def file must be changed in the constructor too, as a wrong number
  // would give another function under this type.
  const FARPROC proc = GetProcAddress(module, MAKEINTRESOURCEA(ordinal));
  if (!proc) throw std::runtime_error(std::string("export missing: ") + name);
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(proc));
}

}  // namespace

Library::Library(const std::string& path) {
  HMODULE module = LoadLibraryW(Wide(path, CP_UTF8).c_str());
  if (!module)
    throw std::runtime_error("cannot load library " + path + ": error " +
                             std::to_string(GetLastError()));
  handle_ = module;
  // The ordinals of lisdispense.def.
  destroy = Resolve<DestroyFn>(module, 1, "DoDestroyDLL");
  modify = Resolve<ModifyFn>(module, 2, "SampleDispenseModify");
  cancel = Resolve<SerialFn>(module, 3, "SampleDispenseCancel");
  sign = Resolve<SignFn>(module, 4, "SampleSign");
  dispense = Resolve<SerialFn>(module, 5, "SampleDispense");
  init = Resolve<InitFn>(module, 6, "DoInitializeDLL");
}

Library::~Library() {
  if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
}

// Looks beside the program, then in the library folder next to the program's folder; otherwise the
// bare name leaves the search to LoadLibrary.
std::string DefaultLibraryPath() {
  namespace fs = std::filesystem;
  wchar_t exe[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  const fs::path dir = fs::path(exe).parent_path();
  for (const fs::path& candidate :
       {dir / "lisdispense.dll", dir.parent_path() / "library" / "lisdispense.dll"})
    if (fs::exists(candidate)) return Narrow(candidate.wstring(), CP_UTF8);
  return "lisdispense.dll";
}

std::string ToGbk(const std::string& utf8) {
  bool lossy = false;
  // Goes through UTF-16, since Windows converts between code pages only by way of wide characters.
  std::string gbk = Narrow(Wide(utf8, CP_UTF8), 936, &lossy);
  if (lossy) throw std::runtime_error("argument is not representable in GBK: " + utf8);
  return gbk;
}

std::string FromGbk(const std::string& gbk) { return Narrow(Wide(gbk, 936), CP_UTF8); }

void SetHostEnvironment(const char* name, const std::string& value) {
  SetEnvironmentVariableW(Wide(name, CP_UTF8).c_str(), Wide(value, CP_UTF8).c_str());
}

std::string HostEnvironment(const char* name) {
  const std::wstring wide = Wide(name, CP_UTF8);
  // This size counts the terminating null, while the second call returns the length without it:
  // DEMO gives 5, then 4. A result of 0 means the variable is unset.
  const DWORD size = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
  if (size == 0) return "";
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(wide.c_str(), value.data(), size);
  value.resize(length);
  return Narrow(value, CP_UTF8);
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  int n = 0;
  // Reads the wide command line because argv holds the arguments in the process's ANSI code page,
  // which may not hold every character. argv is used only if the split fails.
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  for (int i = 0; i < n; ++i) args.push_back(Narrow(wide[i], CP_UTF8));
  // CommandLineToArgvW allocates the whole array as one block that the caller must free with
  // LocalFree.
  LocalFree(wide);
  return args;
}

}  // namespace lis::host
