// The loopback LIS service's own promises: it refuses every request that is
// not the agreed message, naming what is wrong, and it starts and stops cleanly.

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <pugixml.hpp>

#include "host/LisService.h"

namespace lis {
namespace {

// Each test starts a LisServiceServer on the loopback address, sends it SOAP 1.1 requests built
// from the text helpers, and checks the HTTP status, the answer's XML, the arguments the handler
// received or the service's request log. Envelope wraps what Operation returns, and Operation
// wraps the argument elements. Post adds the agreed headers unless a test overrides one, so a case
// can differ from the accepted message in a single place. Start has to come before Post, because
// the port is read from the running service.
const std::string kAction = "\"http://tempuri.org/RetrieveFromNurseStation\"";
const std::string kContentType = "text/xml; charset=utf-8";

// The body is pasted in unescaped, so callers pass ready markup; an empty string gives a Body with
// no operation in it. The default namespace is the SOAP 1.1 one, and one refusal case passes the
// SOAP 1.2 namespace instead.
std::string Envelope(const std::string& body, const std::string& envelopeNamespace =
                                                  "http://schemas.xmlsoap.org/soap/envelope/") {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope xmlns:s=\"" + envelopeNamespace +
         "\"><s:Body>" + body + "</s:Body></s:Envelope>";
}

// The namespace is declared as the default one, so unprefixed arguments inherit it. An argument
// leaves it again with its own xmlns="", which one refusal case uses.
std::string Operation(const std::string& arguments, const std::string& ns = "http://tempuri.org/") {
  return "<RetrieveFromNurseStation xmlns=\"" + ns + "\">" + arguments +
         "</RetrieveFromNurseStation>";
}

// The five arguments in the order the service insists on. The empty WhereClause and the blanks
// around 12 are deliberate: they have to arrive as "" and as the number 12.
const std::string kArguments =
    "<BussinessName>门诊</BussinessName><QueryColumnName>SerialNo</QueryColumnName>"
    "<QueryColumnValue>1001</QueryColumnValue><WhereClause/><Operater> 12 </Operater>";

// Status 0 means that no HTTP answer came at all, so a lost connection can't pass for one of the
// expected codes.
struct Posted {
  int status = 0;
  std::string body;
};

// The port is read on every call, so the helper keeps working after the service was stopped and
// started again.
Posted Post(const LisServiceServer& service, const std::string& body,
            const std::string& action = kAction, const std::string& contentType = kContentType,
            const std::string& path = LisServiceServer::kPathLisInterface) {
  httplib::Client client("127.0.0.1", service.port());
  httplib::Headers headers;
  // An empty action leaves the header out altogether. The quotation marks are part of the value:
  // the same URI without them is refused.
  if (!action.empty()) headers.emplace("SOAPAction", action);
  const auto result = client.Post(path.c_str(), headers, body, contentType.c_str());
  // Without an answer the result holds no response, and the next line would dereference null.
  if (!result) return {};
  return {result->status, result->body};
}

// The list is declared before the service, so it outlives the handler that refers to it.
TEST(LisService, AcceptsTheAgreedMessageWrittenWithAnyPrefixes) {
  std::vector<RetrieveRequestArgs> seen;
  LisServiceServer service([&seen](const RetrieveRequestArgs& args) {
    seen.push_back(args);
    return std::string("已取回");
  });
  service.Start();
  // The same message with other prefixes, an empty Header and a CDATA section in which & needs no
  // escaping. It passes only if elements are matched by namespace and local name, not by prefix.
  const std::string prefixed =
      "<env:Envelope xmlns:env=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:t=\"http://tempuri.org/\"><env:Header/><env:Body><t:RetrieveFromNurseStation>"
      "<t:BussinessName>急诊</t:BussinessName><t:QueryColumnName>SerialNo</t:QueryColumnName>"
      "<t:QueryColumnValue><![CDATA[10&01]]></t:QueryColumnValue><t:WhereClause/>"
      "<t:Operater>0</t:Operater></t:RetrieveFromNurseStation></env:Body></env:Envelope>";
  for (const std::string& body : {Envelope(Operation(kArguments)), prefixed}) {
    // The mixed case checks that media type and charset are compared without regard to case.
    const Posted answer = Post(service, body, kAction, "Text/XML; Charset=UTF-8");
    EXPECT_EQ(answer.status, 200) << answer.body;
    EXPECT_NE(answer.body.find("<RetrieveFromNurseStationResult>已取回<"), std::string::npos)
        << answer.body;
  }
  // Stops here on a wrong count, since indexing a shorter vector below would be undefined.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].bussinessName, "门诊");
  EXPECT_EQ(seen[0].whereClause, "");
  EXPECT_EQ(seen[0].operater, 12);
  EXPECT_EQ(seen[1].queryColumnValue, "10&01");
}

TEST(LisService, RefusesEveryOtherRequestWithAFaultNamingTheFault) {
  // legend: body, SOAPAction, Content-Type -> the faultstring
  struct Case {
    std::string body;
    std::string action;
    std::string contentType;
    // Only the start of the fault text, so a case may end where the detail varies, as after "the
    // request is not well-formed XML: ".
    std::string faultString;
  } cases[] = {
      {Envelope(Operation(kArguments)), "", kContentType,
       "SOAPAction must be \"http://tempuri.org/RetrieveFromNurseStation\", not "},
      {Envelope(Operation(kArguments)), "\"http://tempuri.org/RejectSample\"", kContentType,
       "SOAPAction must be \"http://tempuri.org/RetrieveFromNurseStation\", not "
       "\"http://tempuri.org/RejectSample\""},
      {Envelope(Operation(kArguments)), "http://tempuri.org/RetrieveFromNurseStation", kContentType,
       "SOAPAction must be \"http://tempuri.org/RetrieveFromNurseStation\", not "
       "http://tempuri.org/RetrieveFromNurseStation"},
      {Envelope(Operation(kArguments)), kAction, "application/soap+xml; charset=utf-8",
       "Content-Type must be text/xml, not \"application/soap+xml; charset=utf-8\""},
      {Envelope(Operation(kArguments)), kAction, "text/xml",
       "Content-Type must name charset=utf-8, not \"text/xml\""},
      {"<s:Envelope", kAction, kContentType, "the request is not well-formed XML: "},
      {Envelope(Operation(kArguments), "http://www.w3.org/2003/05/soap-envelope"), kAction,
       kContentType,
       "the request's root element is <Envelope> in namespace "
       "\"http://www.w3.org/2003/05/soap-envelope\", not a SOAP 1.1 Envelope"},
      {Envelope(Operation(kArguments, "http://other/")), kAction, kContentType,
       "unknown operation <RetrieveFromNurseStation> in namespace \"http://other/\""},
      {Envelope(""), kAction, kContentType, "the Body must hold one operation element, not 0"},
      {Envelope(Operation(
           "<QueryColumnName>SerialNo</QueryColumnName><BussinessName>门诊</BussinessName>"
           "<QueryColumnValue>1</QueryColumnValue><WhereClause/><Operater>0</Operater>")),
       kAction, kContentType,
       "argument 1 must be <BussinessName> in namespace \"http://tempuri.org/\", not "
       "<QueryColumnName> in namespace \"http://tempuri.org/\""},
      {Envelope(Operation("<BussinessName>门诊</BussinessName><QueryColumnName>SerialNo"
                          "</QueryColumnName><QueryColumnValue>1</QueryColumnValue>")),
       kAction, kContentType, "argument 4 (WhereClause) is missing"},
      {Envelope(Operation(kArguments + "<Extra/>")), kAction, kContentType,
       "unexpected element <Extra> in namespace \"http://tempuri.org/\" after the arguments"},
      {Envelope(Operation("<BussinessName xmlns=\"\">门诊</BussinessName>" +
                          kArguments.substr(kArguments.find("<QueryColumnName>")))),
       kAction, kContentType,
       "argument 1 must be <BussinessName> in namespace \"http://tempuri.org/\", not "
       "<BussinessName> in namespace \"\""},
      {Envelope(Operation("<BussinessName>门诊</BussinessName><QueryColumnName>SerialNo"
                          "</QueryColumnName><QueryColumnValue>1</QueryColumnValue>"
                          "<WhereClause/><Operater>4294967296</Operater>")),
       kAction, kContentType, "Operater must be a 32-bit integer, not \"4294967296\""},
      {Envelope(Operation("<BussinessName><b>门诊</b></BussinessName><QueryColumnName>SerialNo"
                          "</QueryColumnName><QueryColumnValue>1</QueryColumnValue>"
                          "<WhereClause/><Operater>1</Operater>")),
       kAction, kContentType, "element BussinessName holds markup instead of text"},
  };
  // Atomic because the server may run the handler on another thread than the one reading the
  // count.
  std::atomic<int> handled = 0;
  LisServiceServer service([&handled](const RetrieveRequestArgs&) {
    ++handled;
    return std::string();
  });
  service.Start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const Posted answer = Post(service, c.body, c.action, c.contentType);
    // SOAP 1.1 over HTTP sends every fault with status 500, even when the sender is to blame;
    // faultcode tells the two apart.
    EXPECT_EQ(answer.status, 500);
    pugi::xml_document fault;
    ASSERT_TRUE(fault.load_string(answer.body.c_str())) << answer.body;
    // pugixml compares names literally, prefix included, so the answer has to use "soap:". A
    // missing element gives a null node whose child_value is "", which fails the comparisons below
    // instead of crashing.
    const auto faultElement = fault.child("soap:Envelope").child("soap:Body").child("soap:Fault");
    const std::string faultString = faultElement.child_value("faultstring");
    EXPECT_EQ(faultString.substr(0, c.faultString.size()), c.faultString);
    EXPECT_STREQ(faultElement.child_value("faultcode"), "soap:Client");
  }
  // The checks come before the handler: no refused request may reach it.
  EXPECT_EQ(handled, 0);
  // Refused requests are still recorded, one for each case.
  EXPECT_EQ(service.requests().size(), std::size(cases));
}

TEST(LisService, ServesOnlyItsTwoPaths) {
  // A service without a handler still accepts the message and answers 200.
  LisServiceServer service(nullptr);
  service.Start();
  EXPECT_EQ(Post(service, Envelope(Operation(kArguments)), kAction, kContentType,
                 LisServiceServer::kPathWebService)
                .status,
            200);
  EXPECT_EQ(
      Post(service, Envelope(Operation(kArguments)), kAction, kContentType, "/other.asmx").status,
      404);
  // Only the request on a known path is recorded; the 404 leaves no entry, unlike a refusal on a
  // served path.
  EXPECT_EQ(service.requests().size(), 1u);
}

TEST(LisService, StartsAgainAfterStopAndRefusesASecondStart) {
  LisServiceServer service(nullptr);
  service.Start();
  EXPECT_TRUE(service.running());
  EXPECT_THROW(service.Start(), std::runtime_error);
  // A second server cannot take the same port.
  LisServiceServer rival(nullptr);
  // The rival asks for the port in use by number, and has to fail while the first service still
  // holds it.
  EXPECT_THROW(rival.Start(service.port()), std::runtime_error);
  service.Stop();
  // A second Stop does nothing and must not throw.
  service.Stop();
  EXPECT_FALSE(service.running());
  EXPECT_EQ(service.port(), 0);
  // Started and stopped at once, many times: Stop never waits for a loop that
  // has not begun.
  for (int i = 0; i < 20; ++i) {
    service.Start();
    service.Stop();
  }
  // The service has to be usable after all those cycles, not merely restartable.
  service.Start();
  EXPECT_EQ(Post(service, Envelope(Operation(kArguments))).status, 200);
}

}  // namespace
}  // namespace lis
