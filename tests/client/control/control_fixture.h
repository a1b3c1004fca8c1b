// The fixture of the control tests: the fake engine registered in process,
// a notifier that captures message boxes (answered as scripted) and counts
// beeps, and recording help, print and file-dialog services. A call that the
// engine's interface refuses fails the test.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPrinter>
#include <QTemporaryDir>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "client/control/base/client_action.h"
#include "client/control/base/services.h"
#include "client/control/dialog/x_dialog.h"
#include "platform/clipboard.h"
#include "platform/host_windows.h"
#include "tests/support/fake_kq_server.h"

namespace bremox::testing {

struct CapturedMessage {
  std::string text, caption;
  uint32_t flags;
};

class CapturingNotifier : public control::ClientNotifier {
 public:
  int MessageBox(std::string_view text, std::string_view caption, uint32_t flags) override {
    messages.push_back({std::string(text), std::string(caption), flags});
    if (answers.empty()) return kq::platform::DefaultAnswer(flags);
    int a = answers.front();
    answers.pop_front();
    return a;
  }
  void Beep() override { ++beeps; }
  std::vector<CapturedMessage> messages;
  std::deque<int> answers;
  int beeps = 0;
};

class RecordingHelp : public control::HelpService {
 public:
  bool ShowHelp(const std::string& file, int32_t context) override {
    shown.emplace_back(file, context);
    return succeed;
  }
  std::vector<std::pair<std::string, int32_t>> shown;
  bool succeed = true;
};

class PdfPrint : public control::PrintService {
 public:
  std::unique_ptr<QPrinter> GetPrinter(QWidget*, const std::string& title) override {
    ++requests;
    if (cancel) return nullptr;
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(QString::fromStdString(file));
    printer->setDocName(QString::fromStdString(title));
    printer->setCopyCount(copies);
    return printer;
  }
  bool SetupPrinter(QWidget*) override {
    ++setups;
    return !cancel;
  }
  std::string file;
  bool cancel = false;
  int copies = 1;  // as asked for in the print dialog
  int requests = 0;
  int setups = 0;  // printer setup dialogs shown
};

class ScriptedFiles : public control::FileDialogService {
 public:
  bool ChooseFile(QWidget*, const control::FileRequest& request, std::string& chosen) override {
    requests.push_back(request);
    if (answer.empty()) return false;
    chosen = answer;
    return true;
  }
  std::vector<control::FileRequest> requests;
  std::string answer;  // empty: cancelled
};

class MemoryClipboard : public kq::platform::Clipboard {
 public:
  bool GetText(std::string& t) override {
    t = text;
    return true;
  }
  void SetText(std::string_view t) override { text = std::string(t); }
  std::string text;
};

class ControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kq::platform::SetNotifier(&notifier);
    kq::platform::SetClipboard(&clipboard);
    control::SetHelpService(&help);
    control::SetPrintService(&print);
    control::SetFileDialogService(&files);
    ASSERT_TRUE(temp.isValid());
    print.file = Path("print.pdf");
  }
  void TearDown() override {
    kq::platform::SetNotifier(nullptr);
    kq::platform::SetClipboard(nullptr);
    control::SetHelpService(nullptr);
    control::SetPrintService(nullptr);
    control::SetFileDialogService(nullptr);
    for (const auto& v : model().violations) ADD_FAILURE() << "interface refuses: " << v;
  }

  FakeModel& model() { return fake.model(); }
  std::string Path(const std::string& name) const { return temp.path().toStdString() + "/" + name; }
  // Runs queued events until the condition holds or the time is up.
  template <typename Condition>
  bool ProcessUntil(Condition done, int ms = 3000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
  }
  void ProcessEvents() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }

  FakeKqServer fake;
  CapturingNotifier notifier;
  MemoryClipboard clipboard;
  RecordingHelp help;
  PdfPrint print;
  ScriptedFiles files;
  QTemporaryDir temp;
};

}  // namespace bremox::testing

namespace bremox::control {

// Records each reply a dialog gives as "exit code:action text" (the text
// empty for an exit, or when a hand-over carries none). With no run behind it, the dialog goes on
// as though the server had sent it again.
template <typename Dialog>
void RecordReplies(Dialog& dialog, std::vector<std::string>& into) {
  using Outcome = typename Dialog::ReplyHandler::result_type;
  dialog.SetReplyHandler([&into](Dialog&, const TDialogReply& reply) {
    if (const auto* exit = std::get_if<TDialogExit>(&reply)) {
      into.push_back(std::to_string(static_cast<int32_t>(*exit)) + ":");
    } else {
      // A hand-over reads as the code the dialog offered for it: MACRO for a
      // macro's procedure, a stored action for anything else.
      const std::optional<TAction>& action = std::get<TDialogHandOver>(reply).action;
      const bool macro = action && action->kind == ActionKind::kMacro;
      const TDialogExit code = macro ? TDialogExit::kMacro : TDialogExit::kStoredAction;
      into.push_back(std::to_string(static_cast<int32_t>(code)) + ":" +
                     (action ? WriteAction(*action) : std::string()));
    }
    return Outcome{true, {}};
  });
}

}  // namespace bremox::control
