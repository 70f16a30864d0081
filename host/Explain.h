#pragma once
// The printed explanation of a dry run (library/DryRun.h).

#include <string>

#include "library/DryRun.h"

namespace lis::host {

// What `explain` prints: the run's clock, node and dispense type, the status,
// then per item its target, the mode and rule that chose it, its sample
// number and why the other targets lost, then what would have been asked,
// opened or written outside the database.
std::string ExplanationText(const DryRunRequest& request, const DryRunResult& result);

}  // namespace lis::host
