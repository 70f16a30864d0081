/*
 * Calls one operation of a SOAP 1.1 web service over HTTP POST and returns the text of its result
 * element. ReadLisClientSettings turns the settings file into limits, namespace and proxy;
 * GetLisSoap binds these to an address in a client object. A call then runs in a fixed order:
 * check the arguments, build the envelope, post it through libcurl, parse the answer and pick out
 * the result. Failures of these steps surface as LisServiceError, whose kind tells which stage
 * gave up. Calls share only the unchanged address and settings and the one-time start of libcurl,
 * since each transfer gets its own handle.
 */
#include "startup/LisServiceClient.h"

#include <curl/curl.h>

#include <charconv>
#include <mutex>
#include <pugixml.hpp>
#include <sstream>
#include <utility>

#include "startup/SettingsFile.h"
#include "startup/SoapXml.h"

namespace lis {
namespace {

// ReadLisClientSettings looks up the keys below in this one section; a blank key keeps the default
// held by LisClientSettings.
constexpr const char* kSettingsSection = "LisService";
constexpr const char* kKeyNamespace = "Namespace";
constexpr const char* kKeyDefaultUrl = "DefaultUrl";
constexpr const char* kKeyConnectTimeout = "ConnectTimeoutMs";
constexpr const char* kKeyTimeout = "TimeoutMs";
constexpr const char* kKeyProxy = "Proxy";

// The protocols a service address may use; anything else (file:, ftp:, ...)
// is refused by libcurl before it touches the address.
constexpr const char* kAllowedProtocols = "http,https";

// ---- settings ----------------------------------------------------------------

std::string_view Trimmed(std::string_view text) {
  // The result is a view into the caller's text, which must outlive it. Callers that pass a
  // temporary therefore copy the view into a std::string within the same expression.
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  // A non-blank character was found above, so this search cannot fail and the length below is at
  // least 1.
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// A positive whole number of milliseconds, or `fallback`.
long PositiveMillisecondsOr(const std::string& text, long fallback) {
  // std::from_chars does not skip leading blanks, so they have to go first.
  const std::string_view digits = Trimmed(text);
  long value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole text must be used up: "1500ms" stops after four digits and gives the fallback. So do
  // an empty text, a number too large for long, zero and negative values.
  if (error != std::errc() || end != digits.data() + digits.size() || value <= 0) return fallback;
  return value;
}

// ---- texts for messages ------------------------------------------------------

// The address as it may appear in a log: any user name and password removed.
std::string AddressForMessages(const std::string& address) {
  const auto scheme = address.find("://");
  if (scheme == std::string::npos) return address;
  // Only the part between "://" and the next "/", "?" or "#" is searched, so an "@" in a path or
  // query stays. For the authority u:p@h, `at` is 3 and the four characters u:p@ are dropped.
  const std::size_t start = scheme + 3;
  const auto end = address.find_first_of("/?#", start);
  const std::string_view authority =
      std::string_view(address).substr(start, end == std::string::npos ? end : end - start);
  // The last "@" is taken, so a password that itself holds an "@" is removed completely.
  const auto at = authority.rfind('@');
  if (at == std::string_view::npos) return address;
  return address.substr(0, start) + address.substr(start + at + 1);
}

// ---- request ---------------------------------------------------------------

// Returns why `text` cannot travel as XML 1.0 character data (it is not UTF-8,
// or it holds a control character that XML does not allow), or an empty text.
std::string WhyNotXmlText(std::string_view text) {
  // Walks the text one code point at a time. `i` stays on the lead byte until the whole sequence
  // has passed, so the reported offset is where a bad sequence begins.
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      if (lead < 0x20 && lead != '\t' && lead != '\n' && lead != '\r') {
        return "holds the control character " + std::to_string(lead) + " at byte " +
               std::to_string(i);
      }
      ++i;
      continue;
    }
    std::size_t length = 0;
    char32_t code = 0;
    // The ranges leave out 0xC0 and 0xC1, which could only start overlong forms of ASCII, and
    // everything above 0xF4, which would exceed U+10FFFF. A stray continuation byte (0x80 to 0xBF)
    // also ends in the last branch.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07;
    } else {
      return "is not UTF-8 (byte " + std::to_string(i) + ")";
    }
    // Must come before the loop, which reads `length` bytes from `i` without checking the end
    // again.
    if (i + length > text.size()) return "is not UTF-8 (byte " + std::to_string(i) + ")";
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return "is not UTF-8 (byte " + std::to_string(i) + ")";
      // Each continuation byte adds six bits. E4 B8 AD starts with 0x4, becomes 0x138 and ends as
      // 0x4E2D.
      code = (code << 6) | (next & 0x3F);
    }
    // The lead byte alone does not rule these out: E0 80 80 decodes to 0 (overlong), ED A0 80 to
    // the surrogate 0xD800 and F4 90 80 80 to 0x110000. Two-byte sequences need no overlong test
    // because leads start at 0xC2.
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    if (overlong || surrogate || code > 0x10FFFF || code == 0xFFFE || code == 0xFFFF) {
      return "is not UTF-8 (byte " + std::to_string(i) + ")";
    }
    i += length;
  }
  return {};
}

