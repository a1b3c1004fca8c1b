// The dialog window's events: the queue of widget reports, the value written
// to the server and handed to the run object as a dialog event, the refresh
// of every widget from the server, and the entry check with its markers and
// status text.
#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QTabBar>
#include <cmath>
#include <map>

#include "client/control/entry_status.h"
#include "client/control/new_page_control.h"
#include "client/control/services.h"
#include "client/control/string_routines.h"
#include "client/control/x_dialog.h"
#include "client/widgets/i_button.h"
#include "client/widgets/qt_text.h"
#include "client/widgets/reply_fields.h"
#include "client/widgets/value_fields.h"
#include "client/widgets/x_array_list.h"
#include "client/widgets/x_array_value.h"
#include "client/widgets/x_button.h"
#include "client/widgets/x_check_box.h"
#include "client/widgets/x_date_edit.h"
#include "client/widgets/x_grid.h"
#include "client/widgets/x_hot_spot.h"
#include "client/widgets/x_logical.h"
#include "client/widgets/x_new_grid.h"
#include "client/widgets/x_numeric.h"
#include "client/widgets/x_radio_button.h"
#include "client/widgets/x_usc.h"

namespace bremox::control {

using namespace bremox::widgets;

std::string FormatDialogDate(const QDate& date) {
  if (!date.isValid()) return {};
  return FromQString(date.toString("yyyy-MM-dd"));
}

QObject* TXDialog::CheckSender() {
  static QObject sentinel;
  return &sentinel;
}

void TXDialog::HandleControlEvent(QObject* sender, bool commit) {
  QueuedEvent e{sender, sender == nullptr, sender == CheckSender(), commit, false, false};
  if (e.check) e.sender = nullptr;
  if (auto* list = qobject_cast<TXListBox*>(sender)) e.accept = list->TakeChangedFlag();
  if (auto* l = qobject_cast<TXLogical*>(sender); l && l->list())
    e.accept = l->list()->TakeChangedFlag();
  if (auto* a = qobject_cast<TXArrayList*>(sender)) e.accept = a->doubleClicked();
  if (auto* h = qobject_cast<TXHotSpot*>(sender)) e.accept = h->doubleClicked();
  if (TXLogical* l = LogicalOf(sender)) e.makeValid = l->IsMakingValid();
  if (auto* n = qobject_cast<TXNumeric*>(sender)) e.accept = n->acceptRequest();
  if (auto* v = qobject_cast<TXArrayValue*>(sender)) e.accept = v->acceptRequest();
  if (auto* c = qobject_cast<TXCheckBox*>(sender)) e.makeValid = c->IsMakingValid();
  if (eventBusy_) {
    // No cap: an event equal to a queued one folds into it; a change moves
    // ahead of a pending button press.
    for (const QueuedEvent& q : queue_)
      if (q.sender == e.sender && q.none == e.none && q.check == e.check && q.commit == e.commit &&
          !e.accept && !e.makeValid && !q.accept && !q.makeValid)
        return;
    queue_.push_back(e);
    size_t n = queue_.size();
    if (n >= 2 && qobject_cast<TXButton*>(queue_[n - 2].sender.data()))
      std::swap(queue_[n - 2], queue_[n - 1]);
    return;
  }
  eventBusy_ = true;
  queue_.push_back(e);
  while (!queue_.empty()) {
    QueuedEvent current = queue_.front();
    queue_.pop_front();
    try {
      ProcessEvent(current);
    } catch (const std::exception& ex) {
      ShowMessage(ex.what(), "Error", kq::platform::MB_OK | kq::platform::MB_ICONERROR);
    }
    busy_ = false;
    QApplication::restoreOverrideCursor();
  }
  eventBusy_ = false;
}

void TXDialog::ProcessEvent(const QueuedEvent& e) {
  QObject* s = e.sender;
  if (!e.none && !e.check && !s) return;  // the widget is gone
  bool handled = true;
  int32_t reason = 0;
  if (e.check) {
    CheckDialogEntries(false, reason);
  } else if (qobject_cast<TXButton*>(s) || qobject_cast<TIButton*>(s)) {
    handled = !DoButtonAction(s);
  } else if ((qobject_cast<TXArrayList*>(s) || qobject_cast<TXHotSpot*>(s) ||
              qobject_cast<TXNumeric*>(s) || qobject_cast<TXArrayValue*>(s)) &&
             e.accept) {
    if (CheckDialogEntries(true, reason)) handled = !CheckDialogExit();
  } else if ((qobject_cast<TXListBox*>(s) || qobject_cast<TXLogical*>(s)) && e.accept) {
    CheckDialogEntries(true, reason);
    handled = !CheckDialogExit();
  }
  if (!handled || !e.commit || e.check) return;
  if (!controls_.empty()) {
    busy_ = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  if (e.none)
    RefreshControlValues();
  else
    SubmitControlValue(s, e.makeValid);
}

TXLogical* TXDialog::LogicalOf(QObject* inner) const {
  if (!inner) return nullptr;
  for (const ControlEntry& c : controls_)
    if (auto* l = qobject_cast<TXLogical*>(c.widget))
      if (inner == l || inner == l->list() || inner == l->combo()) return l;
  return nullptr;
}

TXArrayList* TXDialog::ArrayListOf(QObject* inner) const {
  if (!inner) return nullptr;
  for (const ControlEntry& c : controls_)
    if (auto* a = qobject_cast<TXArrayList*>(c.widget))
      if (inner == a || inner == a->list() || inner == a->combo()) return a;
  return nullptr;
}

std::vector<TXRadioButton*> TXDialog::RadioButtons() const {
  std::vector<TXRadioButton*> all;
  for (const ControlEntry& c : controls_)
    if (auto* r = qobject_cast<TXRadioButton*>(c.widget)) all.push_back(r);
  return all;
}

void TXDialog::SubmitControlValue(QObject* sender, bool makeValid) {
  pendingAction_.clear();
  std::string name, text;
  int16_t status = 0;
  TXLogical* logical = LogicalOf(sender);
  if (logical) {
    name = logical->tiedItem();
    text = logical->GetSelectedValue();
    if (makeValid) pendingAction_ = "ACTION=DLGEVENT," + name + ",4";
    status = server_.SetValue(name, text);
  } else if (auto* radio = qobject_cast<TXRadioButton*>(sender)) {
    name = radio->tiedItem();
    status = server_.SetValue(name, QuoteForServer(radio->value));
  } else if (auto* spot = qobject_cast<TXHotSpot*>(sender)) {
    name = spot->tiedItem();
    std::string value;
    spot->GetSelectedValue(value);
    status = server_.SetValue(name, QuoteForServer(value));
  } else if (TXArrayList* array = ArrayListOf(sender)) {
    name = array->tiedItem();
    if (!array->targetItem.empty()) status = server_.SetValue(array->targetItem, array->GetValue());
  } else if (auto* date = qobject_cast<TXDateEdit*>(sender)) {
    // Leaving the edit as the window closes is no change to hand over.
    if (!open_ || exiting_) return;
    name = date->tiedItem();
    status = server_.SetValue(name, QuoteForServer(FormatDialogDate(date->Value())));
  } else if (auto* grid = qobject_cast<TXUSC*>(sender)) {
    name = grid->tiedItem();
    status = grid->SendSelection();
  } else if (auto* grid = qobject_cast<TXGrid*>(sender)) {
    name = grid->tiedItem();  // a table of several items names none
    status = grid->SaveValues();
    // Left as the window closes: the values are written, the exit stands.
    if (!open_ || exiting_) return;
  } else if (auto* cells = qobject_cast<TXNewGrid*>(sender)) {
    name = cells->tiedItem();
    status = cells->SaveCells();
    if (!open_ || exiting_) return;
  } else if (bool write = true; SubmitEntryValue(sender, makeValid, name, status, write)) {
    if (!write) return;
  } else {
    return;
  }
  if (status != 0)
    ShowMessage("Error: Setting Attribute!", caption_, kq::platform::MB_OK | MB_ICONWARNING);
  // A change committed after the exit went out (the focus leaving an edit
  // as OK is clicked) was written with all values: its exit code stands.
  if (exitHandedOver_) return;
  // The server validates the change before it hears of it; when it answered
  // with anything but this dialog, the run has gone on without it.
  if (mode_ == kModeConstraint && !RunValidate()) return;
  exitCode_ = kExitStoredAction;
  if (pendingAction_.empty() && !name.empty()) pendingAction_ = "ACTION=DLGEVENT," + name + ",3";
  bool handOver = !pendingAction_.empty();
  if (auto* grid = qobject_cast<TXUSC*>(sender)) {
    // A grid hands over every report, a make-valid request as its own event.
    if (grid->TakeMakeValidRequest()) pendingAction_ = "ACTION=DLGEVENT," + name + ",4";
    handOver = true;
  }
  if (logical) {
    bool acceptable = logical->CheckEntry() || text == "\"\"";
    if (acceptable) {
      handOver = handOver && !name.empty() && !makeValid;
    } else {
      if (makeValid) pendingAction_ = "ACTION=DLGEVENT," + name + ",4";
      handOver = true;
    }
  }
  if (handOver) PostClosed();
}

bool TXDialog::RunValidate() {
  // The hand-over borrows the exit code and the pending action: the change
  // or refresh that asks goes on with its own.
  const int32_t code = exitCode_;
  const std::string pending = pendingAction_;
  validating_ = true;
  validated_ = false;
  exitCode_ = kExitStoredAction;
  pendingAction_ = "ACTION=VALIDATE";
  PostClosed();
  validating_ = false;
  exitCode_ = code;
  pendingAction_ = pending;
  return validated_;
}

bool TXDialog::TakeValidateAnswer() {
  if (!validating_) return false;
  validated_ = true;
  return true;
}

void TXDialog::RecheckDialog() {
  // A dialog whose exit went out only waits to be released.
  if (exitHandedOver_) return;
  HandleControlEvent(nullptr, true);
  HandleControlEvent(CheckSender(), true);
}

void TXDialog::EvaluateLogicalAtts(TXLogical* w) {
  // The first listed value of a two-valued attribute means yes.
  auto decide = [this](const std::string& att, bool& empty, bool& result) {
    if (server_.EvaluateAttribute(att) != 0) return false;
    std::string valids, value, values;
    server_.GetValidValues(att, valids);
    server_.GetValue(att, value);
    std::string v = ReplyStringOf(value);
    empty = v.empty();
    if (empty) return true;
    server_.GetAttributeValues(att, false, values);
    std::string f = ReplyStringOf(values);
    std::vector<std::string> valid = ValueFields(valids);
    std::string g = valid.empty() ? std::string() : valid[0];
    if (valid.size() <= 1 && !g.empty())
      result = g == f;
    else
      result = !g.empty() && v == f;
    return true;
  };
  bool empty = false, result = false;
  if (!w->obligatoryAtt().empty() && decide(w->obligatoryAtt(), empty, result))
    w->SetObligatory(empty ? false : result);
  if (!w->selectableAtt().empty()) {
    if (!decide(w->selectableAtt(), empty, result))
      w->SetEnabled(false);
    else
      w->SetEnabled(empty ? true : result);
  }
}

void TXDialog::RefreshControlValues() {
  if (mode_ == kModeConstraint) RunValidate();
  if (runItemProcedures_) {
    for (size_t i = 1; i < itemList_.size(); ++i) {
      double value = 0;
      std::string item = itemList_[i].substr(0, itemList_[i].rfind(','));
      server_.DoProcedure(item, 2, value);
    }
  }
  // One read per item in a refresh, however many widgets show it.
  struct Info {
    int16_t status;
    std::string values, valids, selection;
    // The engine answers -1 for an item that has no value yet, after writing
    // its values and valid values: an unanswered list still offers them.
    bool Usable() const { return status == 0 || !values.empty(); }
  };
  std::map<std::string, Info> infos;
  auto info = [&](const std::string& item) -> const Info& {
    auto it = infos.find(item);
    if (it != infos.end()) return it->second;
    Info in;
    in.status = server_.GetLogicalInfo(item, in.values, in.valids, in.selection);
    return infos.emplace(item, std::move(in)).first->second;
  };
  std::map<std::string, std::pair<int16_t, std::string>> flags;
  auto objectFlags = [&](const std::string& item) -> const std::pair<int16_t, std::string>& {
    auto it = flags.find(item);
    if (it != flags.end()) return it->second;
    std::pair<int16_t, std::string> f;
    f.first = server_.GetUSCdata(item, 8, f.second);
    return flags.emplace(item, std::move(f)).first->second;
  };
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
    QObject* w = it->widget;
    if (auto* l = qobject_cast<TXLogical*>(w)) {
      if (l->tiedItem().empty()) continue;
      const std::string& item = l->tiedItem();
      Info in = info(item);
      bool reread = !l->selectableAtt().empty();
      EvaluateLogicalAtts(l);
      if (reread) {
        // The attributes may have changed the item: its values again.
        std::string values;
        in.status = server_.GetAttributeValues(item, true, values);
        in.values = in.status == 0 ? values : std::string();
        server_.GetValidValues(item, in.valids);
        server_.GetValue(item, in.selection);
      }
      if (!in.Usable()) continue;
      const auto& f = objectFlags(item);
      if (f.first == 0) {
        TObjectFlags of = ReadObjectFlags(f.second);
        l->SetEnabled(of.isEnabled);
        l->SetObligatory(!of.allowBlank);
        l->SetSortInvalid(of.sortInvalid);
        l->SetExcludeMode(of.showInvalid && of.allowInvalid ? 0 : (of.showInvalid ? 1 : 2));
      }
      LoadLogicalValues(in.values, in.valids, l, in.selection);
      if (f.first == 0) l->ApplyUSCFlags(ReadObjectFlags(f.second));
      if (mode_ == kModeSingle && item != askedItem_) l->SetEnabled(false);
    } else if (auto* r = qobject_cast<TXRadioButton*>(w)) {
      if (r->tiedItem().empty()) continue;
      const Info& in = info(r->tiedItem());
      if (!in.Usable()) continue;
      r->ApplyValueState(in.valids, in.selection);
      const auto& f = objectFlags(r->tiedItem());
      if (f.first == 0) r->ApplyUSCFlags(ReadObjectFlags(f.second));
    } else if (auto* a = qobject_cast<TXArrayList*>(w)) {
      LoadArrayListValues(a);
    } else if (auto* h = qobject_cast<TXHotSpot*>(w)) {
      if (h->tiedItem().empty()) continue;
      const Info& in = info(h->tiedItem());
      if (in.Usable()) h->ApplyValueState(in.valids, in.selection);
      const auto& f = objectFlags(h->tiedItem());
      h->RefreshUSCFlags(f.first, f.second);
    } else if (auto* d = qobject_cast<TXDateEdit*>(w)) {
      LoadDateFromServer(d);
    } else if (auto* c = qobject_cast<TXCheckBox*>(w)) {
      if (c->tiedItem().empty()) continue;
      const Info& in = info(c->tiedItem());
      if (in.Usable()) RefreshCheckBox(c, in.valids, in.selection);
    } else if (auto* n = qobject_cast<TXNumeric*>(w)) {
      LoadNumeric(n);
    } else if (auto* v = qobject_cast<TXArrayValue*>(w)) {
      LoadArrayValue(v);
    } else if (auto* grid = qobject_cast<TXUSC*>(w)) {
      grid->LoadFromServer();
    } else if (auto* g = qobject_cast<TXGrid*>(w)) {
      g->LoadValues();
    } else if (auto* cells = qobject_cast<TXNewGrid*>(w)) {
      cells->LoadCells();
    }
  }
  RefreshCaption();
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
    if (auto* b = qobject_cast<TXButton*>(it->widget)) {
      std::string caption = b->captionTemplate;
      if (server_.ExpandEmbeddedString(caption) != 0) caption = b->captionTemplate;
      b->ShowCaption(caption);
    } else if (auto* r = qobject_cast<TXRadioButton*>(it->widget)) {
      std::string caption = r->captionTemplate;
      if (server_.ExpandEmbeddedString(caption) != 0) caption = r->captionTemplate;
      r->ShowCaption(caption);
    } else if (auto* c = qobject_cast<TXCheckBox*>(it->widget)) {
      std::string caption = c->captionTemplate;
      if (server_.ExpandEmbeddedString(caption) != 0) caption = c->captionTemplate;
      c->ShowCaption(caption);
    }
  }
  RefreshPictures();
  NameControls();
}

