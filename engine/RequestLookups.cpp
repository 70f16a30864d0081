/*
 * Turns a constant table of lookup descriptions into lookup fields on a caller's dataset. Each
 * table row pairs a key field of the request row with a list in the data module and the column to
 * show from it. The table names its lists by member pointer, so it exists without a data module;
 * the adding function binds them to the live one when called.
 */
#include "engine/RequestLookups.h"

#include <utility>

namespace lis {
namespace {

// Columns follow ListLookup's member order; the omitted label stays nullptr. Key names may differ
// between the two sides: SickType matches the row's jztype against SickTypeNo in cdsSickType and
// shows CName.
constexpr ListLookup kRequestLookups[] = {
    {"Gender", "GenderNo", &TdmMain::cdsGender, "GenderNo", "CName", db::FieldType::Text, 0},
    {"AgeUnit", "AgeUnitNo", &TdmMain::cdsAgeUnit, "AgeUnitNo", "CName", db::FieldType::Text, 0},
    {"Folk", "FolkNo", &TdmMain::cdsFolk, "FolkNo", "CName", db::FieldType::Text, 0},
    {"District", "DistrictNo", &TdmMain::cdsDistrict, "DistrictNo", "CName", db::FieldType::Text,
     0},
    {"Ward", "WardNo", &TdmMain::cdsWard, "WardNo", "CName", db::FieldType::Text, 0},
    {"Dept", "DeptNo", &TdmMain::cdsDept, "DeptNo", "CName", db::FieldType::Text, 0},
    {"ChargeType", "ChargeNo", &TdmMain::cdsChargeType, "ChargeNo", "CName", db::FieldType::Text,
     0},
    {"SickType", "jztype", &TdmMain::cdsSickType, "SickTypeNo", "CName", db::FieldType::Text, 0},
    {"TCName", "SamplingGroupNo", &TdmMain::adsSamplingGroup, "SamplingGroupNo", "TCName",
     db::FieldType::Text, 30},
    {"TShortName", "SamplingGroupNo", &TdmMain::adsSamplingGroup, "SamplingGroupNo", "TShortName",
     db::FieldType::Text, 30},
    {"SCName", "SamplingGroupNo", &TdmMain::adsSamplingGroup, "SamplingGroupNo",
     "SamplingGroupName", db::FieldType::Text, 30},
    {"SShortName", "SamplingGroupNo", &TdmMain::adsSamplingGroup, "SamplingGroupNo", "ShortName",
     db::FieldType::Text, 30},
    {"ColorValue", "SamplingGroupNo", &TdmMain::adsSamplingGroup, "SamplingGroupNo", "ColorValue",
     db::FieldType::Integer, 0},
    {"Color", "SamplingGroupNo", &TdmMain::adsSamplingGroup, "SamplingGroupNo", "Color",
     db::FieldType::Text, 0},
    {"destination", "SamplingGroupNo", &TdmMain::adsSamplingGroup, "SamplingGroupNo", "destination",
     db::FieldType::Text, 50},
    {"CapUnit", "SamplingGroupNo", &TdmMain::adsSamplingGroup, "SamplingGroupNo", "unit",
     db::FieldType::Text, 0},
    {"MinCap", "SamplingGroupNo", &TdmMain::adsSamplingGroup, "SamplingGroupNo", "MinCap",
     db::FieldType::Integer, 0},
    {"Synopsis", "SamplingGroupNo", &TdmMain::adsSamplingGroup, "SamplingGroupNo", "Synopsis",
     db::FieldType::Text, 0},
};

}  // namespace

// The span views a constant with static storage, so callers may keep it.
std::span<const ListLookup> RequestListLookups() { return kRequestLookups; }

void AddListLookups(DataSet& dataSet, std::span<const ListLookup> lookups,
                    const DataSet* ownSource) {
  TdmMain* dm = dmMain();
  for (const ListLookup& l : lookups) {
    // A null member pointer selects ownSource; otherwise dm is tested before the member pointer is
    // applied to it.
    const DataSet* source = l.source ? (dm ? &(dm->*(l.source)) : nullptr) : ownSource;
    // Also skips a lookup without its own list when the caller left ownSource at nullptr.
    if (!source) continue;
    FieldDef def;
    def.name = l.name;
    def.kind = FieldKind::Lookup;
    def.type = l.type;
    def.size = l.size;
    def.lookup = LookupDef{l.keyField, source, l.sourceKey, l.result};
    if (l.label) def.displayLabel = l.label;
    dataSet.AddField(std::move(def));
  }
}

}  // namespace lis
