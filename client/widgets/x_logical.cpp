#include "client/widgets/x_logical.h"

#include <QFontMetrics>
#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_set>

#include "client/widgets/dialog_server.h"
#include "client/widgets/qt_text.h"
#include "client/widgets/reply_fields.h"
#include "client/widgets/value_fields.h"

namespace bremox::widgets {

TXLogical::TXLogical(QWidget* container) : TXComposite(container) {}

QWidget* TXLogical::inUse() const {
  // Made when first asked for: a description cut short still has a part to show.
  const_cast<TXLogical*>(this)->UsePart();
  return listMode_ ? static_cast<QWidget*>(list_) : static_cast<QWidget*>(combo_);
}

QWidget* TXLogical::comboView() const {
  return combo_ ? combo_->MadeView() : nullptr;
}

const std::vector<TListEntry>& TXLogical::entries() const {
  static const std::vector<TListEntry> none;
  if (listMode_) return list_ ? list_->entries() : none;
  return combo_ ? combo_->entries() : none;
}

void TXLogical::UsePart() {
  // Made and shown already, as at every step of a refresh: nothing to do.
  if (QWidget* inMode = listMode_ ? static_cast<QWidget*>(list_) : static_cast<QWidget*>(combo_);
      inMode && inMode == shownPart())
    return;
  QWidget* part = nullptr;
  if (listMode_ && !list_) {
    list_ = new TXListBox(this);
    list_->setMin(min_);
    list_->setMax(max_);
    list_->setExcludeMode(excludeMode_);
    list_->setSortInvalid(sortInvalid_);
    list_->setShowMarkers(showMarkers_);
    list_->onChange = [this](QObject* part, bool commit) { ReportFromPart(part, commit); };
    connect(list_, &TXListBox::whyInvalidRequested, this, &TXLogical::whyInvalidRequested);
    connect(list_, &TXListBox::helpRequested, this, &TXLogical::helpRequested);
    part = list_;
  } else if (!listMode_ && !combo_) {
    combo_ = new TXComboBox(this);
    combo_->setExcludeMode(excludeMode_);
    combo_->setSortInvalid(sortInvalid_);
    combo_->setShowMarkers(showMarkers_);
    combo_->onChange = [this](QObject* part, bool commit) { ReportFromPart(part, commit); };
    connect(combo_, &TXComboBox::whyInvalidRequested, this, &TXLogical::whyInvalidRequested);
    part = combo_;
  }
  if (part) {
    if (!tiedItem().empty()) {
      part->setAccessibleName(ToQString(tiedItem()));
      part->setObjectName(ToQString(tiedItem()));
    }
  }
  QWidget* shown = listMode_ ? static_cast<QWidget*>(list_) : static_cast<QWidget*>(combo_);
  if (shown == shownPart()) return;
  // The part not in use takes no input; the one in use takes what this
  // widget is given.
  if (list_) list_->setEnabled(listMode_);
  if (combo_) combo_->setEnabled(!listMode_);
  ShowPart(shown, part != nullptr);
  Fit();
}

void TXLogical::SetTiedItem(const std::string& item) {
  TDialogWidget::SetTiedItem(item);
  const QString name = ToQString(item);
  for (QWidget* w : {static_cast<QWidget*>(list_), static_cast<QWidget*>(combo_)}) {
    if (!w) continue;
    w->setAccessibleName(name);
    w->setObjectName(name);
  }
}

void TXLogical::SetMinSelections(int32_t v) {
  min_ = v;
  if (list_) list_->setMin(v);
}

void TXLogical::SetMaxSelections(int32_t v) {
  max_ = v;
  if (list_) list_->setMax(v);
}

void TXLogical::SetObligatory(bool on) {
  obligatory_ = on;
  if (itemType_ == 1 || itemType_ == 5 || itemType_ == 15) {
    SetMinSelections(on ? 1 : 0);
    SetMaxSelections(1);
  }
}

void TXLogical::SetItemType(int32_t type) {
  itemType_ = type;
  if (type == 1 || type == 5 || type == 15 || type == 16) SetMinSelections(obligatory_ ? 1 : 0);
}

void TXLogical::SetDisplayMode(int32_t mode) {
  listMode_ = mode == 0;
  UsePart();
}

void TXLogical::SetExcludeMode(int32_t mode) {
  excludeMode_ = mode;
  UsePart();
  if (listMode_)
    list_->setExcludeMode(mode);
  else
    combo_->setExcludeMode(mode);
}

void TXLogical::Place() {
  const QRect designed = geometry();
  if (listMode_ || !combo_) {
    setGeometry(designed);
    return;
  }
  // The drop-down keeps its own height: one line of its font.
  setGeometry(designed.x(), designed.y(), designed.width(), combo_->sizeHint().height());
  // Rows of the open drop-down: the designed height over the item height,
  // never zero (a zero font height must not divide).
  int itemHeight = static_cast<int>(std::nearbyint(std::abs(QFontMetrics(font()).height()) * 1.25));
  itemHeight = std::max(itemHeight, 1);
  combo_->setMaxVisibleItems(std::max(designed.height() / itemHeight, 1));
}

bool TXLogical::AddValue(const std::string& name, const std::string& text, int32_t position,
                         bool valid) {
  UsePart();
  bool excluded = excludeNonSel_ == 1;
  if (listMode_) return list_->AddValue(name, text, position, valid, excluded);
  return combo_->AddValue(name, text, position, valid, excluded);
}

bool TXLogical::LoadValues(const std::string& values, const std::string& valids) {
  UsePart();
  // The list's rows as the same answers left them: loading them again would
  // change nothing (a kept entry counts as visited). At thousands of lists,
  // parsing and looking up each value again is most of a refresh.
  if (listMode_ && loaded_ && loaded_->version == list_->valueModel()->rowsVersion() &&
      loaded_->values == values && loaded_->valids == valids)
    return list_->count() > 0;
  // Whole names compare: a valid `26" wheel` never makes `26` valid. The
  // valid values mostly come in the values' order: each is read from the
  // text as the values reach it and tried first; a set of them all is made
  // at the first miss, for the others.
  size_t validPos = 0;
  std::string nextValid;
  const auto readValid = [&] {
    const size_t before = validPos;
    if (validPos < valids.size()) ReadReplyStringAt(valids, validPos, nextValid);
    return validPos > before;
  };
  bool haveNext = readValid();
  std::vector<std::string> validList;
  std::unordered_set<std::string_view> validSet;
  bool setMade = false;
  const auto isValid = [&](const std::string& name) {
    if (haveNext && nextValid == name) return haveNext = readValid(), true;
    if (!setMade) {
      setMade = true;
      validList = ValueFields(valids);
      validSet.insert(validList.begin(), validList.end());
    }
    return validSet.count(name) > 0;
  };
  // The load's names, for the drop of those it no longer lists; the room is
  // kept from one load to the next.
  std::vector<std::string>& names = loadNames_;
  names.clear();
  bool changed = false;
  int32_t n = 0;
  // The views hear of the load's changes at its end, together.
  UsePart();
  TValueListModel* model = listMode_ ? list_->valueModel() : combo_->valueModel();
  // Each value is a name and a text: about a value for every two commas
  // (more where a quoted name holds commas). Bounded, so that a reply of
  // mostly commas costs no room out of proportion: a longer list grows.
  const size_t expected = std::count(values.begin(), values.end(), ',') / 2 + 1;
  model->BeginLoad(model->size() == 0 ? std::min<size_t>(expected, 1024) : 0);
  std::string text;  // one buffer: an entry keeps a copy of a text it takes
  for (size_t pos = 0; pos < values.size();) {
    const size_t before = pos;
    std::string name = ReadReplyStringAt(values, pos);
    ReadReplyStringAt(values, pos, text);
    if (pos <= before) break;
    changed |= AddValue(name, text, ++n, isValid(name));
    names.push_back(std::move(name));
  }
  model->EndLoad();
  changed |= KeepOnly(names);
  if (listMode_) {
    // Copied into the room of the last answers: a list of thousands of values
    // takes no new block of the heap each load.
    if (!loaded_) loaded_.emplace();
    loaded_->values = values;
    loaded_->valids = valids;
    loaded_->version = model->rowsVersion();
  } else {
    loaded_.reset();
  }
  return changed;
}

bool TXLogical::KeepOnly(const std::vector<std::string>& names) {
  UsePart();
  return listMode_ ? list_->KeepOnly(names) : combo_->KeepOnly(names);
}

void TXLogical::SortValues() {
  UsePart();
  if (listMode_)
    list_->SortValues();
  else
    combo_->SortValues();
}

void TXLogical::SetSelectedValue(const std::string& selection,
                                 const std::function<bool(std::string&)>& defaultRow) {
  UsePart();
  if (!listMode_) {
    combo_->ApplySelection(selection);
    return;
  }
  size_t first = 0;  // the first name read where it stands
  if (!ReadReplyStringAt(selection, first).empty()) {
    list_->ApplySelection(selection);
    return;
  }
  std::string answer;
  if (!defaultRow || !defaultRow(answer)) return;
  std::string index = ReadReplyStringToComma(answer);
  std::string name = answer;
  std::string upper;
  for (char c : name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "(NONE)" || index == "-1") {
    list_->ApplySelection("");
    return;
  }
  int32_t row = ReplyIntOf(index);
  if (row >= 0 && row < static_cast<int32_t>(list_->entries().size()))
    list_->SelectRowAsServer(row);
}

std::string TXLogical::GetSelectedValue() const {
  if (!inUse()) return "\"\"";
  return listMode_ ? list_->GetSelectedValue() : combo_->GetSelectedValue();
}

bool TXLogical::CheckEntry() {
  UsePart();
  reason_ = listMode_ ? list_->Status() : combo_->Status();
  if (obligatory_) return reason_ == kReasonAcceptable;
  if (reason_ == kReasonInvalid) return false;
  if (!listMode_) return true;
  // A minimum that was never set counts as none.
  return list_->min() <= 0 || reason_ == kReasonAcceptable;
}

std::optional<std::string> TXLogical::RefusalText(const std::string& entry) const {
  if (!listMode_ || max_ < 1) return std::nullopt;
  int chosen = 0;
  for (const TListEntry& e : entries()) chosen += e.selected ? 1 : 0;
  if (chosen <= max_) return std::nullopt;
  const int over = chosen - max_;
  return "\"" + entry + "\" takes at most " + std::to_string(max_) +
         (max_ == 1 ? " choice" : " choices") + ", and " + std::to_string(chosen) +
         " are chosen. Take " + (over == 1 ? std::string("one") : std::to_string(over)) +
         " away before you go on.";
}

std::vector<std::string> TXLogical::GetValueList() const {
  std::vector<std::string> names;
  for (const TListEntry& e : entries()) names.push_back(e.name);
  return names;
}

void TXLogical::SetSortInvalid(bool on) {
  sortInvalid_ = on;
  if (list_) list_->setSortInvalid(on);
  if (combo_) combo_->setSortInvalid(on);
}

void TXLogical::SetShowMarkers(bool on) {
  showMarkers_ = on;
  if (list_) list_->setShowMarkers(on);
  if (combo_) combo_->setShowMarkers(on);
}

void TXLogical::ApplyUSCFlags(const TObjectFlags& flags) {
  SetVisible(flags.isVisible);
  SetEnabled(flags.isEnabled);
  SetObligatory(!flags.allowBlank);
}

bool TXLogical::IsMakingValid() const {
  if (!inUse()) return false;
  return listMode_ ? list_->makingValid() : combo_->makingValid();
}

// The dialog's side of the list: what a refresh reads for it, its row of the
// entry check and the values it writes.

void TXLogical::ApplyListFlags(const TObjectFlags& f) {
  SetEnabled(f.isEnabled);
  SetObligatory(!f.allowBlank);
  SetSortInvalid(f.sortInvalid);
  SetExcludeMode(f.showInvalid && f.allowInvalid ? 0 : (f.showInvalid ? 1 : 2));
}

namespace {

// An attribute that decides yes or no for the list (obligatory, selectable):
// false when it cannot be evaluated; `empty` when it has no value. The first
// listed value of a two-valued attribute means yes.
bool DecideByAttribute(TDialogServer& server, const std::string& att, bool& empty, bool& result) {
  if (server.EvaluateAttribute(att) != 0) return false;
  std::string valids, value, values;
  server.GetValidValues(att, valids);
  server.GetValue(att, value);
  std::string v = ReplyStringOf(value);
  empty = v.empty();
  if (empty) return true;
  server.GetAttributeValues(att, false, values);
  std::string f = ReplyStringOf(values);
  std::vector<std::string> valid = ValueFields(valids);
  std::string g = valid.empty() ? std::string() : valid[0];
  if (valid.size() <= 1 && !g.empty())
    result = g == f;
  else
    result = !g.empty() && v == f;
  return true;
}

}  // namespace

void TXLogical::RefreshFromServer(TRefreshContext& context) {
  const std::string& item = tiedItem();
  if (item.empty()) return;
  TDialogServer& server = context.server();
  const TRefreshContext::LogicalInfo* shared = &context.Info(item);
  TRefreshContext::LogicalInfo reread;  // the item's values after its attributes
  bool empty = false, result = false;
  if (!obligatoryAtt_.empty() && DecideByAttribute(server, obligatoryAtt_, empty, result))
    SetObligatory(empty ? false : result);
  if (!selectableAtt_.empty()) {
    if (!DecideByAttribute(server, selectableAtt_, empty, result))
      SetEnabled(false);
    else
      SetEnabled(empty ? true : result);
    // The attributes may have changed the item: its values again.
    reread = *shared;
    std::string values;
    reread.status = server.GetAttributeValues(item, true, values);
    reread.values = reread.status == 0 ? std::move(values) : std::string();
    server.GetValidValues(item, reread.valids);
    server.GetValue(item, reread.selection);
    shared = &reread;
  }
  const TRefreshContext::LogicalInfo& in = *shared;
  if (!in.Usable()) return;
  const TRefreshContext::FlagWords& f = context.ObjectFlags(item);
  const std::optional<TObjectFlags> flags =
      f.status == 0 ? std::optional(ReadObjectFlags(f.words)) : std::nullopt;
  if (flags) ApplyListFlags(*flags);
  // The values in pairs of name and display text.
  const bool changed = LoadValues(in.values, in.valids);
  if (changed) SortValues();
  SetSelectedValue(in.selection, [&server, &item](std::string& answer) {
    return server.GetUSCdata(item, 2048, answer) == 0;
  });
  if (flags) ApplyUSCFlags(*flags);
  if (context.LockedOut(item)) SetEnabled(false);
}

std::optional<TEntryRow> TXLogical::CheckEntryRow(TRefreshContext&) {
  TEntryRow row;
  row.ok = CheckEntry();
  row.state = reason();
  row.obligatory = obligatory_;
  return row;
}

void TXLogical::ReportFromPart(QObject* part, bool commit) {
  reportedByList_ = part == list_;
  Report(this, commit);
}

TEventFlags TXLogical::TakeEventFlags() {
  TEventFlags flags;
  // Only the list asks to accept (double-click or Enter); its flag is taken.
  flags.accept = reportedByList_ && list_->TakeChangedFlag();
  flags.exitAnyway = true;
  flags.makeValid = IsMakingValid();
  return flags;
}

std::optional<TSubmitted> TXLogical::SubmitValue(TDialogServer& server, bool makeValid, bool) {
  TSubmitted s;
  s.item = tiedItem();
  s.text = GetSelectedValue();
  s.makeValid = makeValid;
  s.status = server.SetValue(s.item, s.text);
  return s;
}

bool TXLogical::HandsOverChange(bool actionPending, const TSubmitted& written) {
  // An acceptable choice goes over as a change; an unacceptable one always,
  // so that the server can tell why.
  bool acceptable = CheckEntry() || written.text == "\"\"";
  if (!acceptable) return true;
  return actionPending && !written.item.empty() && !written.makeValid;
}

void TXLogical::WriteFinalValue(TDialogServer& server, const std::function<void(int16_t)>& report) {
  if (enabled() && !tiedItem().empty()) report(server.SetValue(tiedItem(), GetSelectedValue()));
}

TNaming TXLogical::Naming() const {
  return {inUse(), {list(), combo(), comboView()}, tiedItem()};
}

}  // namespace bremox::widgets
