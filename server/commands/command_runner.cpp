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

int16_t RunCommandProcedure(tKqinstance& kq, proclang::tProcContext& context,
                            std::string_view name, const char* text,
                            proclang::tArgumentList* arguments, bool lenient) {
  const testing::CommandRunner fake = FakeRunner().Get();
  if (fake) return fake(kq, context, name, text, arguments, lenient);
  return kProcedureNotRun;
}

namespace testing {

ScopedCommandRunner::ScopedCommandRunner(CommandRunner runner)
    : scope_(FakeRunner(), std::move(runner)) {}

}  // namespace testing

}  // namespace kq::commands
