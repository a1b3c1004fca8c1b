// The list of the application's items to watch (or to break at): every
// dictionary entry except procedures, events, dialogs and reports; an array
// takes an element's two indices.
#pragma once

#include <QDialog>
#include <optional>
#include <string>

#include "client/control/base/server_link.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace bremox::control {

class TXAddWatch : public QDialog {
  Q_OBJECT

 public:
  TXAddWatch(QWidget* owner, ServerLink server);

  // The chosen watch: "" without a chosen entry, the item's name, or for an
  // array its element "name[a,b]"; none when that element cannot be read.
  std::optional<std::string> GetWatchPoint();

  QListWidget* list() const { return BreakList_; }
  QLineEdit* firstIndex() const { return Edit1_; }
  QLineEdit* secondIndex() const { return Edit2_; }
  QPushButton* okButton() const { return OKBut_; }
  QPushButton* cancelButton() const { return CancelBut_; }
  // The watch point that OK accepted.
  const std::string& accepted() const { return accepted_; }

 protected:
  // The element fields take digits and editing keys only (anything else
  // beeps); pasting is ignored.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Choose();
  void Ok();
  bool IsArray(const std::string& name);

  ServerLink server_;
  QListWidget* BreakList_ = nullptr;
  QLabel* Label1_ = nullptr;
  QLineEdit *Edit1_ = nullptr, *Edit2_ = nullptr;
  QPushButton *OKBut_ = nullptr, *CancelBut_ = nullptr, *HelpBut_ = nullptr;
  std::string accepted_;
};

}  // namespace bremox::control
