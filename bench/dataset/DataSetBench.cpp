// Filter, locate and sort over a dataset of 100 000 rows shaped like the
// reference-range copy (the largest in-memory list the library keeps).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/dataset/DataSet.h"

namespace {

using lis::DataSet;
using lis::Variant;
using lis::db::FieldType;

// BM_LocateNearTheEnd depends on this value: the last row's SerialNo is 1000000 + 99999 = 1099999.
constexpr int kRows = 100'000;

// Every value follows from the row index, so each benchmark gets the same data on every call.
std::unique_ptr<DataSet> MakeRanges(int rows) {
  auto ds = std::make_unique<DataSet>("ranges");
  lis::db::ResultSet result;
  auto column = [](const char* name, FieldType type) {
    lis::db::ColumnInfo c;
    c.name = name;
    c.type = type;
    return c;
  };
  result.columns = {
      column("ItemNo", FieldType::Integer),   column("SampleTypeNo", FieldType::Integer),
      column("GenderNo", FieldType::Integer), column("LowAge", FieldType::Float),
      column("HighAge", FieldType::Float),    column("ShortCode", FieldType::Text),
      column("SerialNo", FieldType::Text)};
  result.rows.reserve(rows);
  for (int i = 0; i < rows; ++i) {
    // Nulls in every third row give the "= NULL" branches of the range filter something to match.
    const Variant sampleType = i % 3 == 0 ? Variant() : Variant(i % 7);
    const Variant lowAge = i % 5 == 0 ? Variant() : Variant(static_cast<double>(i % 60));
    // Two letters and up to two digits: row 709 gives H (709 % 26 = 7), B (27 % 26 = 1) and 9, so
    // "HB9".
    const std::string code = std::string(1, static_cast<char>('A' + i % 26)) +
                             static_cast<char>('A' + (i / 26) % 26) + std::to_string(i % 100);
    // Each ItemNo occurs in 200 rows. HighAge is null exactly when LowAge is, otherwise 30 above
    // it: row 7 holds 7 and 37.
    result.rows.push_back({i % 500, sampleType, i % 2 + 1, lowAge,
                           lowAge.IsNull() ? Variant() : Variant(lowAge.GetFloat() + 30), code,
                           std::to_string(1'000'000 + i)});
  }
  ds->LoadFrom(result);
  return ds;
}

void BM_FilterReferenceRange(benchmark::State& state) {
  auto ds = MakeRanges(kRows);
  ds->SetFiltered(true);
  int n = 0;
  for (auto _ : state) {
    // A new text each time, so that compiling is measured too.
    ds->SetFilter(
        "(ItemNo=" + std::to_string(n++ % 500) +
        ") and ((SampleTypeNo=1)or(SampleTypeNo = NULL)) and ((GenderNo=1)or(GenderNo "
        "= NULL)) and ((LowAge<=30)or(LowAge = Null)) and ((HighAge = Null)or(HighAge>=30))");
    benchmark::DoNotOptimize(ds->RecordCount());
  }
  // Counts the rows the filter is applied to, not those it lets through.
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_FilterReferenceRange)->Unit(benchmark::kMillisecond);

// A prefix pattern and a contains pattern, both with matches: row 647 has the code XY47 and row
// 808 the serial 1000808. Two filters an iteration explain the factor 2 below.
void BM_FilterLike(benchmark::State& state) {
  auto ds = MakeRanges(kRows);
  ds->SetFiltered(true);
  for (auto _ : state) {
    ds->SetFilter("ShortCode like 'XY%'");
    benchmark::DoNotOptimize(ds->RecordCount());
    ds->SetFilter("SerialNo like '%0808%'");
    benchmark::DoNotOptimize(ds->RecordCount());
  }
  state.SetItemsProcessed(state.iterations() * kRows * 2);
}
BENCHMARK(BM_FilterLike)->Unit(benchmark::kMillisecond);

// Item 499 occurs in 200 rows, but only the last one also has this serial, so both keys are needed
// to find it. First() puts the cursor back so that each search starts from the same place.
void BM_LocateNearTheEnd(benchmark::State& state) {
  auto ds = MakeRanges(kRows);
  for (auto _ : state) {
    benchmark::DoNotOptimize(ds->Locate("ItemNo;SerialNo", {Variant(499), Variant("1099999")}));
    ds->First();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_LocateNearTheEnd)->Unit(benchmark::kMillisecond);

// The key matches codes that begin with ZZ9 in either case. The first is ZZ91 in row 11491, well
// before the end, so no rate over kRows is reported.
void BM_LocateCaseInsensitivePartial(benchmark::State& state) {
  auto ds = MakeRanges(kRows);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        ds->Locate("ShortCode", {Variant("zz9")}, {.caseInsensitive = true, .partialKey = true}));
    ds->First();
  }
}
BENCHMARK(BM_LocateCaseInsensitivePartial)->Unit(benchmark::kMillisecond);

// Codes repeat every 16900 rows, so the second field decides ties: rows 0 and 16900 are both AA0,
// with items 0 and 400. Clearing the order, which is timed too, keeps the next iteration from
// setting names already in force.
void BM_SortTwoFields(benchmark::State& state) {
  auto ds = MakeRanges(kRows);
  for (auto _ : state) {
    ds->SetIndexFieldNames("ShortCode;ItemNo");
    ds->SetIndexFieldNames("");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_SortTwoFields)->Unit(benchmark::kMillisecond);

// The dataset is built anew in each iteration, so defining its fields and freeing its rows are
// part of the time.
void BM_AppendRecord(benchmark::State& state) {
  for (auto _ : state) {
    DataSet ds("work");
    ds.AddField({.name = "ItemNo", .type = FieldType::Integer});
    ds.AddField({.name = "SerialNo", .type = FieldType::Text});
    ds.CreateDataSet();
    for (int i = 0; i < kRows; ++i) ds.AppendRecord({i, "1001"});
    benchmark::DoNotOptimize(ds.RecordCount());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_AppendRecord)->Unit(benchmark::kMillisecond);

}  // namespace
