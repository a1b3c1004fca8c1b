// A small SMTP server on 127.0.0.1 (an ephemeral port) that accepts every
// message and records the conversation, for the tests of SENDMAIL.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kq::testing {

class SmtpSink {
 public:
  struct Options {
    bool advertiseAuth = false;     // EHLO offers AUTH PLAIN LOGIN
    bool refuseRecipients = false;  // RCPT TO is answered 550
  };
  struct Message {
    std::string from;  // the MAIL FROM argument, as sent
    std::vector<std::string> recipients;
    std::string data;  // the message, lines ending in CR LF, dots unstuffed
  };

  SmtpSink() : SmtpSink(Options{}) {}
  explicit SmtpSink(Options options);
  ~SmtpSink();
  SmtpSink(const SmtpSink&) = delete;
  SmtpSink& operator=(const SmtpSink&) = delete;

  uint16_t port() const { return port_; }
  std::string Url() const { return "smtp://127.0.0.1:" + std::to_string(port_); }
  std::vector<Message> Messages() const;
  // Every line the client sent, each ending in "\n".
  std::string Conversation() const;

 private:
  void Serve();
  void ServeConnection(int fd);

  Options options_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<Message> messages_;
  std::string conversation_;
  std::thread thread_;
};

}  // namespace kq::testing
