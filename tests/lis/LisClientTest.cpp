// The LIS client against the loopback LIS service and against fixed raw answers.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "host/LisService.h"
#include "startup/ilis.h"
#include "tests/foundation/TempDir.h"
#include "tests/lis/RawHttpServer.h"

namespace lis {
namespace {

using Kind = LisServiceError::Kind;

struct Failure {
  Kind kind;
  std::string message;
};

// Calls the service once with harmless arguments; the failure, or nothing
// when the call succeeded.
std::optional<Failure> CallFailure(const std::string& url, const LisClientSettings& settings = {}) {
  try {
    GetLisSoap(url, settings)->RetrieveFromNurseStation("门诊", "SerialNo", "1001", "", 0);
  } catch (const LisServiceError& e) {
    return Failure{e.kind(), e.what()};
  }
  return std::nullopt;
}

// A free port with nobody listening on it.
int UnusedPort() {
  LisServiceServer probe(nullptr);
  probe.Start();
  const int port = probe.port();
  probe.Stop();
  return port;
}

TEST(LisClient, SendsTheAgreedEnvelopeOnBothPathsAndTheHandlerSeesTheArguments) {
  std::vector<RetrieveRequestArgs> seen;
  LisServiceServer service([&seen](const RetrieveRequestArgs& args) {
    seen.push_back(args);
    return std::string();
  });
  service.Start();
  const std::string where = "a<b & c=\"x\"\r\nand d='y'";
  for (const char* path :
       {LisServiceServer::kPathLisInterface, LisServiceServer::kPathWebService}) {
    const auto client = GetLisSoap(service.Url(path), {});
    EXPECT_EQ(client->RetrieveFromNurseStation("住院<急诊>", "SerialNo", "1001&2", where, -7), "");
  }

  ASSERT_EQ(seen.size(), 2u);
  for (const auto& args : seen) {
    EXPECT_EQ(args.bussinessName, "住院<急诊>");
    EXPECT_EQ(args.queryColumnName, "SerialNo");
    EXPECT_EQ(args.queryColumnValue, "1001&2");
    EXPECT_EQ(args.whereClause, where);  // CR LF survives the XML round trip
    EXPECT_EQ(args.operater, -7);
  }
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, LisServiceServer::kPathLisInterface);
  EXPECT_EQ(requests[1].path, LisServiceServer::kPathWebService);
  EXPECT_EQ(requests[0].Header("Content-Type"), "text/xml; charset=utf-8");
  EXPECT_EQ(requests[0].Header("SOAPAction"), "\"http://tempuri.org/RetrieveFromNurseStation\"");
  EXPECT_EQ(requests[0].body,
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
            "<soap:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
            "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
            "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
            "<RetrieveFromNurseStation xmlns=\"http://tempuri.org/\">"
            "<BussinessName>住院&lt;急诊&gt;</BussinessName>"
            "<QueryColumnName>SerialNo</QueryColumnName>"
            "<QueryColumnValue>1001&amp;2</QueryColumnValue>"
            "<WhereClause>a&lt;b &amp; c=\"x\"&#13;\nand d='y'</WhereClause>"
            "<Operater>-7</Operater>"
            "</RetrieveFromNurseStation></soap:Body></soap:Envelope>");
  EXPECT_EQ(requests[1].body, requests[0].body);
}

TEST(LisClient, ReturnsTheResultTextAsItIs) {
  for (const std::string result : {"条码 1001 在护士站不存在", "  leading and trailing blanks  ",
                                   "<b>&amp;</b>\"'", "line one\r\nline two\n", " "}) {
    LisServiceServer service([&result](const RetrieveRequestArgs&) { return result; });
    service.Start();
    EXPECT_EQ(
        GetLisSoap(service.Url(), {})->RetrieveFromNurseStation("门诊", "SerialNo", "1", "", 0),
        result);
  }
}

TEST(LisClient, AnotherNamespaceGoesIntoBodyAndSoapAction) {
  LisServiceOptions options;
  options.serviceNamespace = "urn:lis-hospital";
  LisServiceServer service([](const RetrieveRequestArgs&) { return std::string(); }, options);
  service.Start();
  LisClientSettings settings;
  settings.serviceNamespace = "urn:lis-hospital";
  EXPECT_FALSE(CallFailure(service.Url(), settings));
  EXPECT_EQ(service.requests().at(0).Header("SOAPAction"),
            "\"urn:lis-hospitalRetrieveFromNurseStation\"");

  // A client with the default namespace is refused by that service.
  const auto refused = CallFailure(service.Url());
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->kind, Kind::kSoapFault);
  EXPECT_EQ(refused->message,
            "SOAPAction must be \"urn:lis-hospitalRetrieveFromNurseStation\", not "
            "\"http://tempuri.org/RetrieveFromNurseStation\"");
}

