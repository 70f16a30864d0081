// The settings state and the working folders.

#include "startup/SettingsState.h"

#include <filesystem>

#include "common/Logs.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/Os.h"
#include "startup/SettingsFile.h"

namespace lis {
namespace {

constexpr const char* kLogExtension = ".log";
constexpr const char* kLisLogSuffix = ".WriteLisLog.log";
constexpr const char* kPurgedLogPatterns[] = {"*.log", "*.txt", "*.text"};

// Creates one folder level when it is missing. A folder that cannot be made
// is skipped: what would go into it is then not written.
void EnsureFolder(const std::string& path) {
  if (!IsFolder(path)) {
    if (!MakeFolder(path)) {
      // skipped on purpose, see above
    }
  }
}

// The host executable's file name with its extension replaced by ".log"
// ("Nurse.exe" -> "Nurse.log"; "lisdispense-host" -> "lisdispense-host.log").
std::string HostLogFileName() {
  std::filesystem::path name = PathFromUtf8(HostExecutablePath()).filename();
  name.replace_extension(kLogExtension);
  return Utf8FromPath(name);
}

}  // namespace

// Stays process-wide: the settings state is filled once and read by every layer
// above. A plain pointer rather than a static object: the library's unload step
// runs after its static objects are destroyed, and still resets the state.
namespace {
TGlobalVars* g_vars = nullptr;
bool g_readOnlyStart = false;
}  // namespace

void SetReadOnlyStart(bool on) { g_readOnlyStart = on; }
bool ReadOnlyStart() { return g_readOnlyStart; }

TGlobalVars& GlobalVars() {
  if (!g_vars) g_vars = new TGlobalVars;
  return *g_vars;
}

void ResetGlobalVars() {
  delete g_vars;
  g_vars = nullptr;
  ResetLogSettings();
}

void PublishLogSettings() {
  const TGlobalVars& g = GlobalVars();
  SetLogSettings({g.RunLogFile, g.LogSwitch});
}

std::string NodeNameForFiles(const std::string& node) {
  std::string out = node;
  for (char& c : out)
    if (c == '/' || c == '\\') c = '_';
  for (std::size_t at = out.find(".."); at != std::string::npos; at = out.find("..", at))
    out.replace(at, 2, "__");
  return out;
}

std::string InitGlobalVars() {
  TGlobalVars& g = GlobalVars();
  try {
    g.LocalNodeName = ComputerName();
    if (g.LocalNodeName.empty()) g.LocalNodeName = kUnknownNodeName;
    g.NodeFileName = NodeNameForFiles(g.LocalNodeName);
    g.AppPath = HostAppFolder();
    g.IniFileName = g.AppPath + kIniFileBaseName;
    g.LogSwitch =
        ReadIniValue(g.IniFileName, kIniSectionDatabase, kIniKeyLogSwitch, kFlagOff) == kFlagOn;
    if (g_readOnlyStart) {
      g.RunLogFile.clear();
      g.LisLogFile.clear();
      PublishLogSettings();
      return kInitGlobalVarsOk;
    }

    EnsureFolder(g.AppPath + kInfoFolder);
    EnsureFolder(g.AppPath + kInfoFolder + g.NodeFileName + "/");

    const std::string logFolder = g.AppPath + kLogFolder;
    if (IsFolder(logFolder)) {
      for (const char* pattern : kPurgedLogPatterns)
        PurgeOldFiles(logFolder, pattern, kLogFilesKept);
    } else {
      EnsureFolder(logFolder);
    }

    EnsureFolder(g.AppPath + kBarCodeFolder);
    EnsureFolder(g.AppPath + kReportFolder);
    EnsureFolder(g.AppPath + kReportPictureFolder);

    const std::string dayPrefix = logFolder + DateTime::Today().DateText() + "." + g.NodeFileName;
    g.RunLogFile = dayPrefix + "." + HostLogFileName();
    g.LisLogFile = dayPrefix + kLisLogSuffix;
    PublishLogSettings();
    return kInitGlobalVarsOk;
  } catch (...) {
    // What was filled before the failure stays in use, the run log included.
    PublishLogSettings();
    return kInitGlobalVarsFailed;
  }
}

}  // namespace lis
