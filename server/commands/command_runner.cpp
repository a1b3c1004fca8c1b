#include "server/commands/command_runner.h"

#include "server/commands/procedure_calls.h"
#include "server/commands/testing.h"

namespace kq::commands {

namespace {

kb::TestSeam<testing::CommandRunner>& FakeRunner() {
  static kb::TestSeam<testing::CommandRunner> seam;
  return seam;
}

}  // namespace

int16_t RunCommandProcedure(tKqinstance& kq, const kb::TItemId& caller, kb::tCommands& procedure,
                            proclang::tProcContext& context, proclang::tArgumentList* arguments,
                            uint8_t mode) {
  const testing::CommandRunner fake = FakeRunner().Get();
  if (fake) return fake(kq, caller, procedure, context, arguments, mode);
  return kProcedureNotRun;
}

namespace testing {

ScopedCommandRunner::ScopedCommandRunner(CommandRunner runner)
    : scope_(FakeRunner(), std::move(runner)) {}

}  // namespace testing

}  // namespace kq::commands
