#include "client/widgets/x_usc.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "client/widgets/accessibility.h"
#include "client/widgets/dialog_server.h"
#include "client/widgets/focus_frame.h"
#include "client/widgets/qt_text.h"
#include "client/widgets/reply_fields.h"
#include "client/widgets/style_palette.h"
#include "client/widgets/usc_row_model.h"
#include "client/widgets/wait_cursor.h"
#include "platform/variant.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bremox::widgets {

namespace kp = kq::platform;

namespace {

// Grids are named by one counter of the whole library, whatever dialog or
// thread makes them.
std::atomic<int32_t> gGridCount{0};

// The commas of [p, stop). A reply of many rows is counted before it is
// read, so the count takes sixteen bytes an instruction where it can: a
// comparison gives -1 for each comma, taken off sixteen byte-sized tallies,
// which are summed before 255 comparisons could overflow them.
size_t CountCommas(const char* p, const char* stop) {
  size_t total = 0;
#if defined(__SSE2__)
  const __m128i comma = _mm_set1_epi8(','), zero = _mm_setzero_si128();
  while (stop - p >= 16) {
    const ptrdiff_t runs = std::min<ptrdiff_t>((stop - p) / 16, 255);
    __m128i tally = zero;
    for (ptrdiff_t i = 0; i < runs; ++i, p += 16)
      tally = _mm_sub_epi8(
          tally, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), comma));
    const __m128i sums = _mm_sad_epu8(tally, zero);  // two sums of eight bytes
    total += static_cast<size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<size_t>(_mm_extract_epi16(sums, 4));
  }
#endif
  for (; p < stop; ++p) total += *p == ',';
  return total;
}

// The fields of a server reply, read one at a time.
class FieldReader {
 public:
  // Reads `text` where it is: a reply of many rows is not copied.
  explicit FieldReader(const std::string& text)
      : cursor_(text.c_str()), end_(cursor_ + std::strlen(cursor_)) {}
  explicit FieldReader(std::string&&) = delete;
  FieldReader(const FieldReader&) = delete;
  FieldReader& operator=(const FieldReader&) = delete;

  std::string Next() { return ReadPCharField(cursor_); }
  // The next field without a copy when it is bare (no quotes, nothing to
  // trim); otherwise read as Next() reads it, into `scratch`.
  std::string_view NextView(std::string& scratch) {
    // A text the server quoted, with no quote inside and nothing around the
    // quotes, is its inside: pointed at too.
    if (*cursor_ == '"') {
      const char* close = static_cast<const char*>(
          std::memchr(cursor_ + 1, '"', static_cast<size_t>(end_ - cursor_ - 1)));
      if (close && (close[1] == ',' || close + 1 == end_) && close + 1 - cursor_ <= 1024) {
        std::string_view inside(cursor_ + 1, static_cast<size_t>(close - cursor_ - 1));
        cursor_ = close[1] == ',' ? close + 2 : close + 1;
        return inside;
      }
    }
    const size_t rest = static_cast<size_t>(end_ - cursor_);
    const char* comma = static_cast<const char*>(std::memchr(cursor_, ',', rest));
    const char* end = comma ? comma : end_;
    // A quote before the comma makes the field one to read as Next() does.
    if (const void* quote = std::memchr(cursor_, '"', static_cast<size_t>(end - cursor_)))
      end = static_cast<const char*>(quote);
    size_t size = static_cast<size_t>(end - cursor_);
    bool bare = *end != '"' && size <= 1024 &&
                (size == 0 || (static_cast<unsigned char>(cursor_[0]) > 32 &&
                               static_cast<unsigned char>(end[-1]) > 32));
    if (!bare) {
      scratch = ReadPCharField(cursor_);
      return scratch;
    }
    std::string_view field(cursor_, size);
    cursor_ = *end == ',' ? end + 1 : end;
    return field;
  }
  bool AtEnd() const { return *cursor_ == '\0'; }
  const char* Rest() const { return cursor_; }
  const char* End() const { return end_; }
  // A decimal integer field.
  bool NextInt(int32_t& value) {
    std::string f = Next();
    const char* b = f.data();
    const char* e = b + f.size();
    auto [end, ec] = std::from_chars(b, e, value);
    return !f.empty() && ec == std::errc() && end == e;
  }
  // A count of records of `fields` fields each; false unless the rest of the
  // reply can hold them, so a damaged count never sizes anything.
  bool NextCount(int32_t& count, size_t fields) {
    if (!NextInt(count) || count < 0) return false;
    const size_t need = static_cast<size_t>(count) * fields;
    if (need == 0) return true;
    // `need` fields are need - 1 commas apart, counted a block at a time so
    // that a short count does not read the whole reply.
    size_t commas = 0;
    for (const char* p = cursor_; p < end_ && commas + 1 < need;) {
      const char* stop = p + std::min<ptrdiff_t>(end_ - p, 4096);
      commas += CountCommas(p, stop);
      p = stop;
    }
    return !AtEnd() && commas + 1 >= need;
  }

 private:
  const char* cursor_;
  const char* end_;  // the reader stops at the first NUL
};

bool ParseInt(const std::string& f, int32_t& value) {
  auto [end, ec] = std::from_chars(f.data(), f.data() + f.size(), value);
  return !f.empty() && ec == std::errc() && end == f.data() + f.size();
}

