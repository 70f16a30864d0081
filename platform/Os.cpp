/*
 * Answers who and where the process runs on a POSIX system, and writes whole buffers to a file
 * descriptor. For the node name and both folders, a non-empty environment variable wins over what
 * the system reports. The application folder otherwise derives from the executable's path. Nothing
 * is cached, so a changed variable counts from the next call.
 */
#include "platform/Os.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace lis {
namespace {

std::string EnvOrEmpty(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

std::string ComputerName() {
  if (std::string env = EnvOrEmpty("LISDISPENSE_NODE_NAME"); !env.empty()) return env;
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

std::string HostExecutablePath() {
  std::error_code ec;
  const auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

std::string HostAppFolder() {
  if (std::string env = EnvOrEmpty("LISDISPENSE_APP_PATH"); !env.empty()) return WithSlash(env);
  const std::filesystem::path exe(HostExecutablePath());
  return WithSlash(exe.parent_path().string());
}

std::string SystemSettingsFolder() {
  if (std::string env = EnvOrEmpty("LISDISPENSE_SYSTEM_DIR"); !env.empty()) return WithSlash(env);
  return "/etc/";
}

bool ConnectNetworkShare(const std::string&, const std::string&, const std::string&) {
  return false;
}

int WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      // A signal arrived before any byte was written, so the same data is tried again.
      if (errno == EINTR) continue;
      return errno;
    }
    // A write may take only part: 10 bytes with 4 written leaves the last 6 for the next round.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace lis
