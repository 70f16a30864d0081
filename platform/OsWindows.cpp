// Who and where the library runs, on Windows.

#include <windows.h>
#include <winnetwk.h>

#include <string>
#include <vector>

#include "platform/Os.h"
#include "platform/WideText.h"

namespace lis {
namespace {

std::string WithSeparator(std::string folder) {
  // Either separator counts as present, since Windows accepts both; only a missing one is added,
  // as a backslash.
  if (folder.empty() || (folder.back() != '\\' && folder.back() != '/')) folder += '\\';
  return folder;
}

}  // namespace

std::string EnvironmentValue(const char* name) {
  const std::wstring wideName = Widen(name);
  std::vector<wchar_t> buf(256);
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n =
        GetEnvironmentVariableW(wideName.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};  // not set, or set to the empty text
    // On success n leaves out the terminating zero, so it is below the buffer size; a value that
    // does not fit gives a larger n. With 300 characters the first call returns 301, the buffer
    // grows to 301, and the second call returns 300. The loop also covers a value that grows
    // between two calls.
    if (n < buf.size()) return Narrow(std::wstring_view(buf.data(), n));
    buf.resize(n);  // n is the size needed, with the terminating zero
  }
}

std::string ComputerName() {
  if (std::string env = EnvironmentValue("LISDISPENSE_NODE_NAME"); !env.empty()) return env;
  wchar_t buf[256] = {};
  DWORD size = 255;
  if (!GetComputerNameW(buf, &size)) return {};
  return Narrow(std::wstring_view(buf, size));
}

std::string HostExecutablePath() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    // The null module handle stands for the executable of the process, not for the DLL this code
    // may live in.
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) return Narrow(std::wstring_view(buf.data(), n));
    // A cut-off path fills the buffer, so n equals its size and the buffer doubles from 260 up to
    // 33280. A path that does not fit even then gives an empty text.
    if (buf.size() >= 32768) return {};
    buf.resize(buf.size() * 2);  // cut off: try a larger buffer
  }
}

std::string HostAppFolder() {
  if (std::string env = EnvironmentValue("LISDISPENSE_APP_PATH"); !env.empty())
    return WithSeparator(env);
  const std::string exe = HostExecutablePath();
  const std::size_t cut = exe.find_last_of("\\/");
  // Keeping the character at the cut keeps the separator: "C:\App\host.exe" gives "C:\App\". An
  // empty executable path has no separator and gives an empty folder.
  return cut == std::string::npos ? std::string() : exe.substr(0, cut + 1);
}

std::string SystemSettingsFolder() {
  if (std::string env = EnvironmentValue("LISDISPENSE_SYSTEM_DIR"); !env.empty())
    return WithSeparator(env);
  wchar_t buf[MAX_PATH + 1] = {};
  const UINT n = GetWindowsDirectoryW(buf, MAX_PATH + 1);
  // Zero means failure, and a value above MAX_PATH is the size needed rather than a length, so buf
  // must not be read with it.
  if (n == 0 || n > MAX_PATH) return {};
  return WithSeparator(Narrow(std::wstring_view(buf, n)));
}

bool ConnectNetworkShare(const std::string& path, const std::string& user,
                         const std::string& password) {
  if (path.empty()) return false;
  std::wstring remote = Widen(path);
  std::wstring wideUser = Widen(user);
  std::wstring widePassword = Widen(password);
  // A connectable disk share of the global network, without a drive letter, no flags.
  NETRESOURCEW resource{};
  resource.dwScope = RESOURCE_GLOBALNET;
  resource.dwType = RESOURCETYPE_DISK;
  resource.dwUsage = RESOURCEUSAGE_CONNECTABLE;
  resource.lpLocalName = nullptr;
  resource.lpRemoteName = remote.data();
  // The API takes the password before the user name. The wide strings must live until it returns,
  // because resource only points into remote.
  const DWORD rc = WNetAddConnection2W(&resource, widePassword.c_str(), wideUser.c_str(), 0);
  // Wipes this function's wide copy in a way the compiler may not drop; the caller still owns the
  // UTF-8 original.
  SecureZeroMemory(widePassword.data(), widePassword.size() * sizeof(wchar_t));
  return rc == NO_ERROR;
}

}  // namespace lis
