/*
 * Plays a mail server on the loopback address, so that tests can send mail and look at what
 * arrived. The constructor opens the listener and starts one thread, which serves one connection
 * at a time until the destructor sets stop_. That thread appends to the messages and the
 * conversation while tests read copies of them, both under mutex_. Waits are cut into 100 ms polls
 * so that stop_ is noticed soon.
 */
#include "tests/support/smtp_sink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <stdexcept>

namespace kq::testing {
namespace {

// `prefix` must be in upper case, as only the line's characters are converted: "ehlo x" matches
// "EHLO".
bool StartsWithNoCase(const std::string& line, const char* prefix) {
  for (size_t i = 0; prefix[i]; ++i)
    if (i >= line.size() || std::toupper(static_cast<unsigned char>(line[i])) != prefix[i])
      return false;
  return true;
}

// Reads the connection line by line; false at its end or when stopped.
class LineReader {
 public:
  LineReader(int fd, const std::atomic<bool>& stop) : fd_(fd), stop_(stop) {}
  // Bytes after the first line end stay in buffer_ for later calls: a chunk with two lines serves
  // two calls, and half a line waits for its rest. An unfinished line is dropped when the
  // connection ends.
  bool Next(std::string& line) {
    while (true) {
      const size_t end = buffer_.find("\r\n");
      if (end != std::string::npos) {
        line = buffer_.substr(0, end);
        buffer_.erase(0, end + 2);
        return true;
      }
      pollfd p{fd_, POLLIN, 0};
      const int ready = ::poll(&p, 1, 100);
      if (stop_) return false;
      if (ready <= 0) continue;
      char chunk[4096];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  int fd_;
  const std::atomic<bool>& stop_;
  std::string buffer_;
};

void Send(int fd, const std::string& text) {
  size_t sent = 0;
  while (sent < text.size()) {
    // send may take just part of the text, hence the loop; MSG_NOSIGNAL turns a closed peer into
    // an error return where SIGPIPE could end the process.
    const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

}  // namespace

SmtpSink::SmtpSink(Options options) : options_(options) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error("SmtpSink: no socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port; getsockname below reads back which.
  addr.sin_port = 0;
  socklen_t size = sizeof addr;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 4) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
    ::close(listener_);
    throw std::runtime_error("SmtpSink: cannot listen");
  }
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

SmtpSink::~SmtpSink() {
  // The thread is joined before the listener closes, so it can't poll a descriptor that is gone.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  ::close(listener_);
}

std::vector<SmtpSink::Message> SmtpSink::Messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

std::string SmtpSink::Conversation() const {
  std::lock_guard lock(mutex_);
  return conversation_;
}

void SmtpSink::Serve() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ServeConnection(fd);
    ::close(fd);
  }
}

void SmtpSink::ServeConnection(int fd) {
  LineReader reader(fd, stop_);
  auto record = [this](const std::string& line) {
    std::lock_guard lock(mutex_);
    conversation_ += line + "\n";
  };
  Send(fd, "220 sink ESMTP\r\n");
  Message current;
  std::string line;
  while (reader.Next(line)) {
    record(line);
    if (StartsWithNoCase(line, "EHLO")) {
      Send(fd, std::string("250-sink\r\n") +
                   (options_.advertiseAuth ? "250-AUTH PLAIN LOGIN\r\n" : "") + "250 8BITMIME\r\n");
    } else if (StartsWithNoCase(line, "HELO")) {
      Send(fd, "250 sink\r\n");
    } else if (StartsWithNoCase(line, "AUTH PLAIN")) {
      // "AUTH PLAIN " is 11 characters, so a longer line already carries the credentials;
      // otherwise an empty 334 asks for them.
      if (line.size() <= 11) {
        Send(fd, "334 \r\n");
        if (!reader.Next(line)) return;
        record(line);
      }
      Send(fd, "235 2.7.0 accepted\r\n");
    } else if (StartsWithNoCase(line, "AUTH LOGIN")) {
      for (const char* prompt : {"334 VXNlcm5hbWU6\r\n", "334 UGFzc3dvcmQ6\r\n"}) {
        // prompt[4] is the first character after "334 ", a V in the first prompt but not in the
        // second. The second is therefore sent even when the answer now in `line` is longer than
        // 11.
        if (line.size() > 11 && prompt[4] == 'V') continue;  // the user came with the command
        Send(fd, prompt);
        if (!reader.Next(line)) return;
        record(line);
      }
      Send(fd, "235 2.7.0 accepted\r\n");
    } else if (StartsWithNoCase(line, "MAIL FROM:")) {
      current = Message();
      current.from = line.substr(10);
      Send(fd, "250 ok\r\n");
    } else if (StartsWithNoCase(line, "RCPT TO:")) {
      if (options_.refuseRecipients) {
        Send(fd, "550 no such user\r\n");
      } else {
        current.recipients.push_back(line.substr(8));
        Send(fd, "250 ok\r\n");
      }
    } else if (StartsWithNoCase(line, "DATA")) {
      Send(fd, "354 go on\r\n");
      while (true) {
        if (!reader.Next(line)) return;
        if (line == ".") break;
        // The sender doubles a leading dot; taking one off after the test for the end turns ".."
        // into "." without ending the message.
        if (!line.empty() && line[0] == '.') line.erase(0, 1);
        current.data += line + "\r\n";
      }
      {
        // Stored before the 250 goes out, so a client that has its answer finds the message in
        // Messages().
        std::lock_guard lock(mutex_);
        conversation_ += "<message>\n";
        messages_.push_back(current);
      }
      Send(fd, "250 queued\r\n");
    } else if (StartsWithNoCase(line, "RSET") || StartsWithNoCase(line, "NOOP")) {
      Send(fd, "250 ok\r\n");
    } else if (StartsWithNoCase(line, "QUIT")) {
      Send(fd, "221 bye\r\n");
      return;
    } else {
      Send(fd, "502 not here\r\n");
    }
  }
}

}  // namespace kq::testing
