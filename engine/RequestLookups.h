#pragma once
// Lookup fields of a request row over the data module's lists, for the
// windows that show requests (the cancel dialog, the result window).

#include <span>

#include "platform/dataset/DataSet.h"
#include "startup/DataModule.h"

namespace lis {

struct ListLookup {
  const char* name;
  const char* keyField;
  DataSet TdmMain::*source;  // nullptr: the window's own list (AddListLookups' ownSource)
  const char* sourceKey;
  const char* result;
  db::FieldType type;
  int size;
  const char* label = nullptr;  // display label; nullptr: none
};

// The patient's and the sampling group's lookups every request row has, in
// this order: Gender, AgeUnit, Folk, District, Ward, Dept, ChargeType,
// SickType, then TCName, TShortName, SCName, SShortName, ColorValue, Color,
// destination, CapUnit, MinCap, Synopsis.
std::span<const ListLookup> RequestListLookups();

// Adds `lookups` to `dataSet` as lookup fields, in order. A lookup of the
// data module's lists is left out while there is no data module (its names
// then stay empty); one without a source list takes `ownSource`.
void AddListLookups(DataSet& dataSet, std::span<const ListLookup> lookups,
                    const DataSet* ownSource = nullptr);

}  // namespace lis