// Window drawing stays off while a load rebuilds the rows, and comes back
// however the load ends.
class RedrawPause {
 public:
  explicit RedrawPause(QWidget* w) : w_(w) { w_->setUpdatesEnabled(false); }
  ~RedrawPause() { Resume(); }
  RedrawPause(const RedrawPause&) = delete;
  RedrawPause& operator=(const RedrawPause&) = delete;
  void Resume() {
    if (w_) w_->setUpdatesEnabled(true);
    w_ = nullptr;
  }

 private:
  QWidget* w_;
};

class Muted {
 public:
  explicit Muted(int& count) : count_(count) { ++count_; }
  ~Muted() { --count_; }
  Muted(const Muted&) = delete;
  Muted& operator=(const Muted&) = delete;

 private:
  int& count_;
};

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// A text read as the platform reads numbers or dates (the current locale
// settings); false when it is neither.
bool ReadAs(const QString& text, kp::VARTYPE vt, double& value) {
  kp::Variant out;
  if (kp::VariantChangeType(out, kp::Variant::FromText(text.toStdU16String()), 0, vt) != kp::S_OK)
    return false;
  value = vt == kp::VT_DATE ? out.date() : out.dbl();
  return !std::isnan(value);
}

constexpr char kValid = 'V';
constexpr char kInvalid = 'I';

}  // namespace

namespace {

// The sort order of two rows whose keys are set.
bool SortsBefore(const TUSCRow& a, const TUSCRow& b, bool sortInvalid, bool ascending) {
  // Valid rows stay above invalid ones in both directions.
  if (sortInvalid && a.invalidGroup != b.invalidGroup) return !a.invalidGroup;
  if (!a.keyed || !b.keyed) return false;
  // Texts that read as no number or date follow those that do, in both
  // directions, and keep their order among themselves.
  if (a.readable != b.readable) return a.readable;
  if (!a.readable) return false;
  int c = 0;
  if (a.textKey)
    c = a.sortText.compare(b.sortText);
  else
    c = a.value < b.value ? -1 : (a.value > b.value ? 1 : 0);
  return ascending ? c < 0 : c > 0;
}

// The list `order` makes once each of `rows` (a row and its home position,
// in turn) is put back at its home, or at the end where the list is shorter
// by then: as inserting them one at a time would, without moving the list
// for each. Taken last to first, a row's place is the home-th slot among
// those the later rows leave free.
std::vector<int> InsertAtHomes(const std::vector<int>& order,
                               const std::vector<std::pair<int, int>>& rows) {
  const size_t total = order.size() + rows.size();
  // A Fenwick tree counting the free slots, 1-based.
  std::vector<int> tree(total + 1, 0);
  for (size_t i = 1; i <= total; ++i) {
    tree[i] += 1;
    if (const size_t up = i + (i & (~i + 1)); up <= total) tree[up] += tree[i];
  }
  size_t top = 1;
  while (top * 2 <= total) top *= 2;
  auto take = [&](size_t nth) {
    size_t pos = 0;
    int rest = static_cast<int>(nth);
    for (size_t step = top; step > 0; step /= 2)
      if (pos + step <= total && tree[pos + step] <= rest) {
        pos += step;
        rest -= tree[pos];
      }
    for (size_t i = pos + 1; i <= total; i += i & (~i + 1)) --tree[i];
    return pos;
  };
  std::vector<int> out(total, -1);
  for (size_t j = rows.size(); j-- > 0;) {
    const size_t home = static_cast<size_t>(std::max(rows[j].second, 0));
    out[take(std::min(home, order.size() + j))] = rows[j].first;
  }
  size_t next = 0;
  for (int& slot : out)
    if (slot < 0) slot = order[next++];
  return out;
}

// The rows a load edits in place, told to the views once when it ends.
class EditedRows {
 public:
  explicit EditedRows(TUSCRowModel& model) : model_(model) {}
  ~EditedRows() {
    if (any()) model_.Changed(first_, last_);
  }
  EditedRows(const EditedRows&) = delete;
  EditedRows& operator=(const EditedRows&) = delete;
  void Add(const TUSCRow* row) {
    int at = model_.RowOf(row);
    first_ = first_ < 0 ? at : std::min(first_, at);
    last_ = std::max(last_, at);
  }
  bool any() const { return first_ >= 0; }

 private:
  TUSCRowModel& model_;
  int first_ = -1, last_ = -1;
};

}  // namespace

TXUSC::TXUSC(QWidget* parent, std::unique_ptr<TUSCHost> host)
    : QTreeView(parent), host_(std::move(host)) {
  setObjectName(QString("USCgrid%1").arg(++gGridCount));
  // Its headers and bars are drawn alike in every run of a reloading control.
  DrawWithStylePalettes(this);
  // A reader meets the grid as a table, also outside a dialog.
  InstallDialogAccessibility();
  setRootIsDecorated(false);
  setIndentation(0);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setSortingEnabled(false);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The style's focus fill looks like a chosen row; the grid draws its own
  // focus frame instead.
  setAllColumnsShowFocus(false);
  model_ = new TUSCRowModel(this);
  proxy_ = new TUSCRowProxy(this, model_);
  setModel(proxy_);
  setItemDelegate(new TUSCRowDelegate(this));
  header()->setStretchLastSection(true);
  header()->setSectionsClickable(true);
  header()->setSectionsMovable(false);
  connect(header(), &QHeaderView::sectionClicked, this, &TXUSC::ClickColumn);
  // The header's divider drag: the column takes the width as it is dragged.
  connect(header(), &QHeaderView::sectionResized, this, [this] { viewport()->update(); });
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &TXUSC::SelectionChanged);
  heldDeselection_ = new QTimer(this);
  heldDeselection_->setSingleShot(true);
  connect(heldDeselection_, &QTimer::timeout, this, &TXUSC::SendHeldDeselection);
}

