// The settings state and the working folders.

#include "startup/uGlobalVar.h"

#include <filesystem>

#include "common/uCommonFunction.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/Os.h"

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

// A plain pointer rather than a static object: the library's unload step runs
// after its static objects are destroyed, and still resets the state.
namespace {
TGlobalVars* g_vars = nullptr;
}  // namespace

TGlobalVars& GlobalVars() {
  if (!g_vars) g_vars = new TGlobalVars;
  return *g_vars;
}

void ResetGlobalVars() {
  delete g_vars;
  g_vars = nullptr;
}

std::string InitGlobalVars() {
  TGlobalVars& g = GlobalVars();
  try {
    g.LocalNodeName = ComputerName();
    if (g.LocalNodeName.empty()) g.LocalNodeName = kUnknownNodeName;
    g.AppPath = HostAppFolder();
    g.IniFileName = g.AppPath + kIniFileBaseName;

    EnsureFolder(g.AppPath + kInfoFolder);
    EnsureFolder(g.AppPath + kInfoFolder + g.LocalNodeName + "/");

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

    const std::string dayPrefix = logFolder + DateTime::Today().DateText() + "." + g.LocalNodeName;
    g.RunLogFile = dayPrefix + "." + HostLogFileName();
    g.LisLogFile = dayPrefix + kLisLogSuffix;

    g.LogSwitch = ReadIniValue(g.IniFileName, kIniSectionDatabase, kIniKeyLogSwitch, "0") == "1";
    return kInitGlobalVarsOk;
  } catch (...) {
    return kInitGlobalVarsFailed;
  }
}

}  // namespace lis
