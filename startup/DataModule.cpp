#include "startup/DataModule.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <vector>

#include "common/InfoBox.h"
#include "common/Logs.h"
#include "common/QueryHelpers.h"
#include "common/TextUtils.h"
#include "platform/Files.h"
#include "platform/Gbk.h"
#include "platform/Os.h"
#include "platform/Text.h"
#include "platform/db/odbc/OdbcConnection.h"
#include "platform/db/odbc/OdbcSettings.h"
#include "platform/db/sqlite/SqliteConnection.h"
#include "startup/SettingsFile.h"
#include "startup/SettingsState.h"

namespace lis {

const char* const kSampleBaseSelect =
    " select * from (select *, SerialNo as NBarCode, IsNull(DispenseFlag,0) as MyDispenseFlag, "
    "dbo.F_GetBarCodeState(SerialNo) as BarCodeState, IsAffirm as "
    "iCheck,dbo.GetBarCodeItemList(SerialNo, '0') as ItemNameList1  ,(select CNAME from "
    "CLIENTELE where CLIENTELE.ClIENTNO=NRequestForm.clientno) as clientcname from "
    "NrequestForm) MM where (Nurseflag = '2' or Nurseflag is null or Nurseflag = '') ";

namespace {

// Stays process-wide: the engine reads the started data module through dmMain();
// the library context sets it after a start and clears it at the stop.
TdmMain* g_dmMain = nullptr;

constexpr const char* kServerAccess = "serveraccess";
constexpr const char* kConnectFailed = "数据库连接错误！";
constexpr const char* kParamMissing = "参数提取失败:";
constexpr const char* kEngineSqlServer = "sqlserver";
constexpr const char* kEngineSqlite = "sqlite";

std::string Trim(std::string s) {
  const auto blank = [](unsigned char c) { return c <= ' '; };
  while (!s.empty() && blank(static_cast<unsigned char>(s.back()))) s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && blank(static_cast<unsigned char>(s[i]))) ++i;
  return s.substr(i);
}

struct LookupStatement {
  DataSet TdmMain::*dataSet;
  const char* sql;
};

constexpr LookupStatement kLookups[] = {
    {&TdmMain::cdsDept, "select * from Department where Visible=1 order by DispOrder"},
    {&TdmMain::cdsDistrict, "select * from District where Visible=1 order by DispOrder"},
    {&TdmMain::cdsWard, "select * from WardType where Visible=1 order by DispOrder"},
    {&TdmMain::cdsDoctor, "SELECT * FROM Doctor where Visible=1"},
    {&TdmMain::cdsChargeType, "select * from ChargeType where Visible=1 order by DispOrder"},
    {&TdmMain::cdsFolk, "select * from FolkType where Visible=1 order by DispOrder"},
    {&TdmMain::cdsPGroup, "select * from PGroup where Visible=1 order by DispOrder"},
    {&TdmMain::cdsPUser, "select * from PUser where Visible=1 order by DispOrder"},
    {&TdmMain::cdsAgeUnit, "select * from AgeUnit where Visible=1 order by DispOrder"},
    {&TdmMain::cdsSampleType, "select * from SampleType where Visible=1 order by DispOrder"},
    {&TdmMain::cdsGender, "select * from GenderType where Visible=1 order by DispOrder"},
    {&TdmMain::cdsTestItem, "select * from TestItem where Visible=1 order by DispOrder"},
    {&TdmMain::cdsEquipment, "select * from Equipment"},
    {&TdmMain::cdsSickType, "SELECT * FROM SickType ORDER BY DispOrder"},
    {&TdmMain::adscuvette, "select * from tcuvete"},
    {&TdmMain::adsSampleState, "select * from SampleState where Visible=1"},
    {&TdmMain::adsSamplingGroup,
     "select  T.Cuveteid, T.Code as CuveteCode, T.CName as TCName, T.ShortName as TShortName , "
     "T.color ,  T.ColorValue, T.capacity, T.unit, T.WasteCap, T.Mincapability as TMinCap, "
     "T.IsPrep ,  SG.SamplingGroupNo,SG.ShortCODE as SamplingGroupCODE, SG.SamplingGroupName ,  "
     "SG.ShortName, SG.destination, SG.SampleTypeNo, SG.SpecialtyType, SSG.CName as "
     "SuperGroupName,  T.Capacity  as MinCap, SG.AppCap, SG.DispOrder ,T.Synopsis, SG.Synopsis "
     "as SSynopsis  from SamplingGroup SG inner join TCuvete T on T.Cuveteid=SG.CubeType  left "
     "join SuperGroup SSG on SG.SpecialtyType=SSG.SuperGroupNo"},
};

// An in-memory code table of an integer code and a text, built once.
void BuildCodeTable(DataSet& ds, const char* codeField, const char* textField, int textSize,
                    std::initializer_list<std::pair<int, const char*>> rows) {
  if (ds.Active()) return;
  ds.ClearFields();
  FieldDef code;
  code.name = codeField;
  code.type = db::FieldType::Integer;
  ds.AddField(code);
  FieldDef text;
  text.name = textField;
  text.type = db::FieldType::Text;
  text.size = textSize;
  ds.AddField(text);
  ds.CreateDataSet();
  for (const auto& [c, t] : rows) ds.AppendRecord({Variant(c), Variant(t)});
  ds.First();
}

// A login or password as the settings file holds it. The file holds either
// the plain value or its encoding, and only the look of the decoding tells
// them apart: a plain "Lab8" decodes to the printable "VIH" and a plain
// "0000" to nothing. Both readings are kept until a connection shows which
// one is right. All texts are the file's GBK bytes.
struct StoredSecret {
  std::string stored;   // as it stands in the file
  std::string decoded;  // read as an encoding; equal to `stored` when it is none
  bool Ambiguous() const { return decoded != stored; }
};

// `stored` read as an encoded value. Printable ASCII as DecodeIfEncoded
// accepts it, and also any other bytes when `stored` is exactly their
// encoding (what a value with Chinese characters becomes once written back);
// `stored` itself when it is no encoding.
std::string DecodedReading(const std::string& stored) {
  if (std::string d = DecodeIfEncoded(stored); d != stored) return d;
  const std::string bytes = DecodeTextBytes(stored);
  if (!bytes.empty() && bytes.find('\0') == std::string::npos && EncodeTextBytes(bytes) == stored)
    return bytes;
  return stored;
}

struct LoginPair {
  std::string login;
  std::string password;
  bool operator==(const LoginPair&) const = default;
};

// The logins to try, in order: both decoded (what the file usually holds),
// both as they stand, then each one decoded with the other as it stands.
std::vector<LoginPair> LoginReadings(const StoredSecret& login, const StoredSecret& password) {
  std::vector<LoginPair> pairs;
  for (const LoginPair& p :
       {LoginPair{login.decoded, password.decoded}, LoginPair{login.stored, password.stored},
        LoginPair{login.stored, password.decoded}, LoginPair{login.decoded, password.stored}})
    if (std::find(pairs.begin(), pairs.end(), p) == pairs.end()) pairs.push_back(p);
  return pairs;
}

// Writes `plain` (GBK bytes) encoded to `key` of "DATABASE", unless the
// encoding is longer than a read of the file returns: the value that stands
// there is then left, so that the next start still reads it whole.
void WriteStoredSecret(const std::string& ini, const char* key, const std::string& plain) {
  if (ReadOnlyStart()) return;  // a dry run leaves the settings file as it is
  const std::string encoded = EncodeTextBytes(plain);
  if (encoded.size() > kIniMaxValueBytes) {
    AppendRunLog(std::string("数据库设置") + key + "编码后超过" +
                 std::to_string(kIniMaxValueBytes) + "字节，未写回");
    return;
  }
  WriteIniValue(ini, kIniSectionDatabase, key, kIniKindText, encoded);
}

}  // namespace

