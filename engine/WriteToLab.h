#pragma once
// Writing dispense results into the laboratory's request tables, one group
// (barcode, section, target) at a time through the save flow.

#include <cstdint>
#include <string>

namespace lis {

// Writes the dispense results of `barcodes` (SQL string literals separated by
// commas), one group per result row (TempOrder), its items under that row's
// sample number: with `force` every item, otherwise only the items of targets
// whose DispenseEquip.autowrite is 0 and of result rows not yet written
// (autowritestatus not 0); an item that joined an already written row is then
// named in the run log instead. A written group gets autowritestatus 0. A
// group whose request rows cannot be read is logged and skipped; a group the
// flow refuses keeps autowritestatus 1. Nothing raised reaches the caller.
void WriteDispenseToLab(const std::string& barcodes, bool force);

// One group; true when the flow saved it.
struct TDispenseGroup {
  std::string serialNo;
  std::int64_t sectionNo = 0;
  std::int64_t equipNo = 0;
  std::string sampleNo;
  std::int64_t tempOrder = 0;
  std::string equipSampleNo;
  std::string dispenseTime;
  std::string itemList;  // item numbers, each in quotes, separated by commas
};
bool WriteGroupToLab(const TDispenseGroup& group);

// Makes the dispense run write its automatic groups at its end.
void InstallWriteDispenseToLab();

}  // namespace lis