QMenu* TXUSC::Popup() {
  // Made at the first right click: most grids never show it.
  if (popup_) return popup_;
  popup_ = new QMenu(this);
  popup_->setAccessibleName("Invalid value");
  whyInvalid_ = popup_->addAction("Why Invalid?");
  makeValid_ = popup_->addAction("Make Valid");
  connect(whyInvalid_, &QAction::triggered, this, &TXUSC::WhyInvalidClick);
  connect(makeValid_, &QAction::triggered, this, &TXUSC::MakeValidClick);
  return popup_;
}

TXUSC::~TXUSC() = default;

void TXUSC::SetPropertyList(const std::string& names) {
  propertyList_ = names;
  loaded_ = false;
}

void TXUSC::SetShowTitle(bool on) {
  setHeaderHidden(!on);
}

void TXUSC::SetColour(uint32_t colour) {
  QPalette p = palette();
  p.setColor(QPalette::Base, QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF));
  setPalette(p);
}

std::vector<std::string> TXUSC::displayedColumns() const {
  std::vector<std::string> out;
  for (const Column& c : displayed_) out.push_back(c.property.name + ":" + c.property.caption);
  return out;
}

int TXUSC::RowCountShown() const {
  return proxy_->rowCount();
}

size_t TXUSC::hiddenCount() const {
  size_t n = 0;
  for (int i = 0; i < model_->size(); ++i) n += model_->at(i).hidden;
  return n;
}

TUSCRow* TXUSC::RowAt(int row) const {
  if (row < 0 || row >= proxy_->rowCount()) return nullptr;
  return &model_->at(proxy_->ModelRow(row));
}

int32_t TXUSC::RowNumber(int row) const {
  TUSCRow* r = RowAt(row);
  return r ? r->number : -1;
}

char TXUSC::RowValidity(int row) const {
  TUSCRow* r = RowAt(row);
  return r ? r->prefix : '\0';
}

QString TXUSC::RowText(int row, int column) const {
  if (row < 0 || row >= proxy_->rowCount()) return {};
  return model_->Text(proxy_->ModelRow(row), column);
}

bool TXUSC::RowSelected(int row) const {
  return RowAt(row) && selectionModel()->isSelected(RowIndex(row));
}

QModelIndex TXUSC::RowIndex(int row) const {
  return proxy_->index(row, 0);
}

QRect TXUSC::RowRect(int row) const {
  QModelIndex first = RowIndex(row);
  if (!first.isValid()) return {};
  return visualRect(first).united(visualRect(first.siblingAtColumn(proxy_->columnCount() - 1)));
}

int TXUSC::ShownRowOf(int32_t number) const {
  return proxy_->ShownRow(model_->RowOfNumber(number));
}