TEST(LisClient, FailuresOfTheLoopbackServiceBecomeClearErrors) {
  // legend: how the service answers -> kind of error, its exact text
  struct Case {
    LisServiceAnswer answer;
    std::string faultString;
    Kind kind;
    std::string messageStart;
  } cases[] = {
      {LisServiceAnswer::kFault, "护士站数据库无法连接", Kind::kSoapFault, "护士站数据库无法连接"},
      {LisServiceAnswer::kMalformedXml, "", Kind::kBadResponse,
       "the LIS service sent an unusable answer: the answer is not well-formed XML ("},
      {LisServiceAnswer::kEmptyBody, "", Kind::kBadResponse,
       "the LIS service sent an unusable answer: the answer is empty ("},
  };
  for (const auto& c : cases) {
    LisServiceOptions options;
    options.answer = c.answer;
    options.faultString = c.faultString;
    LisServiceServer service(nullptr, options);
    service.Start();
    const auto failure = CallFailure(service.Url());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, c.kind) << failure->message;
    if (c.kind == Kind::kSoapFault) {
      EXPECT_EQ(failure->message, c.messageStart);
    } else {
      EXPECT_EQ(failure->message.substr(0, c.messageStart.size()), c.messageStart);
    }
  }
}

TEST(LisClient, HandlerExceptionArrivesAsTheErrorText) {
  LisServiceServer service([](const RetrieveRequestArgs&) -> std::string {
    throw std::runtime_error("NRequestForm 中没有条码 1001");
  });
  service.Start();
  const auto failure = CallFailure(service.Url());
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind, Kind::kSoapFault);
  EXPECT_EQ(failure->message, "NRequestForm 中没有条码 1001");
}

