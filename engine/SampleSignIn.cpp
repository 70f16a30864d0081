/*
 * Signs a specimen in: it asks the LIS web service to fetch the request, then sets the sign flag
 * on the NRequestForm row. SampleSign starts RetrieveRequest, which chooses the sick type or tries
 * them in turn, and RetrieveRequestForSickType makes the SOAP call at the address GetLisServiceUrl
 * finds. The outcome of the fetch is not handed back up, so SampleSign goes by what the database
 * holds afterwards. The sick types come from the data module's shared cdsSickType, whose current
 * row moves during the search.
 */
#include "engine/SampleSignIn.h"

#include <exception>

#include "common/InfoBox.h"
#include "common/Logs.h"
#include "common/QueryHelpers.h"
#include "common/TextUtils.h"
#include "startup/DataModule.h"
#include "startup/LisServiceClient.h"
#include "startup/SettingsState.h"

namespace lis {
namespace {

constexpr const char* kServicePath = "webservice/ilis.asmx";

// Drops one trailing slash so that the join has a single one: "a/b/" and "a/b" both give
// "a/b/webservice/ilis.asmx".
std::string WithServicePath(std::string base) {
  if (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/" + kServicePath;
}

// A column absent from the result counts as 0, so for the callers it reads as a flag that is not
// set.
std::int64_t FlagOf(const DataSet& ds, const char* field) {
  const Field* f = ds.FindField(field);
  return f ? f->Value().AsIntOr(0) : 0;
}

}  // namespace

// Takes the nurse parameter first, then the first row of BSInterfaceUrl, then the default from the
// client's ini file. The service path is appended to the first two only; the default must already
// be a full address.
std::string GetLisServiceUrl() {
  TdmMain* dm = dmMain();
  std::string configuredUrl;
  if (dm)
    configuredUrl =
        dm->GetNurseParam("", kParamLisServiceUrl, kParamModuleLis, kParamColumnValue, "");
  if (!configuredUrl.empty()) {
    const std::string address = WithServicePath(configuredUrl);
    AppendRunLog(" WSDLLocation=" + address);
    return address;
  }
  std::string address;
  try {
    // Neither the statement nor its failure is logged.
    const db::ResultSet r = SharedConnection().Query(" select * from BSInterfaceUrl");
    const int col = r.ColumnIndex("iURL");
    if (!r.rows.empty() && col >= 0) address = WithServicePath(r.rows.front()[col].AsText());
  } catch (const std::exception&) {
    // A failed query is treated like a table without rows, so the ini default below applies.
    address.clear();
  }
  if (address.empty()) address = ReadLisClientSettings(GlobalVars().IniFileName).defaultUrl;
  AppendRunLog("WSDLLocation=" + address);
  return address;
}

// The service reports success by an empty reply; other text makes this return false. An exception
// from the call is logged and also becomes false, so a loop over sick types goes on to the next
// one.
bool RetrieveRequestForSickType(const std::string& sickTypeName, const std::string& fieldName,
                                const std::string& fieldValue, const std::string& whereClause) {
  AppendRunLog("核收RetrieveFromNurseStation(Start): SickTypeName=" + sickTypeName + ";FieldName=" +
               fieldName + ";FieldValue=" + fieldValue + ";WhereClause=" + whereClause);
  std::string result;
  bool ok = false;
  try {
    const std::string address = GetLisServiceUrl();
    auto client = GetLisSoap(address, ReadLisClientSettings(GlobalVars().IniFileName));
    result = client->RetrieveFromNurseStation(sickTypeName, fieldName, fieldValue, whereClause,
                                              GlobalVars().CurrentUser.UserNo);
    ok = result.empty();
  } catch (const std::exception& e) {
    AppendRunLog(std::string("核收失败RetrieveFromNurseStation(Error):") + e.what() +
                 " *****  StrResult:" + result);
    return false;
  }
  AppendRunLog("核收RetrieveFromNurseStation(End)");
  return ok;
}

void RetrieveRequest(int sickTypeNo, const std::string& fieldName, const std::string& fieldValue,
                     const std::string& whereClause, std::string& sickTypeName) {
  sickTypeName.clear();
  try {
    AppendRunLog("RetrieveFromNurseStation(Start): SickType=" + std::to_string(sickTypeNo) +
                 ";FieldName=" + fieldName + ";FieldValue=" + fieldValue + ";WhereClause=" +
                 whereClause + ";Operater=" + std::to_string(GlobalVars().CurrentUser.UserNo));
    TdmMain* dm = dmMain();
    if (!dm) return;
    DataSet& types = dm->cdsSickType;
    // The list must be loaded even for the external type, which does not look anything up in it.
    if (!types.Active() || types.IsEmpty()) return;
    if (sickTypeNo == kSickTypeExternal) {
      sickTypeName = kExternalBusinessName;
      RetrieveRequestForSickType(sickTypeName, fieldName, fieldValue, whereClause);
      return;
    }
    if (sickTypeNo != kSickTypeUnknown) {
      // A number not in the list ends here without a service call, and sickTypeName stays empty.
      if (!types.Locate("SickTypeNo", {Variant(sickTypeNo)})) return;
      sickTypeName = types.FieldByName("CName").AsString();
      RetrieveRequestForSickType(sickTypeName, fieldName, fieldValue, whereClause);
      return;
    }
    // Try the sick types in their order until the request has arrived.
    types.First();
    // Each pass looks in the database before calling the service, so a request already there costs
    // no call, and one fetched by a pass is noticed by the next. On this path fieldValue has to be
    // the serial number.
    while (!types.Eof()) {
      DataSet request("NRequestForm");
      OpenDataSet(request,
                  "SELECT TOP 1 * FROM NRequestForm WHERE SerialNo=" + QuotedSql(fieldValue),
                  false);
      if (request.Active() && !request.IsEmpty()) {
        DataSet type("SickType");
        OpenDataSet(type,
                    "select CName from SickType where SickTypeNo=" +
                        std::to_string(request.FieldByName("jztype").Value().AsIntOr(0)),
                    false);
        // The name comes from the request's own jztype, not from the type being tried.
        sickTypeName = type.Active() && !type.IsEmpty() ? type.FieldByName("CName").AsString() : "";
        return;
      }
      const std::string name = types.FieldByName("CName").AsString();
      RetrieveRequestForSickType(name, fieldName, fieldValue, whereClause);
      // Nothing is checked after the last type, so its name is what the caller then gets.
      sickTypeName = name;
      types.Next();
    }
  } catch (const std::exception& e) {
    AppendRunLog(std::string(" RetrieveFromNurseStation(Error):") + e.what() +
                 " *****  StrResult:");
  }
}

std::int32_t SampleSign(const std::string& serialNo, const std::string& operatorName,
                        const std::string& operTime, std::int32_t sickTypeNo) {
  std::int32_t result = kSignDone;
  std::string sickTypeName;  // not used further
  try {
    RetrieveRequest(sickTypeNo, "SerialNo", serialNo, "", sickTypeName);
  } catch (const std::exception&) {
    ShowInfoBox("调用SampleSign失败(核收失败)，参数 条码号：" + serialNo + " 操作者：" +
                    operatorName + " 操作时间：" + operTime + " 就诊类型：" +
                    std::to_string(sickTypeNo),
                kInfoWarning);
    result = kSignFailed;
  }

  DataSet status("SignStatus");
  OpenDataSet(status,
              "select NRF.SerialNo,NRF.DispenseFlag,NRF.Receiveflag,NRF.Signflag, "
              "NRF.jztype,NRF.HisAffirm,ST.CName as SickType from NrequestForm NRF left join "
              "SickType ST on NRF.jztype=ST.SickTypeNo where SerialNo=" +
                  QuotedSql(serialNo),
              false);
  // This is where a fetch that brought nothing shows up.
  if (!status.Active() || status.IsEmpty()) return kSignNoRequest;
  status.First();
  // The order decides which code wins: a row both received and signed gives kSignReceived.
  if (FlagOf(status, "Receiveflag") == 1) return kSignReceived;
  const std::int64_t dispense = FlagOf(status, "DispenseFlag");
  if (dispense == 1 || dispense == 2) return kSignDispensed;
  const std::int64_t sign = FlagOf(status, "Signflag");
  if (sign == 1) return kSignAlreadySigned;
  if (sign == 2) return kSignRefused;

  // Parsed before the update, so an invalid time leaves the row unchanged. Only inceptDate uses
  // the parsed value; the two time columns get the text as passed in.
  const auto when = DateTime::Parse(operTime);
  if (!when) return kSignFailed;
  const std::string sql =
      "update NRequestForm set Signflag=1 ,SerialScanTime=" + QuotedSql(operTime) +
      ",inceptDate=" + QuotedSql(when->DateText()) + ",inceptTime=" + QuotedSql(operTime) +
      ",incepter=" + QuotedSql(operatorName) + " where SerialNo = " + QuotedSql(serialNo);
  if (!ExecSql(sql)) return kSignFailed;
  return result;
}

}  // namespace lis
