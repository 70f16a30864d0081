#pragma once
// The settings state of the library (where it runs, which workstation it is,
// where its settings and log files are) and the two functions through which
// every part of the library reads and writes settings files.
//
// Settings files behave like Windows profile files, in code page 936 (GBK) on
// disk and UTF-8 in the arguments and results:
//   - "[section]" lines open sections, "key=value" lines hold keys; section
//     and key names are compared without regard to the case of ASCII letters
//     (Chinese names compare as they are); blanks around names and values are
//     ignored;
//   - lines starting with ';', blank lines and every other line are kept as
//     they are when the file is rewritten;
//   - a file name without any folder ("Nurse.ini") stands for that file in the
//     system's settings folder (lis::SystemSettingsFolder(), /etc/ unless
//     LISDISPENSE_SYSTEM_DIR names another), as the Windows profile functions
//     resolve such names to the Windows folder.

#include <stdexcept>
#include <string>

#include "platform/Variant.h"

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

// Names of the settings that this unit owns.
inline constexpr const char* kIniFileBaseName = "Nurse.ini";
inline constexpr const char* kIniSectionDatabase = "DATABASE";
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

// Kinds of WriteIniValue.
inline constexpr int kIniKindText = 1;
inline constexpr int kIniKindInteger = 2;
inline constexpr int kIniKindBoolean = 3;

// A value as read is cut to at most this many bytes of its GBK form.
inline constexpr std::size_t kIniMaxValueBytes = 2047;

// `node` made safe as a part of a file name: every path separator ('/', '\\')
// and every ".." becomes '_' characters, so "../../x" gives "______x"; any
// other name is returned as it is.
std::string NodeNameForFiles(const std::string& node);

// The one process-wide settings state. Filled by InitGlobalVars; until then
// every text is empty (so log lines written before start-up are dropped).
TGlobalVars& GlobalVars();

// Returns the settings state to its empty form (library unload, tests).
void ResetGlobalVars();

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

// The value of `key` in `section` of the settings file `fileName`: blanks
// around it removed, then one pair of enclosing quotes (" or '), then cut to
// kIniMaxValueBytes bytes of GBK (never in the middle of a character).
// Returns `defaultValue` when the file (also: a folder in its place, a file
// that cannot be read), the section or the key is missing. Never throws for
// anything the file holds.
std::string ReadIniValue(const std::string& fileName, const std::string& section,
                         const std::string& key, const std::string& defaultValue);

// The same value as the file's bytes (GBK, valid or not), not converted to
// UTF-8, so that a value can be rewritten without losing a byte; the same
// rules and limit. Returns `defaultBytes` when the value is missing.
std::string ReadIniValueBytes(const std::string& fileName, const std::string& section,
                              const std::string& key, const std::string& defaultBytes);

// A write that the file system refuses (read-only file, no rights, missing
// folder, full disk) or a name or value that cannot stand in a settings file.
// The message names the file and the reason.
class IniWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes `key` = `value` into `section` of `fileName`:
//   kind 1 (kIniKindText): value.AsText(); kind 2 (kIniKindInteger): value.AsInt()
//   in decimal; kind 3 (kIniKindBoolean): "1" for value.AsBool(), else "0";
//   any other kind writes nothing and returns.
// The first line of the key in the section is replaced (its text up to '='
// kept as it was); a missing key is added after the last key line of its
// section, a missing section at the end of the file, a missing file is
// created. Every other byte of the file stays as it was. The new file takes
// the place of the old one in one step (readers see the old or the new file,
// never a part), with the old file's permissions.
// Throws IniWriteError when the write is refused, including a file without
// any write permission bit (a read-only file, also for a privileged user);
// the file is then unchanged. Throws IniWriteError as well, writing nothing,
// for names and values that would not read back as themselves or would
// change other settings of the file: an empty section or key, a key holding
// '=' or starting with ';' or '[', and line breaks in any of the three.
// Throws VariantError when a kind 2 value is no integer.
void WriteIniValue(const std::string& fileName, const std::string& section, const std::string& key,
                   int kind, const lis::Variant& value);

}  // namespace lis
