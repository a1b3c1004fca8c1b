// What every widget of a dialog window shares: the control id and tied item
// of its description record, its entry in the dialog's item list (Tag), its
// obligatory flag and reason code, and the one handler through which it
// reports to its dialog; and the contract through which the dialog loads,
// checks, writes and focuses its widgets without knowing their kinds. The
// object flags are the six words the server gives for a tied object.
#pragma once

#include <QObject>
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class QWidget;

namespace bremox::widgets {

// The dialog's control-event handler: the sender is the widget that reports
// (a composite widget reports itself), Commit asks for the value to go to the
// server.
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
bool IsTrueWord(std::string_view word);

struct TObjectFlags {
  bool isVisible = true, isEnabled = true, allowBlank = true, allowInvalid = true,
       sortInvalid = true, showInvalid = true;
};
TObjectFlags ReadObjectFlags(std::string_view words);

class TDialogServer;
class TDialogWidget;
struct TButtonAction;

// One pass of the dialog over its widgets: the server, the dialog's widgets
// (a group of radio buttons or hot spots answers together), and SINGLE mode.
// A refresh reads each item's logical info and object flags once, however
// many widgets show the item.
class TRefreshContext {
 public:
  struct LogicalInfo {
    int16_t status = -1;
    std::string values, valids, selection;
    // The engine answers -1 for an item that has no value yet, after writing
    // its values and valid values: an unanswered list still offers them.
    bool Usable() const { return status == 0 || !values.empty(); }
  };
  struct FlagWords {
    int16_t status = -1;
    std::string words;
  };

  // What the answers of a dialog's refreshes are read into, kept from one
  // refresh to the next: each pass asks for every answer again, into the
  // entry and the texts' room the last one left.
  class Store {
    friend class TRefreshContext;
    // What a pass read of one item, and which pass read it.
    struct ItemAnswers {
      LogicalInfo info;
      FlagWords flags;
      uint64_t infoPass = 0, flagsPass = 0;
    };
    std::unordered_map<std::string, ItemAnswers> items_;
    // By where the name a widget asks with stands (its tied item): the entry
    // that name found last. The entries stay where they are as the map grows.
    struct Seen {
      const std::string* name = nullptr;
      std::pair<const std::string, ItemAnswers>* entry = nullptr;
    };
    std::vector<Seen> seen_;  // made at the first lookup
    uint64_t passes_ = 0;
    bool inUse_ = false;  // a pass reads into it
  };

  // `store`: the dialog's, kept across refreshes; none (or one a pass under
  // way reads into), one of its own.
  TRefreshContext(TDialogServer& server, const std::vector<TDialogWidget*>& widgets, bool single,
                  std::string askedItem, Store* store = nullptr)
      : server_(server),
        widgets_(widgets),
        single_(single),
        asked_(std::move(askedItem)),
        store_(store && !store->inUse_ ? *store : own_),
        pass_(++store_.passes_) {
    store_.inUse_ = true;
  }
  ~TRefreshContext() { store_.inUse_ = false; }
  TRefreshContext(const TRefreshContext&) = delete;
  TRefreshContext& operator=(const TRefreshContext&) = delete;

  TDialogServer& server() const { return server_; }
  const std::vector<TDialogWidget*>& widgets() const { return widgets_; }
  // SINGLE mode: the widgets of every item but the asked one stay disabled.
  bool LockedOut(const std::string& item) const { return single_ && item != asked_; }
  const LogicalInfo& Info(const std::string& item);
  const FlagWords& ObjectFlags(const std::string& item);
  // The engine's precision setting, read once when a text needs it.
  bool Precision();

 private:
  using ItemAnswers = Store::ItemAnswers;
  ItemAnswers& Answers(const std::string& item);