TEST(LisClient, ReadsEveryShapeOfAnswer) {
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
      "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soap:Body>";
  const std::string tail = "</soap:Body></soap:Envelope>";
  const auto response = [&](const std::string& inner) {
    return head + "<RetrieveFromNurseStationResponse xmlns=\"http://tempuri.org/\">" + inner +
           "</RetrieveFromNurseStationResponse>" + tail;
  };
  const std::string fault =
      head +
      "<soap:Fault><faultcode>soap:Server</faultcode><faultstring>无此病人类型</faultstring>"
      "</soap:Fault>" +
      tail;
  // legend: HTTP status, body -> result text, or kind of error and the start of its text
  struct Case {
    int status;
    std::string body;
    std::optional<std::string> result;
    Kind kind = Kind::kBadResponse;
    std::string messageStart = {};
  } cases[] = {
      {200, response("<RetrieveFromNurseStationResult>已取回</RetrieveFromNurseStationResult>"),
       "已取回"},
      {200, response("<RetrieveFromNurseStationResult/>"), ""},
      {200, response(""), ""},  // a null text is left out by the service
      {200, response("<RetrieveFromNurseStationResult xsi:nil=\"true\"/>"), ""},
      {200,
       response(
           "<RetrieveFromNurseStationResult><![CDATA[<a&b>]]> c</RetrieveFromNurseStationResult>"),
       "<a&b> c"},
      // prefixes are names of namespaces, not part of the element names
      {200,
       "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body>"
       "<n:RetrieveFromNurseStationResponse xmlns:n=\"http://tempuri.org/\">"
       "<n:RetrieveFromNurseStationResult>ok</n:RetrieveFromNurseStationResult>"
       "</n:RetrieveFromNurseStationResponse></e:Body></e:Envelope>",
       "ok"},
      {500, fault, std::nullopt, Kind::kSoapFault, "无此病人类型"},
      {200, fault, std::nullopt, Kind::kSoapFault, "无此病人类型"},
      {500,
       head + "<soap:Fault><faultcode>soap:Server</faultcode><faultstring/></soap:Fault>" + tail,
       std::nullopt, Kind::kSoapFault,
       "the LIS service answered with a SOAP fault without a description (faultcode soap:Server)"},
      {500, "Internal error", std::nullopt, Kind::kHttpStatus,
       "the LIS service answered with HTTP status 500 ("},
      {404, "<html><body>Not found</body></html>", std::nullopt, Kind::kHttpStatus,
       "the LIS service answered with HTTP status 404 ("},
      {200, head + "<OtherResponse/>" + tail, std::nullopt, Kind::kBadResponse,
       "the answer of the LIS service has no RetrieveFromNurseStationResponse element ("},
      {200, "<html><body>login</body></html>", std::nullopt, Kind::kBadResponse,
       "the LIS service sent an unusable answer: the answer is not a SOAP 1.1 envelope (root "
       "element <html>)"},
      {200,
       "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\"><env:Body/>"
       "</env:Envelope>",
       std::nullopt, Kind::kBadResponse,
       "the LIS service sent an unusable answer: the answer is not a SOAP 1.1 envelope"},
      {200, "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"/>",
       std::nullopt, Kind::kBadResponse,
       "the LIS service sent an unusable answer: the SOAP envelope of the answer has no Body"},
      {200, "  \r\n", std::nullopt, Kind::kBadResponse,
       "the LIS service sent an unusable answer: the answer is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    test_support::RawHttpServer raw(c.status, c.body);
    const auto client = GetLisSoap(raw.Url(), {});
    try {
      const std::string result = client->RetrieveFromNurseStation("门诊", "SerialNo", "1", "", 0);
      ASSERT_TRUE(c.result) << "no error for a bad answer";
      EXPECT_EQ(result, *c.result);
    } catch (const LisServiceError& e) {
      ASSERT_FALSE(c.result) << e.what();
      EXPECT_EQ(e.kind(), c.kind);
      EXPECT_EQ(std::string(e.what()).substr(0, c.messageStart.size()), c.messageStart);
      EXPECT_EQ(e.httpStatus(), c.status);
    }
  }
}

TEST(LisClient, ServiceThatIsDownIsAConnectError) {
  const int port = UnusedPort();
  const auto failure =
      CallFailure("http://127.0.0.1:" + std::to_string(port) + "/lisinterface/I.asmx");
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind, Kind::kConnect);
  EXPECT_NE(failure->message.find("cannot reach the LIS service"), std::string::npos);
  EXPECT_NE(failure->message.find("127.0.0.1:" + std::to_string(port)), std::string::npos);
}

TEST(LisClient, SlowServiceFailsWithinTheTimeOut) {
  LisServiceOptions options;
  options.answerDelay = std::chrono::seconds(20);
  LisServiceServer service(nullptr, options);
  service.Start();
  LisClientSettings settings;
  settings.totalTimeoutMs = 300;

  const auto started = std::chrono::steady_clock::now();
  const auto failure = CallFailure(service.Url(), settings);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind, Kind::kTimeout);
  EXPECT_EQ(failure->message.substr(0, 56),
            "time-out: the LIS service did not answer within 300 ms (");
  EXPECT_LT(took, std::chrono::milliseconds(3 * 300));

  // The answer still waiting for its delay does not hold the service up.
  const auto stopping = std::chrono::steady_clock::now();
  service.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(5));
}

TEST(LisClient, ProxiesComeOnlyFromTheSettings) {
  LisServiceServer service(nullptr);
  service.Start();
  const std::string deadProxy = "http://127.0.0.1:" + std::to_string(UnusedPort());
  testing::SetEnv("http_proxy", deadProxy);
  testing::SetEnv("HTTP_PROXY", deadProxy);
  const auto withEnvironmentProxy = CallFailure(service.Url());
  LisClientSettings settings;
  settings.proxy = deadProxy;
  const auto withConfiguredProxy = CallFailure(service.Url(), settings);
  testing::UnsetEnv("http_proxy");
  testing::UnsetEnv("HTTP_PROXY");

  EXPECT_FALSE(withEnvironmentProxy) << withEnvironmentProxy->message;
  ASSERT_TRUE(withConfiguredProxy);
  EXPECT_EQ(withConfiguredProxy->kind, Kind::kConnect);
}

