#pragma once
// The settings state of the library: where it runs, which workstation it is,
// where its settings and log files are, and whether the log switch is on.
// Filled once at start-up and read everywhere afterwards.

#include <string>

namespace lis {

struct TUser {
  int UserNo = 0;
  std::string UserName;
  std::string UserCode;
};

// Filled once by InitGlobalVars and read-only afterwards; all texts UTF-8.
struct TGlobalVars {
  std::string LocalNodeName;  // computer name (lis::ComputerName()), "Unkown" when empty
  // LocalNodeName as it stands in folder and file names (NodeNameForFiles):
  // the node name comes from outside and must not lead out of AppPath.
  std::string NodeFileName;
  std::string AppPath;      // lis::HostAppFolder(), ends in '/'
  std::string IniFileName;  // AppPath + "Nurse.ini"
  // AppPath + "LogFile/" + yyyy-mm-dd + "." + node + "." + the host executable's file name
  // with its extension replaced by ".log" (the day is the start day, never renewed).
  std::string RunLogFile;
  std::string LisLogFile;  // AppPath + "LogFile/" + yyyy-mm-dd + "." + node + ".WriteLisLog.log"
  bool LogSwitch = false;  // "bLog" of "DATABASE" = "1"; gates unforced log lines
  TUser CurrentUser;       // never assigned: number 0, empty texts
};

// Names of the settings file and of its sections.
inline constexpr const char* kIniFileBaseName = "Nurse.ini";
// The database connection and the log switch.
inline constexpr const char* kIniSectionDatabase = "DATABASE";
// The workstation's own choices (prompts, trace log, auto-confirm).
inline constexpr const char* kIniSectionLocalConfig = "LocalConfig";

// The texts of a switch in the settings file, in parameter rows and in the
// flag columns of the request tables.
inline constexpr const char* kFlagOn = "1";
inline constexpr const char* kFlagOff = "0";

// Keys that the settings state reads.
inline constexpr const char* kIniKeyLogSwitch = "bLog";
inline constexpr const char* kUnknownNodeName = "Unkown";  // the system's own spelling

// Working folders under AppPath, in the order InitGlobalVars creates them.
inline constexpr const char* kInfoFolder = "Info/";
inline constexpr const char* kLogFolder = "LogFile/";
inline constexpr const char* kBarCodeFolder = "BarCode/";
inline constexpr const char* kReportFolder = "Report/";
inline constexpr const char* kReportPictureFolder = "Report/TempPicture/";
// How many files of each log pattern ("*.log", "*.txt", "*.text") survive start-up.
inline constexpr int kLogFilesKept = 30;

inline constexpr const char* kInitGlobalVarsOk = "TRUE";
inline constexpr const char* kInitGlobalVarsFailed = "得到公共变量出错!";

// `node` made safe as a part of a file name: every path separator ('/', '\\')
// and every ".." becomes '_' characters, so "../../x" gives "______x"; any
// other name is returned as it is.
std::string NodeNameForFiles(const std::string& node);

// The one process-wide settings state. Filled by InitGlobalVars; until then
// every text is empty (so log lines written before start-up are dropped).
TGlobalVars& GlobalVars();

// Returns the settings state and the log settings to their empty form
// (library unload, tests).
void ResetGlobalVars();

// Hands RunLogFile and LogSwitch to the log files (common/Logs.h), which read
// them from there. InitGlobalVars does it once both are known; whoever changes
// either afterwards (tests) calls it again.
void PublishLogSettings();

// Fills GlobalVars() and makes sure the working folders exist:
//   node name, AppPath, IniFileName; Info/ and Info/<node>/ (<node> and the
//   node in the log file names as NodeNameForFiles gives it); LogFile/ (purged
//   of all but the newest kLogFilesKept "*.log", "*.txt" and "*.text" files
//   when it exists, created otherwise); BarCode/, Report/, Report/TempPicture/;
//   the two log file names of today; the log switch from IniFileName.
// A folder that cannot be created is skipped without a message. Returns
// kInitGlobalVarsOk when every step ran, kInitGlobalVarsFailed when one
// failed (the later steps are then left undone). Never throws.
std::string InitGlobalVars();

// A start that must leave the working folder as it found it (a dry run): while
// on, InitGlobalVars makes no folder, deletes no old log file and leaves
// RunLogFile and LisLogFile empty, so that no log line is written anywhere;
// and the data module neither writes the login and password back encoded nor
// connects the network share of the system's settings file.
void SetReadOnlyStart(bool on);
bool ReadOnlyStart();

}  // namespace lis