void TXDialog::LoadLogicalValues(const std::string& values, const std::string& valids, TXLogical* w,
                                 const std::string& value) {
  if (w->LoadValues(values, valids)) w->SortValues();
  std::string item = w->tiedItem();
  w->SetSelectedValue(value, [this, item](std::string& answer) {
    return server_.GetUSCdata(item, 2048, answer) == 0;
  });
}

void TXDialog::LoadArrayListValues(TXArrayList* list) {
  int read = 0;
  for (int i = 1; i < 100000; ++i) {
    std::string value;
    if (server_.GetValue(list->tiedItem() + "[" + std::to_string(i) + ",1]", value) != 0) break;
    std::string first = ReplyStringOf(value);
    if (first.empty()) break;
    list->SetItem(first, i - 1);
    ++read;
  }
  if (read == 0) {
    list->ClearItems();
    return;
  }
  std::string target;
  if (list->targetItem.empty() || server_.GetValue(list->targetItem, target) != 0) return;
  if (list->multiSelect() != 1) {
    double row = 0;
    try {
      row = std::stod(ReplyStringOf(target));
    } catch (const std::exception&) {
      return;
    }
    list->SetSelected(static_cast<int>(std::nearbyint(row)), true);
    return;
  }
  std::vector<std::string> marks = ValueFields(target);
  for (int row = 0; row < list->GetItemCount() && row < static_cast<int>(marks.size()); ++row) {
    if (marks[row] == "1" && !list->IsSelected(row)) list->SetSelected(row, true);
    if (marks[row] == "0" && list->IsSelected(row)) list->SetSelected(row, false);
  }
}

