#pragma once
// A loopback HTTP server that answers every POST on "/raw" with one fixed
// status and body, for answers the LIS service itself never gives.

#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

namespace lis::test_support {

class RawHttpServer {
 public:
  RawHttpServer(int status, std::string body, std::string contentType = "text/xml; charset=utf-8")
      : status_(status), body_(std::move(body)), contentType_(std::move(contentType)) {
    server_.Post("/raw", [this](const httplib::Request&, httplib::Response& response) {
      response.status = status_;
      response.set_content(body_, contentType_);
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~RawHttpServer() {
    server_.stop();
    thread_.join();
  }
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/raw"; }

 private:
  int status_;
  std::string body_;
  std::string contentType_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace lis::test_support
