#pragma once
// The demo working folder and the nurse station of the demo: what the host
// program needs of the database without going through the library.

#include <string>
#include <vector>

#include "startup/LisServiceClient.h"

namespace lis::host {

// File name of the demo database inside a working folder.
inline constexpr const char* kDemoDatabaseFile = "lis-demo.db";
// File name of the demo's rule test file (host/RuleFile.h) inside the folder,
// and its text (UTF-8).
inline constexpr const char* kDemoRuleFile = "DemoRules.txt";
extern const char* const kDemoRuleFileText;

// Makes `folder` a working folder: creates it when missing, writes a fresh
// demo database (schema and demo data; an existing one is replaced) and a
// Nurse.ini that chooses it, with message boxes answered without a screen,
// the result window's report template (DispenseResultReport.frf) and the
// rule test file of the demo configuration (kDemoRuleFile).
// `serviceUrl` becomes the LIS web service's address in Nurse.ini when not
// empty. Throws std::runtime_error with the reason when anything fails.
void InitDemoFolder(const std::string& folder, const std::string& serviceUrl);

// Points the working folder's Nurse.ini at a LIS web service address.
void SetServiceUrl(const std::string& folder, const std::string& serviceUrl);

// Rows of a query on the database at `path`, each row its columns as texts
// (NULL as an empty text). Throws std::runtime_error when the query fails.
std::vector<std::vector<std::string>> QueryRows(const std::string& path, const std::string& sql);

// The demo's nurse station: answers the LIS web service's
// RetrieveFromNurseStation by moving the request of the asked barcode from
// the nurse-station tables into NRequestForm and NRequestItem, in one
// transaction. Returns an empty text on success (also when the request has
// already been moved), otherwise a text saying why nothing was moved. Safe to
// call from the service's thread; opens the database for each call.
class NurseStation {
 public:
  explicit NurseStation(std::string databasePath) : path_(std::move(databasePath)) {}
  std::string Retrieve(const RetrieveRequestArgs& args) const;

 private:
  std::string path_;
};

}  // namespace lis::host
