// Who and where the library runs, on POSIX systems.

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/Os.h"

namespace lis {
namespace {

// Callers append file names directly to the result, so "/opt/lis" becomes "/opt/lis/" while
// "/opt/lis/" stays as it is.
std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

std::string EnvironmentValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string ComputerName() {
  if (std::string env = EnvironmentValue("LISDISPENSE_NODE_NAME"); !env.empty()) return env;
  // The zeroed buffer and the length one short of it keep a terminating zero in place even when
  // the host name is cut off.
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

std::string HostExecutablePath() {
  std::error_code ec;
  // The error_code overload reports a failed read through ec instead of throwing; the caller then
  // gets an empty path.
  const auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

std::string HostAppFolder() {
  if (std::string env = EnvironmentValue("LISDISPENSE_APP_PATH"); !env.empty())
    return WithSlash(env);
  const std::filesystem::path exe(HostExecutablePath());
  // parent_path drops the last separator, so "/opt/lis/host" gives "/opt/lis" and the slash has to
  // be put back.
  return WithSlash(exe.parent_path().string());
}

std::string SystemSettingsFolder() {
  if (std::string env = EnvironmentValue("LISDISPENSE_SYSTEM_DIR"); !env.empty())
    return WithSlash(env);
  return "/etc/";
}

bool ConnectNetworkShare(const std::string&, const std::string&, const std::string&) {
  return false;
}

}  // namespace lis