std::vector<int> TXUSC::SelectedRows() const {
  // Read from the selection's ranges: a grid of many rows and few chosen
  // ones is not asked row by row.
  std::vector<int> rows;
  for (const QItemSelectionRange& range : selectionModel()->selection()) {
    if (range.model() != proxy_ || range.left() > 0 || range.right() < 0) continue;
    for (int row = std::max(range.top(), 0); row <= range.bottom() && row < proxy_->rowCount();
         ++row)
      rows.push_back(row);
  }
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

int TXUSC::FirstSelectedRow() const {
  int first = -1;
  for (const QItemSelectionRange& range : selectionModel()->selection())
    if (range.model() == proxy_ && range.left() <= 0 && range.right() >= 0 && range.top() >= 0 &&
        range.top() < proxy_->rowCount() && (first < 0 || range.top() < first))
      first = range.top();
  return first;
}

std::vector<TXUSC::Column> TXUSC::ChooseColumns(const std::vector<Property>& all) const {
  std::vector<Column> out;
  // The designer's list is kept, so that every rebuild shows the same choice.
  std::string rest = propertyList_;
  bool any = false;
  while (!rest.empty()) {
    size_t colon = rest.find(':');
    std::string name = Trim(rest.substr(0, colon));
    rest = colon == std::string::npos ? std::string() : rest.substr(colon + 1);
    if (name.empty()) continue;
    any = true;
    for (size_t i = 0; i < all.size(); ++i)
      if (all[i].name == name) {
        out.push_back({all[i], i});
        break;
      }
  }
  if (!any)
    for (size_t i = 0; i < all.size(); ++i) out.push_back({all[i], i});
  return out;
}

int32_t TXUSC::ColumnOf(const std::string& name) const {
  for (size_t c = 0; c < displayed_.size(); ++c)
    if (displayed_[c].property.name == name) return static_cast<int32_t>(c);
  return -1;
}

namespace {

template <typename Property>
bool ReadProperties(FieldReader& r, std::vector<Property>& out) {
  int32_t n = 0;
  if (!r.NextCount(n, 2)) return false;
  out.clear();
  for (int32_t i = 0; i < n; ++i) {
    Property p;
    p.name = r.Next();
    p.caption = r.Next();
    out.push_back(std::move(p));
  }
  return true;
}

}  // namespace

void TXUSC::LoadFromServer() {
  Muted muted(muted_);
  // Every key reaches the server and brings a load: the row the keys reached
  // stays theirs, or the keys of a multi-select grid never get past the
  // first chosen row.
  TUSCRow* keyed = hasFocus() ? RowAt(currentIndex().row()) : nullptr;
  const int32_t keyedNumber = keyed ? keyed->number : -1;
  // A validity reply with another row count switches to reloading rows and
  // loads once more; after that the rows are reloaded and nothing repeats.
  for (int pass = 0; pass < 2; ++pass)
    if (LoadOnce() != LoadEnd::Again) break;
  if (int row = ShownRowOf(keyedNumber); row >= 0)
    selectionModel()->setCurrentIndex(RowIndex(row), QItemSelectionModel::NoUpdate);
  // A press that took a row away and waits to be told stays the person's
  // word over the server's selection.
  if (heldNumber_ >= 0) {
    if (int row = ShownRowOf(heldNumber_); row >= 0) {
      SetRowSelected(row, false);
      selectionChanged_ = true;
    } else {
      heldNumber_ = -1;
      heldDeselection_->stop();
    }
  }
}

TXUSC::LoadEnd TXUSC::LoadOnce() {
  const std::string& item = tiedItem();
  std::string text;
  if (host_->GetUSCprop(item, "MULTISELECT", text) != 0) return LoadEnd::Failed;
  ApplyMultiSelect(IsTrueWord(text));

  text.clear();
  if (host_->GetUSCdata(item, 8, text) != 0) return LoadEnd::Failed;
  TObjectFlags flags = ReadObjectFlags(text);
  setVisible(flags.isVisible);
  setEnabled(flags.isEnabled);
  allowBlank_ = flags.allowBlank;
  allowInvalid_ = flags.allowInvalid;
  // Valid rows go above invalid ones, or no longer need to: sorted again.
  const bool regroup = sortInvalid_ != flags.sortInvalid;
  sortInvalid_ = flags.sortInvalid;

  // The column set as it would be displayed now, against what is displayed.
  text.clear();
  if (host_->GetUSCdata(item, 34, text) != 0) return LoadEnd::Failed;
  bool columnsChanged = false;
  {
    FieldReader r(text);
    std::vector<Property> all;
    if (!ReadProperties(r, all)) return LoadEnd::Failed;
    columnsChanged = ChooseColumns(all) != displayed_;
  }

  RedrawPause redraw(this);
  bool changed = false, rebuilt = false, restored = false;
  if (!loaded_ || (columnsChanged && reloadRows_)) {
    text.clear();
    if (host_->GetUSCdata(item, 38, text) != 0) return LoadEnd::Failed;
    // The rebuild replaces every row, hidden ones too; one that fails shows
    // the rows hidden as invalid again, as every load does.
    if (!Rebuild(text)) {
      RestoreHiddenRows();
      return LoadEnd::Failed;
    }
    changed = rebuilt = true;
  }

  text.clear();
  if (host_->GetUSCdata(item, 64, text) != 0) return LoadEnd::Failed;
  {
    FieldReader r(text);
    std::string name = r.Next();
    std::string direction = r.Next();
    int32_t column = name.empty() ? -1 : ColumnOf(name);
    if (column != sortColumn_) {
      sortColumn_ = column;
      changed = true;
    }
    if (!direction.empty()) {
      bool ascending = std::toupper(static_cast<unsigned char>(direction[0])) == 'A';
      if (ascending != ascending_) {
        ascending_ = ascending;
        changed = true;
      }
    }
  }

  if (!showInvalid_) {
    // A failed call ends the load; the count itself is not needed, as the
    // hidden rows never left the model and the rows reload sets its count.
    text.clear();
    if (host_->GetUSCdata(item, 1024, text) != 0) return LoadEnd::Failed;
    restored = RestoreHiddenRows();
  }
  showInvalid_ = flags.showInvalid;

  if (reloadRows_) {
    // A rebuild has just read the rows: they are its text.
    if (!rebuilt) {
      std::string rows;
      if (host_->GetUSCdata(item, 4, rows) != 0) return LoadEnd::Failed;
      if (std::string_view(rows) != std::string_view(*rowsText_).substr(rowsAt_, rowsSize_)) {
        rowsText_ = std::make_shared<const std::string>(std::move(rows));
        rowsAt_ = 0;
        rowsSize_ = rowsText_->size();
        // A failed call ends the load; the count itself is not needed, as
        // the hidden rows never left the model and the rows reload sets its
        // count.
        if (!ApplyRows(*rowsText_, changed)) return LoadEnd::Failed;
      }
    }
  } else {
    text.clear();
    if (host_->GetUSCdata(item, 256, text) != 0) return LoadEnd::Failed;
    FieldReader r(text);
    int32_t count = 0;
    if (!r.NextCount(count, 1)) return LoadEnd::Failed;
    rowCount_ = count;
    if (model_->size() != count) {
      reloadRows_ = true;
      return LoadEnd::Again;
    }
    EditedRows edited(*model_);
    std::string scratch;
    for (int32_t n = 0; n < count; ++n) {
      char letter = IsTrueWord(r.NextView(scratch)) ? kValid : kInvalid;
      TUSCRow* row = &model_->at(model_->RowOfNumber(n));
      if (row->prefix != letter) {
        row->prefix = letter;
        edited.Add(row);
        changed = true;
      }
    }
  }

  if (!showInvalid_) HideInvalidRows();
  if (changed && (rebuilt || reloadRows_)) AutoSizeColumns();
  redraw.Resume();
  if (changed) {
    SetCurrentNumber(-1);
    SortRows();
  } else if (restored || regroup) {
    // Rows put back at their homes stand out of order where they stay shown:
    // sorted again, valid above invalid in both directions.
    SortRows();
  }

  text.clear();
  if (host_->GetUSCdata(item, 1, text) != 0) return LoadEnd::Failed;
  clearSelection();
  int32_t first = -1;
  if (ParseInt(ReplyOf(text), first) && first != -1 && ShownRowOf(first) >= 0)
    SetCurrentNumber(first);
  ApplySelection(text);
  viewport()->update();
  return LoadEnd::Done;
}

std::string TXUSC::ReplyOf(const std::string& text) {
  const char* cursor = text.c_str();
  return ReadPCharField(cursor);
}

bool TXUSC::Rebuild(std::string& text) {
  if (text.size() > TUSCTexts::kMaxLoad) return false;
  // The reply is taken over, not copied: the model's cells point into it.
  auto kept = std::make_shared<const std::string>(std::move(text));
  const std::string& reply = *kept;
  FieldReader r(reply);
  std::vector<Property> all;
  if (!ReadProperties(r, all)) return false;
  const char* rowsText = r.Rest();
  properties_ = all;
  displayed_ = ChooseColumns(all);
  sortColumn_ = sortProperty_.empty() ? -1 : ColumnOf(sortProperty_);

  std::string letters;
  if (host_->GetUSCdata(tiedItem(), 16, letters) != 0) return false;
  letters = ReplyOf(letters);
  typeLetters_.clear();
  rightAligned_.clear();
  QStringList captions;
  for (const Column& c : displayed_) {
    char letter = c.index < letters.size() ? letters[c.index] : ' ';
    typeLetters_ += letter;
    rightAligned_.push_back(letter == 'F' || letter == 'I');
    captions << ToQString(c.property.caption);
  }

  int32_t count = 0;
  if (!r.NextCount(count, 1 + all.size())) return false;
  rowCount_ = count;
  std::vector<int> columnOf(all.size(), -1);
  for (size_t c = 0; c < displayed_.size(); ++c)
    if (columnOf[displayed_[c].index] < 0) columnOf[displayed_[c].index] = static_cast<int>(c);
  // Nothing fails from here on: the count fits the reply.
  model_->Reset(captions, rightAligned_, count, kept,
                [&](std::vector<TUSCRow>& rows, TUSCTexts& texts) {
                  std::string scratch;
                  for (TUSCRow& row : rows) {
                    row.prefix = IsTrueWord(r.NextView(scratch)) ? kValid : kInvalid;
                    for (size_t p = 0; p < all.size(); ++p) {
                      std::string_view value = r.NextView(scratch);
                      if (columnOf[p] >= 0) texts.Fill(row.number, columnOf[p], value);
                    }
                  }
                });
  loaded_ = true;
  // The rows now are this text, up to where the reader stops: the row
  // reload has nothing to do with it. The reply is kept, not copied.
  rowsAt_ = static_cast<size_t>(rowsText - reply.c_str());
  rowsSize_ = static_cast<size_t>(r.End() - rowsText);
  rowsText_ = std::move(kept);
  viewport()->update();
  return true;
}

bool TXUSC::ApplyRows(const std::string& rowsText, bool& changed) {
  if (rowsText.size() > TUSCTexts::kMaxLoad) return false;
  FieldReader r(rowsText);
  size_t n = properties_.size();
  int32_t count = 0;
  if (!r.NextCount(count, 1 + n)) return false;
  rowCount_ = count;
  // Every row the model holds counts, hidden or not: the model then holds
  // the server's rows, each number once.
  if (model_->Resize(count)) changed = true;
  std::vector<int> columnOf(n, -1);
  for (size_t c = 0; c < displayed_.size(); ++c)
    if (displayed_[c].index < n && columnOf[displayed_[c].index] < 0)
      columnOf[displayed_[c].index] = static_cast<int>(c);
  std::string scratch;
  EditedRows edited(*model_);
  for (int32_t number = 0; number < count; ++number) {
    char letter = IsTrueWord(r.NextView(scratch)) ? kValid : kInvalid;
    const int at = model_->RowOfNumber(number);
    TUSCRow* row = &model_->at(at);
    if (row->prefix != letter) {
      row->prefix = letter;
      edited.Add(row);
    }
    for (size_t p = 0; p < n; ++p) {
      std::string_view value = r.NextView(scratch);
      if (columnOf[p] >= 0 && model_->SetText(at, columnOf[p], value)) edited.Add(row);
    }
  }
  if (edited.any()) changed = true;
  return true;
}

void TXUSC::ApplyMultiSelect(bool on) {
  multiSelect_ = on;
  setSelectionMode(on ? QAbstractItemView::MultiSelection : QAbstractItemView::SingleSelection);
}

void TXUSC::ApplySelection(const std::string& text) {
  Muted muted(muted_);
  selectionChanged_ = false;
  std::vector<std::string> fields;
  FieldReader r(text);
  if (text.find(',') != std::string::npos) {
    ApplyMultiSelect(true);
    while (!r.AtEnd()) fields.push_back(r.Next());
  } else {
    fields.push_back(r.Next());
  }
  for (const std::string& f : fields) {
    int32_t n = -1;
    if (!ParseInt(f, n) || n == -1) continue;
    int row = ShownRowOf(n);
    if (row < 0) continue;
    if (RowAt(row)->prefix == kInvalid && !allowInvalid_) {
      SetRowSelected(row, false);
    } else if (!RowSelected(row)) {
      SetRowSelected(row, true);
      if (!multiSelect_) SetCurrentNumber(n);
    }
  }
  if (!multiSelect_) {
    if (int chosen = FirstSelectedRow(); chosen >= 0) previousNumber_ = RowAt(chosen)->number;
  }
}

void TXUSC::SetRowSelected(int row, bool on) {
  QModelIndex index = RowIndex(row);
  auto rows = QItemSelectionModel::Rows;
  if (!on)
    selectionModel()->select(index, QItemSelectionModel::Deselect | rows);
  else if (multiSelect_)
    selectionModel()->select(index, QItemSelectionModel::Select | rows);
  else
    selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | rows);
}

