// The table that explains why a value is invalid: for each item taking part,
// the value selected for it and the values the server suggests.
#pragma once

#include <QDialog>
#include <string>

class QTableWidget;

namespace bremox::control {

class TFrmWhyInvalid : public QDialog {
  Q_OBJECT

 public:
  // The texts are runs of lines ended by LF CR; a line is an item text, the
  // separator "," in quotes ("\",\"") and a values text. An item whose
  // selected values are all among those suggested is left out: it is no
  // reason.
  TFrmWhyInvalid(QWidget* parent, const std::string& suggested, const std::string& selected,
                 const std::string& description);

  QTableWidget* grid() const { return grid_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FillRows();

  QTableWidget* grid_;
  std::string suggested_, selected_, description_;
};

}  // namespace bremox::control