  TDialogServer& server_;
  const std::vector<TDialogWidget*>& widgets_;
  bool single_;
  std::string asked_;
  Store own_;
  Store& store_;
  uint64_t pass_;  // this pass's number in the store
  // A group's widgets and a widget's two reads ask for the item just asked
  // for: that one is found without a lookup.
  const std::string* lastItem_ = nullptr;  // the key of lastAnswers_ in the store
  ItemAnswers* lastAnswers_ = nullptr;
  std::optional<bool> precision_;
};

// A widget's row of the entry check.
struct TEntryRow {
  bool ok = true;
  // The widget's reason code; when not ok it joins the dialog's reason and
  // marks the widget's tab page.
  int32_t state = 0;
  // A failing state is listed among the check's reason codes.
  bool listed = true;
  // The status line: none, from the widget's own state, or from the
  // dialog's reason as it stands after this widget.
  enum class Line { kNone, kOwn, kRunning } line = Line::kOwn;
  bool obligatory = false;
};

// What a widget's report asks of the dialog besides its value. Read while the
// widget reports, since some flags stand only during the report.
struct TEventFlags {
  // The user asked to complete the dialog from inside the widget: the entry
  // check, then the exit check when the entries are acceptable (or anyway).
  bool accept = false;
  bool exitAnyway = false;
  // "Make Valid": the change goes over as a make-valid request.
  bool makeValid = false;
};

// A committed value written to the server.
struct TSubmitted {
  std::string item;  // the item the dialog event names; empty: none
  std::string text;  // what was written
  int16_t status = 0;
  bool makeValid = false;  // handed over as a make-valid request
};

// The parts of a widget that carry its name: a few, held in place, since a
// refresh asks every widget for them.
class TNamingParts {
 public:
  static constexpr size_t kMax = 4;
  TNamingParts() = default;
  TNamingParts(std::initializer_list<QWidget*> parts) {
    if (parts.size() > kMax) throw std::length_error("a widget names at most four parts");
    for (QWidget* p : parts) parts_[size_++] = p;
  }
  QWidget* const* begin() const { return parts_.data(); }
  QWidget* const* end() const { return parts_.data() + size_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  std::array<QWidget*, kMax> parts_{};
  size_t size_ = 0;
};

// How a screen reader names a widget: by the label beside its field, else by
// its item's question, else by the item's name.
struct TNaming {
  QWidget* field = nullptr;  // none: the widget is not named so
  TNamingParts parts;        // what carries the name
  std::string item;
  // A radio button or hot spot is named with its group.
  bool group = false;
  // A click area shows nothing of its own: it is called by its action.
  bool byAction = false;
};

class TDialogWidget {
 public:
  virtual ~TDialogWidget() = default;