TdmMain* dmMain() { return g_dmMain; }
void SetDmMain(TdmMain* dm) { g_dmMain = dm; }

TdmMain::TdmMain() { DataModuleCreate(); }

TdmMain::~TdmMain() {
  if (HasSharedConnection() && &SharedConnection() == DbConnection.get())
    SetSharedConnection(nullptr);
  if (DbConnection) DbConnection->Close();
}

db::Connection& TdmMain::Connection() {
  if (!DbConnection) throw db::DbError("no database connection", "08003");
  return *DbConnection;
}

void TdmMain::DataModuleCreate() {
  // Date and time texts use the library's format throughout (DateTime).
  InitGlobalVars();  // its result text is not acted on
  SampleBaseSql = kSampleBaseSelect;
  const std::string systemIni = kIniFileBaseName;  // the system settings folder's copy
  const std::string share = ReadIniValue(systemIni, kServerAccess, "pathname", "");
  // A dry run (ReadOnlyStart) reaches nothing outside the database.
  if (!share.empty() && !ReadOnlyStart())
    ConnectServerShare(share, ReadIniValue(systemIni, kServerAccess, "username", ""),
                       ReadIniValue(systemIni, kServerAccess, "password", ""));
}

bool TdmMain::ConnectServerShare(const std::string& path, const std::string& user,
                                 const std::string& password) {
  return ConnectNetworkShare(path, Trim(user), Trim(password));
}

