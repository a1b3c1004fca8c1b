/*
 * Puts this object in place of the process-wide DDE client and answers calls from its scripted
 * tables. Connect gives out a conversation number and keeps it in the open set until Disconnect
 * removes it; Request, Poke and Execute are logged first and then fail for a number outside that
 * set. Pokes write into the same item table that requests read, so a test can poke a text and
 * request it back.
 */
#include "tests/support/fake_dde.h"

#include <algorithm>

namespace kq::testing {

FakeDde::FakeDde() : previous_(&platform::CurrentDdeClient()) {
  platform::SetDdeClient(this);
}

FakeDde::~FakeDde() {
  // Nested fakes must end in reverse order, since each puts back the client it found.
  platform::SetDdeClient(previous_ == &platform::NoDdeClient() ? nullptr : previous_);
}

void FakeDde::AddTopic(const std::string& service, const std::string& topic, int answerFrom) {
  topics_[service + "|" + topic] = {answerFrom, 0};
}

uint32_t FakeDde::Initialize() {
  calls.push_back("Initialize");
  return kInstance;
}

void FakeDde::Uninitialize(uint32_t instance) {
  calls.push_back("Uninitialize " + std::to_string(instance));
}

uint32_t FakeDde::Connect(uint32_t instance, std::string_view service, std::string_view topic) {
  ++connectAttempts;
  const std::string key = std::string(service) + "|" + std::string(topic);
  // Repeated attempts at the same connect share one log line until another call comes between;
  // connectAttempts still counts them singly.
  if (calls.empty() || calls.back() != "Connect " + key) calls.push_back("Connect " + key);
  auto found = topics_.find(key);
  if (instance != kInstance || found == topics_.end()) return 0;
  // With answerFrom 3, attempts 1 and 2 return 0 and the third connects. The count then restarts
  // for the next connect.
  if (++found->second.attempts < found->second.answerFrom) return 0;
  found->second.attempts = 0;
  open.insert(nextConversation_);
  return nextConversation_++;
}

bool FakeDde::Disconnect(uint32_t, uint32_t conversation) {
  calls.push_back("Disconnect " + std::to_string(conversation));
  // The conversation is closed even when failDisconnects makes the result false.
  const bool known = open.erase(conversation) > 0;
  return known && !failDisconnects;
}

bool FakeDde::Request(uint32_t, uint32_t conversation, std::string_view item, uint32_t timeoutMs,
                      size_t maxBytes, std::string& data) {
  calls.push_back("Request " + std::to_string(conversation) + " " + std::string(item) + " " +
                  std::to_string(timeoutMs));
  auto found = items.find(std::string(item));
  if (!open.count(conversation) || found == items.end()) return false;
  data = found->second.substr(0, maxBytes);
  return true;
}

bool FakeDde::Poke(uint32_t, uint32_t conversation, std::string_view item, std::string_view text,
                   uint32_t timeoutMs) {
  calls.push_back("Poke " + std::to_string(conversation) + " " + std::string(item) + " " +
                  std::to_string(timeoutMs) + " " + std::string(text));
  if (!open.count(conversation) || readOnlyItems.count(std::string(item))) return false;
  // The added zero byte comes back with a later request and counts towards its maxBytes.
  items[std::string(item)] = std::string(text) + '\0';
  return true;
}

bool FakeDde::Execute(uint32_t, uint32_t conversation, std::string_view command,
                      uint32_t timeoutMs) {
  calls.push_back("Execute " + std::to_string(conversation) + " " + std::to_string(timeoutMs) +
                  " " + std::string(command));
  return open.count(conversation) && !refusedCommands.count(std::string(command));
}

}  // namespace kq::testing
