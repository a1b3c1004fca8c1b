/*
 * Keeps an application's open DDE conversations in its back-end state and carries their
 * transactions to the process's DDE client. The state holds a list of handles, one time-out and
 * one client instance, which all conversations share. Connecting puts a handle on the list;
 * request, poke, execute and disconnect first look for their handle there, so a number that a
 * procedure made up goes no further. InitDdeConversations has to run before the other routines,
 * which read these fields as they find them.
 */
#include "server/commands/dde_conversations.h"

#include <algorithm>
#include <forward_list>

#include "platform/dde_client.h"
#include "server/commands/backend_state.h"

namespace kq::commands {

namespace {

// Names are zero-terminated where they meet the client library: one holding
// a zero byte would name another item.
bool IsPlainName(std::string_view name) {
  return name.find('\0') == std::string_view::npos;
}

// A handle the application did not get from a connect reaches no client.
bool Usable(const tKqinstance& kq, uint32_t conversation) {
  return conversation != 0 && IsDdeConversation(kq, conversation);
}

}  // namespace

void InitDdeConversations(tKqinstance& kq) {
  BackendState& backends = Backends(kq);
  // Nothing is disconnected or released here, so this is for a state that holds nothing yet. On a
  // state in use it would lose the open handles and the instance.
  backends.ddeConversations.clear();
  backends.ddeTimeout = kDefaultDdeTimeoutMs;
  backends.ddeInstance = 0;
}

void ResetDdeConversations(tKqinstance& kq) {
  DisconnectAllDde(kq);
}

void FreeDdeConversations(tKqinstance& kq) {
  // The conversations end first, while the instance that Disconnect is given still exists.
  DisconnectAllDde(kq);
  BackendState& backends = Backends(kq);
  if (backends.ddeInstance != 0) platform::CurrentDdeClient().Uninitialize(backends.ddeInstance);
  // Zero keeps a second call from releasing the instance again and lets a later connect take a new
  // one.
  backends.ddeInstance = 0;
}

void SetDdeTimeout(tKqinstance& kq, uint32_t milliseconds) {
  Backends(kq).ddeTimeout = milliseconds;
}

bool DdeConnectTo(tKqinstance& kq, uint32_t& conversation, std::string_view service,
                  std::string_view topic) {
  // Every failing return leaves the caller with 0, the number of no conversation; the loop below
  // also relies on this start value.
  conversation = 0;
  if (!IsPlainName(service) || !IsPlainName(topic)) return false;
  platform::DdeClient& client = platform::CurrentDdeClient();
  BackendState& backends = Backends(kq);
  // A failed start leaves 0 in the state, so the next connect tries to get an instance again.
  if (backends.ddeInstance == 0) backends.ddeInstance = client.Initialize();
  if (backends.ddeInstance == 0) return false;
  // The attempts follow each other without a pause here and stop at the first handle that is not
  // 0.
  for (int attempt = 0; attempt < kDdeConnectAttempts && conversation == 0; ++attempt)
    conversation = client.Connect(backends.ddeInstance, service, topic);
  if (conversation == 0) return false;
  AddDdeConversation(kq, conversation);
  return true;
}

bool DdeRequestItem(tKqinstance& kq, uint32_t conversation, std::string_view item,
                    uint16_t maxLength, std::string& text) {
  // Cleared before the tests, so a failed request does not leave an earlier text with the caller.
  text.clear();
  if (!Usable(kq, conversation) || !IsPlainName(item)) return false;
  const BackendState& backends = Backends(kq);
  std::string data;
  if (!platform::CurrentDdeClient().Request(backends.ddeInstance, conversation, item,
                                            backends.ddeTimeout, maxLength, data))
    return false;
  // The data are read as far as the room given and the first zero byte.
  const std::string_view received(data.data(), std::min<size_t>(data.size(), maxLength));
  // Without a zero byte, find gives npos and substr takes everything. The five bytes "12", zero,
  // "xy" give "12".
  text.assign(received.substr(0, received.find('\0')));
  return true;
}

bool DdePokeItem(tKqinstance& kq, uint32_t conversation, std::string_view item,
                 std::string_view data) {
  if (!Usable(kq, conversation) || !IsPlainName(item)) return false;
  const BackendState& backends = Backends(kq);
  return platform::CurrentDdeClient().Poke(backends.ddeInstance, conversation, item, data,
                                           backends.ddeTimeout);
}

bool DdeExecuteCommand(tKqinstance& kq, uint32_t conversation, std::string_view command) {
  if (!Usable(kq, conversation)) return false;
  const BackendState& backends = Backends(kq);
  return platform::CurrentDdeClient().Execute(backends.ddeInstance, conversation, command,
                                              backends.ddeTimeout);
}

bool DdeDisconnectConversation(tKqinstance& kq, uint32_t conversation) {
  if (!Usable(kq, conversation)) return false;
  // The handle leaves the list before the client is asked, so one whose disconnection fails is not
  // accepted again.
  RemoveDdeConversation(kq, conversation);
  return platform::CurrentDdeClient().Disconnect(Backends(kq).ddeInstance, conversation);
}

bool DisconnectAllDde(tKqinstance& kq) {
  BackendState& backends = Backends(kq);
  bool all = true;
  while (!backends.ddeConversations.empty()) {
    // The handle is copied out because pop_front destroys its node. Popping on each turn also ends
    // the loop when disconnections fail.
    const uint32_t conversation = backends.ddeConversations.front().handle;
    backends.ddeConversations.pop_front();
    if (!platform::CurrentDdeClient().Disconnect(backends.ddeInstance, conversation)) all = false;
  }
  return all;
}

void AddDdeConversation(tKqinstance& kq, uint32_t conversation) {
  // No test for a handle already listed: one added twice stands twice, and RemoveDdeConversation
  // takes out one of them.
  Backends(kq).ddeConversations.push_front({conversation});
}

bool IsDdeConversation(const tKqinstance& kq, uint32_t conversation) {
  for (const tDdeConversation& c : Backends(kq).ddeConversations)
    if (c.handle == conversation) return true;
  return false;
}

void RemoveDdeConversation(tKqinstance& kq, uint32_t conversation) {
  std::forward_list<tDdeConversation>& list = Backends(kq).ddeConversations;
  // A forward_list can erase only behind a known node, so `before` trails `at` by one. With
  // handles 9, 5, 3 and 5 to remove, the loop stops with `before` at 9 and erases the node after
  // it.
  for (auto before = list.before_begin(), at = list.begin(); at != list.end(); before = at++) {
    if (at->handle == conversation) {
      list.erase_after(before);
      return;
    }
  }
}

}  // namespace kq::commands
