/*
 * Appends a text as a forced line to the globally configured log file.
 */
#include "dataobj/LisLog.h"

#include "common/uCommonFunction.h"
#include "startup/uGlobalVar.h"

namespace lis {

void WriteLisLog(const std::string& text) { AppendLogLine(GlobalVars().LisLogFile, text, true); }

}  // namespace lis
