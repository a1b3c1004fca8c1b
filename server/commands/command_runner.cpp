#include "server/commands/command_runner.h"

#include <mutex>

#include "server/commands/procedure_calls.h"
#include "server/commands/testing.h"

namespace kq::commands {

namespace {

// A test's fake runner. The engine thread reads it while the test's thread
// installs it, hence the lock.
std::mutex& RunnerMutex() {
  static std::mutex m;
  return m;
}

testing::CommandRunner& FakeRunner() {
  static testing::CommandRunner runner;
  return runner;
}

testing::CommandRunner ExchangeFakeRunner(testing::CommandRunner runner) {
  std::lock_guard<std::mutex> lock(RunnerMutex());
  std::swap(FakeRunner(), runner);
  return runner;
}

}  // namespace

int16_t RunCommandProcedure(tKqinstance& kq, const kb::TItemId& caller, kb::tCommands& procedure,
                            proclang::tProcContext& context, proclang::tArgumentList* arguments,
                            uint8_t mode) {
  testing::CommandRunner fake;
  {
    std::lock_guard<std::mutex> lock(RunnerMutex());
    fake = FakeRunner();
  }
  if (fake) return fake(kq, caller, procedure, context, arguments, mode);
  return kProcedureNotRun;
}

namespace testing {

ScopedCommandRunner::ScopedCommandRunner(CommandRunner runner)
    : previous_(ExchangeFakeRunner(std::move(runner))) {}

ScopedCommandRunner::~ScopedCommandRunner() {
  ExchangeFakeRunner(std::move(previous_));
}

}  // namespace testing

}  // namespace kq::commands