TNewTabSheet* TXDialog::PageOf(QObject* widget) const {
  QWidget* part = FocusPart(widget);
  for (QWidget* p = part ? part->parentWidget() : nullptr; p && p != this; p = p->parentWidget())
    if (auto* page = qobject_cast<TNewTabSheet*>(p)) return page;
  return nullptr;
}

int32_t TXDialog::tabMarker(int32_t tag) const {
  return tag > 0 && tag < static_cast<int32_t>(tabMarkers_.size()) ? tabMarkers_[tag] : 0;
}

void TXDialog::MarkTabPage(QWidget* parent, int32_t state) {
  auto* page = qobject_cast<TNewTabSheet*>(parent);
  if (!page || page->tag <= 0 || page->tag >= static_cast<int32_t>(tabMarkers_.size())) return;
  auto* control = qobject_cast<TNewPageControl*>(page->parentWidget()->parentWidget());
  if (control && !control->isTabVisible(control->indexOf(page))) return;
  if (page->obligatoryNotEnforced) state = state == 2 ? 0 : (state == 3 ? 1 : state);
  if (page->invalidNotEnforced) state = state == 1 ? 0 : (state == 3 ? 2 : state);
  int32_t& marker = tabMarkers_[page->tag];
  if (marker == 0)
    marker = state;
  else if ((marker == 1 && state == 2) || (marker == 2 && state == 1))
    marker = 3;
}

