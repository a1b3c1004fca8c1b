#include "client/widgets/dialog_widget.h"

#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <bit>

#include "client/widgets/dialog_server.h"

namespace bremox::widgets {

void TDialogWidget::ReportOnLeave(QObject* sender) {
  if (leaveHandler_) {
    leaveHandler_(sender);
    return;
  }
  if (!handler_) return;
  QTimer::singleShot(0, sender, [this, sender] { Report(sender, true); });
}

bool IsTrueWord(std::string_view word) {
  // Read where it is: a grid reads one for every row of a load.
  const size_t first = word.find_first_not_of(" \t");
  return first != std::string_view::npos && (word[first] == 'T' || word[first] == 't');
}

TObjectFlags ReadObjectFlags(std::string_view words) {
  // Each word read where it stands: a refresh reads every control's flags.
  // Words past the last are empty, so false.
  const auto next = [&words] {
    const size_t comma = words.find(',');
    const std::string_view word = words.substr(0, comma);
    words = comma == std::string_view::npos ? std::string_view() : words.substr(comma + 1);
    return IsTrueWord(word);
  };
  TObjectFlags f;
  f.isVisible = next();
  f.isEnabled = next();
  f.allowBlank = next();
  f.allowInvalid = next();
  f.sortInvalid = next();
  f.showInvalid = next();
  return f;
}

TRefreshContext::ItemAnswers& TRefreshContext::Answers(const std::string& item) {
  if (lastItem_ && *lastItem_ == item) return *lastAnswers_;
  // A widget asks with the same name every pass: where that name stands
  // finds its entry, the names compared, without hashing it.
  // Room for four times the widgets, so that names seldom share a place.
  if (store_.seen_.size() < 4 * widgets_.size() || store_.seen_.empty())
    store_.seen_.assign(std::bit_ceil(std::max<size_t>(64, 4 * widgets_.size())), {});
  const uint64_t spread = reinterpret_cast<uintptr_t>(&item) * 0x9E3779B97F4A7C15u;
  Store::Seen& seen = store_.seen_[spread >> (64 - std::countr_zero(store_.seen_.size()))];
  std::pair<const std::string, ItemAnswers>* entry =
      seen.name == &item && seen.entry->first == item ? seen.entry : nullptr;
  if (!entry) {
    // The map's entries stay where they are as it grows: they are kept by address.
    entry = &*store_.items_.try_emplace(item).first;
    seen = {&item, entry};
  }
  lastItem_ = &entry->first;
  lastAnswers_ = &entry->second;
  return entry->second;
}

const TRefreshContext::LogicalInfo& TRefreshContext::Info(const std::string& item) {
  ItemAnswers& a = Answers(item);
  if (a.infoPass != pass_) {
    // Asked with empty texts, as always, into the room the last pass left.
    LogicalInfo& in = a.info;
    in.values.clear();
    in.valids.clear();
    in.selection.clear();
    in.status = server_.GetLogicalInfo(item, in.values, in.valids, in.selection);
    a.infoPass = pass_;
  }
  return a.info;
}

const TRefreshContext::FlagWords& TRefreshContext::ObjectFlags(const std::string& item) {
  ItemAnswers& a = Answers(item);
  if (a.flagsPass != pass_) {
    FlagWords& f = a.flags;
    f.words.clear();
    f.status = server_.GetUSCdata(item, 8, f.words);
    a.flagsPass = pass_;
  }
  return a.flags;
}

bool TRefreshContext::Precision() {
  if (!precision_) precision_ = server_.GetPrecisionType();
  return *precision_;
}

void TDialogWidget::ShowFocusPart() {
  if (QWidget* part = FocusPart()) part->show();
}

void TDialogWidget::TakeFirstFocus(QWidget* part) {
  if (part) part->setFocus(Qt::OtherFocusReason);
}

QWidget* TDialogWidget::FocusPart() const {
  // The cross-cast is slow and its answer never changes: it is made once
  // (not while the widget is still being made, where it finds none).
  if (!widget_) widget_ = dynamic_cast<QWidget*>(const_cast<TDialogWidget*>(this));
  return widget_;
}

}  // namespace bremox::widgets
