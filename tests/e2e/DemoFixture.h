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

 protected:
  std::optional<testing::TempFolder> folder_;
  std::filesystem::path dir_;  // folder_'s path
  std::string dbPath_;
  std::unique_ptr<host::NurseStation> station_;
  std::unique_ptr<LisServiceServer> service_;
  void* handle_ = nullptr;
  InitFn init_ = nullptr;
  DestroyFn destroy_ = nullptr;
  SignFn sign_ = nullptr;
  SerialFn dispense_ = nullptr;
  SerialFn cancel_ = nullptr;
  bool started_ = false;
};

}  // namespace lis::test
