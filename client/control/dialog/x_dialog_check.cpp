// The entry check: every widget's row (its contract's CheckEntryRow), the
// combined reason, the tab markers, the focus on the first failing widget,
// and the selection-status text the server keeps.
#include "client/control/dialog/x_dialog_check.h"

#include <array>
#include <string_view>
#include <utility>

#include "client/control/dialog/entry_status.h"
#include "client/control/dialog/new_page_control.h"
#include "client/widgets/button_action.h"
#include "client/widgets/dialog_server.h"
#include "client/widgets/dialog_widget.h"
#include "client/widgets/reply_fields.h"

namespace bremox::control {

using namespace bremox::widgets;

namespace {

// A line of the status text with its line end, written in place: the text
// holds a line for every widget.
void AppendFlag(std::string& text, int flag) {
  // A flag is 0 or 1 (-1 for a hidden tab): one digit needs no conversion.
  if (flag >= 0 && flag <= 9)
    text += static_cast<char>('0' + flag);
  else
    text += std::to_string(flag);
}

// The head and the two flags of a line, without its end.
void AppendFields(std::string& text, std::string_view head, int complete, int valid) {
  // Two one-digit flags (all but a hidden tab's) are written whole.
  if (complete >= 0 && complete <= 9 && valid >= 0 && valid <= 9) {
    const char tail[] = {'\t', static_cast<char>('0' + complete), '\t',
                         static_cast<char>('0' + valid)};
    text.append(head).append(tail, sizeof tail);
    return;
  }
  text += head;
  text += '\t';
  AppendFlag(text, complete);
  text += '\t';
  AppendFlag(text, valid);
}

void AppendLine(std::string& text, std::string_view head, int complete, int valid) {
  AppendFields(text, head, complete, valid);
  text += "\r\n";
}

// The last few containers a check looked at, each with whether it or one
// above it is hidden: the widgets share a few pages, whose chains up to the
// dialog are looked at once a check, not once a widget.
struct KnownContainers {
  std::array<std::pair<const QWidget*, bool>, 4> last{};
  size_t next = 0;
};

// Hidden itself, as a page is not: a page not shown now still counts.
bool HiddenHere(const QWidget* p) {
  return p->isHidden() && !qobject_cast<const TNewTabSheet*>(p);
}

// Whether the person cannot see `w` at all: hidden itself (by the
// description or by its object flags), or inside a hidden control. A page
// not shown now does not count: the check brings it up. Pictures and hot
// spots are drawn by the picture page and always take part.
bool HiddenFromPerson(const TDialogWidget* w, const QWidget* dialog, KnownContainers& known) {
  if (w->OnPicturePage()) return false;
  const QWidget* part = w->FocusPart();
  if (!part) return false;
  // The page control shows one page at a time: a hidden page does not count.
  // The part and the one above it are the widget's own, or its page.
  const QWidget* p = part;
  for (int own = 0; own < 2 && p && p != dialog; ++own, p = p->parentWidget())
    if (HiddenHere(p)) return true;
  const QWidget* container = p;
  if (!container || container == dialog) return false;
  for (const auto& [c, hidden] : known.last)
    if (c == container) return hidden;
  bool hidden = false;
  for (; p && p != dialog && !hidden; p = p->parentWidget()) hidden = HiddenHere(p);
  known.last[known.next++ % known.last.size()] = {container, hidden};
  return hidden;
}

}  // namespace

TDialogEntryCheck::TDialogEntryCheck(QWidget* dialog, TDialogServerLink& link,
                                     std::string dialogName, bool single, std::string askedItem)
    : dialog_(dialog),
      link_(link),
      name_(std::move(dialogName)),
      askedItem_(std::move(askedItem)),
      single_(single) {}

TNewTabSheet* TDialogEntryCheck::PageOf(const TDialogWidget* widget) const {
  QWidget* part = widget ? widget->FocusPart() : nullptr;
  for (QWidget* p = part ? part->parentWidget() : nullptr; p && p != dialog_; p = p->parentWidget())
    if (auto* page = qobject_cast<TNewTabSheet*>(p)) return page;
  return nullptr;
}

void TDialogEntryCheck::NoteTabTag(int32_t tag) {
  if (tag >= static_cast<int32_t>(tabMarkers_.size())) tabMarkers_.resize(tag + 1, 0);
}

int32_t TDialogEntryCheck::tabMarker(int32_t tag) const {
  return tag > 0 && tag < static_cast<int32_t>(tabMarkers_.size()) ? tabMarkers_[tag] : 0;
}

void TDialogEntryCheck::MarkTabPage(QWidget* parent, int32_t state) {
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

void TDialogEntryCheck::SetItemFirstValue(const std::string& item) {
  std::string values;
  if (item.empty() || link_.GetAttributeValues(item, false, values) != 0) return;
  link_.SetValue(item, QuoteForServer(ReadReplyString(values)));
}

void TDialogEntryCheck::SetItemSecondValue(const std::string& item) {
  std::string values;
  if (item.empty() || link_.GetAttributeValues(item, false, values) != 0) return;
  ReadReplyString(values);
  link_.SetValue(item, QuoteForServer(ReadReplyString(values)));
}

bool TDialogEntryCheck::Run(TDialogServer& link, const std::vector<TDialogWidget*>& widgets,
                            const std::vector<TNewPageControl*>& pages,
                            const TButtonAction* okAction, bool focusFirst, int32_t& reason,
                            const uint64_t& layoutMoves) {
  std::string& text = text_;  // keeps its room from the last check
  text.clear();
  reasonCodes_.clear();
  reason = 0;
  TDialogWidget* failing = nullptr;
  failingItem_.clear();
  failingState_ = 0;
  for (size_t i = 1; i < tabMarkers_.size(); ++i) tabMarkers_[i] = 0;
  TRefreshContext context(link, widgets, single_, askedItem_);
  KnownContainers containers;
  // By index: a control the server's answers add meanwhile leaves the walk sound.
  for (size_t at = 0; at < widgets.size(); ++at) {
    TDialogWidget* w = widgets[at];
    // Looked at again only after a layout event, which a row's answers may
    // also bring about (a part made).
    if (hiddenAt_ != layoutMoves || hidden_.size() != widgets.size()) {
      hidden_.assign(widgets.size(), -1);
      hiddenAt_ = layoutMoves;
    }
    signed char& hidden = hidden_[at];
    if (hidden < 0) hidden = HiddenFromPerson(w, dialog_, containers);
    // A control the person cannot see cannot be completed: it holds no one up.
    if (hidden) continue;
    std::optional<TEntryRow> row = w->CheckEntryRow(context);
    if (!row) continue;
    int32_t wasReason = reason;
    bool ok = row->ok;
    const std::string& item = w->tiedItem();
    // Only a failing row marks its page or is let pass by it: an acceptable
    // one never looks for its page.
    TNewTabSheet* page = ok ? nullptr : PageOf(w);
    if (!ok) {
      reason = Combine(reason, row->state);
      MarkTabPage(page, row->state);
      if (row->listed) reasonCodes_.push_back(row->state);
    }
    if (row->line == TEntryRow::Line::kOwn) {
      auto [complete, valid] = StatusFlags(row->state, row->obligatory);
      AppendLine(text, item, complete, valid);
    } else if (row->line == TEntryRow::Line::kRunning) {
      auto [complete, valid] = StatusFlags(reason, row->obligatory);
      AppendLine(text, item, complete, valid);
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
    bool asked = single_ && item == askedItem_;
    if (single_ && !asked) ok = true;
    if (!ok && !failing) {
      failing = w;
      failingItem_ = item;
      failingState_ = row->state;
    }
    if (asked) break;
  }
  // The tab sheets, together and one by one.
  int complete = 1, valid = 1;
  for (size_t i = 1; i < tabMarkers_.size(); ++i) {
    if (tabMarkers_[i] == 1 || tabMarkers_[i] == 3) valid = 0;
    if (tabMarkers_[i] == 2 || tabMarkers_[i] == 3) complete = 0;
  }
  AppendLine(text, "TabSheet", complete, valid);
  std::string& tabLines = tabLines_;  // keeps its room from the last check
  tabLines.clear();
  for (size_t tag = 1; tag < tabMarkers_.size(); ++tag) {
    for (TNewPageControl* control : pages) {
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
        tabHead_.assign(name_)
            .append(".")
            .append(std::to_string(control->controlId))
            .append(".TabSheets[")
            .append(std::to_string(i + 1))
            .append("]");
        AppendLine(tabLines, tabHead_, c, v);
      }
      tabLines += "\r\n";
    }
  }
  failingPart_ = failing ? failing->FocusPart() : nullptr;
  if (focusFirst && failing) {
    if (QWidget* part = failing->FocusPart()) {
      ShowPagesHolding(part, dialog_);
      if (failing->FocusedOnFailure()) {
        part->setFocus(Qt::OtherFocusReason);
        focusedPart_ = part;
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
  text += tabLines;
  // The dialog's line ends the text.
  AppendFields(text, name_, complete, valid);
  if (okAction) MarkOkItems(*okAction, reason);
  link_.SetSelectionStatusData(text);
  return failing == nullptr;
}

void TDialogEntryCheck::MarkOkItems(const TButtonAction& a, int32_t reason) {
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

}  // namespace bremox::control
