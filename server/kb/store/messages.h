// The engine's numbered message catalogue (65120-65295) and its "$1"/"$2" filler.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kq::kb {

// The catalogue text of a message number; empty for a number without an entry.
std::string_view Message(int number);
bool HasMessage(int number);
size_t MessageCount();

// Replaces every "$1" by `first`, then every "$2" by `second`. Inserted text is
// not searched again for the placeholder it replaced.
std::string FillMessageParams(std::string_view message, std::string_view first = {},
                              std::string_view second = {});

// Message(number) with its placeholders filled.
std::string FormatMessage(int number, std::string_view first = {}, std::string_view second = {});

}  // namespace kq::kb
