#pragma once
// Client of the LIS web service (SOAP 1.1, document/literal, UTF-8 over HTTP).
//
// The sign-in asks the service to take a specimen's request over from the
// nurse station; of the service's port type this client offers the one
// operation the system calls. Every call opens its own HTTP connection and is
// bounded by the configured time-outs; nothing is cached between calls.

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lis {

// The names that make up the service's messages. The loopback service speaks
// the same messages, so both sides take them from here.
namespace lissoap {
// Default target namespace of the service. The service is an ASP.NET web
// service (an .asmx endpoint), and such a service lives in this namespace
// unless its authors declared another one; installations whose service
// declares another namespace set "Namespace" in the settings file.
inline constexpr std::string_view kDefaultNamespace = "http://tempuri.org/";
inline constexpr std::string_view kEnvelopeNamespace = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr std::string_view kSchemaInstanceNamespace =
    "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr std::string_view kSchemaNamespace = "http://www.w3.org/2001/XMLSchema";
inline constexpr std::string_view kContentType = "text/xml; charset=utf-8";

inline constexpr std::string_view kRetrieveFromNurseStation = "RetrieveFromNurseStation";
inline constexpr std::string_view kRetrieveFromNurseStationResponse =
    "RetrieveFromNurseStationResponse";
inline constexpr std::string_view kRetrieveFromNurseStationResult =
    "RetrieveFromNurseStationResult";
inline constexpr std::string_view kBussinessName = "BussinessName";
inline constexpr std::string_view kQueryColumnName = "QueryColumnName";
inline constexpr std::string_view kQueryColumnValue = "QueryColumnValue";
inline constexpr std::string_view kWhereClause = "WhereClause";
inline constexpr std::string_view kOperater = "Operater";

// The SOAPAction header value of an operation: the namespace followed directly
// by the operation's name, in double quotes.
inline std::string SoapAction(std::string_view serviceNamespace, std::string_view operation) {
  std::string action = "\"";
  action.append(serviceNamespace).append(operation).append("\"");
  return action;
}
}  // namespace lissoap

// How the client reaches the service. The defaults apply wherever the settings
// file says nothing.
struct LisClientSettings {
  // Target namespace of the service; the SOAP action is this text followed
  // directly by the operation name, so it normally ends in '/'.
  std::string serviceNamespace = std::string(lissoap::kDefaultNamespace);
  // The address used when neither the node parameters nor the database name one.
  std::string defaultUrl = "http://localhost/lisinterface/I.asmx";
  // Longest wait for the TCP (and TLS) connection, in milliseconds.
  long connectTimeoutMs = 5000;
  // Longest time a whole call may take, connecting included, in milliseconds.
  long totalTimeoutMs = 30000;
  // Proxy for the calls, as libcurl understands it ("http://host:port").
  // Empty: no proxy at all, whatever the environment's proxy variables say.
  std::string proxy;
};

// Reads the client settings from section "LisService" of the settings file
// `iniFile` (keys "Namespace", "DefaultUrl", "ConnectTimeoutMs", "TimeoutMs",
// "Proxy"). A key that is missing or empty keeps its default; a time-out that
// is not a whole number greater than zero keeps its default too, so that a
// typing error never turns the limit off. Never throws for a missing file.
LisClientSettings ReadLisClientSettings(const std::string& iniFile);

// A failed call of the service. what() is a message for the run log: for a
// SOAP fault it is the fault's faultstring (surrounding blanks removed), otherwise it says what
// went wrong and where (the address without any user name or password).
class LisServiceError : public std::runtime_error {
 public:
  enum class Kind {
    kBadRequest,   // no address, or an argument that XML cannot carry
    kConnect,      // the service could not be reached (refused, unreachable, unknown host)
    kTimeout,      // a time-out ran out; the message names the limit
    kHttpStatus,   // an HTTP status other than 200 without a SOAP fault
    kSoapFault,    // the service answered with a SOAP fault
    kBadResponse,  // an empty, malformed or unexpected answer
    kTransport,    // any other failure of the HTTP layer
  };
  LisServiceError(Kind kind, const std::string& message, int httpStatus = 0)
      : std::runtime_error(message), kind_(kind), httpStatus_(httpStatus) {}
  Kind kind() const { return kind_; }
  // The HTTP status of the answer; 0 when no answer arrived.
  int httpStatus() const { return httpStatus_; }

 private:
  Kind kind_;
  int httpStatus_;
};

// The arguments of RetrieveFromNurseStation, in the order of the message.
struct RetrieveRequestArgs {
  std::string bussinessName;     // the sick type's business name
  std::string queryColumnName;   // the request column to search, e.g. "SerialNo"
  std::string queryColumnValue;  // the value searched for, e.g. the barcode
  std::string whereClause;       // a further condition, usually empty
  int operater = 0;              // the operator's user number
};

// Port type ILisSoap, reduced to the operation the system calls.
class ILisSoap {
 public:
  virtual ~ILisSoap() = default;

  // Asks the service to take the request identified by queryColumnName =
  // queryColumnValue over from the nurse station under the business name.
  // Returns the service's result text unchanged: empty means success, any other
  // text describes why the service could not do it. The answer's result element
  // is read as follows: its text (CDATA included) when present; an empty text
  // when it is empty, marked xsi:nil, or absent from the response element (the
  // service's way of answering a null text). Throws LisServiceError when the
  // call fails: no connection, a time-out, an HTTP status other than 200, a
  // SOAP fault, an empty or malformed answer, or an answer without the
  // RetrieveFromNurseStationResponse element. Blocks at most the whole-call
  // time-out. Texts are UTF-8.
  virtual std::string RetrieveFromNurseStation(const std::string& bussinessName,
                                               const std::string& queryColumnName,
                                               const std::string& queryColumnValue,
                                               const std::string& whereClause, int operater) = 0;
};

// A client bound to the service at `address` (an http or https URL; no service
// description is fetched). The caller owns the client; it may be used from one
// thread at a time and keeps no connection open between calls. A time-out of
// the settings that is not greater than zero is taken as its default, so a
// call is always bounded. Never throws: a bad address is reported by the call.
std::unique_ptr<ILisSoap> GetLisSoap(const std::string& address, const LisClientSettings& settings);

}  // namespace lis
