// Time of the T-SQL layer against the time SQLite spends executing, per kind
// of statement the library sends. Each benchmark reports `layer_pct`: the
// time spent outside SQLite (shaping, parsing, translating, binding) as a
// percentage of the time inside it (prepare, step, reading the rows).
// Three variants per statement:
//   plain      one text run repeatedly;
//   Varied     every run writes other values into the statement's literals
//              (serial numbers, dates, batch numbers, counters), as the
//              library does: the text is new, its shape is not;
//   Uncached   every text ends in another comment: a new shape each time, so
//              each run parses and translates again (the cost of a statement
//              the layer has not seen).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/DateTime.h"
#include "platform/db/sqlite/SqliteConnection.h"
#include "platform/db/tsql/Lexer.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One demo database per process, with the schema and demo data loaded.
lis::db::Connection& Demo() {
  static std::unique_ptr<lis::db::Connection> conn = [] {
    const fs::path db = fs::temp_directory_path() / "lisd-tsql-bench.db";
    for (const char* s : {"", "-wal", "-shm"}) fs::remove(db.string() + s);
    sqlite3* raw = nullptr;
    sqlite3_open(db.c_str(), &raw);
    for (const char* f : {"schema/sqlite.sql", "schema/demo.sql"})
      sqlite3_exec(raw, ReadFile(fs::path(LISD_SOURCE_DIR) / f).c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(raw);
    auto c = lis::db::MakeSqliteConnection(db.string());
    c->Open();
    return c;
  }();
  return *conn;
}

// A statement with marks where the library writes values: {S} a serial
// number (run 0: a demo request; later runs: a number no request has, new
// on every run, so SQLite finds no request there), {B} a dispense batch, {T}
// a date-time, {D} a date, {Y} the date as yyyymmdd, {C} a counter number,
// {N} a number that is new on every run, {A}/{Z} section, equipment and
// department numbers.
std::string Fill(const std::string& sql, long n) {
  // Run 0 writes the values the statements had before they were varied.
  // The date of the day changes once in 1000 runs; times change on every run.
  const int day = 5 + static_cast<int>((n / 1000) % 24);
  const int hour = 9 + static_cast<int>(n % 10), minute = static_cast<int>((30 + n) % 60);
  char date[16], ymd[16], time[32], batch[24];
  std::snprintf(date, sizeof date, "2024-03-%02d", day);
  std::snprintf(ymd, sizeof ymd, "202403%02d", day);
  std::snprintf(time, sizeof time, "2024-03-%02d %02d:%02d:00.000", day, hour, minute);
  std::snprintf(batch, sizeof batch, "20240305%09ld", n % 1'000'000'000);
  const std::pair<const char*, std::string> values[] = {
      {"{S}", n == 0 ? std::string("1001") : "S" + std::to_string(n)},
      {"{B}", batch},
      {"{T}", time},
      {"{D}", date},
      {"{Y}", ymd},
      {"{C}", std::to_string(2 + n % 10'000)},
      {"{N}", std::to_string(999'999 + n)},
      {"{A}", std::to_string(1 + n % 1000)},
      {"{Z}", std::to_string(3 + n / 1000 % 1000)},
  };
  std::string out = sql;
  for (const auto& [mark, value] : values)
    for (std::size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at))
      out.replace(at, std::string_view(mark).size(), value);
  return out;
}

enum class Texts { Same, Varied, Uncached };

void Run(benchmark::State& state, const std::string& sql, Texts texts) {
  lis::db::Connection& c = Demo();
  // Warm the caches, with two sets of values for the varied texts.
  c.Execute(Fill(sql, 0));
  c.Execute(Fill(sql, 1));
  lis::db::ResetSqliteStats(c);
  long n = 1;
  for (auto _ : state) {
    ++n;
    const std::string text = texts == Texts::Same     ? Fill(sql, 0)
                             : texts == Texts::Varied ? Fill(sql, n)
                                                      : Fill(sql, 0) + "\n-- " + std::to_string(n);
    benchmark::DoNotOptimize(c.Execute(text));
  }
  const lis::db::SqliteStats* s = lis::db::SqliteStatsOf(c);
  if (s && s->engineNs > 0) {
    state.counters["layer_pct"] =
        100.0 * static_cast<double>(s->totalNs - s->engineNs) / static_cast<double>(s->engineNs);
    state.counters["parses"] = static_cast<double>(s->parses);
  }
}

const std::string kByKey = "select * from NRequestForm  where SerialNo='{S}'";
const std::string kSampleList =
    " select * from (select *, SerialNo as NBarCode, IsNull(DispenseFlag,0) as MyDispenseFlag, "
    "dbo.F_GetBarCodeState(SerialNo) as BarCodeState, IsAffirm as iCheck,dbo.GetBarCodeItemList("
    "SerialNo, '0') as ItemNameList1  ,(select CNAME from CLIENTELE where "
    "CLIENTELE.ClIENTNO=NRequestForm.clientno) as clientcname from NrequestForm) MM where "
    "(Nurseflag = '2' or Nurseflag is null or Nurseflag = '')  and (DeptNo is Null or DeptNo={A} "
    "or "
    "DeptNo={Z}) ";
const std::string kItemQuery =
    "SELECT 1 DispenseTypeNo, a.SerialNo,b.ParItemNo ItemNo,a.InceptTime InceptTime, "
    "g.SamplingGroupName SamplingGroup, f.CName as SampleType,e.CName AS SickType, d.TestTypeDesc "
    "TestType,0 IfDispense,'{B}' DispenseBatch FROM (select * from NRequestForm "
    "where SerialNo in ('{S}') and SignFlag=1 and isnull(DispenseFlag,0) not in(1))a INNER JOIN "
    "(select * from NRequestItem where (1=1) AND ReceiveFlag=0) b ON a.SerialNo = b.SerialNo Left "
    "JOIN TestItem c ON b.ParItemNo = c.ItemNo left join TestType d on a.jytype=d.TestTypeNo Left "
    "join SickType e on a.jztype=e.SickTypeNo Left join SampleType f on "
    "a.SampleTypeNo=f.SampleTypeNo Left join SamplingGroup g on "
    "a.SamplingGroupNo=g.SamplingGroupNo "
    "where b.ParItemNo in (select ItemNo from ( select DispenseTypeNo,ItemNo from "
    "DispenseEquipItem union all select DispenseTypeNo,ItemNo from DispenseItem ) a where "
    "DispenseTypeNo = 1)";
const std::string kCandidates =
    "select distinct 1 DispenseTypeNo,a.ItemNo,b.EquipNo,b.DispOrder,c.DispenseOrder,0 IfDispense "
    "from (" +
    kItemQuery +
    ") a inner join DispenseEquipItem b on a.ItemNo=b.ItemNo and a.DispenseTypeNo=b.DispenseTypeNo "
    "inner join DispenseEquip c on b.EquipNo=c.EquipNo and b.DispenseTypeNo=c.DispenseTypeNo where "
    "a.DispenseTypeNo=1 and (convert(varchar(8),isnull(a.inceptTime,'{T}'),108) between "
    "convert(varchar(8),UseTimeMin,108) and convert(varchar(8), "
    "UseTimeMax,108)) and (case when isnull(c.SickTypeNo,'') = '' then 1 when "
    "isnull(a.SickType,'') "
    "= '' then 1 else CHARINDEX(a.SickType,c.SickTypeNo) end>0) order by "
    "a.ItemNo,b.DispOrder,c.DispenseOrder";
const std::string kCounter = "declare @SN int exec P_GetMaxFormNo {C},@SN out select @SN TempOrder";
const std::string kFlags =
    "update NrequestForm set DispenseFlag = b.DispenseFlag from NrequestForm a join ( select "
    "isnull(a.SerialNo,b.SerialNo) SerialNo, case when (isnull(dispensed,0) = 0) and "
    "(isnull(undispense,0) > 0) then 0 when (isnull(dispensed,0) > 0) and (isnull(undispense,0) = "
    "0) then 1 when (isnull(dispensed,0) > 0) and (isnull(undispense,0) > 0) then 2 when "
    "(isnull(dispensed,0) = 0) and (isnull(undispense,0) = 0) then 0 end DispenseFlag from (select "
    "SerialNo,count(1) dispensed from NRequestItem where ItemDispenseFlag = 1 and SerialNo in "
    "('{S}') group by SerialNo) a full join (select SerialNo,count(1) undispense from "
    "NRequestItem "
    "where (ItemDispenseFlag is null or ItemDispenseFlag < 1 or ItemDispenseFlag>1) and SerialNo "
    "in "
    "('{S}') group by SerialNo) b on a.SerialNo = b.SerialNo )b on a.SerialNo = b.SerialNo";
const std::string kMaxNumber =
    "select max(case when len(sampleno)<=9 then - 9223372036854775808 else case when "
    "ISNUMERIC(right(sampleno,len(sampleno)-9)) = 1 then right(sampleno,len(sampleno)-9) else - "
    "9223372036854775808 end end) as sampleno from ( select sampleno from requestform where "
    "sectionno={A} and sampleno like 'A{Y}%' and datepart(yyyy,receivedate) "
    "=datepart(yyyy,'{D}') and datepart(dy,receivedate) =datepart(dy,'{D}') AND "
    "TestTypeNo=1 union select sampleno from dbo.DispenseItemResult a join dbo.DispenseEquipResult "
    "b on a.TempOrder = b.TempOrder where datepart(yyyy,DispenseTime) =datepart(yyyy,'{D}') "
    "and datepart(dy,DispenseTime) =datepart(dy,'{D}') and b.EquipNo = {A} ) as a where case "
    "when len(sampleno)<=9 then - 9223372036854775808 else case when "
    "ISNUMERIC(right(sampleno,len(sampleno)-9)) = 1 then right(sampleno,len(sampleno)-9) else - "
    "9223372036854775808 end end between 0001 and 9999";
const std::string kInsertUpdate =
    "insert into DispenseItemResult (TempOrder,SerialOrder,SerialNo,ItemNo,DispenseBatch) "
    "values({N},'X1','B{N}',1,'{B}') update NRequestItem set ItemDispenseFlag=1 where "
    "SerialNo='B{N}' and ParItemNo=1 delete DispenseItemResult where SerialNo = 'B{N}'";
const std::string kCancel =
    "begin begin tran aa delete RequestItem from RequestForm a join RequestItem b on a.ReceiveDate "
    "= b.ReceiveDate and a.SectionNo = b.SectionNo and a.TestTypeNo = b.TestTypeNo and a.SampleNo "
    "= b.SampleNo where a.SerialNo = 'N{N}' IF @@ERROR <> 0 begin ROLLBACK TRANSACTION aa goto "
    "label end delete RequestForm where SerialNo = 'N{N}' IF @@ERROR <> 0 begin ROLLBACK "
    "TRANSACTION aa goto label end delete DispenseEquipResult from DispenseItemResult a join "
    "DispenseEquipResult b on a.TempOrder = b.TempOrder where a.SerialNo = 'N{N}' IF @@ERROR <> 0 "
    "begin ROLLBACK TRANSACTION aa goto label end update NrequestForm set signflag = "
    "1,DispenseFlag=3,receiveflag=0 where SerialNo = 'N{N}' IF @@ERROR <> 0 begin ROLLBACK "
    "TRANSACTION aa goto label end commit tran aa label: end";

// The scanner alone. A text of a known shape is matched against it (Match,
// what runs on every text the library sends again with new values); the
// first text of a shape is scanned for its shape (Shape) and tokenized for
// its parse (Tokens).
enum class Scan { Match, Shape, Tokens };

void Scanning(benchmark::State& state, const std::string& sql, Scan scan) {
  const std::string text = Fill(sql, 0);
  const std::string other = Fill(sql, 1);
  std::string key;
  lis::db::tsql::Literals literals;
  lis::db::tsql::ShapeOf(other, key, literals);
  const lis::db::tsql::ShapeMatcher matcher(key);
  for (auto _ : state) {
    switch (scan) {
      case Scan::Match:
        if (!matcher.Match(text, literals)) state.SkipWithError("no match");
        break;
      case Scan::Shape:
        benchmark::DoNotOptimize(lis::db::tsql::ShapeOf(text, key, literals));
        break;
      case Scan::Tokens:
        benchmark::DoNotOptimize(lis::db::tsql::Tokenize(text));
        break;
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

#define LISD_BENCH(name, sql)                                                \
  void name(benchmark::State& s) { Run(s, sql, Texts::Same); }               \
  void name##Varied(benchmark::State& s) { Run(s, sql, Texts::Varied); }     \
  void name##Uncached(benchmark::State& s) { Run(s, sql, Texts::Uncached); } \
  BENCHMARK(name);                                                           \
  BENCHMARK(name##Varied);                                                   \
  BENCHMARK(name##Uncached);                                                 \
  BENCHMARK_CAPTURE(Scanning, name##Match, sql, Scan::Match);                \
  BENCHMARK_CAPTURE(Scanning, name##Shape, sql, Scan::Shape);                \
  BENCHMARK_CAPTURE(Scanning, name##Tokens, sql, Scan::Tokens)

LISD_BENCH(SelectByKey, kByKey);
LISD_BENCH(SampleList, kSampleList);
LISD_BENCH(ItemQuery, kItemQuery);
LISD_BENCH(CandidateQuery, kCandidates);
LISD_BENCH(CounterBatch, kCounter);
LISD_BENCH(FlagUpdateFullJoin, kFlags);
LISD_BENCH(NumberMaximum, kMaxNumber);
LISD_BENCH(InsertUpdateDelete, kInsertUpdate);
LISD_BENCH(CancelBatch, kCancel);

}  // namespace
