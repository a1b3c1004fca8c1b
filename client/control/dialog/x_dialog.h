// The window of one dialog of the running application: a child widget in the
// control's scroll area with its own caption bar. It asks the server for the
// dialog's description, applies the dialog's own record (bounds, caption,
// colour, flags), and ends through its exit code, which the dialog runner
// turns into the next reply.
#pragma once

#include <QFrame>
#include <QIcon>
#include <QPointer>
#include <QUrl>
#include <QVector>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "client/control/base/client_action.h"
#include "client/control/base/server_link.h"
#include "client/control/dialog/dialog_server_link.h"
#include "client/control/dialog/x_dialog_check.h"
#include "client/control/dialog/x_dialog_description.h"
#include "client/control/dialog/x_dialog_events.h"
#include "client/control/dialog/x_dialog_kinds.h"
#include "client/widgets/dialog_widget.h"
#include "client/widgets/i_button.h"
#include "client/widgets/x_button.h"
#include "client/widgets/x_date_edit.h"

class QDate;
class QKeyEvent;
class QLabel;
class QTemporaryDir;

namespace bremox::widgets {
class TDialogWidget;
class TUSCHost;
class TXLogical;
class TXRadioButton;
class TXArrayList;
class TXImageList;
class TXHotSpot;
class TXDateEdit;
class TXNumeric;
class TXCheckBox;
class TXArrayValue;
}  // namespace bremox::widgets

namespace bremox::control {

class TCaptionBar;
class TNewPageControl;
class TNewTabSheet;

// What F1 on a list value may open: http, https and mailto links and
// existing local files; an empty URL for anything else.
QUrl OpenableLink(const std::string& link);

using bremox::widgets::FormatDialogDate;

// How a dialog ends. The numbers are its exit codes as a host reads them
// (TXDialog::exitCode); inside the client only the names are used.
enum class TDialogExit : int32_t {
  kUndecided = -666,  // still open
  kOk = 0,
  kBack = 1,
  kExit = 2,
  kAgainDefs = 3,
  kAgainNoDefs = -3,
  kValidate = 4,
  // The codes of a hand-over (TDialogHandOver): the dialog stays open.
  kMacro = 5,
  kStoredAction = 99,
};

// The dialog stays open and hands the run an action: a macro's procedure, a
// stored action (a change, VALIDATE, the exit procedure), or none (a change
// without an item: an empty text goes out).
struct TDialogHandOver {
  std::optional<TAction> action;
};

// What a dialog gives the run: an exit, after which it waits to be released,
// or a hand-over, after which it goes on.
using TDialogReply = std::variant<TDialogExit, TDialogHandOver>;

// What came of a reply that keeps the dialog open: the engine's next stop is
// this dialog again (`resent`), with the re-send's answer field; `passed`:
// nothing went out, the dialog's stop had passed before it.
struct TDialogReplyOutcome {
  bool resent = false;
  std::string answer;
  bool passed = false;
};

// Dialog modes of the DIALOG request.
inline constexpr uint8_t kModeNormal = 1;
inline constexpr uint8_t kModeSingle = 2;
inline constexpr uint8_t kModeConstraint = 3;

// The area of a dialog on which its controls are placed.
class TDialogBody : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;
};

// The window holds its controls and forwards the jobs it is given: reading
// the description (TDialogDescriptionReader) with the table of kinds, which
// reaches the window only as a TKindContext (x_dialog_kinds.h), taking the
// widgets' reports in order (TDialogEventQueue) and checking the entries
// (TDialogEntryCheck).
class TXDialog : public QFrame, private TDialogDescriptionReader::Dialog, private TKindContext {
  Q_OBJECT

 public:
  // Builds the window from the server's description; raises OleException or
  // ConversionError when the server or the description fails. Without
  // `show` the window waits to be shown by whoever listens to it, so that
  // what its first show hands over reaches the run.
  TXDialog(QWidget* parent, bool nativeApp, const std::string& appFile,
           const std::string& askedItem, uint8_t mode, const std::string& dialogKey,
           const std::string& dialogName, ServerLink server, bool show = true);

  // A re-sent dialog with the refresh field: only the changed records.
  void RefreshControls();
  void RefreshCaption();

