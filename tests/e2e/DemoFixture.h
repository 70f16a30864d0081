#pragma once
// A demo working folder with its database, the demo nurse station behind a LIS
// web service on loopback, and the library loaded with dlopen.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/DemoDatabase.h"
#include "host/LisService.h"
#include "tests/support/Exports.h"
#include "tests/support/TempFolder.h"

namespace lis::test {

// A specimen as a dispense leaves it: two targets, laboratory rows in
// RequestItem and RequestMicro, results with sample numbers.
inline constexpr const char* kDispensedSpecimen =
    "update NRequestForm set DispenseFlag=1, ReceiveFlag=1 where SerialNo='1001';"
    "update NRequestItem set ItemDispenseFlag=1, ReceiveFlag=1 where SerialNo='1001';"
    "insert into RequestForm (ReceiveDate, SectionNo, TestTypeNo, SampleNo, SerialNo) values"
    " ('2024-03-05 00:00:00.000', 1, 1, '0001', '1001'),"
    " ('2024-03-05 00:00:00.000', 4, 1, 'M01', '1001'),"
    " ('2024-03-05 00:00:00.000', 1, 1, '0002', '1002');"
    "insert into RequestItem (ReceiveDate, SectionNo, TestTypeNo, SampleNo, ParItemNo, ItemNo, "
    "ReportValue, OriginalDesc) values"
    " ('2024-03-05 00:00:00.000', 1, 1, '0001', 101, 101, 5.5, '阴性'),"
    " ('2024-03-05 00:00:00.000', 1, 1, '0002', 101, 101, NULL, NULL);"
    "insert into RequestMicro (ReceiveDate, SectionNo, TestTypeNo, SampleNo, ItemNo) values"
    " ('2024-03-05 00:00:00.000', 4, 1, 'M01', 101);"
    "insert into DispenseEquipResult (TempOrder, EquipNo, sampleno, DispenseTime, "
    "autowritestatus, CombinationField) values"
    " (91, 1, '0001', datetime('now','localtime') || '.000', 0, 'x91'),"
    " (92, -4, 'M01', datetime('now','localtime') || '.000', 1, 'x92'),"
    " (93, 1, '0002', datetime('now','localtime') || '.000', 0, 'x93');"
    "insert into DispenseItemResult (TempOrder, SerialNo, ItemNo) values"
    " (91, '1001', 101), (92, '1001', 102), (93, '1002', 101);";

class DemoLibrary : public ::testing::Test {
 protected:
  using InitFn = testing::InitFn;
  using DestroyFn = testing::DestroyFn;
  using SignFn = testing::SignFn;
  using SerialFn = testing::SerialFn;

  void SetUp() override;
  void TearDown() override;

  // Starts the library; the service must be set up first (StartService or PointServiceAt).
  int32_t Start();
  void Stop();
  // The LIS web service of the nurse station, answering as `options` says.
  void StartService(LisServiceOptions options = {});
  void PointServiceAt(const std::string& url);
  // Sets a key of the working folder's Nurse.ini.
  void SetIni(const std::string& section, const std::string& key, const std::string& value);

  // SampleSign with UTF-8 texts (converted to GBK as a host sends them).
  int32_t Sign(const std::string& serial, const std::string& oper, const std::string& time,
               int32_t sickType);

 public:
  // Rows of a query on the demo database, each row its columns joined by "|".
  std::vector<std::string> Rows(const std::string& sql) const;
  std::string One(const std::string& sql) const;
  // The run log (UTF-8) without time stamps.
  std::string RunLog() const;
  std::string LogOf(const std::string& suffix) const;
  // Runs SQL on the demo database (a test's own rows, triggers).
  void Exec(const std::string& sql);
  // Everything a cancel may touch of kDispensedSpecimen, as one text.
  std::string State() const;

 protected:
  std::optional<testing::TempFolder> folder_;
  std::filesystem::path dir_;  // folder_'s path
  std::string dbPath_;
  std::unique_ptr<host::NurseStation> station_;
  std::unique_ptr<LisServiceServer> service_;
  // The library Start loads; a copy elsewhere finds no module beside it.
  std::string libraryPath_ = LISD_LIBRARY_PATH;
  void* handle_ = nullptr;
  InitFn init_ = nullptr;
  DestroyFn destroy_ = nullptr;
  SignFn sign_ = nullptr;
  SerialFn dispense_ = nullptr;
  SerialFn cancel_ = nullptr;
  bool started_ = false;
};

}  // namespace lis::test
