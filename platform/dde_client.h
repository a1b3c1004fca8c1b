// The DDE client through which procedures talk to other programs. Linux has
// no DDE service: the default client opens no instance, so every conversation
// fails to start. A host that bridges to a DDE service, or a test, installs a
// client of its own.
//
// Texts are Windows-1252; data travel in the clipboard text format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kq::platform {

class DdeClient {
 public:
  virtual ~DdeClient() = default;

  // A client instance for the calling thread; 0 when there is none.
  virtual uint32_t Initialize() = 0;
  virtual void Uninitialize(uint32_t instance) = 0;

  // One attempt at a conversation with the service about the topic; 0 when
  // the service does not answer.
  virtual uint32_t Connect(uint32_t instance, std::string_view service, std::string_view topic) = 0;
  virtual bool Disconnect(uint32_t instance, uint32_t conversation) = 0;

  // The item's data as the server sent them, at most `maxBytes` of them;
  // they need not end in a zero byte. False when no data came back within
  // the time-out.
  virtual bool Request(uint32_t instance, uint32_t conversation, std::string_view item,
                       uint32_t timeoutMs, size_t maxBytes, std::string& data) = 0;
  // The text goes out with its terminating zero byte. True when the server
  // accepted the transaction within the time-out.
  virtual bool Poke(uint32_t instance, uint32_t conversation, std::string_view item,
                    std::string_view text, uint32_t timeoutMs) = 0;
  virtual bool Execute(uint32_t instance, uint32_t conversation, std::string_view command,
                       uint32_t timeoutMs) = 0;
};

// The client without a DDE service: no instance, no conversation.
DdeClient& NoDdeClient();

// The process-wide client; nullptr restores the one without a service. The
// caller keeps the object alive while it is installed.
void SetDdeClient(DdeClient* client);
DdeClient& CurrentDdeClient();

}  // namespace kq::platform
