#include "client/control/windows/why_invalid_form.h"

#include <QHeaderView>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "client/widgets/fonts.h"
#include "client/widgets/qt_text.h"

namespace bremox::control {

using bremox::widgets::ToQString;

namespace {

const char kLineEnd[] = "\n\r";
const char kSeparator[] = "\",\"";

// The lines of an explanation text; a last line without its end is a line too.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(kLineEnd, at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

std::pair<std::string, std::string> Split(const std::string& line) {
  size_t sep = line.find(kSeparator);
  if (sep == std::string::npos) return {line, {}};
  return {line.substr(0, sep), line.substr(sep + 3)};
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

// The values of a values text, which joins them with ",".
std::vector<std::string_view> Values(std::string_view text) {
  std::vector<std::string_view> values;
  for (size_t at = 0; at <= text.size();) {
    size_t end = std::min(text.find(',', at), text.size());
    if (std::string_view v = Trimmed(text.substr(at, end - at)); !v.empty()) values.push_back(v);
    at = end + 1;
  }
  return values;
}

// Whether what is selected for an item is already among the values suggested
// for it: then it stands in nobody's way.
bool AlreadySuggested(std::string_view selected, std::string_view suggested) {
  const std::vector<std::string_view> chosen = Values(selected), offered = Values(suggested);
  if (chosen.empty()) return false;
  for (std::string_view v : chosen)
    if (std::find(offered.begin(), offered.end(), v) == offered.end()) return false;
  return true;
}

}  // namespace

TFrmWhyInvalid::TFrmWhyInvalid(QWidget* parent, const std::string& suggested,
                               const std::string& selected, const std::string& description)
    : QDialog(parent), suggested_(suggested), selected_(selected), description_(description) {
  setObjectName("FrmWhyInvalid");
  // A title and a close box: nothing to minimise, and its size fits the
  // table (below), so nothing to maximise either.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  resize(500, 108);
  setFont(bremox::widgets::DefaultDialogFont());
  grid_ = new QTableWidget(this);
  grid_->setObjectName("StringGrid1");
  grid_->setColumnCount(3);
  grid_->setColumnWidth(0, 116);
  grid_->setColumnWidth(1, 148);
  grid_->setColumnWidth(2, 199);
  grid_->verticalHeader()->setDefaultSectionSize(18);
  // The headings are the grid's fixed row; with the row numbers beside them
  // they are where the user sizes columns and rows.
  grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  QFont headingFont = grid_->horizontalHeader()->font();
  headingFont.setBold(true);
  grid_->horizontalHeader()->setFont(headingFont);
  grid_->setHorizontalHeaderLabels({"Item Description", "Selected Value", "Suggested Values"});
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setAccessibleName("Why Invalid?");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(grid_);
  FillRows();
}

void TFrmWhyInvalid::showEvent(QShowEvent* event) {
  FillRows();  // every activation shows the whole table
  // The keys (and a reader) start on the first item whose selected value
  // stands in the way, not on whatever cell comes first.
  int row = 0;
  for (int r = 0; r < grid_->rowCount(); ++r) {
    const QTableWidgetItem* selected = grid_->item(r, 1);
    if (selected && !selected->text().isEmpty()) {
      row = r;
      break;
    }
  }
  if (grid_->rowCount() > 0) grid_->setCurrentCell(row, 0);
  QDialog::showEvent(event);
}

void TFrmWhyInvalid::FillRows() {
  QString title = "Why Invalid: " + ToQString(description_);
  setWindowTitle(title);
  setAccessibleName(title);
  grid_->clearContents();
  grid_->setRowCount(0);
  std::vector<std::string> selectedLines = Lines(selected_);
  int row = -1;
  for (const std::string& line : Lines(suggested_)) {
    auto [item, values] = Split(line);
    std::optional<std::string> chosen;
    for (const std::string& sel : selectedLines) {
      auto [selItem, selValue] = Split(sel);
      if (selItem == item) chosen = selValue;
    }
    // A value that already is one suggested stands in nobody's way: it is
    // no reason, and the row would only hide the real ones.
    if (chosen && AlreadySuggested(*chosen, values)) continue;
    ++row;
    grid_->setRowCount(row + 1);
    grid_->setItem(row, 0, new QTableWidgetItem(ToQString(item)));
    if (chosen) grid_->setItem(row, 1, new QTableWidgetItem(ToQString(*chosen)));
    grid_->setItem(row, 2, new QTableWidgetItem(ToQString(values)));
  }
  // Every column shows its widest text, and the window all three columns.
  const int designed[] = {116, 148, 199};
  int total = 2 * grid_->frameWidth() + grid_->verticalHeader()->sizeHint().width();
  for (int c = 0; c < 3; ++c) {
    grid_->resizeColumnToContents(c);
    grid_->setColumnWidth(c, std::max(designed[c], grid_->columnWidth(c)));
    total += grid_->columnWidth(c);
  }
  // The window fits the table, up to a dozen rows; more rows scroll.
  const int rows = std::min(grid_->rowCount(), 12);
  const int tall = 2 * grid_->frameWidth() + grid_->horizontalHeader()->sizeHint().height() +
                   rows * grid_->verticalHeader()->defaultSectionSize();
  int wide = std::max(total, 500);
  if (QScreen* shown = screen()) wide = std::min(wide, shown->availableGeometry().width() - 40);
  setFixedSize(std::max(wide, 200), std::max(tall, 108));
}

}  // namespace bremox::control
