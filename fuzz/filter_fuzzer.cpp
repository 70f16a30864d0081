// Arbitrary filter texts against a small dataset with data, lookup and
// calculated fields: compiling may refuse a text with FilterError, but never
// crash, and every accepted filter must evaluate over every row.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/dataset/DataSet.h"

namespace {

using lis::DataSet;
using lis::FieldKind;
using lis::Variant;
using lis::db::FieldType;

// The lookup field in rows keeps the address of names. That is why names is declared first, which
// also makes it outlive rows on destruction, and why a copied or moved Fixture would not do.
struct Fixture {
  DataSet names{"names"};
  DataSet rows{"rows"};

  Fixture() {
    names.AddField({.name = "No", .type = FieldType::Integer});
    names.AddField({.name = "CName"});
    names.CreateDataSet();
    names.AppendRecord({1, "住院"});
    names.AppendRecord({2, "门诊"});

    rows.AddField({.name = "ItemNo", .type = FieldType::Integer});
    rows.AddField({.name = "SampleTypeNo", .type = FieldType::Integer});
    rows.AddField({.name = "LowAge", .type = FieldType::Float});
    rows.AddField({.name = "ShortCode"});
    rows.AddField({.name = "SerialNo"});
    rows.AddField({.name = "When", .type = FieldType::DateTime});
    rows.AddField({.name = "Flag", .type = FieldType::Boolean});
    rows.AddField({.name = "Kind",
                   .kind = FieldKind::Lookup,
                   .lookup = {"SampleTypeNo", &names, "No", "CName"}});
    // A calculated field built on a lookup field, so one filter on Label goes through both: the
    // first row gives "XA" plus "住院".
    rows.AddField(
        {.name = "Label", .kind = FieldKind::Calculated, .calc = [](const lis::RecordView& r) {
           return Variant(r.Value("ShortCode").AsText() + r.Value("Kind").AsText());
         }});
    rows.CreateDataSet();
    const Variant null;
    // Values are for the seven data fields in order; Kind and Label take none. The rows cover
    // nulls, a quote, the wildcards % and _, blanks, a huge float and, in the last one, a
    // SampleTypeNo of 9 that names does not hold.
    rows.AppendRecord({5, 1, 0.5, "XA", "10'01", *lis::DateTime::FromParts(2024, 3, 5), true});
    rows.AppendRecord({7, null, null, "x_%", "abc", null, false});
    rows.AppendRecord({-3, 2, 1e300, "", "  ", *lis::DateTime::FromParts(1899, 12, 30), null});
    rows.AppendRecord({null, 9, -0.0, "检验", "0808", null, true});
    rows.SetIndexFieldNames("Label;ItemNo");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built once and reused by later inputs, so each input has to leave the dataset unfiltered.
  static Fixture fixture;
  DataSet& ds = fixture.rows;
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    // Only FilterError counts as a refusal. Positions start at 1: for a text of 2 bytes, 1 to 3
    // are accepted.
    ds.SetFilter(text);
  } catch (const lis::FilterError& e) {
    // Refused: the position must lie within the text (or just after it).
    if (e.position() < 1 || static_cast<std::size_t>(e.position()) > text.size() + 1)
      __builtin_trap();
    return 0;
  }
  ds.SetFiltered(true);
  int seen = 0;
  for (ds.First(); !ds.Eof(); ds.Next()) ++seen;
  // The walk and RecordCount must agree under the filter, and neither can exceed the four rows of
  // the fixture.
  if (seen != ds.RecordCount() || seen > 4) __builtin_trap();
  ds.SetFiltered(false);
  return 0;
}