// Both members are views, so the strings behind them must stay alive until the envelope is built.
struct Argument {
  std::string_view name;
  std::string_view value;
};

// The SOAP envelope of one RetrieveFromNurseStation call. Every argument goes
// through the XML writer, so markup in a value stays text. Carriage returns are
// written as character references: a parser would otherwise turn CR LF in a
// value into LF.
std::string BuildRetrieveEnvelope(std::string_view serviceNamespace,
                                  const Argument (&arguments)[5]) {
  pugi::xml_document document;
  auto declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "utf-8";
  auto envelope = document.append_child("soap:Envelope");
  envelope.append_attribute("xmlns:xsi") = std::string(lissoap::kSchemaInstanceNamespace).c_str();
  envelope.append_attribute("xmlns:xsd") = std::string(lissoap::kSchemaNamespace).c_str();
  envelope.append_attribute("xmlns:soap") = std::string(lissoap::kEnvelopeNamespace).c_str();
  auto body = envelope.append_child("soap:Body");
  auto operation = body.append_child(std::string(lissoap::kRetrieveFromNurseStation).c_str());
  // This sets the default namespace, which child elements without a prefix inherit; the arguments
  // need no declaration of their own.
  operation.append_attribute("xmlns") = std::string(serviceNamespace).c_str();
  for (const Argument& argument : arguments) {
    auto element = operation.append_child(std::string(argument.name).c_str());
    // pugixml takes zero-terminated text here. A value with an embedded zero byte would be cut
    // short, but WhyNotXmlText has already refused it as a control character.
    element.append_child(pugi::node_pcdata).set_value(std::string(argument.value).c_str());
  }
  return soapxml::Serialise(document);
}

// ---- response ---------------------------------------------------------------

using soapxml::LocalName;
using soapxml::NamespaceOf;

// Finds the first direct child with this local name, whatever its prefix or namespace. Without a
// match the result is a null node, which pugixml treats as having no children, so callers may pass
// it straight on to TextOf.
pugi::xml_node ChildElement(const pugi::xml_node& parent, std::string_view localName) {
  for (auto child : parent.children()) {
    if (child.type() == pugi::node_element && LocalName(child) == localName) return child;
  }
  return {};
}

// The stricter form also compares the namespace. It is used for Body and Fault, so that a
// like-named element of another vocabulary is not taken for the SOAP one.
pugi::xml_node ChildElement(const pugi::xml_node& parent, std::string_view localName,
                            std::string_view namespaceUri) {
  for (auto child : parent.children()) {
    if (child.type() == pugi::node_element && LocalName(child) == localName &&
        NamespaceOf(child) == namespaceUri) {
      return child;
    }
  }
  return {};
}

// The character data directly inside an element, CDATA sections included.
std::string TextOf(const pugi::xml_node& element) {
  // Adjacent pieces are joined in document order: text "a", a CDATA section "b" and text "c" give
  // "abc". Text inside nested elements is left out.
  std::string text;
  for (auto child : element.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      text += child.value();
    }
  }
  return text;
}

// Looks for a prefixed "nil" attribute without resolving the prefix. An attribute without a prefix
// belongs to no namespace and so does not count. "true" and "1" are the two spellings of true in
// XML Schema.
bool IsNil(const pugi::xml_node& element) {
  for (auto attribute : element.attributes()) {
    const std::string_view name = attribute.name();
    const auto colon = name.find(':');
    if (colon == std::string_view::npos || name.substr(colon + 1) != "nil") continue;
    const std::string_view value = Trimmed(attribute.value());
    if (value == "true" || value == "1") return true;
  }
  return false;
}

