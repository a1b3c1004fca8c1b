// Running another application from a running one and coming back: the CHAIN
// command, a decision-tree node and a hierarchy node that name a knowledge
// module all call ChainToApplication (declared in the callers' upcalls
// headers). The sub-application gets a fresh engine record pushed on the
// server object's chain, runs on the caller's thread with the caller's
// engine-thread block, and is unloaded; its values then flow back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kq {
struct tKqinstance;
}

namespace kq::com {

// Chains nest (an application may chain itself); past this many records
// above the first, ChainToApplication refuses with kChainTooDeep.
inline constexpr int32_t kMaxChainDepth = 16;
inline constexpr int32_t kChainTooDeep = -1;

// The value text of the named item (trimmed, cut to 255 characters); none
// when the name is empty, names no item, or the value cannot be read.
std::optional<std::string> GetItemValuePChar(tKqinstance& kq, std::string_view itemName);
// Sets the named item from the text (a value the item refuses is passed
// over); nothing for an empty name, an unknown item or no value.
void SetItemFromPChar(tKqinstance& kq, std::string_view itemName,
                      const std::optional<std::string>& value);

}  // namespace kq::com
