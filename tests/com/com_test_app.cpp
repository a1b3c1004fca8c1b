/*
 * Builds an application file in memory: the header flag, agenda and exposed list are set on one
 * writer, the example objects and the dialog block are added to it, and the finished bytes are
 * returned.
 */
#include "tests/com/com_test_app.h"

#include "tests/support/block_writer.h"
#include "tests/support/dialog_writer.h"
#include "tests/support/example_app.h"
#include "tests/support/object_writer.h"

namespace kq::com::testing {

namespace {
const char kAgenda[] = "@DO Frame\r\n@MESSAGE 'between'\r\n";
}

std::string TestAppBytes(const TestAppOptions& options) {
  kq::testing::ApplicationWriter app;
  app.header().flagByte = options.internet ? 1 : 0;
  app.header().mainAgendaText = kAgenda;
  app.header().mainAgendaKind = kb::kProcedureCommands;
  // Without exposeFrame the exposed list stays as the writer made it.
  if (options.exposeFrame) app.header().exposedItems = {kFrameDialog};
  kq::testing::AddExampleObjects(app);
  kq::testing::AddDialogBlock(app, kFrameDialog.b, kq::testing::ExampleFrameDialog());
  return app.Build().Build();
}

}  // namespace kq::com::testing