// A parsed answer: the SOAP body, or nothing when the text is no SOAP 1.1
// envelope (then `problem` says why).
struct ParsedAnswer {
  // `document` owns the tree and `body` is only a handle into it, so the body and nodes found
  // below it are usable only while this object lives.
  pugi::xml_document document;
  pugi::xml_node body;
  std::string problem;
};

// Leaves either `body` or `problem` set, never both. It does not throw for a bad answer, because
// ResultText wants to report a failing HTTP status ahead of a parse problem.
void ParseAnswer(const std::string& text, ParsedAnswer& answer) {
  if (Trimmed(text).empty()) {
    answer.problem = "the answer is empty";
    return;
  }
  // parse_ws_pcdata keeps text that consists only of blanks, which pugixml drops by default; a
  // result made of spaces thus arrives unchanged.
  const auto result = answer.document.load_buffer(
      text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_auto);
  if (!result) {
    answer.problem = std::string("the answer is not well-formed XML (") + result.description() +
                     " at offset " + std::to_string(result.offset) + ")";
    return;
  }
  const auto envelope = answer.document.document_element();
  if (LocalName(envelope) != "Envelope" || NamespaceOf(envelope) != lissoap::kEnvelopeNamespace) {
    answer.problem = "the answer is not a SOAP 1.1 envelope (root element <" +
                     std::string(envelope.name()) + ">)";
    return;
  }
  answer.body = ChildElement(envelope, "Body", lissoap::kEnvelopeNamespace);
  if (!answer.body) answer.problem = "the SOAP envelope of the answer has no Body";
}

// Throws the fault of the body as LisServiceError, if the body carries one.
void ThrowIfFault(const pugi::xml_node& body, int httpStatus) {
  // Only a Fault directly under the body counts. A missing faultstring reads as empty text and
  // leads to the message built from faultcode.
  const auto fault = ChildElement(body, "Fault", lissoap::kEnvelopeNamespace);
  if (!fault) return;
  std::string message(Trimmed(TextOf(ChildElement(fault, "faultstring"))));
  if (message.empty()) {
    message = "the LIS service answered with a SOAP fault without a description (faultcode " +
              std::string(Trimmed(TextOf(ChildElement(fault, "faultcode")))) + ")";
  }
  throw LisServiceError(LisServiceError::Kind::kSoapFault, message, httpStatus);
}

// ---- HTTP ------------------------------------------------------------------

void InitialiseCurlOnce() {
  // Calls may come from several threads: the first one runs the initialisation and the others wait
  // until it is done.
  static std::once_flag once;
  std::call_once(once, [] {
    // A failure here shows up as a failing curl_easy_init below.
    curl_global_init(CURL_GLOBAL_DEFAULT);
  });
}

struct CurlEasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Collects the answer. No exception may cross libcurl: running out of memory
// ends the transfer with a write error instead.
std::size_t AppendToString(char* data, std::size_t size, std::size_t count, void* target) {
  // libcurl may deliver an answer in several pieces, hence the append. Returning a number other
  // than the bytes offered makes it stop with a write error.
  try {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
  } catch (...) {
    return 0;
  }
}

struct HttpAnswer {
  long status = 0;
  std::string body;
};

class LisSoapClient final : public ILisSoap {
 public:
  LisSoapClient(std::string address, LisClientSettings settings)
      : address_(std::move(address)), settings_(std::move(settings)) {
    // libcurl reads 0 as "no limit"; a call must never go unbounded.
    const LisClientSettings defaults;
    // PositiveMillisecondsOr already filters values from the file; this covers settings that a
    // caller filled in directly.
    if (settings_.connectTimeoutMs <= 0) settings_.connectTimeoutMs = defaults.connectTimeoutMs;
    if (settings_.totalTimeoutMs <= 0) settings_.totalTimeoutMs = defaults.totalTimeoutMs;
  }

