// The command runner: runs a procedure written in the command language (any
// kind but the Basic-like one). The command library is not built yet, so
// until it is no command procedure runs; tests install a fake runner through
// server/commands/testing.h.
#pragma once

#include <cstdint>

namespace kq {
struct tKqinstance;
}

namespace kq::kb {
struct TItemId;
struct tCommands;
}  // namespace kq::kb
namespace kq::proclang {
struct tProcContext;
struct tArgumentList;
}  // namespace kq::proclang

namespace kq::commands {

// The status of the procedure; kProcedureNotRun when it could not run.
int16_t RunCommandProcedure(tKqinstance& kq, const kb::TItemId& caller, kb::tCommands& procedure,
                            proclang::tProcContext& context, proclang::tArgumentList* arguments,
                            uint8_t mode);

}  // namespace kq::commands