void TXUSC::SetCurrentNumber(int32_t number) {
  currentNumber_ = number;
  if (int row = ShownRowOf(number); row >= 0)
    selectionModel()->setCurrentIndex(RowIndex(row), QItemSelectionModel::NoUpdate);
  viewport()->update();
}

// Hidden rows stay in the model; each remembers the list position it had,
// so that it comes back there whatever happened to the shown rows meanwhile.
void TXUSC::HideInvalidRows() {
  Muted muted(muted_);
  bool any = false;
  for (int position = 0; position < RowCountShown(); ++position) {
    TUSCRow* row = RowAt(position);
    if (row->prefix == kValid) continue;
    row->hidden = any = true;
    row->home = position;
    row->hiddenOrder = hiddenSoFar_++;
  }
  if (any) proxy_->HiddenChanged();
}

// The hidden rows never leave the model, so they always fit the rows the
// server has: each load shows them all again, whatever the server's count
// now, and the row reload brings the model to that count.
bool TXUSC::RestoreHiddenRows() {
  std::vector<int> order, hidden;
  for (int i = 0; i < model_->size(); ++i) (model_->at(i).hidden ? hidden : order).push_back(i);
  if (hidden.empty()) return false;
  Muted muted(muted_);
  std::stable_sort(hidden.begin(), hidden.end(), [this](int a, int b) {
    return model_->at(a).hiddenOrder < model_->at(b).hiddenOrder;
  });
  std::vector<std::pair<int, int>> homes;
  homes.reserve(hidden.size());
  for (int h : hidden) homes.emplace_back(h, model_->at(h).home);
  model_->Reorder(InsertAtHomes(order, homes));
  for (int i = 0; i < model_->size(); ++i) model_->at(i).hidden = false;
  proxy_->HiddenChanged();
  return true;
}

