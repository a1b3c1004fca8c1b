// How the interface description states one member of the dispatch interface;
// the generated interface_members.h holds the table.
#pragma once

#include <cstdint>
#include <string_view>

namespace kq::com {

enum class ArgType : uint8_t { None, String, Int16, Int32, Double, Bool, Variant };
enum class ArgDir : uint8_t { In, InOut, Out };
enum class Access : uint8_t { Method, PropertyRead, PropertyReadWrite };

struct ParamSpec {
  std::string_view name;
  ArgType type;
  ArgDir dir;
};

struct MemberSpec {
  std::string_view name;
  int32_t dispid;
  Access access;
  ArgType type;  // the return type of a method, the value type of a property
  uint8_t firstParam;
  uint8_t paramCount;  // a property's indexes
};

}  // namespace kq::com
