#pragma once
// What the library asks of the operating system: who and where it runs.

#include <string>

namespace lis {

// The computer name, or LISDISPENSE_NODE_NAME when that is set and not empty
// (several reception desks on one terminal server are several nodes). Empty
// when neither can be read.
std::string ComputerName();

// The full path of the host program's executable (not of this library).
std::string HostExecutablePath();

// The folder of the host executable with a trailing separator ('/' on POSIX,
// '\\' on Windows), or the folder that LISDISPENSE_APP_PATH names (a trailing
// separator added when missing).
std::string HostAppFolder();

// The folder that stands for the system's own settings folder: /etc/ on
// POSIX, the Windows folder on Windows, or LISDISPENSE_SYSTEM_DIR when set
// (a trailing separator added when missing).
std::string SystemSettingsFolder();

// The value of an environment variable as UTF-8, empty when it is not set.
// On Windows this is the process's live environment, so that values the host
// sets with SetEnvironmentVariable before it starts the library count.
std::string EnvironmentValue(const char* name);

// Connects a network share without a drive letter. On Windows with
// WNetAddConnection2 and the given user and password; true when connected.
// POSIX has no such connections: there it reports false and does nothing.
bool ConnectNetworkShare(const std::string& path, const std::string& user,
                         const std::string& password);

}  // namespace lis
