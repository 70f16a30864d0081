/*
 * Runs a small SOAP 1.1 server over HTTP that answers RetrieveFromNurseStation through a handler
 * given by its owner. Start binds the port and runs the HTTP loop on its own thread; each POST is
 * recorded, then goes through Answer, which either gives a preset answer or lets AnswerRetrieve
 * check the request and call the handler. A failed check travels as BadRequest and becomes a
 * client fault, while an exception from the handler becomes a server fault. mutex_ guards the
 * recorded requests and the stopping flag, and handlerMutex_ lets one handler call run at a time.
 * Stop ends waiting answers before it joins the thread.
 */
#include "host/LisService.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <pugixml.hpp>
#include <sstream>
#include <stdexcept>

#include "platform/Text.h"
#include "startup/SoapXml.h"

namespace lis {
namespace {

// A closed keep-alive connection lets Stop end its worker thread; a client that
// keeps one open holds Stop up for at most this long.
constexpr time_t kKeepAliveSeconds = 1;
// How long Start waits for the serving thread to accept connections.
constexpr auto kStartLimit = std::chrono::seconds(10);

constexpr const char* kFaultCodeClient = "soap:Client";
constexpr const char* kFaultCodeServer = "soap:Server";

// A cut-off answer: the XML parser of the client must refuse it.
constexpr const char* kMalformedAnswer =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
    "<RetrieveFromNurseStationResponse><RetrieveFromNurseStationResult>";

// Returns a view into the given text, so that text must outlive the result.
std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// A failed check of a request; becomes a soap:Client fault.
class BadRequest : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ---- XML helpers (the service reads namespaces the way the client does) ----

using soapxml::LocalName;
using soapxml::NamespaceOf;

// The request is parsed with whitespace kept, so the line breaks of an indented envelope are nodes
// as well. Leaving them out lets the callers count and index real elements.
std::vector<pugi::xml_node> ChildElements(const pugi::xml_node& parent) {
  std::vector<pugi::xml_node> elements;
  for (auto child : parent.children()) {
    if (child.type() == pugi::node_element) elements.push_back(child);
  }
  return elements;
}

// Joins the text and CDATA pieces and passes over comments. A nested element is refused, because
// dropping it would change the argument unnoticed.
std::string TextOf(const pugi::xml_node& element) {
  std::string text;
  for (auto child : element.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      text += child.value();
    } else if (child.type() == pugi::node_element) {
      throw BadRequest("element " + std::string(element.name()) + " holds markup instead of text");
    }
  }
  return text;
}

std::string Describe(const pugi::xml_node& element) {
  return "<" + std::string(LocalName(element)) + "> in namespace \"" +
         std::string(NamespaceOf(element)) + "\"";
}

// An envelope with `xmlns:soap` and the schema namespaces on the root, and the
// element returned ready for the body's content.
pugi::xml_node NewEnvelope(pugi::xml_document& document) {
  // The declaration has to be appended first, since XML allows it only at the very start. The
  // returned node belongs to `document` and is valid only as long as that lives.
  auto declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "utf-8";
  auto envelope = document.append_child("soap:Envelope");
  envelope.append_attribute("xmlns:soap") = std::string(lissoap::kEnvelopeNamespace).c_str();
  envelope.append_attribute("xmlns:xsi") = std::string(lissoap::kSchemaInstanceNamespace).c_str();
  envelope.append_attribute("xmlns:xsd") = std::string(lissoap::kSchemaNamespace).c_str();
  return envelope.append_child("soap:Body");
}

using soapxml::Serialise;

std::string FaultEnvelope(const char* faultCode, const std::string& faultString) {
  pugi::xml_document document;
  auto fault = NewEnvelope(document).append_child("soap:Fault");
  fault.append_child("faultcode").text().set(faultCode);
  fault.append_child("faultstring").text().set(faultString.c_str());
  return Serialise(document);
}

std::string ResponseEnvelope(std::string_view serviceNamespace, const std::string& result) {
  pugi::xml_document document;
  auto response = NewEnvelope(document).append_child(
      std::string(lissoap::kRetrieveFromNurseStationResponse).c_str());
  // As the default namespace this also covers the result element below, which has no prefix of its
  // own.
  response.append_attribute("xmlns") = std::string(serviceNamespace).c_str();
  response.append_child(std::string(lissoap::kRetrieveFromNurseStationResult).c_str())
      .append_child(pugi::node_pcdata)
      .set_value(result.c_str());
  return Serialise(document);
}

// The media type must be text/xml (SOAP 1.1) in UTF-8.
void CheckContentType(const std::string& contentType) {
  const std::string lower = text::AsciiLower(contentType);
  const auto semicolon = lower.find(';');
  // Without a semicolon the position is npos, and substr then takes the whole header.
  const std::string_view mediaType = Trimmed(std::string_view(lower).substr(0, semicolon));
  if (mediaType != "text/xml") {
    throw BadRequest("Content-Type must be text/xml, not \"" + contentType + "\"");
  }
  std::string_view charset;
  std::size_t at = semicolon;
  // Walks the parameters from one semicolon to the next. For text/xml; charset=utf-8 the single
  // pass sees charset=utf-8 and finds no further semicolon, which ends the loop.
  while (at != std::string::npos) {
    const auto next = lower.find(';', at + 1);
    const std::string_view parameter = Trimmed(
        std::string_view(lower).substr(at + 1, next == std::string::npos ? next : next - at - 1));
    if (parameter.substr(0, 8) == "charset=") charset = Trimmed(parameter.substr(8));
    at = next;
  }
  // The value may stand in quotes or without them. A header with no charset leaves the view empty
  // and is refused too.
  if (charset != "utf-8" && charset != "\"utf-8\"") {
    throw BadRequest("Content-Type must name charset=utf-8, not \"" + contentType + "\"");
  }
}

int ParseOperater(const std::string& text) {
  const std::string_view digits = Trimmed(text);
  int value = 0;
  // from_chars takes neither leading blanks nor a plus sign, hence the trimming before it. For 12a
  // it stops at the a, which the comparison of `end` catches, and 3000000000 is reported as out of
  // range.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    throw BadRequest(std::string(lissoap::kOperater) + " must be a 32-bit integer, not \"" + text +
                     "\"");
  }
  return value;
}

}  // namespace