  std::string RetrieveFromNurseStation(const std::string& bussinessName,
                                       const std::string& queryColumnName,
                                       const std::string& queryColumnValue,
                                       const std::string& whereClause, int operater) override {
    // Needs a named variable, because `arguments` holds only a view of it and is still read when
    // the envelope is built.
    const std::string operaterText = std::to_string(operater);
    const Argument arguments[5] = {{lissoap::kBussinessName, bussinessName},
                                   {lissoap::kQueryColumnName, queryColumnName},
                                   {lissoap::kQueryColumnValue, queryColumnValue},
                                   {lissoap::kWhereClause, whereClause},
                                   {lissoap::kOperater, operaterText}};
    // All five values are checked before any network work, so a refused call has sent nothing.
    for (const Argument& argument : arguments) {
      const std::string problem = WhyNotXmlText(argument.value);
      if (!problem.empty()) {
        throw LisServiceError(
            LisServiceError::Kind::kBadRequest,
            "cannot call the LIS service: " + std::string(argument.name) + " " + problem);
      }
    }
    const HttpAnswer answer = Post(lissoap::kRetrieveFromNurseStation,
                                   BuildRetrieveEnvelope(settings_.serviceNamespace, arguments));
    return ResultText(answer, lissoap::kRetrieveFromNurseStationResponse,
                      lissoap::kRetrieveFromNurseStationResult);
  }

 private:
  std::string Where() const { return " (" + AddressForMessages(address_) + ")"; }

  HttpAnswer Post(std::string_view operation, const std::string& envelope) const {
    if (Trimmed(address_).empty()) {
      throw LisServiceError(LisServiceError::Kind::kBadRequest,
                            "cannot call the LIS service: its address is empty");
    }
    InitialiseCurlOnce();
    std::unique_ptr<CURL, CurlEasyDeleter> handle(curl_easy_init());
    if (!handle) {
      throw LisServiceError(LisServiceError::Kind::kTransport,
                            "cannot call the LIS service: the HTTP layer did not start");
    }
    curl_slist* headerList = nullptr;
    for (const std::string& header :
         {"Content-Type: " + std::string(lissoap::kContentType),
          "SOAPAction: " + lissoap::SoapAction(settings_.serviceNamespace, operation),
          // No "Expect: 100-continue" round trip before the body.
          std::string("Expect:")}) {
      // On failure curl_slist_append returns null and leaves the old list intact, so that list
      // must be freed here. On success libcurl has copied the header text, and the loop's strings
      // may go.
      curl_slist* extended = curl_slist_append(headerList, header.c_str());
      if (extended == nullptr) {
        curl_slist_free_all(headerList);
        throw LisServiceError(LisServiceError::Kind::kTransport,
                              "cannot call the LIS service: out of memory");
      }
      headerList = extended;
    }
    // libcurl does not copy the list, so it has to live until the transfer has ended.
    const std::unique_ptr<curl_slist, CurlListDeleter> headers(headerList);

    HttpAnswer answer;
    // Starts out empty so that ThrowTransportError can tell whether libcurl wrote a detailed
    // message.
    char errorText[CURL_ERROR_SIZE] = {};
    CURL* h = handle.get();
    // The options below cannot fail for these values on a libcurl that has
    // HTTP; a failing one would show up as a failing transfer.
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_URL, address_.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
    // Keeps libcurl from using signals for time-outs, which would be unsuitable in a program with
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, settings_.connectTimeoutMs);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, settings_.totalTimeoutMs);
    // An empty proxy text switches proxies off, also those of the environment.
    curl_easy_setopt(h, CURLOPT_PROXY, settings_.proxy.c_str());
    // A redirect is not followed; its 3xx status goes back to ResultText like that of any other
    // answer.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // libcurl keeps only this pointer, so `envelope` must outlive the transfer. The size is given
    // separately, so it need not be measured as a zero-terminated text.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, envelope.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(envelope.size()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &AppendToString);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer.body);

    const CURLcode code = curl_easy_perform(h);
    // An HTTP error status is not a transport error here: a 500 still counts as CURLE_OK, which
    // lets its body, perhaps a SOAP fault, reach ResultText.
    if (code != CURLE_OK) ThrowTransportError(h, code, errorText);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.status);
    return answer;
  }

  [[noreturn]] void ThrowTransportError(CURL* handle, CURLcode code, const char* errorText) const {
    const std::string detail = errorText[0] != '\0' ? errorText : curl_easy_strerror(code);
    switch (code) {
      case CURLE_OPERATION_TIMEDOUT: {
        curl_off_t connectedAfter = 0;
        long requestBytes = 0;
        curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connectedAfter);
        curl_easy_getinfo(handle, CURLINFO_REQUEST_SIZE, &requestBytes);
        // No connect time and no request bytes mean that the limit ran out before a connection
        // stood. Otherwise the service was reached but was too slow, and the total limit is the
        // one to name.
        if (connectedAfter == 0 && requestBytes == 0) {
          throw LisServiceError(LisServiceError::Kind::kTimeout,
                                "time-out: no connection to the LIS service within " +
                                    std::to_string(ConnectLimitMs()) + " ms" + Where());
        }
        throw LisServiceError(LisServiceError::Kind::kTimeout,
                              "time-out: the LIS service did not answer within " +
                                  std::to_string(settings_.totalTimeoutMs) + " ms" + Where());
      }
      case CURLE_COULDNT_CONNECT:
      case CURLE_COULDNT_RESOLVE_HOST:
      case CURLE_COULDNT_RESOLVE_PROXY:
        throw LisServiceError(LisServiceError::Kind::kConnect,
                              "cannot reach the LIS service: " + detail + Where());
      case CURLE_URL_MALFORMAT:
      case CURLE_UNSUPPORTED_PROTOCOL:
        throw LisServiceError(
            LisServiceError::Kind::kBadRequest,
            "the LIS service address is not a valid http or https address" + Where());
      default:
        throw LisServiceError(LisServiceError::Kind::kTransport,
                              "the call of the LIS service failed: " + detail + Where());
    }
  }

  // The total limit also covers connecting, so the smaller one strikes first: with 5000 ms to
  // connect and 3000 ms in total, the message says 3000.
  long ConnectLimitMs() const {
    return settings_.connectTimeoutMs < settings_.totalTimeoutMs ? settings_.connectTimeoutMs
                                                                 : settings_.totalTimeoutMs;
  }

  // The order of the checks decides which error is reported. Status 500 with a fault gives
  // kSoapFault, while status 500 with an HTML page gives kHttpStatus rather than a complaint about
  // the XML.
  std::string ResultText(const HttpAnswer& answer, std::string_view responseName,
                         std::string_view resultName) const {
    const int status = static_cast<int>(answer.status);
    ParsedAnswer parsed;
    ParseAnswer(answer.body, parsed);
    // A fault explains a failure better than its HTTP status does.
    if (parsed.body) ThrowIfFault(parsed.body, status);
    // Only 200 passes; other success codes such as 204 are reported as errors too.
    if (status != 200) {
      throw LisServiceError(
          LisServiceError::Kind::kHttpStatus,
          "the LIS service answered with HTTP status " + std::to_string(status) + Where(), status);
    }
    if (!parsed.body) {
      throw LisServiceError(LisServiceError::Kind::kBadResponse,
                            "the LIS service sent an unusable answer: " + parsed.problem + Where(),
                            status);
    }
    const auto response = ChildElement(parsed.body, responseName);
    if (!response) {
      throw LisServiceError(LisServiceError::Kind::kBadResponse,
                            "the answer of the LIS service has no " + std::string(responseName) +
                                " element" + Where(),
                            status);
    }
    const auto result = ChildElement(response, resultName);
    // A missing or nil result is a valid answer and returns an empty text, so the caller cannot
    // tell it from an empty element. A missing response element above is an error instead.
    if (!result || IsNil(result)) return {};
    return TextOf(result);
  }

  std::string address_;
  LisClientSettings settings_;
};

}  // namespace

