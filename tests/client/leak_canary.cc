// A Qt program that leaks one block from its own event handler, as a fault in
// the client would. Run under LeakSanitizer with the client tests'
// suppressions, its leak must still be reported: a suppression that names a
// library every event handler runs under would hide it.
#include <QCoreApplication>
#include <QTimer>
#include <cstring>

namespace {

void* volatile sink = nullptr;

__attribute__((noinline)) void LeakFromAnEventHandler() {
  char* block = new char[4096];
  std::memset(block, 1, 4096);
  sink = block;
  sink = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTimer::singleShot(0, &app, [] { LeakFromAnEventHandler(); });
  // A second turn of the loop overwrites what the handler left on the stack.
  QTimer::singleShot(10, &app, [] { QCoreApplication::quit(); });
  return app.exec();
}
