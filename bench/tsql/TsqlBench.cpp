// Time of the T-SQL layer against the time SQLite spends executing, per kind
// of statement the library sends. Each benchmark reports `layer_pct`: the
// time spent outside SQLite (parsing, translating, binding, converting
// results) as a percentage of the time inside it (prepare and step).
// "Uncached" variants make every text new, so each run parses and translates
// again; the others run one text repeatedly, as the library does.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/DateTime.h"
#include "platform/db/sqlite/SqliteConnection.h"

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

void Run(benchmark::State& state, const std::string& sql, bool uncached) {
  lis::db::Connection& c = Demo();
  c.Execute(sql);  // warm the caches once
  lis::db::ResetSqliteStats(c);
  long n = 0;
  for (auto _ : state) {
    const std::string text = uncached ? sql + "\n-- " + std::to_string(++n) : sql;
    benchmark::DoNotOptimize(c.Execute(text));
  }
  const lis::db::SqliteStats* s = lis::db::SqliteStatsOf(c);
  if (s && s->engineNs > 0)
    state.counters["layer_pct"] =
        100.0 * static_cast<double>(s->totalNs - s->engineNs) / static_cast<double>(s->engineNs);
}

const std::string kByKey = "select * from NRequestForm  where SerialNo='1001'";
const std::string kSampleList =
    " select * from (select *, SerialNo as NBarCode, IsNull(DispenseFlag,0) as MyDispenseFlag, "
    "dbo.F_GetBarCodeState(SerialNo) as BarCodeState, IsAffirm as iCheck,dbo.GetBarCodeItemList("
    "SerialNo, '0') as ItemNameList1  ,(select CNAME from CLIENTELE where "
    "CLIENTELE.ClIENTNO=NRequestForm.clientno) as clientcname from NrequestForm) MM where "
    "(Nurseflag = '2' or Nurseflag is null or Nurseflag = '')  and (DeptNo is Null or DeptNo=1 or "
    "DeptNo=3) ";
const std::string kItemQuery =
    "SELECT 1 DispenseTypeNo, a.SerialNo,b.ParItemNo ItemNo,a.InceptTime InceptTime, "
    "g.SamplingGroupName SamplingGroup, f.CName as SampleType,e.CName AS SickType, d.TestTypeDesc "
    "TestType,0 IfDispense,'20240305093000123' DispenseBatch FROM (select * from NRequestForm "
    "where SerialNo in ('1001') and SignFlag=1 and isnull(DispenseFlag,0) not in(1))a INNER JOIN "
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
    "a.DispenseTypeNo=1 and (convert(varchar(8),isnull(a.inceptTime,'2024-03-05 "
    "09:30:00.000'),108) between convert(varchar(8),UseTimeMin,108) and convert(varchar(8), "
    "UseTimeMax,108)) and (case when isnull(c.SickTypeNo,'') = '' then 1 when "
    "isnull(a.SickType,'') "
    "= '' then 1 else CHARINDEX(a.SickType,c.SickTypeNo) end>0) order by "
    "a.ItemNo,b.DispOrder,c.DispenseOrder";
const std::string kCounter = "declare @SN int exec P_GetMaxFormNo 2,@SN out select @SN TempOrder";
const std::string kFlags =
    "update NrequestForm set DispenseFlag = b.DispenseFlag from NrequestForm a join ( select "
    "isnull(a.SerialNo,b.SerialNo) SerialNo, case when (isnull(dispensed,0) = 0) and "
    "(isnull(undispense,0) > 0) then 0 when (isnull(dispensed,0) > 0) and (isnull(undispense,0) = "
    "0) then 1 when (isnull(dispensed,0) > 0) and (isnull(undispense,0) > 0) then 2 when "
    "(isnull(dispensed,0) = 0) and (isnull(undispense,0) = 0) then 0 end DispenseFlag from (select "
    "SerialNo,count(1) dispensed from NRequestItem where ItemDispenseFlag = 1 and SerialNo in "
    "('1001') group by SerialNo) a full join (select SerialNo,count(1) undispense from "
    "NRequestItem "
    "where (ItemDispenseFlag is null or ItemDispenseFlag < 1 or ItemDispenseFlag>1) and SerialNo "
    "in "
    "('1001') group by SerialNo) b on a.SerialNo = b.SerialNo )b on a.SerialNo = b.SerialNo";
const std::string kMaxNumber =
    "select max(case when len(sampleno)<=9 then - 9223372036854775808 else case when "
    "ISNUMERIC(right(sampleno,len(sampleno)-9)) = 1 then right(sampleno,len(sampleno)-9) else - "
    "9223372036854775808 end end) as sampleno from ( select sampleno from requestform where "
    "sectionno=1 and sampleno like 'A20240305%' and datepart(yyyy,receivedate) "
    "=datepart(yyyy,'2024-03-05') and datepart(dy,receivedate) =datepart(dy,'2024-03-05') AND "
    "TestTypeNo=1 union select sampleno from dbo.DispenseItemResult a join dbo.DispenseEquipResult "
    "b on a.TempOrder = b.TempOrder where datepart(yyyy,DispenseTime) =datepart(yyyy,'2024-03-05') "
    "and datepart(dy,DispenseTime) =datepart(dy,'2024-03-05') and b.EquipNo = 1 ) as a where case "
    "when len(sampleno)<=9 then - 9223372036854775808 else case when "
    "ISNUMERIC(right(sampleno,len(sampleno)-9)) = 1 then right(sampleno,len(sampleno)-9) else - "
    "9223372036854775808 end end between 0001 and 9999";
const std::string kInsertUpdate =
    "insert into DispenseItemResult (TempOrder,SerialOrder,SerialNo,ItemNo,DispenseBatch) "
    "values(999999,'X1','BENCH',1,'b') update NRequestItem set ItemDispenseFlag=1 where "
    "SerialNo='BENCH' and ParItemNo=1 delete DispenseItemResult where SerialNo = 'BENCH'";
const std::string kCancel =
    "begin begin tran aa delete RequestItem from RequestForm a join RequestItem b on a.ReceiveDate "
    "= b.ReceiveDate and a.SectionNo = b.SectionNo and a.TestTypeNo = b.TestTypeNo and a.SampleNo "
    "= b.SampleNo where a.SerialNo = 'NONE' IF @@ERROR <> 0 begin ROLLBACK TRANSACTION aa goto "
    "label end delete RequestForm where SerialNo = 'NONE' IF @@ERROR <> 0 begin ROLLBACK "
    "TRANSACTION aa goto label end delete DispenseEquipResult from DispenseItemResult a join "
    "DispenseEquipResult b on a.TempOrder = b.TempOrder where a.SerialNo = 'NONE' IF @@ERROR <> 0 "
    "begin ROLLBACK TRANSACTION aa goto label end update NrequestForm set signflag = "
    "1,DispenseFlag=3,receiveflag=0 where SerialNo = 'NONE' IF @@ERROR <> 0 begin ROLLBACK "
    "TRANSACTION aa goto label end commit tran aa label: end";

#define LISD_BENCH(name, sql)                                     \
  void name(benchmark::State& s) { Run(s, sql, false); }          \
  void name##Uncached(benchmark::State& s) { Run(s, sql, true); } \
  BENCHMARK(name);                                                \
  BENCHMARK(name##Uncached)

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
