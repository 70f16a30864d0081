/*
 * Formats a finished dry run as plain text, without running or changing anything itself. The run's
 * header and status come first, then one block per item, then the notes.
 */
#include "host/Explain.h"

#include <fmt/core.h>

namespace lis::host {

std::string ExplanationText(const DryRunRequest& request, const DryRunResult& result) {
  std::string out;
  // A run that did not take place has only its error to show, so the closing line about the
  // rollback is left out too.
  if (!result.ran) return fmt::format("Dry run of {}: {}\n", request.serialNo, result.error);
  out += fmt::format("Dry run of {} at {} (node {}, dispense type {})\n", request.serialNo,
                     result.at, result.node, result.dispenseType);
  out += fmt::format("SampleDispense would return {} ({})\n", result.status, result.statusMeaning);
  for (const DryRunItem& item : result.items) {
    out += fmt::format("\nitem {} {}\n", item.itemNo, item.itemName);
    // An empty equipNo marks an item without a target; how that was decided and which targets lost
    // are still printed below.
    if (item.equipNo.empty()) {
      out += "  target:   none\n";
    } else {
      out += fmt::format("  target:   {} {}\n", item.equipNo, item.target);
      out += fmt::format("  sample:   {}\n", item.sampleNo);
    }
    out += fmt::format("  decided:  {}\n", item.mode);
    if (!item.numbering.empty()) out += fmt::format("  number:   {}\n", item.numbering);
    for (const std::string& also : item.alsoPlaced) out += fmt::format("  also:     {}\n", also);
    for (const DryRunOther& other : item.others)
      out += fmt::format("  lost:     {} {}: {}\n", other.equipNo, other.target, other.reason);
  }
  if (!result.notes.empty()) out += "\n";
  for (const std::string& note : result.notes) out += fmt::format("note: {}\n", note);
  out += "\nNothing was kept: the run's statements were rolled back and no log file was written.\n";
  return out;
}

}  // namespace lis::host