  // The exit check with the dialog's OK buttons; true when the dialog exits.
  // While the answer to the exit procedure it handed over is awaited, a
  // further check hands over nothing and is false.
  bool CheckDialogExit();
  bool CheckDialogExit(bremox::widgets::TXButton* button, bremox::widgets::TIButton* image);
  // The server's answer to the exit procedure (1 exit, 2 check again, 0 stay).
  void ExitProcAnswer(int32_t answer);
  // Who hears the dialog's replies: the run, or a test. Without one
  // a reply goes nowhere and counts as answered by this dialog again.
  using ReplyHandler = std::function<TDialogReplyOutcome(TXDialog&, const TDialogReply&)>;
  void SetReplyHandler(ReplyHandler handler) { replyHandler_ = std::move(handler); }
  // What the dialog handed over was not taken (the engine refused it, or its
  // stop had passed): the dialog takes the person's next answer, shown again
  // at once with `show`, else when the engine shows it again.
  void TakeBackExit(bool show);
  // The close confirmation: true when the person agrees to leave.
  bool ConfirmClose();
  // The close of the window (its own, or the host's window holding it): when
  // ConfirmClose agrees, the dialog exits with EXIT. True when it did.
  bool CloseQuery();

  // Events of the widgets. A null sender re-reads every value from the
  // server. A button pressed while the focus stays in a field (its function
  // key, its mnemonic, Enter in the field) leaves the field first, as a
  // click does, so that the field's change goes out with its event ahead of
  // the press.
  void HandleControlEvent(QObject* sender, bool commit) override;
  // A change reported as the focus leaves its widget: answered once the focus
  // has moved on, and ahead of whatever the same gesture does next.
  void HandleLeaveReport(QObject* sender) override { events_.PostLeave(sender); }
  // The server re-sent this dialog: the page procedures it owes first, then
  // values again, then the entry check.
  void RecheckDialog();
  // A change a widget holds back (a grid's deselection, until no double
  // click can follow) goes out now: nothing may follow an answer to the stop.
  void SendHeldChanges();
  void RefreshControlValues();
  // True when every entry is acceptable; `reason` is the combined code.
  bool CheckDialogEntries(bool focusFirst, int32_t& reason);
  // The pressed button's action; true when the dialog exited.
  bool DoButtonAction(QObject* button);
  // The server's SETFOCUS ("item" or "x,id") and SETMOUSEPOINTER requests.
  bool FocusControlPath(const std::string& target);
  bool SetDialogCursor(int32_t kind);
  // F1..F10 and the access word; true when the key was used.
  bool DialogKeyDown(int key, Qt::KeyboardModifiers modifiers);
  void PrintDialog();

  // What the description built, in control-list order.
  struct ControlEntry {
    int32_t tabOrder;
    QObject* widget;
    bremox::widgets::TDialogWidget* dialogWidget;  // the same widget, by its contract
  };
  const std::vector<ControlEntry>& controls() const { return controls_; }
  QObject* FindControlById(int32_t id) const override;
  const std::vector<TNewPageControl*>& pageControls() const { return pageControls_; }
  const std::vector<std::string>& tabControlIds() const { return reader_.tabControlIds(); }
  const std::vector<std::string>& itemList() const { return reader_.itemList(); }
  int32_t tabMarker(int32_t tag) const { return check_.tabMarker(tag); }
  QWidget* body() const override { return body_; }
  QWidget* firstFocusControl() const { return firstFocus_; }
  // Where Tab goes, in order: the controls a person can reach now (shown and
  // enabled), a page control's tab bar in its place followed by the controls
  // of its shown page, one stop for each group of radio buttons or hot spots.
  std::vector<QWidget*> TabStops() const;
  bremox::widgets::TXButton* okButton() const { return okButton_; }
  const std::vector<int32_t>& reasonCodes() const { return check_.reasonCodes(); }
  // The hidden game the access word opened, while it is open.
  QWidget* game() const { return game_; }
  // The picture page: the dialog's pictures, text boxes and hot spots.
  bremox::widgets::TXImageList* imageList() override;
  // Where a damaged description stopped being read; empty when whole.
  const std::string& descriptionError() const { return reader_.error(); }