int TXUSC::ColumnWidthFor(const QString& text) const {
  return QFontMetrics(font()).horizontalAdvance(text) + (text.size() < 4 ? 24 : 12);
}

void TXUSC::AutoSizeColumns() {
  int rows = RowCountShown();
  int columns = model_->columnCount();
  // The longest text of each column by characters (the first of equal
  // lengths); the first column's texts count their validity letter, which
  // every row has.
  // Engine text has one character a byte, so the lengths are read without
  // converting a cell.
  std::vector<int> longest(static_cast<size_t>(columns), -1);
  std::vector<size_t> most(static_cast<size_t>(columns), 0);
  for (int i = 0; i < rows; ++i) {
    const int at = proxy_->ModelRow(i);
    for (int c = 0; c < columns; ++c) {
      const size_t size = model_->TextSize(at, c);
      if (longest[static_cast<size_t>(c)] < 0 || size > most[static_cast<size_t>(c)]) {
        most[static_cast<size_t>(c)] = size;
        longest[static_cast<size_t>(c)] = at;
      }
    }
  }
  for (int c = 0; c < columns; ++c) {
    QString caption = model_->caption(c);
    const int at = longest[static_cast<size_t>(c)];
    if (at < 0) {
      setColumnWidth(c, ColumnWidthFor(caption));
      continue;
    }
    QString text = model_->Text(at, c);
    if (c == 0) text.prepend(QChar(model_->at(at).prefix));
    setColumnWidth(c, ColumnWidthFor(caption.size() > text.size() ? caption : text));
  }
}

void TXUSC::SortRows() {
  bool keyed = sortColumn_ >= 0 && sortColumn_ < model_->columnCount();
  if (!keyed && !sortInvalid_) return;  // every row equal: the order stays
  if (!keyed) {
    // Only the groups count: the rows are in order unless a shown valid row
    // follows a shown invalid one, read off the letters without sort keys.
    bool invalidSeen = false, outOfOrder = false;
    for (int i = 0; i < model_->size() && !outOfOrder; ++i) {
      const TUSCRow& row = model_->at(i);
      if (row.hidden) continue;
      if (row.prefix != kValid)
        invalidSeen = true;
      else
        outOfOrder = invalidSeen;
    }
    if (!outOfOrder) return;
  }
  char letter = keyed && static_cast<size_t>(sortColumn_) < typeLetters_.size()
                    ? typeLetters_[static_cast<size_t>(sortColumn_)]
                    : ' ';
  // The shown rows in list order; hidden rows keep their own positions.
  std::vector<int> order;
  order.reserve(static_cast<size_t>(model_->size()));
  for (int i = 0; i < model_->size(); ++i)
    if (!model_->at(i).hidden) order.push_back(i);
  for (int i : order) {
    TUSCRow* row = &model_->at(i);
    row->invalidGroup = row->prefix != kValid;
    row->keyed = keyed && (letter == 'B' || letter == 'T' || letter == 'D' || letter == 'F' ||
                           letter == 'I');
    if (!row->keyed) continue;
    const QString t = model_->Text(i, sortColumn_);
    row->textKey = letter == 'B' || letter == 'T';
    if (row->textKey) {
      row->sortText = t.toCaseFolded();
      row->readable = true;
    } else {
      row->readable = ReadAs(t, letter == 'D' ? kp::VT_DATE : kp::VT_R8, row->value);
    }
  }
  const auto before = [this](int a, int b) {
    return SortsBefore(model_->at(a), model_->at(b), sortInvalid_, ascending_);
  };
  // Most loads find the rows in order already; a stable sort of them would
  // leave every row where it is.
  if (std::is_sorted(order.begin(), order.end(), before)) return;
  std::stable_sort(order.begin(), order.end(), before);
  // The hidden rows keep their places among the model's rows, which no view
  // shows; the shown rows take the others in their new order.
  std::vector<int> all(static_cast<size_t>(model_->size()));
  size_t next = 0;
  for (int i = 0; i < model_->size(); ++i)
    all[static_cast<size_t>(i)] = model_->at(i).hidden ? i : order[next++];
  Muted muted(muted_);
  model_->Reorder(all);
}

