/*
 * Serves prepared answers over HTTP/1.0 on the loopback interface. One thread accepts connections
 * and starts a further thread for each, which reads one request, records it, looks up its path and
 * sends the answer whole, in slow pieces or cut short. The prepared answers and the recorded
 * requests are shared with the test's thread under mutex_. The destructor wakes the accepting
 * thread through a pipe and waits for all the others.
 */
#include "tests/support/http_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace kq::testing {

namespace {

const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

// Goes on after partial sends. MSG_NOSIGNAL turns a client that has hung up into a false result,
// where SIGPIPE would end the test program.
bool SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

HttpAnswer HttpAnswer::Body(std::string bytes) {
  HttpAnswer a;
  // Copies of the answer share this one constant body, so a large one is not copied for each
  // request.
  a.body = std::make_shared<const std::string>(std::move(bytes));
  return a;
}

HttpAnswer HttpAnswer::Redirect(std::string location, int status) {
  HttpAnswer a;
  a.status = status;
  a.headers.emplace_back("Location", std::move(location));
  return a;
}

HttpTestServer::HttpTestServer() {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free one; getsockname then writes the choice back into addr.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 64) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      ::pipe2(wakeFd_, O_CLOEXEC) != 0)
    throw std::runtime_error("cannot start the test HTTP server");
  port_ = ntohs(addr.sin_port);
  // Started last, since the loop uses both the listening socket and the wake pipe.
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

HttpTestServer::~HttpTestServer() {
  stopping_ = true;
  char c = 0;
  (void)!::write(wakeFd_[1], &c, 1);
  // Joined before the connections: from here on nothing adds to connections_, so the loop below
  // can walk it. The descriptors are closed once no thread uses them.
  acceptThread_.join();
  for (std::thread& t : connections_) t.join();
  ::close(listenFd_);
  ::close(wakeFd_[0]);
  ::close(wakeFd_[1]);
}

std::string HttpTestServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void HttpTestServer::Answer(const std::string& path, HttpAnswer answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Replaces an earlier answer for the path; a request already looked up keeps its own copy.
  answers_[path] = std::move(answer);
}

std::vector<std::string> HttpTestServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::string HttpTestServer::LastRequestHeaders() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastHeaders_;
}

void HttpTestServer::AcceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
    // An interrupted poll leaves revents at 0, so the loop comes round and polls again.
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (stopping_ || (fds[1].revents & POLLIN)) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Head and small bodies go out at once, not held back for an
    // acknowledgement that the client delays.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.emplace_back([this, fd] { Serve(fd); });
  }
}

void HttpTestServer::Serve(int fd) {
  std::string request;
  char buf[4096];
  // Stops at the blank line that ends the head, at 64 KiB, or when the client is silent for 5
  // seconds or closes. Whatever has arrived by then is still recorded and answered.
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) break;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    request.append(buf, static_cast<size_t>(n));
  }
  std::string path;
  size_t sp1 = request.find(' ');
  // For "GET /a HTTP/1.0" the spaces are at 3 and 6, which gives "/a". Without two spaces the path
  // stays empty.
  size_t sp2 = sp1 == std::string::npos ? sp1 : request.find(' ', sp1 + 1);
  if (sp2 != std::string::npos) path = request.substr(sp1 + 1, sp2 - sp1 - 1);

  HttpAnswer answer;
  {
    // The answer is copied under the lock and sent after it is released, so a slow body holds up
    // neither other connections nor the test.
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(path);
    lastHeaders_ = request;
    auto it = answers_.find(path);
    if (it != answers_.end()) {
      answer = it->second;
    } else {
      answer = HttpAnswer::Body("no such file");
      answer.status = 404;
    }
  }

  const std::string& body = *answer.body;
  std::string head = "HTTP/1.0 " + std::to_string(answer.status) + " " + Reason(answer.status) +
                     "\r\nConnection: close\r\n";
  for (const auto& [name, value] : answer.headers) head += name + ": " + value + "\r\n";
  // Gives the full size even when cutAfter ends the body early: with 100 bytes cut after 10, the
  // client is promised 100 and sees the connection close at 10.
  if (answer.sendLength) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  head += "\r\n";
  bool ok = SendAll(fd, head.data(), head.size());
  size_t end = answer.cutAfter ? std::min(*answer.cutAfter, body.size()) : body.size();
  // Ten bytes in chunks of 4 go out as 4, 4 and 2, with a pause after the first two. Without a
  // chunk size the body goes in one step.
  size_t step = answer.chunk ? answer.chunk : end;
  for (size_t at = 0; ok && at < end && !stopping_; at += step) {
    ok = SendAll(fd, body.data() + at, std::min(step, end - at));
    if (ok && answer.chunkDelay.count() > 0 && at + step < end) {
      // Wait, but notice the peer leaving or the server stopping.
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(answer.chunkDelay.count())) > 0 &&
          ::recv(fd, buf, sizeof buf, MSG_DONTWAIT) == 0)
        ok = false;
    }
  }
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
  // Counts connections that broke off as well, and only after the socket is closed.
  ++finished_;
}

}  // namespace kq::testing