  // The contract. Loads value, validity and flags during a refresh.
  virtual void RefreshFromServer(TRefreshContext&) {}
  // Shows its caption template with its embedded texts expanded.
  virtual void RefreshCaption(TRefreshContext&) {}
  // Pictures, text boxes and hot spots: true when the picture page must be
  // laid out again.
  virtual bool RefreshPicture(TRefreshContext&) { return false; }
  // Its row of the entry check; none when it takes no part.
  virtual std::optional<TEntryRow> CheckEntryRow(TRefreshContext&) { return std::nullopt; }
  virtual bool IsObligatory() const { return false; }
  virtual TEventFlags TakeEventFlags() { return {}; }
  // Writes the value of a committed change; none when nothing was written
  // and nothing is to be handed over. `closing`: the dialog is going.
  virtual std::optional<TSubmitted> SubmitValue(TDialogServer&, bool /*makeValid*/,
                                                bool /*closing*/) {
    return std::nullopt;
  }
  // Whether the written change goes to the run as a dialog event.
  virtual bool HandsOverChange(bool actionPending, const TSubmitted&) { return actionPending; }
  // The final write as the dialog exits with OK; `report` hears each status.
  virtual void WriteFinalValue(TDialogServer&, const std::function<void(int16_t)>&) {}
  // The dialog action of a button; none for other widgets.
  virtual const TButtonAction* ButtonAction() const { return nullptr; }
  // What the person is told when the dialog's OK fails on this widget's own
  // entry (`entry` names it): a typed text that is no value of its kind.
  // None where the application's message is the one to show.
  virtual std::optional<std::string> RefusalText(const std::string& /*entry*/) const {
    return std::nullopt;
  }
  // A text button's press waits behind value changes reported after it.
  virtual bool WaitsBehindChanges() const { return false; }
  // The part that takes the keyboard focus.
  virtual QWidget* FocusPart() const;
  // The stop Tab reaches: the focus part, one per radio or hot-spot group,
  // none on the picture page.
  virtual QWidget* TabStop(const std::vector<TDialogWidget*>&) const { return FocusPart(); }
  // Pictures, text boxes and hot spots: placed by the picture page, no stop.
  virtual bool OnPicturePage() const { return false; }
  // The entry check focuses a failing widget's part (not a radio button or
  // hot spot, which a focus would choose).
  virtual bool FocusedOnFailure() const { return true; }
  // The stop Tab goes on from while the focus is in this widget: its group's
  // stop for a radio button or hot spot (a click may have focused another
  // member); none where the focus stands at its own stop.
  virtual QWidget* GroupTabStop(const std::vector<TDialogWidget*>&) const { return nullptr; }
  // The dialog on screen gives its first stop, `part`, the focus. A radio
  // button takes none (a focus would choose it); an edit shows its text
  // whole, not selected.
  virtual void TakeFirstFocus(QWidget* part);
  // Keys the dialog asks about before the focused `part` sees them.
  // An arrow key: true when the widget used it (a radio button moves the
  // choice within its group).
  virtual bool ArrowKey(bool /*next*/, const std::vector<TDialogWidget*>& /*all*/) { return false; }
  // Enter means something in the part itself (a list accepts its entry, an
  // edit takes its value, a grid its cell), so it presses no OK button.
  virtual bool KeepsEnter(const QWidget* /*part*/) const { return false; }
  // A button pressed as a click presses it (Enter on it, its function key);
  // false when it takes no press (disabled, or no button).
  virtual bool PressButton() { return false; }
  // The dialog is on screen: focus moves are the user's from now on.
  virtual void DialogShown() {}
  virtual TNaming Naming() const { return {}; }
  // The server's SETFOCUS: a widget the dialog names as its own control (an
  // array list or cell) asks the server by that name whether and how it shows.
  virtual std::optional<std::string> DialogControlName() const { return std::nullopt; }
  virtual void ShowAsServerSays(bool /*visible*/, bool /*multiLine*/) {}
  // Shows the part that takes the focus.
  virtual void ShowFocusPart();
  // Grids write what their editor holds when the focus is in them.
  virtual void SaveBeforeExit(QWidget* /*focus*/) {}

  int32_t controlId() const { return controlId_; }
  void setControlId(int32_t id) { controlId_ = id; }
  const std::string& tiedItem() const { return tiedItem_; }
  virtual void SetTiedItem(const std::string& item) { tiedItem_ = item; }
  int32_t tag() const { return tag_; }
  void setTag(int32_t tag) { tag_ = tag; }
  void SetEventHandler(TControlEvent handler) { handler_ = std::move(handler); }
  // Where a report made on leaving the widget goes (see ReportOnLeave).
  void SetLeaveHandler(std::function<void(QObject* sender)> handler) {
    leaveHandler_ = std::move(handler);
  }
  bool HasEventHandler() const { return static_cast<bool>(handler_); }
  int32_t reason() const { return reason_; }

 protected:
  void Report(QObject* sender, bool commit) {
    if (handler_) handler_(sender, commit);
  }
  // A committed change reported as the focus leaves the widget: the dialog
  // answers it once the focus has moved on, and before anything the same
  // gesture reports next (the button a click presses). Without a dialog's
  // leave handler it is reported from a fresh event.
  void ReportOnLeave(QObject* sender);
  int32_t reason_ = kReasonAcceptable;

 private:
  int32_t controlId_ = 0;
  int32_t tag_ = -1;
  std::string tiedItem_;
  TControlEvent handler_;
  std::function<void(QObject*)> leaveHandler_;
  mutable QWidget* widget_ = nullptr;  // this widget as a QWidget, once asked
};

}  // namespace bremox::widgets
