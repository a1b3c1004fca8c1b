#include "client/widgets/dialog_widget.h"

#include <QTimer>
#include <QWidget>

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
  // The map's entries stay where they are as it grows: the last is kept by address.
  auto& entry = *items_.try_emplace(item).first;
  lastItem_ = &entry.first;
  lastAnswers_ = &entry.second;
  return entry.second;
}

const TRefreshContext::LogicalInfo& TRefreshContext::Info(const std::string& item) {
  ItemAnswers& a = Answers(item);
  if (!a.info) {
    LogicalInfo in;
    in.status = server_.GetLogicalInfo(item, in.values, in.valids, in.selection);
    a.info = std::move(in);
  }
  return *a.info;
}

const TRefreshContext::FlagWords& TRefreshContext::ObjectFlags(const std::string& item) {
  ItemAnswers& a = Answers(item);
  if (!a.flags) {
    FlagWords f;
    f.status = server_.GetUSCdata(item, 8, f.words);
    a.flags = std::move(f);
  }
  return *a.flags;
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
