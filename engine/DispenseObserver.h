#pragma once
// What a dispense run decided, item by item, for whoever wants to know more
// than the result rows say (a dry run that explains its placements). The run
// reports to the observer installed here; with none installed (the normal
// case) nothing is reported and the run is unchanged. Reports come on the
// host's thread, inside the run, in the order of the decisions.

#include <cstdint>
#include <string>

namespace lis {

// The selection mode that placed an item, in the order a run applies them.
enum class DispenseMode {
  ItemRule,         // a rule of DispenseItem
  SingleCandidate,  // the item's only candidate
  Follow,           // a candidate already chosen in this run
  ItemOrder,        // the item's first ranked candidate (lowest DispOrder)
  EquipOrder,       // the item's first candidate (lowest DispenseOrder)
};

class DispenseObserver {
 public:
  virtual ~DispenseObserver() = default;
  // `mode` placed item `itemNo` of `serialNo` on target `equipNo` (texts as
  // the run holds them). For ItemRule, `ruleOrder` is the DispenseOrder of
  // the rule that matched; empty for the other modes.
  virtual void ItemPlaced(DispenseMode mode, const std::string& serialNo, const std::string& itemNo,
                          const std::string& equipNo, const std::string& ruleOrder) = 0;
  // The item's result rows were recorded under `tempOrder` with sample number
  // `sampleNo`: `reused` when the specimen's existing row of the target was
  // taken (then `rule` is empty and `attempts` 0), otherwise made from `rule`
  // in `attempts` attempts.
  virtual void ItemNumbered(const std::string& serialNo, const std::string& itemNo,
                            const std::string& equipNo, std::int64_t tempOrder,
                            const std::string& sampleNo, const std::string& rule, bool reused,
                            int attempts) = 0;
};

// Installs `observer` (nullptr: none) and returns the previous one. The
// caller keeps the observer alive while it is installed.
DispenseObserver* SetDispenseObserver(DispenseObserver* observer);
// The observer installed; nullptr when there is none.
DispenseObserver* CurrentDispenseObserver();

}  // namespace lis
