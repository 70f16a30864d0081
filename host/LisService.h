#pragma once
// A LIS web service on the loopback interface, for the demo and for tests.
//
// It speaks the messages of the LIS client (startup/LisServiceClient.h): SOAP 1.1
// document/literal over HTTP POST on "/lisinterface/I.asmx" and
// "/webservice/ilis.asmx". It checks every request strictly, so that a client
// that sends anything else than the agreed message learns it from a SOAP fault,
// and hands the arguments of a valid RetrieveFromNurseStation to a handler. What
// the handler does (fetching the request from the nurse-station tables) is the
// host's business. This file needs only the headers of the startup folder, no
// library code.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "startup/LisServiceClient.h"

namespace httplib {
class Server;
}

namespace lis {

// The service's work for one valid RetrieveFromNurseStation request. Returns
// the result text (empty: the request was taken over; otherwise why not). An
// exception it throws becomes a SOAP fault (HTTP 500) whose faultstring is the
// exception's what(). The server calls it for one request at a time, so a
// handler that uses one database connection needs no lock of its own.
using RetrieveHandler = std::function<std::string(const RetrieveRequestArgs&)>;

// How the service answers, for tests of the client's failure handling.
enum class LisServiceAnswer {
  kNormal,        // check the request, call the handler, answer its result
  kFault,         // HTTP 500 with a SOAP fault carrying `faultString`
  kMalformedXml,  // HTTP 200, text/xml, a body that is not well-formed XML
  kEmptyBody,     // HTTP 200, text/xml, no body at all
};

struct LisServiceOptions {
  // The namespace that requests must use; the SOAP action must be this text
  // followed directly by the operation's name.
  std::string serviceNamespace = std::string(lissoap::kDefaultNamespace);
  // Every answer waits this long before it is sent (Stop cuts the wait short).
  std::chrono::milliseconds answerDelay{0};
  LisServiceAnswer answer = LisServiceAnswer::kNormal;
  // The faultstring of LisServiceAnswer::kFault.
  std::string faultString = "the nurse station cannot be reached";
};

// One POST that reached one of the service paths, as received.
struct RecordedLisRequest {
  std::string path;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // sorted by name

  // The value of the first header named `name` (compared without regard to
  // ASCII case), or an empty text.
  std::string Header(const std::string& name) const;
};

// Start, Stop and the destructor belong to the owner's thread; port(), Url()
// and requests() may be called from any thread while the server runs.
class LisServiceServer {
 public:
  static constexpr const char* kListenAddress = "127.0.0.1";
  static constexpr const char* kPathLisInterface = "/lisinterface/I.asmx";
  static constexpr const char* kPathWebService = "/webservice/ilis.asmx";

  LisServiceServer(RetrieveHandler handler, LisServiceOptions options = {});
  // Stops the server if it still runs.
  ~LisServiceServer();
  LisServiceServer(const LisServiceServer&) = delete;
  LisServiceServer& operator=(const LisServiceServer&) = delete;

  // Listens on kListenAddress at `port` (0: any free port) and serves on a
  // thread of its own; connections are accepted once Start returns. Throws
  // std::runtime_error when the port cannot be bound or the server is already
  // running. After Stop it may be started again.
  void Start(int port = 0);

  // Stops serving: answers that are waiting for their delay are cut short and
  // sent, requests in progress finish, and every thread of the server has
  // ended when Stop returns. Does nothing when the server does not run.
  void Stop();

  bool running() const;
  // The port listened on; 0 when the server does not run.
  int port() const;
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string Url(const std::string& path = kPathLisInterface) const;

  // Copies of the requests received so far, oldest first.
  std::vector<RecordedLisRequest> requests() const;

 private:
  struct Reply {
    int status = 200;
    std::string body;
  };
  Reply Answer(const RecordedLisRequest& request);
  Reply AnswerRetrieve(const RecordedLisRequest& request);
  void WaitAnswerDelay();

  RetrieveHandler handler_;
  LisServiceOptions options_;

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;

  mutable std::mutex mutex_;  // guards requests_ and stopping_
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::vector<RecordedLisRequest> requests_;
  std::mutex handlerMutex_;  // one handler call at a time
};

}  // namespace lis
