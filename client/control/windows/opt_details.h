// The details window of an optimisation: labelled item values, refreshed
// when the engine asks. A top-level window that stays on top.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "client/control/base/server_link.h"

class QTableWidget;

namespace bremox::control {

class TXOptDetails : public QWidget {
  Q_OBJECT

 public:
  // `pairs`: label and item name pairs as reply strings.
  TXOptDetails(QWidget* owner, ServerLink server, std::string pairs);

  // Command 5: each row's item value; true when any row changed.
  bool Update();

  QTableWidget* grid() const { return FOptGrid_; }

 private:
  ServerLink server_;
  QTableWidget* FOptGrid_ = nullptr;
  std::vector<std::string> items_;
};

}  // namespace bremox::control
