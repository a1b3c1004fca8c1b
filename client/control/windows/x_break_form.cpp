/*
 * Shows the breakpoints set through this window and adds new ones. Add opens a TXAddWatch and
 * returns at once; when that dialog is accepted, its text goes to AddBreakpoint, which asks the
 * server and then extends the list. The list is filled only there, so it holds what this window
 * has set, not what the engine may hold besides.
 */
#include "client/control/windows/x_break_form.h"

#include <QGridLayout>
#include <QListWidget>
#include <QPushButton>

#include "client/control/windows/x_add_watch.h"
#include "client/widgets/qt_text.h"

namespace bremox::control {

using bremox::widgets::ToQString;

TXBreakForm::TXBreakForm(QWidget* owner, ServerLink server)
    : QDialog(owner), server_(std::move(server)) {
  setObjectName("TXBreakForm");
  setWindowTitle("Breakpoints");
  setAccessibleName(windowTitle());
  auto* layout = new QGridLayout(this);
  Breakpoints_ = new QListWidget(this);
  Breakpoints_->setObjectName("Breakpoints");
  Breakpoints_->setAccessibleName("Breakpoints");
  layout->addWidget(Breakpoints_, 0, 0, 3, 1);
  auto button = [this](const char* name, const char* caption) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(name);
    b->setAccessibleName(QString(caption).remove("..."));
    return b;
  };
  AddBut_ = button("AddBut", "Add...");
  DelBut_ = button("DelBut", "Del");
  OKBut_ = button("OKBut", "OK");
  DelBut_->setEnabled(false);  // the engine removes no breakpoint
  layout->addWidget(AddBut_, 0, 1);
  layout->addWidget(DelBut_, 1, 1);
  layout->addWidget(OKBut_, 2, 1);
  connect(OKBut_, &QPushButton::clicked, this, &QDialog::accept);
  connect(AddBut_, &QPushButton::clicked, this, [this] { Add(); });
}

TXAddWatch* TXBreakForm::Add() {
  auto* choose = new TXAddWatch(this, server_);
  // The dialog deletes itself once closed, so the returned pointer must not be kept beyond that.
  choose->setAttribute(Qt::WA_DeleteOnClose);
  connect(choose, &QDialog::accepted, this, [this, choose] { AddBreakpoint(choose->accepted()); });
  choose->open();
  return choose;
}

bool TXBreakForm::AddBreakpoint(const std::string& item) {
  // An empty text comes from OK without a chosen item.
  if (item.empty()) return false;
  const QString name = ToQString(item);
  // A listed item returns false too, without a second call to the server.
  if (!Breakpoints_->findItems(name, Qt::MatchExactly).isEmpty()) return false;
  if (server_.AddBreakpoint(item) != 0) return false;
  // Listed only after the server answered 0, so a refused item never shows.
  Breakpoints_->addItem(name);
  return true;
}

}  // namespace bremox::control
