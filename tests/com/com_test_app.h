// Application files for the server object's tests: the example objects, the
// "Frame" dialog tied to three of them, and a main agenda that asks it.
#pragma once

#include <string>

#include "server/kb/items/item_id.h"

namespace kq {
struct tKqinstance;
}

namespace kq::com::testing {

inline constexpr kb::TItemId kFrameDialog{0, 15, 0};

struct TestAppOptions {
  bool internet = false;     // the header allows web clients
  bool exposeFrame = false;  // the Frame dialog is the exposed-item list
};

// The bytes of the application file.
std::string TestAppBytes(const TestAppOptions& options = {});

}  // namespace kq::com::testing