// Header names are compared without regard to case, as HTTP requires. The first match wins, and a
// missing header reads as an empty text.
std::string RecordedLisRequest::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (text::EqualsNoCase(key, name)) return value;
  }
  return {};
}

LisServiceServer::LisServiceServer(RetrieveHandler handler, LisServiceOptions options)
    : handler_(std::move(handler)), options_(std::move(options)) {}

// The serving thread must be joined before the members go, because its handlers use this object
// and destroying a joinable thread ends the program.
LisServiceServer::~LisServiceServer() { Stop(); }

void LisServiceServer::Start(int port) {
  // server_ is set only at the end of a successful Start, so after a failed one this check lets
  // the caller try again. Start and Stop use server_, thread_ and port_ without a lock, so their
  // calls must not overlap.
  if (server_)
    throw std::runtime_error("the LIS service already runs on port " + std::to_string(port_));
  auto server = std::make_unique<httplib::Server>();
  server->set_keep_alive_timeout(kKeepAliveSeconds);
  // The HTTP layer would share the port with any other server on it
  // (SO_REUSEPORT), and requests would go to either; a port in use must make
  // Start fail instead. SO_REUSEADDR alone still allows a restart at once.
  server->set_socket_options([](socket_t socket) {
#ifdef _WIN32
    // On Windows SO_REUSEADDR itself lets a second server take a port in
    // use; exclusive use makes Start fail there.
    const BOOL yes = TRUE;
    setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
               sizeof(yes));
#else
    const int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
#endif
  });
  // Runs on the HTTP layer's worker threads, possibly several at once. It captures `this`, so the
  // object must stay in place while the server runs.
  const auto serve = [this](const httplib::Request& request, httplib::Response& response) {
    RecordedLisRequest recorded{request.path, request.body, {}};
    for (const auto& [name, value] : request.headers) recorded.headers.emplace_back(name, value);
    {
      // Recorded before the answer is made, so requests() also shows requests that are still
      // delayed or end in a fault. The lock must be released before Answer, which takes mutex_
      // again for the delay.
      const std::lock_guard lock(mutex_);
      requests_.push_back(recorded);
    }
    const Reply reply = Answer(recorded);
    response.status = reply.status;
    response.set_content(reply.body, std::string(lissoap::kContentType));
  };
  server->Post(kPathLisInterface, serve);
  server->Post(kPathWebService, serve);

  // Port 0 lets the system choose a free port. Both ways give -1 on failure, so one check below
  // covers them.
  const int bound = port == 0 ? server->bind_to_any_port(kListenAddress)
                              : (server->bind_to_port(kListenAddress, port) ? port : -1);
  if (bound <= 0) {
    throw std::runtime_error("the LIS service cannot listen on " + std::string(kListenAddress) +
                             ":" + std::to_string(port));
  }
  {
    const std::lock_guard lock(mutex_);
    // Clears the flag left by an earlier Stop; otherwise a restarted server would skip its answer
    // delay.
    stopping_ = false;
  }
  // Moving the unique_ptr into server_ later does not move the server itself, so the thread's
  // pointer stays valid.
  httplib::Server* raw = server.get();
  std::thread thread([raw] { raw->listen_after_bind(); });
  // stop() is ignored until the server loop runs, so Start returns only then.
  const auto limit = std::chrono::steady_clock::now() + kStartLimit;
  while (!raw->is_running() && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!raw->is_running()) {
    raw->stop();
    thread.join();
    throw std::runtime_error("the LIS service did not start on port " + std::to_string(bound));
  }
  // The members are set only now, so the failure paths above leave the object in its stopped
  // state.
  server_ = std::move(server);
  thread_ = std::move(thread);
  port_ = bound;
}

