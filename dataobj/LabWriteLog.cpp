/*
 * Appends a text to the log file named in the global settings.
 */
#include "dataobj/LabWriteLog.h"

#include "common/Logs.h"
#include "startup/SettingsState.h"

namespace lis {

void WriteLisLog(const std::string& text) { AppendLogLine(GlobalVars().LisLogFile, text, true); }

}  // namespace lis