void TXDialog::SetItemFirstValue(const std::string& item) {
  std::string values;
  if (item.empty() || server_.GetAttributeValues(item, false, values) != 0) return;
  server_.SetValue(item, QuoteForServer(ReadReplyString(values)));
}

void TXDialog::SetItemSecondValue(const std::string& item) {
  std::string values;
  if (item.empty() || server_.GetAttributeValues(item, false, values) != 0) return;
  ReadReplyString(values);
  server_.SetValue(item, QuoteForServer(ReadReplyString(values)));
}

bool TXDialog::CheckDialogEntries(bool focusFirst, int32_t& reason) {
  std::vector<std::string> lines;
  reasonCodes_.clear();
  reason = 0;
  QObject* failing = nullptr;
  for (size_t i = 1; i < tabMarkers_.size(); ++i) tabMarkers_[i] = 0;
  std::vector<TXRadioButton*> radios = RadioButtons();
  for (const ControlEntry& c : controls_) {
    QObject* w = c.widget;
    TNewTabSheet* page = PageOf(w);
    int32_t wasReason = reason;
    bool ok = true;
    std::string item;
    if (auto* l = qobject_cast<TXLogical*>(w)) {
      item = l->tiedItem();
      ok = l->CheckEntry();
      int32_t s = l->reason();
      if (!ok) {
        reason = Combine(reason, s);
        MarkTabPage(page, s);
        reasonCodes_.push_back(s);
      }
      auto [complete, valid] = StatusFlags(s, l->obligatory());
      lines.push_back(Line(item, complete, valid));
    } else if (auto* d = qobject_cast<TXDateEdit*>(w)) {
      item = d->tiedItem();
      ok = d->CheckEntry();
      int32_t s = d->reason();
      if (!ok) {
        reason = Combine(reason, s);
        MarkTabPage(page, s);
        reasonCodes_.push_back(s);
      }
      auto [complete, valid] = StatusFlags(s, d->obligatory != 0);
      lines.push_back(Line(item, complete, valid));
    } else if (qobject_cast<TXRadioButton*>(w) || qobject_cast<TXArrayList*>(w) ||
               qobject_cast<TXHotSpot*>(w)) {
      bool obligatory = false;
      if (auto* r = qobject_cast<TXRadioButton*>(w)) {
        item = r->tiedItem();
        ok = TXRadioButton::GroupCheckEntry(radios, r);
        obligatory = r->obligatory != 0;
      } else if (auto* h = qobject_cast<TXHotSpot*>(w)) {
        item = h->tiedItem();
        ok = h->CheckEntry();
        obligatory = h->obligatory != 0;
      } else {
        auto* a = qobject_cast<TXArrayList*>(w);
        item = a->tiedItem();
        ok = a->CheckEntry();
        obligatory = a->obligatory != 0;
      }
      if (!ok) {
        MarkTabPage(page, 2);
        // A missing entry joins an invalid one found before: both are told.
        reason = Combine(reason, 2);
        reasonCodes_.push_back(2);
      }
      auto [complete, valid] = StatusFlags(reason, obligatory);
      lines.push_back(Line(item, complete, valid));
    } else if (auto* grid = qobject_cast<TXUSC*>(w)) {
      item = grid->tiedItem();
      ok = grid->CheckEntry();
      int32_t s = grid->status();
      if (!ok) {
        reason = Combine(reason, s);
        MarkTabPage(page, s);
        reasonCodes_.push_back(s);
      }
      auto [complete, valid] = StatusFlags(s, ok);
      lines.push_back(Line(item, complete, valid));
    } else if (!CheckEntryRow(w, page, reason, ok, item, lines)) {
      continue;
    }
    if (page && page->obligatoryNotEnforced &&
        ((wasReason == 0 && reason == 2) || (wasReason == 1 && reason == 3))) {
      reason = wasReason;
      ok = true;
    }
    if (page && page->invalidNotEnforced &&
        ((wasReason == 0 && reason == 1) || (wasReason == 2 && reason == 3))) {
      reason = wasReason;
      ok = true;
    }
    bool asked = mode_ == kModeSingle && item == askedItem_;
    if (mode_ == kModeSingle && !asked) ok = true;
    if (!ok && !failing) failing = w;
    if (asked) break;
  }
  // The tab sheets, together and one by one.
  int complete = 1, valid = 1;
  for (size_t i = 1; i < tabMarkers_.size(); ++i) {
    if (tabMarkers_[i] == 1 || tabMarkers_[i] == 3) valid = 0;
    if (tabMarkers_[i] == 2 || tabMarkers_[i] == 3) complete = 0;
  }
  lines.push_back(Line("TabSheet", complete, valid));
  std::string tabLines;
  for (size_t tag = 1; tag < tabMarkers_.size(); ++tag) {
    for (TNewPageControl* control : pageControls_) {
      for (int i = 0; i < control->count(); ++i) {
        TNewTabSheet* page = control->page(i);
        if (!page || page->tag != static_cast<int32_t>(tag)) continue;
        int32_t m = tabMarkers_[tag];
        int c = (m == 2 || m == 3) ? 0 : 1, v = (m == 1 || m == 3) ? 0 : 1;
        // Every shown tab wears its page's marker; SHOWMARKERS is the lists' own.
        if (!control->isTabVisible(i)) {
          c = v = -1;
        } else {
          control->SetMarker(i, m);
        }
        tabLines += Line(name_ + "." + std::to_string(control->controlId) + ".TabSheets[" +
                             std::to_string(i + 1) + "]",
                         c, v) +
                    "\r\n";
      }
      tabLines += "\r\n";
    }
  }
  if (focusFirst && failing) {
    if (QWidget* part = FocusPart(failing)) {
      if (TNewTabSheet* page = PageOf(failing))
        if (auto* control = qobject_cast<TNewPageControl*>(page->parentWidget()->parentWidget()))
          control->setCurrentWidget(page);
      if (!qobject_cast<TXRadioButton*>(failing) && !qobject_cast<TXHotSpot*>(failing)) {
        part->setFocus(Qt::OtherFocusReason);
        focusWindow_ = part;
      }
      part->update();
    }
  }
  complete = 1;
  valid = 1;
  for (int32_t r : reasonCodes_) {
    if (r == 1 || r == 3) valid = 0;
    if (r == 2 || r == 3) complete = 0;
  }
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  text += tabLines;
  text += Line(name_, complete, valid);
  if (okButton_ || okImageButton_) {
    const TButtonAction& a = okButton_ ? okButton_->action : okImageButton_->action;
    if (reason == 2) {
      SetItemFirstValue(a.incompleteAtt);
      SetItemSecondValue(a.invalidAtt);
    } else if (reason == 1) {
      SetItemFirstValue(a.invalidAtt);
      SetItemSecondValue(a.incompleteAtt);
    } else if (reason == 3) {
      SetItemFirstValue(a.invalidAtt);
      SetItemFirstValue(a.incompleteAtt);
    } else {
      SetItemSecondValue(a.invalidAtt);
      SetItemSecondValue(a.incompleteAtt);
    }
  }
  server_.SetSelectionStatusData(text);
  return failing == nullptr;
}

}  // namespace bremox::control