// Calling this on a stopped service does nothing. The recorded requests are kept.
void LisServiceServer::Stop() {
  if (!server_) return;
  {
    const std::lock_guard lock(mutex_);
    // Set under the lock so that the change cannot fall between a waiting answer's check of the
    // flag and its sleep, which would lose the wake-up.
    stopping_ = true;
  }
  stopped_.notify_all();
  server_->stop();
  // The loop returns only when its workers are done, so the delayed answers had to be woken first.
  // The server may be destroyed only after this join, as the thread still uses it.
  if (thread_.joinable()) thread_.join();
  server_.reset();
  port_ = 0;
}

bool LisServiceServer::running() const { return server_ != nullptr; }

int LisServiceServer::port() const { return port_; }

// The port is known only after Start, above all when port 0 was asked for; after Stop the address
// would carry port 0.
std::string LisServiceServer::Url(const std::string& path) const {
  return "http://" + std::string(kListenAddress) + ":" + std::to_string(port_) + path;
}

// Returns a copy, so the caller can read it while further requests arrive.
std::vector<RecordedLisRequest> LisServiceServer::requests() const {
  const std::lock_guard lock(mutex_);
  return requests_;
}

void LisServiceServer::WaitAnswerDelay() {
  if (options_.answerDelay.count() <= 0) return;
  std::unique_lock lock(mutex_);
  // The wait releases mutex_, so other requests can be recorded and Stop can set the flag
  // meanwhile. The predicate ignores spurious wake-ups and ends the wait at once if Stop came
  // first.
  stopped_.wait_for(lock, options_.answerDelay, [this] { return stopping_; });
}

LisServiceServer::Reply LisServiceServer::Answer(const RecordedLisRequest& request) {
  WaitAnswerDelay();
  // The preset answers are given without looking at the request, so even a malformed one gets
  // them, and the handler is not called.
  switch (options_.answer) {
    case LisServiceAnswer::kFault:
      return {500, FaultEnvelope(kFaultCodeServer, options_.faultString)};
    case LisServiceAnswer::kMalformedXml:
      return {200, kMalformedAnswer};
    case LisServiceAnswer::kEmptyBody:
      return {200, {}};
    case LisServiceAnswer::kNormal:
      break;
  }
  try {
    return AnswerRetrieve(request);
  } catch (const BadRequest& e) {
    // SOAP 1.1 over HTTP sends faults with status 500, even when the client is at fault.
    return {500, FaultEnvelope(kFaultCodeClient, e.what())};
  }
}

