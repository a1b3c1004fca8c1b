/*
 * Shows the engine's questions, reports and debugger as Qt windows. The report and the debugger
 * are modal dialogs built on the stack, so the engine's call returns only after the user has
 * closed them, and their child widgets go with them. The progress window is the exception: it does
 * not block, and it is the one piece of state kept between calls.
 */
#include "client/control/base/host_windows_qt.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFont>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/control/base/services.h"
#include "client/widgets/accessibility.h"
#include "client/widgets/qt_text.h"

namespace bremox::control {

using bremox::widgets::FromQString;
using bremox::widgets::ToQString;
namespace kp = kq::platform;

QtHostWindows::QtHostWindows() = default;
// Defined here because the header only forward-declares QLabel, and unique_ptr needs the complete
// type to delete it.
QtHostWindows::~QtHostWindows() = default;

int QtHostWindows::Question(std::string_view text, std::string_view caption) {
  return ShowMessage(text, caption, kp::MB_YESNOCANCEL | MB_ICONQUESTION);
}

bool QtHostWindows::ChooseFile(std::string_view filter, std::string& chosen) {
  FileRequest request;
  request.filter = std::string(filter);
  // The null first argument passes no window of this class along with the request.
  return CurrentFileDialogService().ChooseFile(nullptr, request, chosen);
}

void QtHostWindows::Progress(std::string_view caption) {
  // An empty caption ends the progress display and destroys its window; the next caption builds a
  // new one. Captions in between reuse the same label.
  if (caption.empty()) {
    progress_.reset();
    return;
  }
  if (!progress_) {
    progress_ = std::make_unique<QLabel>();
    progress_->setMinimumWidth(300);
    progress_->setAlignment(Qt::AlignCenter);
  }
  progress_->setWindowTitle(ToQString(caption));
  progress_->setText(ToQString(caption));
  progress_->setAccessibleName(ToQString(caption));
  progress_->show();
}

void QtHostWindows::ShowReport(std::string_view caption, std::string_view text) {
  QDialog dialog;
  dialog.setWindowTitle(ToQString(caption));
  dialog.setAccessibleName(ToQString(caption));
  auto* layout = new QVBoxLayout(&dialog);
  QString lines = ToQString(text);
  // Each CRLF pair becomes a single line break for the text widget.
  lines.replace("\r\n", "\n");
  auto* memo = new QPlainTextEdit(lines, &dialog);
  memo->setReadOnly(true);
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo->setFont(QFont("Liberation Mono"));
  memo->setAccessibleName(ToQString(caption));
  layout->addWidget(memo);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
  buttons->button(QDialogButtonBox::Ok)->setAccessibleName("OK");
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  layout->addWidget(buttons);
  dialog.resize(600, 400);
  dialog.exec();
}

kp::DebugAnswer QtHostWindows::WaitForDebugCommand(const kp::DebugWindowView& view) {
  QDialog dialog;
  dialog.setWindowTitle(ToQString(view.caption));
  dialog.setAccessibleName(ToQString(view.caption));
  auto* layout = new QVBoxLayout(&dialog);
  auto* title = new QLabel(ToQString(view.pageCaption), &dialog);
  layout->addWidget(title);
  auto* lines = new QListWidget(&dialog);
  lines->setObjectName("Source");
  lines->setAccessibleName(ToQString(view.pageCaption));
  for (const auto& l : view.lines) lines->addItem(ToQString(l));
  // With 10 lines, rows 0 to 9 can be selected; a current line of -1 or 10 selects nothing here.
  if (view.currentLine >= 0 && view.currentLine < lines->count())
    lines->setCurrentRow(view.currentLine);
  // The stretch factors 3 and 1 give the source three parts of the spare height for each part the
  // watches get.
  layout->addWidget(lines, 3);
  auto* watches = new QListWidget(&dialog);
  watches->setObjectName("Watches");
  watches->setAccessibleName("Watches");
  for (const auto& w : view.watches) watches->addItem(ToQString(w));
  layout->addWidget(watches, 1);
  layout->addWidget(new QLabel(ToQString(view.status), &dialog));
  kp::DebugAnswer answer;
  // The answer when the user dismisses the window without clicking a button.
  answer.command = kp::DebugCommand::Close;
  // Created without a parent; addLayout below hands it to the dialog's layout, which then owns it.
  auto* row = new QHBoxLayout;
  auto add = [&](const char* caption, kp::DebugCommand command) {
    auto* b = new QPushButton(caption, &dialog);
    b->setAccessibleName(bremox::widgets::StripMnemonics(caption));
    // The command is captured by value because it is a parameter of add and gone once add returns.
    // The dialog, answer and watches are captured by reference, which holds because clicks arrive
    // only while exec below is running.
    QObject::connect(b, &QPushButton::clicked, &dialog, [&, command] {
      answer.command = command;
      if (command == kp::DebugCommand::AddWatch) {
        bool ok = false;
        QString w = QInputDialog::getText(&dialog, kp::kAddWatchCaption, kp::kAddWatchPrompt,
                                          QLineEdit::Normal, QString(), &ok);
        // Cancelling, or typing text that code page 1252 cannot hold, keeps the debugger window
        // open.
        if (!ok || !bremox::widgets::IsCp1252Text(w)) return;
        answer.watch = FromQString(w);
      }
      if (command == kp::DebugCommand::DeleteWatch) {
        // currentRow is -1 when no watch is selected; there is nothing to delete, so the window
        // stays open.
        if (watches->currentRow() < 0) return;
        answer.watchIndex = watches->currentRow();
      }
      dialog.accept();
    });
    row->addWidget(b);
  };
  add("Step &Into", kp::DebugCommand::StepInto);
  add("Step &Over", kp::DebugCommand::StepOver);
  add("&Run", kp::DebugCommand::Run);
  add("&Stop", kp::DebugCommand::Stop);
  add("&Add Watch", kp::DebugCommand::AddWatch);
  add("&Delete Watch", kp::DebugCommand::DeleteWatch);
  layout->addLayout(row);
  dialog.resize(640, 480);
  dialog.exec();
  return answer;
}

}  // namespace bremox::control
