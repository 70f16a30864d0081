#pragma once
// What the library asks of the operating system: who and where it runs.

#include <string>
#include <string_view>

namespace lis {

// The computer name, or LISDISPENSE_NODE_NAME when that is set and not empty
// (several reception desks on one terminal server are several nodes). Empty
// when neither can be read.
std::string ComputerName();

// The full path of the host program's executable (not of this library).
std::string HostExecutablePath();

// The folder of the host executable with a trailing '/', or the folder that
// LISDISPENSE_APP_PATH names (a trailing '/' added when missing).
std::string HostAppFolder();

// The folder that stands for the system's own settings folder: /etc/, or
// LISDISPENSE_SYSTEM_DIR when set (a trailing '/' added when missing).
std::string SystemSettingsFolder();

// Connects a network share. There are no such connections to make on this
// platform, so this reports false and does nothing.
bool ConnectNetworkShare(const std::string& path, const std::string& user,
                         const std::string& password);

// Writes all of `data` to the open file descriptor `fd`, writing again after
// a short write or an interrupted one. Returns 0, or the errno of the write
// that failed (what came before it stays written).
int WriteAll(int fd, std::string_view data);

}  // namespace lis
