// A scripted DDE server seen through the client interface, installed for the
// life of the object: services answer on a given attempt, items hold data
// (sent as scripted, zero byte or not), pokes and commands are accepted or
// refused, and every call is logged.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/dde_client.h"

namespace kq::testing {

class FakeDde : public platform::DdeClient {
 public:
  FakeDde();
  ~FakeDde() override;
  FakeDde(const FakeDde&) = delete;
  FakeDde& operator=(const FakeDde&) = delete;

  // The service answers about the topic from the given attempt of a connect
  // on (1: at once).
  void AddTopic(const std::string& service, const std::string& topic, int answerFrom = 1);

  // Script.
  std::map<std::string, std::string> items;  // requested data; a poke replaces them
  std::set<std::string> readOnlyItems;       // pokes into these are refused
  std::set<std::string> refusedCommands;     // executes of these are refused
  bool failDisconnects = false;

  // Record. Calls, one line each: "Initialize", "Uninitialize 1",
  // "Connect Excel|Sheet1", "Request 7 R1C1 5000", "Poke 7 R1C1 5000 text",
  // "Execute 7 5000 text", "Disconnect 7".
  std::vector<std::string> calls;
  std::set<uint32_t> open;  // conversations not yet disconnected
  int connectAttempts = 0;

  uint32_t Initialize() override;
  void Uninitialize(uint32_t instance) override;
  uint32_t Connect(uint32_t instance, std::string_view service, std::string_view topic) override;
  bool Disconnect(uint32_t instance, uint32_t conversation) override;
  bool Request(uint32_t instance, uint32_t conversation, std::string_view item, uint32_t timeoutMs,
               size_t maxBytes, std::string& data) override;
  bool Poke(uint32_t instance, uint32_t conversation, std::string_view item, std::string_view text,
            uint32_t timeoutMs) override;
  bool Execute(uint32_t instance, uint32_t conversation, std::string_view command,
               uint32_t timeoutMs) override;

 private:
  struct Topic {
    int answerFrom = 1;
    int attempts = 0;  // of the connect under way
  };
  static constexpr uint32_t kInstance = 1;
  std::map<std::string, Topic> topics_;  // "service|topic"
  uint32_t nextConversation_ = 7;
  platform::DdeClient* previous_;
};

}  // namespace kq::testing
