#pragma once
// The laboratory write log of the data-object library.

#include <string>

namespace lis {

// Appends `text` as one forced line to GlobalVars().LisLogFile. Never throws.
void WriteLisLog(const std::string& text);

}  // namespace lis
