// What every widget of a dialog window shares: the control id and tied item
// of its description record, its entry in the dialog's item list (Tag), its
// obligatory flag and reason code, and the one handler through which it
// reports to its dialog. The object flags are the six words the server gives
// for a tied object.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <string>

namespace bremox::widgets {

// The dialog's control-event handler: the sender is the widget (or its inner
// list), Commit asks for the value to go to the server.
using TControlEvent = std::function<void(QObject* sender, bool commit)>;

// Reason codes of the entry check.
inline constexpr int32_t kReasonAcceptable = 0;
inline constexpr int32_t kReasonInvalid = 1;
inline constexpr int32_t kReasonIncomplete = 2;
inline constexpr int32_t kReasonBoth = 3;

// Validity colours (red in the low byte).
inline constexpr uint32_t kInvalidTextColour = 0x0000FF;
inline constexpr uint32_t kExcludedTextColour = 0x808080;
inline constexpr uint32_t kDisabledBackColour = 0xC0C0C0;

// A flag word is true when, trimmed, it begins with "T" or "t".
bool IsTrueWord(const std::string& word);
// The text up to the first ",", trimmed, removed with its comma.
std::string NextField(std::string& text);

struct TObjectFlags {
  bool isVisible = true, isEnabled = true, allowBlank = true, allowInvalid = true,
       sortInvalid = true, showInvalid = true;
};
TObjectFlags ReadObjectFlags(std::string words);

class TDialogWidget {
 public:
  virtual ~TDialogWidget() = default;

  int32_t controlId() const { return controlId_; }
  void setControlId(int32_t id) { controlId_ = id; }
  const std::string& tiedItem() const { return tiedItem_; }
  virtual void SetTiedItem(const std::string& item) { tiedItem_ = item; }
  int32_t tag() const { return tag_; }
  void setTag(int32_t tag) { tag_ = tag; }
  void SetEventHandler(TControlEvent handler) { handler_ = std::move(handler); }
  bool HasEventHandler() const { return static_cast<bool>(handler_); }
  int32_t reason() const { return reason_; }

 protected:
  void Report(QObject* sender, bool commit) {
    if (handler_) handler_(sender, commit);
  }
  int32_t reason_ = kReasonAcceptable;

 private:
  int32_t controlId_ = 0;
  int32_t tag_ = -1;
  std::string tiedItem_;
  TControlEvent handler_;
};

}  // namespace bremox::widgets
