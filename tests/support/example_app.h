// The example application: a small file that grows with the engine, shared by
// the examples and the tests that check the host program against it.
#pragma once

#include "tests/support/app_writer.h"

namespace kq::testing {

// Its MainAgenda: computes the price of the chosen parts, shows it and the
// parts list.
extern const char kExampleMainAgenda[];

AppFileWriter ExampleApplication();

}  // namespace kq::testing