TEST(LisClient, RefusesWhatCannotBeSentWithoutCallingTheService) {
  LisServiceServer service(nullptr);
  service.Start();
  // legend: address, business name -> start of the error text
  struct Case {
    std::string address;
    std::string bussinessName;
    std::string messageStart;
  } cases[] = {
      {"", "门诊", "cannot call the LIS service: its address is empty"},
      {"file:///etc/hostname", "门诊",
       "the LIS service address is not a valid http or https address (file:///etc/hostname)"},
      {service.Url(), "门诊\x01",
       "cannot call the LIS service: BussinessName holds the control character 1"},
      {service.Url(), "\xc3\xc5\xd5\xef",  // GBK bytes instead of UTF-8
       "cannot call the LIS service: BussinessName is not UTF-8 (byte 0)"},
  };
  for (const auto& c : cases) {
    try {
      GetLisSoap(c.address, {})->RetrieveFromNurseStation(c.bussinessName, "SerialNo", "1", "", 0);
      ADD_FAILURE() << "no error for " << c.messageStart;
    } catch (const LisServiceError& e) {
      EXPECT_EQ(e.kind(), Kind::kBadRequest);
      EXPECT_EQ(std::string(e.what()).substr(0, c.messageStart.size()), c.messageStart);
    }
  }
  EXPECT_TRUE(service.requests().empty());
}

TEST(LisClient, MessagesNeverShowThePasswordOfTheAddress) {
  const int port = UnusedPort();
  const auto failure = CallFailure("http://lis:Geheim42@127.0.0.1:" + std::to_string(port) + "/x");
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->message.find("Geheim42"), std::string::npos) << failure->message;
  EXPECT_NE(failure->message.find("(http://127.0.0.1:" + std::to_string(port) + "/x)"),
            std::string::npos)
      << failure->message;
}

class LisClientSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::path(LISD_BINARY_DIR) / "lis_test_settings";
    std::filesystem::create_directories(folder_);
    file_ = (folder_ / "Nurse.ini").string();
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  void Write(const std::string& text) { std::ofstream(file_, std::ios::binary) << text; }

  std::filesystem::path folder_;
  std::string file_;
};

TEST_F(LisClientSettingsTest, ReadsTheSectionAndKeepsDefaultsForWhatIsMissingOrUnusable) {
  const LisClientSettings defaults;
  const LisClientSettings missingFile = ReadLisClientSettings(file_);
  EXPECT_EQ(missingFile.serviceNamespace, "http://tempuri.org/");
  EXPECT_EQ(missingFile.defaultUrl, "http://localhost/lisinterface/I.asmx");
  EXPECT_EQ(missingFile.connectTimeoutMs, 5000);
  EXPECT_EQ(missingFile.totalTimeoutMs, 30000);
  EXPECT_EQ(missingFile.proxy, "");

  Write(
      "[DATABASE]\r\nTimeoutMs=1\r\n"
      "[LisService]\r\nNamespace=urn:lis\r\nDefaultUrl=http://lis-server/lisinterface/I.asmx\r\n"
      "ConnectTimeoutMs= 1500 \r\nTimeoutMs=12000\r\nProxy=http://proxy:3128\r\n");
  const LisClientSettings set = ReadLisClientSettings(file_);
  EXPECT_EQ(set.serviceNamespace, "urn:lis");
  EXPECT_EQ(set.defaultUrl, "http://lis-server/lisinterface/I.asmx");
  EXPECT_EQ(set.connectTimeoutMs, 1500);
  EXPECT_EQ(set.totalTimeoutMs, 12000);
  EXPECT_EQ(set.proxy, "http://proxy:3128");

  // A time-out that is no positive whole number never switches the limit off.
  for (const std::string bad : {"0", "-5", "abc", "10s", ""}) {
    Write("[LisService]\r\nConnectTimeoutMs=" + bad + "\r\nTimeoutMs=" + bad +
          "\r\nNamespace=\r\n");
    const LisClientSettings read = ReadLisClientSettings(file_);
    EXPECT_EQ(read.connectTimeoutMs, defaults.connectTimeoutMs) << bad;
    EXPECT_EQ(read.totalTimeoutMs, defaults.totalTimeoutMs) << bad;
    EXPECT_EQ(read.serviceNamespace, defaults.serviceNamespace);
  }
}

}  // namespace
}  // namespace lis
