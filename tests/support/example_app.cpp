#include "tests/support/example_app.h"

namespace kq::testing {

AppFileWriter ExampleApplication() {
  AppFileWriter w;
  w.SetModules({{"Configurator", {0, 100, 0}}});
  // Record contents take their real layouts as the block readers arrive; for
  // now the store holds three records of plain bytes, one spanning two blocks.
  w.AddRecord(1, ByteWriter().U16(256).Text("MainAgenda").bytes());
  w.AddRecord(2, ByteWriter().Text(std::string(1500, 'x')).bytes());
  w.AddRecord(7, ByteWriter().U32(42).bytes());
  return w;
}

}  // namespace kq::testing