bool TdmMain::ConnectDatabase() {
  if (DbConnection) {
    if (HasSharedConnection() && &SharedConnection() == DbConnection.get())
      SetSharedConnection(nullptr);
    DbConnection->Close();
  }
  const std::string& ini = GlobalVars().IniFileName;
  const auto read = [&](const char* key, const char* fallbackKey) {
    std::string v = ReadIniValue(ini, kIniSectionDatabase, key, "");
    if (v.empty() && fallbackKey) v = ReadIniValue(ini, kIniSectionDatabase, fallbackKey, "");
    return v;
  };
  const auto readBytes = [&](const char* key, const char* fallbackKey) {
    std::string v = ReadIniValueBytes(ini, kIniSectionDatabase, key, "");
    if (v.empty() && fallbackKey) v = ReadIniValueBytes(ini, kIniSectionDatabase, fallbackKey, "");
    return StoredSecret{v, DecodedReading(v)};
  };
  const std::string server = read("Data Source", "server name");
  const StoredSecret login = readBytes("User ID", "user name");
  const std::string database = read("Initial Catalog", "database name");
  const StoredSecret password = readBytes("Password", nullptr);

  const std::string engine =
      text::AsciiLower(Trim(ReadIniValue(ini, kIniSectionDatabase, "Engine", kEngineSqlServer)));
  bool open = false;
  std::optional<LoginPair> connected;  // the reading a server accepted
  try {
    if (engine == kEngineSqlite) {
      std::filesystem::path file = PathFromUtf8(Trim(server));
      if (file.is_relative()) file = PathFromUtf8(GlobalVars().AppPath) / file;
      ConnectionText = "Engine=sqlite;Data Source=" + Utf8FromPath(file);
      AppendRunLog("数据库连接：" + ConnectionText);
      DbConnection = db::MakeSqliteConnection(Utf8FromPath(file));
      DbConnection->Open();
      open = true;  // without a login: neither reading is shown right or wrong
    } else if (engine == kEngineSqlServer) {
      db::OdbcSettings settings;
      settings.driver =
          ReadIniValue(ini, kIniSectionDatabase, "Driver", std::string(db::kDefaultOdbcDriver));
      settings.server = Trim(server);
      settings.database = Trim(database);
      for (const LoginPair& pair : LoginReadings(login, password)) {
        settings.login = GbkToUtf8(pair.login);
        settings.password = GbkToUtf8(pair.password);
        ConnectionText = db::BuildOdbcConnectionStringForLog(settings);
        AppendRunLog("数据库连接：" + ConnectionText);
        try {
          DbConnection = db::MakeOdbcConnection(settings);
          DbConnection->Open();
          open = true;
          connected = pair;
          break;
        } catch (const db::DbError& e) {
          DbConnection.reset();
          AppendRunLog(e.what());
          // No answer at all: other readings of the login would wait as long.
          if (e.sqlState() == "HYT00" || e.sqlState() == "HYT01") break;
        }
      }
    } else {
      throw db::DbError("unknown database engine \"" + engine +
                        "\" (Engine of [DATABASE] is sqlserver or sqlite)");
    }
  } catch (const std::exception& e) {
    AppendRunLog(e.what());
    DbConnection.reset();
    open = false;
  }

  // A value is rewritten only in a form known to be right: the reading a
  // server accepted, or a value that can be read in one way only.
  const auto rewrite = [&](const char* key, const StoredSecret& value,
                           const std::string* accepted) {
    if (accepted)
      WriteStoredSecret(ini, key, *accepted);
    else if (!value.Ambiguous())
      WriteStoredSecret(ini, key, value.stored);
  };
  try {
    rewrite("user name", login, connected ? &connected->login : nullptr);
    rewrite("Password", password, connected ? &connected->password : nullptr);
  } catch (const std::exception& e) {
    AppendRunLog(std::string("数据库设置无法写回：") + e.what());
    DbConnection.reset();
    throw StartupError(e.what());
  }

  if (!open) {
    ShowInfoBox(kConnectFailed, kInfoFatalError);
    return false;
  }
  SetSharedConnection(DbConnection.get());
  return true;
}

