#pragma once
// What the demo prints after its dispense runs: per specimen, each item with
// the target it went to, its sample number and the mode that placed it.

#include <map>
#include <string>
#include <utility>

namespace lis::host {

// (barcode, item number) -> mode name, read from the dispense trace log
// (UTF-8 text). Each per-item trace line is attributed to the mode whose
// timing line follows it.
std::map<std::pair<std::string, std::string>, std::string> ModesFromTrace(const std::string& trace);

// The specimen's dispensed items as printable lines, from the database.
std::string DispensedItems(const std::string& databasePath, const std::string& serialNo,
                           const std::map<std::pair<std::string, std::string>, std::string>& modes);

}  // namespace lis::host