// Checks from the outside in: headers, XML, envelope, operation, arguments. The handler runs only
// after all of them pass, so a refused request has no effect through it.
LisServiceServer::Reply LisServiceServer::AnswerRetrieve(const RecordedLisRequest& request) {
  const std::string& ns = options_.serviceNamespace;
  CheckContentType(request.Header("Content-Type"));
  const std::string expectedAction = lissoap::SoapAction(ns, lissoap::kRetrieveFromNurseStation);
  const std::string action = request.Header("SOAPAction");
  // An exact comparison: letter case and any surrounding quotes count.
  if (action != expectedAction) {
    throw BadRequest("SOAPAction must be " + expectedAction + ", not " + action);
  }

  pugi::xml_document document;
  const auto parsed =
      document.load_buffer(request.body.data(), request.body.size(),
                           pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_utf8);
  if (!parsed) {
    throw BadRequest(std::string("the request is not well-formed XML: ") + parsed.description() +
                     " at offset " + std::to_string(parsed.offset));
  }
  const auto envelope = document.document_element();
  if (LocalName(envelope) != "Envelope" || NamespaceOf(envelope) != lissoap::kEnvelopeNamespace) {
    throw BadRequest("the request's root element is " + Describe(envelope) +
                     ", not a SOAP 1.1 Envelope");
  }
  pugi::xml_node body;
  for (const auto& child : ChildElements(envelope)) {
    // A Header in the envelope namespace passes this check and is then ignored; an element from
    // another namespace is refused.
    if (NamespaceOf(child) != lissoap::kEnvelopeNamespace) {
      throw BadRequest("the Envelope holds " + Describe(child));
    }
    if (LocalName(child) == "Body") body = child;
  }
  if (!body) throw BadRequest("the Envelope has no Body");
  const auto operations = ChildElements(body);
  if (operations.size() != 1) {
    throw BadRequest("the Body must hold one operation element, not " +
                     std::to_string(operations.size()));
  }
  const auto operation = operations.front();
  if (LocalName(operation) != lissoap::kRetrieveFromNurseStation || NamespaceOf(operation) != ns) {
    throw BadRequest("unknown operation " + Describe(operation));
  }

  // The order matters: arguments are matched by position, and the same indexes fill
  // RetrieveRequestArgs below. A new argument has to be added in both places.
  constexpr std::string_view kArgumentNames[] = {lissoap::kBussinessName, lissoap::kQueryColumnName,
                                                 lissoap::kQueryColumnValue, lissoap::kWhereClause,
                                                 lissoap::kOperater};
  const auto arguments = ChildElements(operation);
  std::string texts[std::size(kArgumentNames)];
  for (std::size_t i = 0; i < std::size(kArgumentNames); ++i) {
    // Must come before the element is read, as the list may be shorter than the names. With three
    // arguments sent, the message names argument 4.
    if (i >= arguments.size()) {
      throw BadRequest("argument " + std::to_string(i + 1) + " (" + std::string(kArgumentNames[i]) +
                       ") is missing");
    }
    if (LocalName(arguments[i]) != kArgumentNames[i] || NamespaceOf(arguments[i]) != ns) {
      throw BadRequest("argument " + std::to_string(i + 1) + " must be <" +
                       std::string(kArgumentNames[i]) + "> in namespace \"" + ns + "\", not " +
                       Describe(arguments[i]));
    }
    texts[i] = TextOf(arguments[i]);
  }
  if (arguments.size() > std::size(kArgumentNames)) {
    throw BadRequest("unexpected element " + Describe(arguments[std::size(kArgumentNames)]) +
                     " after the arguments");
  }
  const RetrieveRequestArgs args{texts[0], texts[1], texts[2], texts[3], ParseOperater(texts[4])};

  std::string result;
  try {
    // A lock of its own, so that a slow handler holds back other handler calls but not the
    // recording of requests.
    const std::lock_guard lock(handlerMutex_);
    // Without a handler the result stays empty and is sent as a normal answer.
    if (handler_) result = handler_(args);
  } catch (const std::exception& e) {
    // Caught here so that a handler's exception reaches the client as a SOAP fault with its text
    // and does not escape into the HTTP layer.
    return {500, FaultEnvelope(kFaultCodeServer, e.what())};
  } catch (...) {
    return {500, FaultEnvelope(kFaultCodeServer, "unknown error")};
  }
  return {200, ResponseEnvelope(ns, result)};
}

}  // namespace lis