LisClientSettings ReadLisClientSettings(const std::string& iniFile) {
  LisClientSettings settings;
  // A value of blanks only counts as not set and gives the fallback; other values lose the blanks
  // around them.
  const auto read = [&iniFile](const char* key, const std::string& fallback) {
    std::string value(Trimmed(ReadIniValue(iniFile, kSettingsSection, key, fallback)));
    return value.empty() ? fallback : value;
  };
  settings.serviceNamespace = read(kKeyNamespace, settings.serviceNamespace);
  settings.defaultUrl = read(kKeyDefaultUrl, settings.defaultUrl);
  // The empty fallback is no number, so an absent key makes PositiveMillisecondsOr return the
  // default already in `settings`.
  settings.connectTimeoutMs =
      PositiveMillisecondsOr(read(kKeyConnectTimeout, ""), settings.connectTimeoutMs);
  settings.totalTimeoutMs = PositiveMillisecondsOr(read(kKeyTimeout, ""), settings.totalTimeoutMs);
  settings.proxy = read(kKeyProxy, settings.proxy);
  return settings;
}

// The address is not checked here: a blank or malformed one shows up as kBadRequest at the first
// call. `defaultUrl` is not consulted either, so the caller chooses the address to pass.
std::unique_ptr<ILisSoap> GetLisSoap(const std::string& address,
                                     const LisClientSettings& settings) {
  return std::make_unique<LisSoapClient>(address, settings);
}

}  // namespace lis