void TdmMain::LoadLookupData() {
  for (const LookupStatement& l : kLookups) OpenDataSet(this->*(l.dataSet), l.sql, false);
  if (!cdsFolk.Active() || !cdsFolk.FindField("CName"))
    throw StartupError("folk types cannot be loaded");
  cdsFolk.FieldByName("CName").SetDisplayWidth(12);

  BuildCodeTable(cdsIsUse, "TypeNo", "CName", 2, {{0, ""}, {1, "√"}});
  BuildCodeTable(adsDispenseFlag, "MyDispenseFlag", "DispenseName", 16,
                 {{0, "未分发"}, {1, "完全分发"}, {2, "部分分发"}, {3, "已取消"}});
  BuildCodeTable(adsSendMsg, "SendMsgNo", "SendMsgName", 20,
                 {{-1, "撤消发送"}, {0, "未发送"}, {1, "已发送"}});

  // The node name is put in as a literal: a computer name is outside input.
  const std::string node = QuotedSql(GlobalVars().LocalNodeName);
  DataSet nodes("nodedesc");
  OpenDataSet(nodes, "select * from nodedesc where nodename=" + node, false);
  if (nodes.Active() && nodes.IsEmpty())
    ExecSql("insert into nodedesc (nodename) values(" + node + ")");

  PurgeDispenseResults();
}

void TdmMain::PurgeDispenseResults() {
  const std::string cutOff = GetServerTime().AddDays(-30).DateText();
  // Whether any result is older than the cut-off, from the index on the
  // dispense time: the search for the highest TempOrder below walks the
  // results by TempOrder until it meets an old one, that is through all of
  // them once the old ones are gone. Without an old result its maximum would
  // be NULL, and nothing is purged either way.
  DataSet old("purgeCheck");
  if (!OpenDataSet(old,
                   "select case when exists (select 1 from DispenseEquipResult where "
                   "DispenseTime<" +
                       QuotedSql(cutOff) + ") then 1 else 0 end as Old",
                   false) ||
      old.IsEmpty() || old.FieldByName("Old").Value().AsIntOr(0) != 1)
    return;
  DataSet ds("purge");
  OpenDataSet(ds,
              "select Max(TempOrder) as TempOrder from DispenseEquipResult where  DispenseTime<" +
                  QuotedSql(cutOff),
              false);
  if (!ds.Active() || ds.IsEmpty()) return;
  const std::int64_t maxOrder = ds.FieldByName("TempOrder").Value().AsIntOr(0);
  if (maxOrder <= 0) return;
  const std::string n = std::to_string(maxOrder);
  ExecSqlBatch({"DELETE FROM DispenseItemResult where TempOrder<=" + n,
                "DELETE FROM DispenseEquipResult where TempOrder<=" + n});
}

void TdmMain::LoadParameters() {
  if (!OpenDataSet(adsnursepara, "select * from nursepara", false))
    throw StartupError("node parameters cannot be loaded");
  const std::string& node = GlobalVars().LocalNodeName;
  ParaShowEquipSampleNo =
      GetNurseParam(node, kParamShowEquipSampleNo, kParamModuleDispense, kParamColumnValue, "0");
  ParaReuseInBatch =
      GetNurseParam(node, kParamReuseInBatch, kParamModuleDispense, kParamColumnValue, "0");
  NodeFilterSql = NodeFilter("DeptNo", 70905, 70906) + NodeFilter("ExecDeptNo", 70907, 70908) +
                  NodeFilter("SectionNo", 70909, 70910) + NodeFilter("SampleTypeNo", 70911, 70912);
  SampleBaseSql = std::string(kSampleBaseSelect) + NodeFilterSql;
}

