// A scripted HTTP/1.0 server on 127.0.0.1 with a port of the system's choice,
// for the download tests and benchmark. Each path answers as told: status,
// headers, body with or without Content-Length, a body cut short, a slow
// body. Unknown paths answer 404. One thread per connection; every
// connection is closed after its answer.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kq::testing {

struct HttpAnswer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::shared_ptr<const std::string> body = std::make_shared<const std::string>();
  bool sendLength = true;          // else the body ends when the connection closes
  std::optional<size_t> cutAfter;  // close after this many body bytes
  size_t chunk = 0;                // with chunkDelay: send this many bytes, then wait
  std::chrono::milliseconds chunkDelay{0};

  static HttpAnswer Body(std::string bytes);
  static HttpAnswer Redirect(std::string location, int status = 302);
};

class HttpTestServer {
 public:
  HttpTestServer();
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  uint16_t Port() const { return port_; }
  std::string Url(const std::string& path) const;
  void Answer(const std::string& path, HttpAnswer answer);

  // Request paths in the order they came.
  std::vector<std::string> Requests() const;
  // Connections whose answer has ended (sent whole, or the peer went away).
  int Finished() const { return finished_.load(); }
  // Headers of the last request, as sent.
  std::string LastRequestHeaders() const;

 private:
  void AcceptLoop();
  void Serve(int fd);

  int listenFd_ = -1;
  int wakeFd_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> finished_{0};
  mutable std::mutex mutex_;
  std::map<std::string, HttpAnswer> answers_;
  std::vector<std::string> requests_;
  std::string lastHeaders_;
  std::vector<std::thread> connections_;
  std::thread acceptThread_;
};

}  // namespace kq::testing
