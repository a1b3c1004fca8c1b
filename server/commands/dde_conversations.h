// The DDE back end: the open conversations of a loaded application, kept in
// the record's back-end slice, over the process's DDE client
// (platform/dde_client.h). Every routine reports by its result only.
//
// The client instance is taken when the first conversation is asked for, on
// the thread that runs the procedures, and released when the application is
// unloaded. Without a DDE service there is no instance and no conversation
// starts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kq {
struct tKqinstance;
}

namespace kq::commands {

inline constexpr int kDdeConnectAttempts = 50;
inline constexpr uint16_t kDdeRequestMax = 65530;
// The longest wait of a synchronous transaction: the client library takes
// the all-ones time-out for an asynchronous one.
inline constexpr uint32_t kMaxDdeTimeoutMs = 0xFFFFFFFEu;

// Lifecycle rows. Init: no conversation, the default time-out, no instance.
// Reset: every conversation is disconnected; the time-out stays as the
// application set it. Free: every conversation is disconnected and the
// client instance released.
void InitDdeConversations(tKqinstance& kq);
void ResetDdeConversations(tKqinstance& kq);
void FreeDdeConversations(tKqinstance& kq);

void SetDdeTimeout(tKqinstance& kq, uint32_t milliseconds);

// Asks the service for a conversation about the topic, up to
// kDdeConnectAttempts times; the handle goes to the front of the list.
bool DdeConnectTo(tKqinstance& kq, uint32_t& conversation, std::string_view service,
                  std::string_view topic);
// The item's text up to its first zero byte, at most `maxLength` bytes of
// it, whether or not the server ended it.
bool DdeRequestItem(tKqinstance& kq, uint32_t conversation, std::string_view item,
                    uint16_t maxLength, std::string& text);
// True only when the server accepted the data or the command.
bool DdePokeItem(tKqinstance& kq, uint32_t conversation, std::string_view item,
                 std::string_view data);
bool DdeExecuteCommand(tKqinstance& kq, uint32_t conversation, std::string_view command);
// An open conversation leaves the list whatever the outcome of the
// disconnection; false for one that is not open.
bool DdeDisconnectConversation(tKqinstance& kq, uint32_t conversation);
// False when any disconnection failed; the list is empty afterwards.
bool DisconnectAllDde(tKqinstance& kq);

void AddDdeConversation(tKqinstance& kq, uint32_t conversation);
bool IsDdeConversation(const tKqinstance& kq, uint32_t conversation);
void RemoveDdeConversation(tKqinstance& kq, uint32_t conversation);

}  // namespace kq::commands