  // The exit that went out; undecided while the dialog is open.
  TDialogExit exitKind() const { return exit_.value_or(TDialogExit::kUndecided); }
  // Its number, as a host reads it.
  int32_t exitCode() const { return static_cast<int32_t>(exitKind()); }
  uint8_t mode() const override { return mode_; }
  const std::string& key() const { return key_; }
  const std::string& name() const { return name_; }
  const std::string& caption() const override { return caption_; }
  bool runItemProcedures() const { return runItemProcedures_; }
  void setRunItemProcedures(bool on) { runItemProcedures_ = on; }
  // The dialog has handed over its exit; it waits to be released.
  bool exitHandedOver() const { return exit_.has_value(); }
  bool canExitProcedure() const { return canExitProcedure_; }
  bool oldConstraints() const override { return oldConstraints_; }
  uint32_t colour() const { return colour_; }
  bool hasCaptionBar() const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  // Tab and Shift+Tab go round the dialog's own stops.
  bool focusNextPrevChild(bool next) override;
  void focusInEvent(QFocusEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // What the description reader builds into.
  void ApplyDialogRecord(std::string_view& text, bool refresh) override;
  void CreateTabControl(std::string_view& text, int32_t id, QObject* found, bool visible,
                        bool refresh) override;
  void AddControl(QObject* widget, bremox::widgets::TDialogWidget* dialogWidget) override;
  void SetTabOrder(QObject* widget, int32_t order) override;
  QWidget* FindParentPage(int32_t number) override;
  // Reads a whole or a refreshing description through the reader.
  void ReadDescription(const std::string& description, bool refresh);
  // What the table of kinds reaches of the window.
  QObject* receiver() override { return this; }
  ServerLink& server() override { return link_->link(); }
  TDialogServerLink& link() override { return *link_; }
  const std::string& askedItem() const override { return askedItem_; }
  bool showMarkers() const override { return showMarkers_; }
  bool shown() const override { return isVisible(); }
  int32_t TaggedItemType(int32_t tag) const override { return reader_.itemTypes()[tag - 1]; }
  bool hasOkButton() const override { return okButton_ || okImageButton_; }
  void SetOkButton(bremox::widgets::TXButton* button) override { okButton_ = button; }
  void SetOkImageButton(bremox::widgets::TIButton* button) override { okImageButton_ = button; }
  // The object grid's way to the server and the window.
  std::unique_ptr<bremox::widgets::TUSCHost> MakeUSCHost() override;
  // The file the engine wrote for a picture the dialog holds, by its bounds.
  std::string HeldPictureFile(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
  // Re-renders pictures and text boxes and lays out the picture page when
  // anything changed.
  void RefreshPictures(bremox::widgets::TRefreshContext& context);
  // Accessible names: each control's label (the text box beside it), else
  // its item's question; radio and hot-spot groups likewise (x_dialog_names.cpp).
  // `required` holds each control's obligation as a refresh just read it;
  // without it the controls are asked.
  void NameControls(const std::vector<char>* required = nullptr);
  const std::string& QuestionOf(const std::string& item);
  // The name a reader hears for an item without a label: its question on
  // one line, else the item's name.
  const QString& SpokenName(const std::string& item);
  void ShowEntryWhyInvalid(const std::string& item, const std::string& value,
                           const std::string& title) override;
  int16_t ItemType(const std::string& item, int32_t& type, int32_t& extra) override {
    return reader_.ItemType(item, type, extra);
  }
  void AssignTabOrder();
  // Grows the window until every control of the description shows whole.
  void FitControls();
  // The widgets of the control list, by their contract.
  // The widgets in control-list order, kept beside the controls: a re-check
  // walks them twice and makes no copy.
  const std::vector<bremox::widgets::TDialogWidget*>& Widgets() const { return widgets_; }
  // A widget reads its value, validity and flags from the server.
  void LoadFromServer(bremox::widgets::TDialogWidget* widget) override;
  // The dialog filters the events of `widget` and everything placed on it.
  void WatchWidgets(QWidget* widget);
  // The control whose widget is `w` or holds it; none for the dialog's own parts.
  bremox::widgets::TDialogWidget* HolderOf(const QWidget* w) const;
  void UpdateRadioPageFlags();
  void PageChanged(TNewPageControl* control);
  TDialogReplyOutcome HandOverProcedure(const std::string& procedure);
  // A page's enter or leave procedure. One the dialog could not hand over
  // while another stop was up is owed, and goes out when the server shows
  // the dialog again, in the order the pages changed.
  void HandOverPageProcedure(const std::string& procedure);
  QVector<QIcon> MarkerIcons();

  // The dialog's answer to one event of its queue.
  void ProcessEvent(const TDialogEventQueue::Event& e);
  void SubmitControlValue(bremox::widgets::TDialogWidget* sender, bool makeValid);
  std::vector<bremox::widgets::TXRadioButton*> RadioButtons() const;
  void WriteAllValues();
  void ShowWhyInvalid(bremox::widgets::TXLogical* widget, const QString& name,
                      const QString& title) override;
  void OpenValueLink(bremox::widgets::TXLogical* widget, int32_t index) override;

  // Gives the run the dialog's reply. An exit goes out once: the dialog then
  // waits to be released, whatever events were still on their way.
  TDialogReplyOutcome Reply(TDialogReply reply);
  // The dialog's exit goes out; outside SINGLE mode the window leaves the screen.
  void Leave(TDialogExit exit);
  // CONSTRAINT mode: the server validates the values; the run object sends
  // VALIDATE and dispatches the stop it answers. True when the server
  // answered with this dialog again.
  bool RunValidate();
  // The exit check with the action of the OK button pressed (none: no OK button).
  bool CheckDialogExitWith(const bremox::widgets::TButtonAction* okAction);
  // The action of the dialog's OK button, the text one first.
  const bremox::widgets::TButtonAction* OkAction() const;
  // A key pressed in `w`: true when the dialog used it.
  bool KeyUsed(QWidget* w, QKeyEvent* key);
  // `button` is pressed while the focus is in another control's field: the
  // field is left for the button (or for none, where the button takes no
  // focus). Gives the field left; none when the focus was elsewhere.
  QWidget* LeaveFieldFor(bremox::widgets::TDialogWidget* button);
  bool FinishDialogExit(bool ok, int32_t reason, const bremox::widgets::TButtonAction* okAction);
  // OK was refused: says which entry stops it and why, then puts the focus
  // back on that entry (its page is already up).
  void ShowRefusal();

  // The dialog's one way to the server, its widgets' too: failures raise to
  // the event loop's guard.
  TDialogServerLink* link_ = nullptr;
  std::string name_, key_, askedItem_, appFile_;
  std::string captionTemplate_, caption_;
  bool captionShown_ = false;  // caption_ is what the window shows
  uint8_t mode_ = 0;
  bool native_ = false;
  // The exit (OK, BACK, EXIT, AGAIN) that went to the run; none while the
  // dialog takes the person's answer.
  std::optional<TDialogExit> exit_;
  ReplyHandler replyHandler_;
  // The exit procedure went to the server; its answer is still to come.
  bool awaitingExitAnswer_ = false;
  std::deque<std::string> owedProcedures_;  // page procedures not handed over yet
  bool runItemProcedures_ = true, showMarkers_ = false;
  bool canExitProcedure_ = false, oldConstraints_ = false;
  uint32_t colour_ = 0;
  QWidget* body_ = nullptr;
  std::map<int32_t, TControlKind> kinds_;
  TDialogDescriptionReader reader_;
  TDialogEventQueue events_;
  TDialogEntryCheck check_;
  std::vector<ControlEntry> controls_;
  std::vector<bremox::widgets::TDialogWidget*> widgets_;  // controls_' widgets
  // The re-reads' answers, in room kept from one refresh to the next.
  bremox::widgets::TRefreshContext::Store refreshed_;
  std::vector<TNewPageControl*> pageControls_;
  struct Question {
    std::string text;  // as the server gave it
    QString spoken;    // SpokenName, once asked for
  };
  std::unordered_map<std::string, Question> questions_;  // by item
  // What NameControls set last, so that a refresh that changes no name or
  // required mark touches no widget (x_dialog_names.cpp). Dropped when a
  // description is read, which names parts by their items.
  struct NamingRecord;
  std::shared_ptr<NamingRecord> named_;
  // Moves with every event that may move a name (a widget added, removed,
  // moved, resized, shown, hidden, given another parent or font) and when
  // the controls are put in another order.
  uint64_t layoutMoves_ = 0;
  std::vector<char> required_;  // each control's obligation, as the last refresh read it
  QVector<QIcon> markerIcons_;
  QPointer<bremox::widgets::TXButton> okButton_;
  QPointer<bremox::widgets::TIButton> okImageButton_;
  QPointer<QWidget> firstFocus_;
  QPointer<QWidget> lastFocus_;  // the control that last had the focus
  int32_t activeTabNumber_ = 1;
  size_t accessPos_ = 0;
  std::string accessWord_ = "PLOVEK";
  QPointer<QWidget> game_;
  bremox::widgets::TXImageList* imageList_ = nullptr;
  // The folder the engine wrote the dialog's own pictures to, once asked.
  std::string pictureFolder_;
  bool picturesWritten_ = false;
  TCaptionBar* captionBar_ = nullptr;
};

}  // namespace bremox::control
