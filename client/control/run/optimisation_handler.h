// The OPTIMISATION stops of one control: opens, updates and closes its
// progress window and details window and gives the reply. The optimising
// flag and the current windows belong to the control's run, not to the
// process, so two controls never see each other's optimisation.
#pragma once

#include <QObject>
#include <QPointer>
#include <optional>
#include <string>

#include "client/control/base/server_link.h"

class QWidget;

namespace bremox::control {

class TOptimisation;
class TXOptDetails;

class TOptimisationHandler : public QObject {
  Q_OBJECT

 public:
  TOptimisationHandler(QObject* parent, QWidget* owner, ServerLink server);
  ~TOptimisationHandler() override;

  // One stop: the command number and its fields; gives the reply, none when
  // the finished window is kept open and holds the run until its OK.
  std::optional<std::string> HandleOptimisation(int32_t command, std::string fields);

  bool optimising() const { return optimising_; }
  // A finished window kept open holds the run until its OK.
  bool keptOpen() const { return keptOpen_; }
  TOptimisation* window() const;
  // The current window when it exists and is visible (disabled while an
  // engine dialog is shown).
  TOptimisation* visibleWindow() const;
  TXOptDetails* details() const;

 signals:
  // A kept-open window was closed with OK: the run goes on (message 1030).
  void closed();

 private:
  void Release();

  QWidget* owner_;
  ServerLink server_;
  QPointer<TOptimisation> window_;
  QPointer<TXOptDetails> details_;
  bool optimising_ = false;
  bool keptOpen_ = false;
};

}  // namespace bremox::control