std::string TdmMain::NodeFilter(const std::string& column, int switchParam, int listParam) {
  const std::string& node = GlobalVars().LocalNodeName;
  if (!GetNurseParamBool(node, switchParam, false)) return {};
  const std::string list =
      GetNurseParam(node, listParam, kParamModuleDispense, kParamColumnValue, "");
  if (list.empty()) return {};
  std::string clause;
  bool refused = false;
  for (const std::string& entry : SplitText(list, "|")) {
    const TStrList parts = SplitText(entry, "^");
    const std::string value = parts.empty() ? std::string() : Trim(parts.front());
    if (value.empty()) continue;
    std::int64_t number = 0;
    if (!TryTextToInt(value, number)) {
      AppendRunLog("参数" + std::to_string(listParam) + "的取值不是数字，已忽略：" + value);
      refused = true;
      continue;
    }
    const std::string v = std::to_string(number);
    clause += clause.empty() ? column + " is Null " + "or" + " " + column + "=" + v
                             : " or " + column + "=" + v;
  }
  if (clause.empty() && !refused) return {};
  if (clause.empty()) {
    // The node was meant to see only some specimens: with none of its values
    // usable it sees none, rather than all of them.
    AppendRunLog("参数" + std::to_string(listParam) + "没有可用的取值，" + column +
                 "条件不匹配任何标本");
    clause = "1=0";
  }
  std::string filter = " and (" + clause + ") ";
  if (column == "SectionNo")
    filter =
        " and EXISTS (select SerialNo,ParItemNo from NRequestItem hh inner join  (select ItemNo "
        "from SectionItem where 1=1 " +
        filter + " Group by ItemNo) kk " +
        " on hh.ParItemNo=kk.ItemNo where hh.SerialNo=mm.SerialNo) ";
  return filter;
}

void TdmMain::SelectDispenseType() {
  DataSet q("DispTypeNode");
  const std::string base =
      "select DispenseTypeNo from DispTypeNode a join dbo.Nodedesc b on a.nodeid = b.nodeid and "
      "nodename = ";
  if (!OpenQuery(q, base + QuotedSql(GlobalVars().LocalNodeName)))
    throw StartupError("dispense type cannot be read");
  if (q.IsEmpty() && !OpenQuery(q, base + "'" + kAllNodes + "'"))
    throw StartupError("dispense type cannot be read");
  DispenseTypeNo = q.IsEmpty() ? std::string() : q.Fields(0).AsString();
  if (DispenseTypeNo.empty()) DispenseTypeNo = "-1";
}

std::string TdmMain::GetNurseParam(const std::string& node, int paraNo, int moduleNo, int column,
                                   const std::string& defaultValue) {
  // Computer names compare without regard to case, as Windows treats them.
  LocateOptions caseInsensitive;
  caseInsensitive.caseInsensitive = true;
  const auto find = [&](const std::string& nodeName) {
    return adsnursepara.Active() &&
           adsnursepara.Locate("ModuleNo;NodeName;ParaNo",
                               {Variant(moduleNo), Variant(nodeName), Variant(paraNo)},
                               caseInsensitive);
  };
  if (!find(node) && !find(kAllNodes)) {
    AppendRunLog(kParamMissing + std::to_string(paraNo));
    return defaultValue;
  }
  return Trim(
      adsnursepara.FieldByName(column == kParamColumnDesc ? "paradesc" : "paravalue").AsString());
}

bool TdmMain::GetNurseParamBool(const std::string& node, int paraNo, bool defaultValue) {
  const std::string v = GetNurseParam(node, paraNo, kParamModuleDispense, kParamColumnValue, "");
  const std::string lower = text::AsciiLower(v);
  if (lower == "true") return true;
  if (lower == "false") return false;
  double n = 0;
  if (TryTextToFloat(v, n)) return n != 0;
  return defaultValue;
}

}  // namespace lis