void TXUSC::ClickColumn(int column) {
  if (column == sortColumn_) {
    ascending_ = !ascending_;
  } else {
    sortColumn_ = column;
    ascending_ = true;
  }
  SortRows();
}

std::string TXUSC::GetSelectionText() const {
  std::string text;
  for (int i : SelectedRows()) {
    if (!text.empty()) text += ',';
    text += std::to_string(static_cast<int64_t>(RowAt(i)->number) + 1);
  }
  return text;
}

int16_t TXUSC::SendSelection() {
  if (!selectionChanged_) return 0;
  selectionChanged_ = false;
  lastSelection_ = GetSelectionText();
  if (!lastSelection_.empty()) return host_->SetUSCselections(tiedItem(), lastSelection_);
  return host_->SetUSCselection(tiedItem(), -1);
}

bool TXUSC::TakeMakeValidRequest() {
  bool requested = makeValidRequested_;
  makeValidRequested_ = false;
  return requested;
}

bool TXUSC::CheckEntry() {
  status_ = 0;
  int chosen = FirstSelectedRow();
  if (chosen < 0 && !allowBlank_) status_ += kUSCBlankNotAllowed;
  if (chosen >= 0 && RowAt(chosen)->prefix == kInvalid) status_ += kUSCFirstSelectedInvalid;
  reason_ = status_;
  return status_ == 0;
}

void TXUSC::SelectionChanged() {
  if (muted_ > 0 || !HasEventHandler()) return;
  if (parentWidget() && !parentWidget()->isEnabled()) return;
  if (!selectionModel()->hasSelection() || GetSelectionText() == lastSelection_) return;
  int first = FirstSelectedRow();
  if (first < 0) return;
  if (RowAt(first)->prefix == kInvalid && !allowInvalid_) {
    if (multiSelect_) {
      selectionChanged_ = true;
      {
        Muted muted(muted_);
        SetRowSelected(first, false);
      }
      SendSelection();
    } else {
      Muted muted(muted_);
      if (int previous = ShownRowOf(previousNumber_); previous >= 0)
        SetRowSelected(previous, true);
      else
        clearSelection();
    }
    return;
  }
  if (!multiSelect_) previousNumber_ = RowAt(first)->number;
  SendSelection();
}

void TXUSC::PressRow(int index) {
  if (!RowAt(index)) return;
  if (heldNumber_ >= 0) {
    // The press before this one is told first; it may reload the grid.
    const int32_t number = RowAt(index)->number;
    SendHeldDeselection();
    index = ShownRowOf(number);
    if (index < 0) return;
  }
  TUSCRow* row = RowAt(index);
  setFocus(Qt::MouseFocusReason);
  const bool choosable = row->prefix == kValid || allowInvalid_;
  if (RowSelected(index)) {
    // A chosen row is taken away at once, but the server hears of it only
    // when no second press of a double click gives the row back: the server
    // never holds a choice the person did not leave.
    selectionChanged_ = true;
    {
      Muted muted(muted_);
      SetRowSelected(index, false);
    }
    if (choosable) SetCurrentNumber(row->number);
    heldNumber_ = row->number;
    heldDeselection_->start(QApplication::doubleClickInterval());
  } else if (choosable) {
    selectionChanged_ = true;
    const int32_t number = row->number;
    SetRowSelected(index, true);
    SetCurrentNumber(number);
    Changed();  // may reload the grid: nothing of the row is used after it
  }
}

void TXUSC::SendHeldDeselection() {
  if (heldNumber_ < 0) return;
  heldNumber_ = -1;
  heldDeselection_->stop();
  Changed();
}

void TXUSC::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    event->accept();  // the popup decides; a right click selects nothing
    return;
  }
  if (event->button() != Qt::LeftButton) return QTreeView::mousePressEvent(event);
  if (QModelIndex at = indexAt(event->position().toPoint()); at.isValid()) {
    event->accept();
    PressRow(at.row());
    return;
  }
  QTreeView::mousePressEvent(event);
  Changed();  // the list's own click
}

void TXUSC::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QTreeView::mouseDoubleClickEvent(event);
  event->accept();
  // The first press of the double click has toggled the row; the second
  // only makes sure it ends chosen, and the server hears of it once.
  const QPoint position = event->position().toPoint();
  QModelIndex at = indexAt(position);
  if (at.isValid() && heldNumber_ >= 0 && RowAt(at.row())->number == heldNumber_) {
    // The first press took a chosen row away and nothing went out yet.
    heldNumber_ = -1;
    heldDeselection_->stop();
    const bool choosable = RowAt(at.row())->prefix == kValid || allowInvalid_;
    if (choosable) {
      Muted muted(muted_);
      SetRowSelected(at.row(), true);
    }
    selectionChanged_ = true;
    QPointer<TXUSC> self(this);
    Changed();  // may reload the grid
    if (self && choosable) AskToComplete();
    return;
  }
  SendHeldDeselection();
  at = indexAt(position);
  if (!at.isValid()) return;
  if (!RowSelected(at.row())) {
    if (RowAt(at.row())->prefix != kValid && !allowInvalid_) return;
    const int32_t number = RowAt(at.row())->number;
    QPointer<TXUSC> self(this);
    PressRow(at.row());  // may reload the grid
    if (!self) return;
    const int shown = ShownRowOf(number);
    if (shown < 0 || !RowSelected(shown)) return;
  }
  AskToComplete();
}

