#pragma once
// The data module: the library's one shared object while it is started. It
// owns the database connection every part uses, the lookup datasets the
// windows show names from, and the node's parameters and dispense type.
//
// Start-up runs its steps in this order (LibraryContext::Start, library/):
//   construction (DataModuleCreate) → ConnectDatabase → LoadLookupData →
//   LoadParameters → SelectDispenseType.
// A step that must end start-up throws StartupError (or lets a database error
// through); the failures that start-up tolerates are logged and passed over.

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/dataset/DataSet.h"
#include "platform/db/Connection.h"

namespace lis {

class StartupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Node parameters read by the system.
inline constexpr int kParamModuleLis = 1;
inline constexpr int kParamModuleDispense = 2;
inline constexpr int kParamLisServiceUrl = 20002;
inline constexpr int kParamShowEquipSampleNo = 70901;
inline constexpr int kParamReuseInBatch = 70904;
inline constexpr const char* kAllNodes = "ALLNODE";
// Column choice of GetNurseParam.
inline constexpr int kParamColumnDesc = 1;
inline constexpr int kParamColumnValue = 0;

class TdmMain {
 public:
  // Runs DataModuleCreate.
  TdmMain();
  // Closes the connection (the shared connection of the query helpers is
  // removed first).
  ~TdmMain();
  TdmMain(const TdmMain&) = delete;
  TdmMain& operator=(const TdmMain&) = delete;

  // The creation step: settings state and working folders, SampleBaseSql
  // without a node filter, the network share of the system's Nurse.ini.
  void DataModuleCreate();

  // Reads the database settings of Nurse.ini (older keys as fallbacks) and
  // opens the connection of the configured engine. The login and password
  // can stand in the file encoded or plain, and a plain value can look
  // encoded: SQL Server is tried with both decoded, then both as they stand,
  // then each decoded with the other as it stands (a time-out ends the
  // tries). The reading that connected is written back encoded ("user name",
  // "Password"); without a connection only a value that reads one way only
  // is, so a value is never replaced by a wrong reading. Values are handled
  // as the file's bytes, and an encoding longer than a read returns is not
  // written (run-log line). Returns false after a run-log line per failed
  // try and the message box "数据库连接错误！" when no try connects. Throws
  // StartupError when the settings file cannot be written back.
  bool ConnectDatabase();

  // Lookup datasets (detached), the in-memory code tables, registration of the
  // node, and PurgeDispenseResults. Throws StartupError when the folk types
  // cannot be loaded or lack "CName", and lets the server-time failure through.
  void LoadLookupData();
  void PurgeDispenseResults();

  // Node parameters, NodeFilterSql and SampleBaseSql. Throws StartupError
  // when the parameters cannot be loaded.
  void LoadParameters();

  // DispenseTypeNo of this node, of "ALLNODE", or "-1". Throws StartupError
  // when the query cannot be run.
  void SelectDispenseType();

  // The parameter `paraNo` of module `moduleNo` for `node`, else for
  // "ALLNODE": its paradesc (column kParamColumnDesc) or paravalue, blanks
  // around removed. When neither exists writes "参数提取失败:" + number and
  // returns `defaultValue`.
  std::string GetNurseParam(const std::string& node, int paraNo, int moduleNo, int column,
                            const std::string& defaultValue);
  // A module-2 parameter read as a Boolean: a number is true unless 0;
  // "True"/"False" in any case; anything else gives `defaultValue`.
  bool GetNurseParamBool(const std::string& node, int paraNo, bool defaultValue);

  // One node filter: " and (C is Null or C=v1 or C=v2) " for the values of
  // list parameter `listParam` when switch `switchParam` is on; empty
  // otherwise. For "SectionNo" the clause tests the specimen's ordered items.
  // Only whole numbers are taken from the list: any other entry is skipped
  // with a run-log line, so a parameter cannot change what the SQL does.
  // When entries were skipped and none is left, the clause is "1=0" (with a
  // run-log line): the filter then matches nothing instead of vanishing.
  std::string NodeFilter(const std::string& column, int switchParam, int listParam);

  // Connects a network share; reports success. Failures are not reported.
  static bool ConnectServerShare(const std::string& path, const std::string& user,
                                 const std::string& password);

  db::Connection& Connection();
  bool Connected() const { return DbConnection && DbConnection->IsOpen(); }

  // The database connection of the configured engine (embedded SQLite or
  // ODBC); empty until ConnectDatabase opens one.
  std::unique_ptr<db::Connection> DbConnection;

  DataSet cdsDept{"cdsDept"}, cdsDistrict{"cdsDistrict"}, cdsWard{"cdsWard"},
      cdsDoctor{"cdsDoctor"}, cdsChargeType{"cdsChargeType"}, cdsFolk{"cdsFolk"},
      cdsPGroup{"cdsPGroup"}, cdsPUser{"cdsPUser"}, cdsAgeUnit{"cdsAgeUnit"},
      cdsSampleType{"cdsSampleType"}, cdsGender{"cdsGender"}, cdsTestItem{"cdsTestItem"},
      cdsEquipment{"cdsEquipment"}, cdsSickType{"cdsSickType"}, adscuvette{"adscuvette"},
      adsSampleState{"adsSampleState"}, adsSamplingGroup{"adsSamplingGroup"},
      adsnursepara{"adsnursepara"};
  DataSet cdsIsUse{"cdsIsUse"}, adsDispenseFlag{"adsDispenseFlag"}, adsSendMsg{"adsSendMsg"};

  std::string DispenseTypeNo = "-1";
  std::string ParaShowEquipSampleNo = "0";
  std::string ParaReuseInBatch = "0";
  std::string NodeFilterSql;
  std::string SampleBaseSql;

  // The text of the connection as the run log shows it (password emptied).
  std::string ConnectionText;
};

// The data module of the started library; nullptr when it is not started.
TdmMain* dmMain();
void SetDmMain(TdmMain* dm);

// The base SELECT of the sample list, before the node filter.
extern const char* const kSampleBaseSelect;

}  // namespace lis
