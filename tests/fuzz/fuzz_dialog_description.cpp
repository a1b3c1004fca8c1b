// Fuzz target: dialog descriptions through the dialog window, over the fake
// engine, as the engine's answers reach it: built, shown (which reads every
// value and checks every entry) and refreshed with the same text. Any crash,
// hang or unbounded allocation is a fault; a damaged description may only
// end the reading, with one message.
#include <QApplication>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "client/control/base/server_link.h"
#include "client/control/dialog/x_dialog.h"
#include "platform/notifier.h"
#include "tests/support/fake_kq_server.h"

namespace {

class SilentNotifier : public kq::platform::Notifier {
 public:
  int MessageBox(std::string_view, std::string_view, uint32_t flags) override {
    return kq::platform::DefaultAnswer(flags);
  }
};

bremox::testing::FakeKqServer& Fake() {
  static bremox::testing::FakeKqServer* fake = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_dialog_description";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    static SilentNotifier notifier;
    kq::platform::SetNotifier(&notifier);
    auto* f = new bremox::testing::FakeKqServer;
    auto& m = f->model();
    m.itemTypes = {{"Colour", 1}, {"Extras", 2}, {"Rows", 11}};
    m.logicalValues["Colour"] = "Red,Red,Green,Green";
    m.validValues["Colour"] = "\"Red\"";
    m.values["Colour"] = "\"Green\"";
    m.logicalValues["Extras"] = "A,A,B,B";
    m.values["Rows[1,1]"] = "\"x\"";
    m.uscData[{"Colour", 8}] = "T,T,F,F,T,T";
    return f;
  }();
  return *fake;
}

}  // namespace

std::vector<std::string> FuzzSeeds() {
  return {
      "V,0,0,5,0,10,1,10,2,410,3,310,5,\"Choose\","
      "V,3,5,7,0,10,1,10,2,150,3,90,7,1,18,\"Colour\",13,-11,1,0,0,0,\"Arial\","
      "V,10,6,4,5,\"S\",18,\"Colour\",26,\"Red\",19,1,"
      "V,6,7,5,0,300,1,250,5,\"OK\",20,0,45,\"Colour\","
      "V,16,8,5,0,10,1,100,2,300,3,200,66,2,67,1,68,\"One\",67,2,68,\"Two\","
      "V,11,9,4,18,\"Rows\",27,\"Colour\",28,1,43,2,"
      "V,99,10,2,6,$15:0:0:255,500,x",
      "V,0,0,2,6,1,2,3,42,\"a\",1,\"b\",2,V,3,1,3,18,Extras,22,2,40,2",
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto& fake = Fake();
  std::string text(reinterpret_cast<const char*>(data), size);
  fake.model().dialogs["D"] = {text, text};
  fake.model().calls.clear();
  QWidget host;
  host.resize(640, 480);
  try {
    bremox::control::TXDialog dialog(&host, false, "", "Colour", 1, "D1", "D",
                                     bremox::control::ServerLink::CreateByProgId());
    dialog.show();
    dialog.RefreshControls();
    dialog.RecheckDialog();
  } catch (const std::exception&) {
    // An integer that does not convert ends the construction: a clean refusal.
  }
  return 0;
}