void TXUSC::AskToComplete() {
  QPointer<TXUSC> self(this);
  accept_ = true;
  Report(this, false);
  if (self) accept_ = false;
}

void TXUSC::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) return;  // no drag selection
  QTreeView::mouseMoveEvent(event);
}

namespace {

// A key that only changes what the next key means: Shift and Ctrl, and Alt,
// AltGr and the logo keys as well, which begin the desktop's own gestures
// (Alt+F4 closes the window) and the dialog's Alt+letter. Pressed alone
// they choose nothing, and tell the server of no change: in debug mode
// that change would start a single step before the gesture was complete.
bool IsModifierKey(int key) {
  switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Mode_switch:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
      return true;
    default:
      return false;
  }
}

}  // namespace

void TXUSC::keyPressEvent(QKeyEvent* event) {
  int key = event->key();
  if (key == Qt::Key_Tab || key == Qt::Key_Backtab || IsModifierKey(key))
    return QTreeView::keyPressEvent(event);
  SendHeldDeselection();
  selectionChanged_ = true;
  if (key == Qt::Key_F1) {
    if (int chosen = FirstSelectedRow(); chosen >= 0) {
      std::string link;
      host_->GetUSClink(tiedItem(), RowAt(chosen)->number, link);
      if (!link.empty()) host_->OpenLink(link);
    }
  }
  QTreeView::keyPressEvent(event);
  Changed();
}

bool TXUSC::PreparePopup(int index) {
  Popup();
  whyInvalid_->setVisible(false);
  makeValid_->setVisible(false);
  TUSCRow* row = RowAt(index);
  if (!row || row->prefix != kInvalid) return false;
  whyInvalid_->setVisible(true);
  makeValid_->setVisible(RowSelected(index));
  popupNumber_ = row->number;
  return true;
}

void TXUSC::contextMenuEvent(QContextMenuEvent* event) {
  QModelIndex at = indexAt(event->pos());
  if (at.isValid() && PreparePopup(at.row())) ShowPopupMenu(Popup(), *event);
}

void TXUSC::WhyInvalidClick() {
  const int target = ShownRowOf(popupNumber_);
  if (target < 0 || popupNumber_ + 1 > std::numeric_limits<int16_t>::max()) return;
  const QString caption = RowText(target, 0);
  WaitCursor wait;
  std::string value, suggested, selected, description;
  if (host_->GetUSCValueFromIndex(tiedItem(), static_cast<int16_t>(popupNumber_ + 1), value) != 0)
    return;
  if (host_->GetInvalidOutcomeExplanation(tiedItem(), value, suggested, selected, description) != 0)
    return;
  std::string title = description + " - " + FromQString(caption);
  wait.Restore();
  host_->ShowWhyInvalid(suggested, selected, title);
}

void TXUSC::MakeValidClick() {
  makeValidRequested_ = true;
  Changed();
}

void TXUSC::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                    const QModelIndex& index) const {
  QTreeView::drawRow(painter, option, index);
  if (!index.isValid()) return;
  QRect r(0, option.rect.top(), viewport()->width(), option.rect.height());
  if (index.data(kRoleRowNumber).toInt() == currentNumber_ && showMarkers_ &&
      !selectionModel()->hasSelection()) {
    // The marker: a navy triangle pointing left at the right edge.
    int h = r.height() - 1;
    if (h % 2) --h;
    int right = r.right() - 1;
    QPolygon triangle;
    triangle << QPoint(right, r.top()) << QPoint(right, r.top() + h)
             << QPoint(right - h / 2, r.top() + h / 2);
    painter->save();
    painter->setPen(QColor(0, 0, 128));
    painter->setBrush(QColor(0, 0, 128));
    painter->drawPolygon(triangle);
    painter->restore();
  }
  // The frame follows the keys, also where the load left no current row.
  if (hasFocus() && currentIndex().row() == index.row()) {
    const bool chosen = selectionModel()->isRowSelected(index.row(), index.parent());
    DrawFocusFrame(*painter, r,
                   palette().color(chosen ? QPalette::HighlightedText : QPalette::Text));
  }
}

std::optional<TEntryRow> TXUSC::CheckEntryRow(TRefreshContext&) {
  TEntryRow row;
  row.ok = CheckEntry();
  row.state = status();
  row.obligatory = row.ok;
  return row;
}

void TXUSC::SaveBeforeExit(QWidget*) {
  // The dialog leaves with what the person sees.
  if (heldNumber_ < 0) return;
  heldNumber_ = -1;
  heldDeselection_->stop();
  SendSelection();
}

std::optional<TSubmitted> TXUSC::SubmitValue(TDialogServer&, bool, bool) {
  TSubmitted s;
  s.item = tiedItem();
  s.status = SendSelection();
  s.makeValid = TakeMakeValidRequest();
  return s;
}

}  // namespace bremox::widgets
