// Signing specimens in through the export, with the demo nurse station
// behind the LIS web service.

#include <sqlite3.h>

#include <chrono>

#include "DemoFixture.h"

namespace lis::test {
namespace {

constexpr const char* kTime = "2024-03-05 14:20:00";

TEST_F(DemoLibrary, SignInFetchesTheRequestFromTheNurseStation) {
  StartService();
  ASSERT_EQ(Start(), 1);
  const std::string type = One("select jztype from NurseStationForm where SerialNo='2001'");
  const std::string name = One("select CName from SickType where SickTypeNo=" + type);
  ASSERT_EQ(Sign("2001", "护士甲", kTime, std::stoi(type)), 0);
  EXPECT_EQ(One("select Signflag, SerialScanTime, inceptDate, inceptTime, incepter from "
                "NRequestForm where SerialNo='2001'"),
            "1|2024-03-05 14:20:00.000|2024-03-05 00:00:00.000|2024-03-05 14:20:00.000|护士甲");
  EXPECT_EQ(One("select count(*) from NurseStationForm where SerialNo='2001'"), "0");
  EXPECT_NE(One("select count(*) from NRequestItem where SerialNo='2001'"), "0");
  const std::string log = RunLog();
  const std::string expected = "RetrieveFromNurseStation(Start): SickType=" + type +
                               ";FieldName=SerialNo;FieldValue=2001;WhereClause=;Operater=0\n"
                               "核收RetrieveFromNurseStation(Start): SickTypeName=" +
                               name +
                               ";FieldName=SerialNo;FieldValue=2001;WhereClause=\n"
                               "参数提取失败:20002\n"
                               "WSDLLocation=" +
                               service_->Url() +
                               "\n"
                               "核收RetrieveFromNurseStation(End)\n";
  EXPECT_NE(log.find(expected), std::string::npos) << log;
  ASSERT_EQ(service_->requests().size(), 1u);
}

TEST_F(DemoLibrary, SignInResultsFollowTheRequestFlags) {
  StartService();
  ASSERT_EQ(Start(), 1);
  // A request already dispensed, one partly dispensed, one cancelled (dispense flag 3).
  Rows("select 1");  // the fixture's database is readable
  // legend: barcode, time, expected result
  struct Case {
    const char* serial;
    const char* time;
    int32_t result;
  } cases[] = {
      {"9999", kTime, 1},            // no request anywhere
      {"10'01", kTime, 1},           // a quote stays inside the literal
      {"1000", kTime, 2},            // received by the laboratory
      {"1001", kTime, 4},            // signed in already
      {"1013", kTime, 5},            // may not be signed in
      {"1014", "5 March 2024", -1},  // not a date: nothing changes
      {"1014", "2024-03-05", 0},     // date alone
  };
  for (const auto& c : cases) EXPECT_EQ(Sign(c.serial, "op", c.time, 1), c.result) << c.serial;
  EXPECT_EQ(One("select Signflag, inceptDate from NRequestForm where SerialNo='1014'"),
            "1|2024-03-05 00:00:00.000");
  EXPECT_NE(RunLog().find("where SerialNo='10''01'"), std::string::npos);
}

TEST_F(DemoLibrary, DispenseFlagsDecideBeforeTheSignFlag) {
  StartService();
  ASSERT_EQ(Start(), 1);
  Stop();
  // Flags set behind the library's back, as other workstations would.
  for (const auto& [serial, flags] : std::vector<std::pair<std::string, std::string>>{
           {"1014", "DispenseFlag=1"}, {"1013", "DispenseFlag=3, Signflag=NULL"}}) {
    sqlite3* db = nullptr;
    sqlite3_open(dbPath_.c_str(), &db);
    sqlite3_exec(db,
                 ("update NRequestForm set " + flags + " where SerialNo='" + serial + "'").c_str(),
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  ASSERT_EQ(Start(), 1);
  EXPECT_EQ(Sign("1014", "op", kTime, 1), 3);
  EXPECT_EQ(Sign("1013", "op", kTime, 1), 0);  // cancelled and no sign flag: signed in again
}

TEST_F(DemoLibrary, UnknownSickTypeTriesEveryBusinessInOrder) {
  StartService();
  ASSERT_EQ(Start(), 1);
  const std::string type = One("select jztype from NurseStationForm where SerialNo='2002'");
  ASSERT_EQ(Sign("2002", "op", kTime, 0), 0);
  // One call per sick type until the nurse station handed the request over.
  const auto& requests = service_->requests();
  ASSERT_EQ(requests.size(), static_cast<std::size_t>(std::stoi(
                                 One("select count(*) from SickType where DispOrder <= (select "
                                     "DispOrder from SickType where SickTypeNo=" +
                                     type + ")"))));
  // Once the request is there, no more calls: the name is the request's own sick type.
  EXPECT_EQ(Sign("2002", "op", kTime, 0), 4);
  EXPECT_EQ(service_->requests().size(), requests.size());
}

TEST_F(DemoLibrary, ExternalSpecimensAndUnknownNumbers) {
  StartService();
  ASSERT_EQ(Start(), 1);
  EXPECT_EQ(Sign("2003", "op", kTime, 77), 1);  // no such sick type: nothing is asked
  EXPECT_TRUE(service_->requests().empty());
  EXPECT_EQ(Sign("2003", "op", kTime, -99), 0);
  ASSERT_EQ(service_->requests().size(), 1u);
  EXPECT_NE(service_->requests()[0].body.find("<BussinessName>外送</BussinessName>"),
            std::string::npos);
}

TEST_F(DemoLibrary, ServiceFailuresAreLoggedAndSignInGoesOn) {
  // legend: how the service fails, the text the run log must show
  struct Case {
    const char* name;
    LisServiceAnswer answer;
    int delayMs;
    const char* logged;
  } cases[] = {
      {"fault", LisServiceAnswer::kFault, 0, "the nurse station cannot be reached"},
      {"malformed", LisServiceAnswer::kMalformedXml, 0, "核收失败RetrieveFromNurseStation(Error):"},
      {"empty", LisServiceAnswer::kEmptyBody, 0, "核收失败RetrieveFromNurseStation(Error):"},
      {"slow", LisServiceAnswer::kNormal, 5000, "核收失败RetrieveFromNurseStation(Error):"},
  };
  StartService();
  service_->Stop();
  const std::string deadUrl = service_->Url();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LisServiceOptions options;
    options.answer = c.answer;
    options.answerDelay = std::chrono::milliseconds(c.delayMs);
    StartService(options);
    SetIni("LisService", "TimeoutMs", "400");
    ASSERT_EQ(Start(), 1);
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(Sign("2004", "op", kTime, 1), 1);  // never arrived
    EXPECT_EQ(Sign("1014", "op", kTime, 1), 0);  // already there: signed in all the same
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(3));
    Stop();
    service_->Stop();
    EXPECT_NE(RunLog().find(c.logged), std::string::npos) << RunLog();
    sqlite3* db = nullptr;
    sqlite3_open(dbPath_.c_str(), &db);
    sqlite3_exec(db, "update NRequestForm set Signflag=0 where SerialNo='1014'", nullptr, nullptr,
                 nullptr);
    sqlite3_close(db);
  }
  // A service that is not there at all.
  PointServiceAt(deadUrl);
  ASSERT_EQ(Start(), 1);
  EXPECT_EQ(Sign("1014", "op", kTime, 1), 0);
  EXPECT_NE(RunLog().find("核收失败RetrieveFromNurseStation(Error):"), std::string::npos);
}

}  // namespace
}  // namespace lis::test
