// The breakpoint window: Add... chooses an item from the add-watch list and
// sets a breakpoint at it in the engine; the engine removes none, so Del
// stays disabled.
#pragma once

#include <QDialog>

#include "client/control/base/server_link.h"

class QListWidget;
class QPushButton;

namespace bremox::control {

class TXAddWatch;

class TXBreakForm : public QDialog {
  Q_OBJECT

 public:
  TXBreakForm(QWidget* owner, ServerLink server);

  // Add...: opens the item list; its OK sets the breakpoint.
  TXAddWatch* Add();
  // Sets a breakpoint at the item and lists it; false when the engine refuses.
  bool AddBreakpoint(const std::string& item);

  QListWidget* list() const { return Breakpoints_; }
  QPushButton* addButton() const { return AddBut_; }
  QPushButton* delButton() const { return DelBut_; }

 private:
  ServerLink server_;
  QListWidget* Breakpoints_ = nullptr;
  QPushButton *AddBut_ = nullptr, *DelBut_ = nullptr, *OKBut_ = nullptr;
};

}  // namespace bremox::control
