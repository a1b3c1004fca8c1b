// How a dialog window ends or hands control back: its buttons, the exit check
// with its questions and the application's exit procedure, the final writing
// of every value, the close question, function keys, the server's focus and
// pointer requests, and printing.
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPrinter>
#include <QTableView>
#include <QUrl>

#include "client/control/falling_blocks_form.h"
#include "client/control/new_page_control.h"
#include "client/control/report_forms.h"
#include "client/control/sav_file.h"
#include "client/control/services.h"
#include "client/control/string_routines.h"
#include "client/control/why_invalid_form.h"
#include "client/control/x_dialog.h"
#include "client/widgets/i_button.h"
#include "client/widgets/qt_text.h"
#include "client/widgets/reply_fields.h"
#include "client/widgets/wait_cursor.h"
#include "client/widgets/x_array_list.h"
#include "client/widgets/x_array_value.h"
#include "client/widgets/x_button.h"
#include "client/widgets/x_date_edit.h"
#include "client/widgets/x_hot_spot.h"
#include "client/widgets/x_logical.h"
#include "client/widgets/x_numeric.h"
#include "client/widgets/x_radio_button.h"

namespace bremox::control {

using namespace bremox::widgets;
namespace kp = kq::platform;

void TXDialog::PostClosed() {
  // Exiting and open guard against a second exit: a value committed late,
  // or a second button, after the exit went out would leave the run two
  // replies for one stop.
  if (exitHandedOver_) return;
  // A macro or stored action is handed over while the dialog lives on, so it may post again; any
  // other code is final. The flag is set before the signal, so a call made from within a receiver
  // returns at once.
  if (exitCode_ != kExitMacro && exitCode_ != kExitStoredAction) exitHandedOver_ = true;
  emit closed(this);
}

// Returns true only when an OK, or a macro button that confirms by itself, completed the exit.
// Back, Exit and Again return false even though they post their own exit code.
bool TXDialog::DoButtonAction(QObject* sender) {
  auto* pressed = dynamic_cast<TDialogWidget*>(sender);
  const TButtonAction* action = pressed ? pressed->ButtonAction() : nullptr;
  if (!action) return false;
  // A press that arrives after the exit went out changes nothing.
  if (exitHandedOver_) return false;
  const TButtonAction& a = *action;
  auto leave = [this](int32_t code) {
    exitCode_ = code;
    exiting_ = true;
    // In single mode the window is neither hidden nor marked closed; singleClosePosted_ is set
    // instead, which keeps FinishDialogExit from posting a second time.
    if (mode_ == kModeSingle) {
      singleClosePosted_ = true;
    } else {
      hide();
      open_ = false;
    }
    PostClosed();
  };
  switch (a.buttonType) {
    case kButtonOk:
      return CheckDialogExitWith(action);
    case kButtonBack:
      leave(kExitBack);
      return false;
    case kButtonExit:
      exitCode_ = kExitExit;
      // Without exitCheck the window leaves at once. Otherwise ConfirmClose asks, and after a
      // refusal the dialog stays open with nothing posted.
      if (!a.exitCheck || ConfirmClose()) {
        hide();
        open_ = false;
        PostClosed();
      }
      return false;
    case kButtonAgain: {
      int answer =
          ShowMessage("Run again with defaults?", caption_, kp::MB_YESNOCANCEL | MB_ICONQUESTION);
      // Yes runs again with defaults, No without them, and Cancel leaves the exit code and the
      // window as they were.
      if (answer == kp::IDYES || answer == kp::IDNO) {
        exitCode_ = answer == kp::IDYES ? kExitAgainDefs : kExitAgainNoDefs;
        exiting_ = true;
        hide();
        open_ = false;
        PostClosed();
      }
      return false;
    }
    case kButtonHelp: {
      std::string file;
      server_.GetSystemItem("HELP", file);
      if (file.empty()) {
        ShowMessage("Cannot find the <blank> help file.", "Korvane Quenvari",
                    kp::MB_OK | MB_ICONWARNING);
        return false;
      }
      int32_t context = a.helpLiteral;
      // The help context comes either from the button's literal or from the current value of an
      // attribute at the server. An empty value ends the request without a message.
      if (a.isHelpAttOrLit) {
        std::string value;
        server_.GetValue(a.helpAttribute, value);
        std::string first = ReplyStringOf(value);
        if (value.empty() || first.empty()) return false;
        context = ReplyIntOf(first);
      }
      if (!CurrentHelpService().ShowHelp(file, context))
        ShowMessage("Cannot find the " + file + " help file.", "Korvane Quenvari",
                    kp::MB_OK | MB_ICONWARNING);
      return false;
    }
    case kButtonMacro:
      if (a.macroProcedure.empty()) return false;
      HandOverProcedure(a.macroProcedure);
      // The procedure may have changed values at the server, so the widgets are refreshed before
      // the exit check reads them. The check then uses this button's own attributes, not those of
      // the OK button.
      if (a.macroAutoOk) {
        RefreshControlValues();
        return CheckDialogExitWith(action);
      }
      return false;
    case kButtonSave: {
      // The widgets are refreshed from the server before its state string is fetched. The file is
      // written only when that call returns 0; only a failed write brings a message.
      RefreshControlValues();
      std::string cud, error;
      if (server_.GetCUDstring(cud, false) == 0 && !WriteSavFile(appFile_, cud, error))
        ShowMessage(error, "Error", kp::MB_OK | kp::MB_ICONERROR);
      return false;
    }
    case kButtonHow: {
      TXHowDlg how(this, a.briefHowText, server_);
      how.exec();
      return false;
    }
    case kButtonPrint:
      PrintDialog();
      return false;
    default:
      return false;
  }
}

bool TXDialog::CheckDialogExit() {
  return CheckDialogExit(okButton_, okImageButton_);
}

// The push button goes before the image button. With neither, the action is null: failing entries
// then hold the dialog without a question, while passing ones still let it exit.
bool TXDialog::CheckDialogExit(TXButton* button, TIButton* image) {
  return CheckDialogExitWith(button ? &button->action : image ? &image->action : nullptr);
}

bool TXDialog::CheckDialogExitWith(const TButtonAction* okAction) {
  // A grid that holds the focus as the dialog exits writes its cells first.
  QWidget* focus = QApplication::focusWidget();
  for (TDialogWidget* w : Widgets()) w->SaveBeforeExit(focus);
  int32_t reason = 0;
  // The check runs even when a procedure decides, because it also sets the markers, the focus and
  // the server's status text. Its result is dropped in that case, and ExitProcAnswer checks again
  // if the answer asks for it.
  bool ok = CheckDialogEntries(true, reason);
  std::string exitProc;
  server_.GetSystemItem("DLGEXITPROC", exitProc);
  if (!exitProc.empty() || canExitProcedure_) {
    // The server runs the procedure and re-sends the dialog with its answer.
    int32_t saved = exitCode_;
    // The exit code is lent to the hand-over and put back after the signal, so the stored action
    // does not remain as the dialog's own code. A named exit procedure takes precedence over
    // canExitProcedure_. Returning false means the exit is still undecided.
    exitCode_ = kExitStoredAction;
    pendingAction_ = exitProc.empty() ? "ACTION=CANEXITPROC" : "ACTION=EXITPROC";
    awaitingExitAnswer_ = true;
    PostClosed();
    exitCode_ = saved;
    return false;
  }
  return FinishDialogExit(ok, reason, okAction);
}

// Continues the exit that CheckDialogExitWith suspended. Answer 1 finishes without another entry
// check, so the attributes get their second values and all values are written. Answer 2 checks
// again and may ask the user. Answer 0 returns the focus to the entry that last failed, if one was
// remembered.
void TXDialog::ExitProcAnswer(int32_t answer) {
  awaitingExitAnswer_ = false;
  int32_t reason = 0;
  if (answer == 1) {
    FinishDialogExit(true, 0, OkAction());
  } else if (answer == 2) {
    bool ok = CheckDialogEntries(true, reason);
    FinishDialogExit(ok, reason, OkAction());
  } else if (answer == 0 && focusWindow_) {
    focusWindow_->setFocus(Qt::OtherFocusReason);
  }
}

const TButtonAction* TXDialog::OkAction() const {
  return okButton_ ? &okButton_->action : okImageButton_ ? &okImageButton_->action : nullptr;
}

// The last stage of every OK exit. Passing entries go straight to the final write; failing ones
// need the user's consent, which is asked for only if the button names the attribute that records
// the fault. Any refusal returns false before values are written or the exit is posted.
bool TXDialog::FinishDialogExit(bool ok, int32_t reason, const TButtonAction* okAction) {
  std::string invalidAtt, incompleteAtt;
  bool hasOk = okAction != nullptr;
  if (okAction) {
    invalidAtt = okAction->invalidAtt;
    incompleteAtt = okAction->incompleteAtt;
  }
  if (!ok) {
    // Without an OK action, or with no reason to show, there is no question to ask and the dialog
    // simply stays.
    if (!hasOk || reason == 0) return false;
    auto ask = [this](const char* text) {
      return ShowMessage(text, caption_, kp::MB_YESNO | MB_ICONWARNING) == kp::IDYES;
    };
    if (reason == 2 && !incompleteAtt.empty()) {
      if (!ask("Obligatory item(s) not selected.\r\nContinue?")) return false;
      SetItemFirstValue(incompleteAtt);
      SetItemSecondValue(invalidAtt);
    } else if (reason == 1 && !invalidAtt.empty()) {
      if (!ask("Invalid item(s) selected.\r\nContinue?")) return false;
      SetItemFirstValue(invalidAtt);
      SetItemSecondValue(incompleteAtt);
    } else if (reason == 3 && !invalidAtt.empty() && !incompleteAtt.empty()) {
      // A combined fault needs both attribute names. With reason 3 and only invalidAtt set, the
      // branch below beeps and the dialog stays.
      if (!ask("Invalid item(s) selected and Obligatory item(s) not selected.\r\nContinue?"))
        return false;
      SetItemFirstValue(invalidAtt);
      SetItemFirstValue(incompleteAtt);
    } else {
      Beep();
      return false;
    }
  } else if (hasOk) {
    SetItemSecondValue(invalidAtt);
    SetItemSecondValue(incompleteAtt);
  }
  // The values must be at the server before PostClosed lets the runner send its reply. Setting
  // exiting_ afterwards makes ConfirmClose skip its question from here on.
  WriteAllValues();
  exiting_ = true;
  exitCode_ = kExitOk;
  // Each mode has its own guard against a second post: singleClosePosted_ in single mode, open_ in
  // the others. The result is true even if the close had been posted before.
  if (mode_ == kModeSingle) {
    if (!singleClosePosted_) {
      singleClosePosted_ = true;
      PostClosed();
    }
  } else if (open_) {
    open_ = false;
    PostClosed();
  }
  return true;
}

void TXDialog::WriteAllValues() {
  auto report = [this](int16_t status) {
    if (status != 0) ShowMessage("Error: Seting Attribute", caption_, kp::MB_OK | MB_ICONWARNING);
  };
  // A nonzero status brings a message but does not stop the loop, so the remaining widgets still
  // write their values.
  for (TDialogWidget* w : Widgets()) w->WriteFinalValue(*link_, report);
}

bool ConfirmCloseApplication(ServerLink server, const std::string& caption) {
  std::string confirm;
  server.GetSystemItem("EXITCONFIRM", confirm);
  // The question is skipped only when EXITCONFIRM is set to something other than TRUE. An empty
  // setting therefore asks, while "FALSE" closes without asking.
  if (!confirm.empty() && UpperText(confirm) != "TRUE") return true;
  std::string text;
  server.GetSystemItem("EXITTEXT", text);
  if (text.empty()) text = "Close application?";
  return ShowMessage(text, caption, kp::MB_YESNO | MB_ICONWARNING) == kp::IDYES;
}

bool TXDialog::ConfirmClose() {
  // When the exit is already under way, its code is kept and no question is asked. Otherwise the
  // code becomes Exit before the user answers.
  if (!exiting_) exitCode_ = kExitExit;
  if (exiting_) return true;
  return ConfirmCloseApplication(server_, caption_);
}

bool TXDialog::CloseQuery() {
  // A dialog whose exit has gone out has nothing more to hand over.
  if (exitHandedOver_) return false;
  bool confirmed = false;
  // A server call that fails counts as a refusal, so the window stays open.
  if (!GuardServerCall([&] { confirmed = ConfirmClose(); }) || !confirmed) return false;
  // Set again because ConfirmClose leaves the code alone when exiting_ was already true.
  exitCode_ = kExitExit;
  hide();
  open_ = false;
  PostClosed();
  return true;
}

void TXDialog::closeEvent(QCloseEvent* event) {
  // The window never closes itself: the runner releases it after the exit.
  event->ignore();
  CloseQuery();
}

void TXDialog::showEvent(QShowEvent* event) {
  QFrame::showEvent(event);
  GuardServerCall([this] {
    // The refresh comes first so that the check sees the server's values. The check does not move
    // the focus here; that is left to firstFocus_ below.
    HandleControlEvent(nullptr, true);
    int32_t reason = 0;
    CheckDialogEntries(false, reason);
    UpdateRadioPageFlags();
    // Focus moves from now on are the user's: numbers report when left.
    for (TDialogWidget* w : Widgets()) w->DialogShown();
    if (firstFocus_ && firstFocus_->isEnabled() &&
        !qobject_cast<TXRadioButton*>(firstFocus_.data()))
      firstFocus_->setFocus(Qt::OtherFocusReason);
    // An edit shows its text whole, not selected.
    if (auto* edit = qobject_cast<QLineEdit*>(firstFocus_.data())) edit->deselect();
  });
  busy_ = false;
}

// Covers the widget and all its descendants present now; later ones are caught by the ChildAdded
// branch of eventFilter. Repeated calls do no harm, since Qt keeps a filter object only once per
// watched object.
void TXDialog::WatchWidgets(QWidget* widget) {
  widget->installEventFilter(this);
  for (QWidget* child : widget->findChildren<QWidget*>()) child->installEventFilter(this);
}

bool TXDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ChildAdded) {
    // Whatever is placed on the dialog is watched with it.
    if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
      WatchWidgets(child);
    return QFrame::eventFilter(watched, event);
  }
  if (event->type() == QEvent::FocusIn) {
    // Remembered for the dialog's return to the keyboard (focusInEvent).
    if (auto* w = qobject_cast<QWidget*>(watched); w && w != this && isAncestorOf(w))
      lastFocus_ = w;
    return QFrame::eventFilter(watched, event);
  }
  if (event->type() != QEvent::KeyPress) return QFrame::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  QWidget* w = qobject_cast<QWidget*>(watched);
  if (!w || (w != this && !isAncestorOf(w))) return false;
  bool used = false;
  // If handling the key fails, it is swallowed instead of going on to the widget. Otherwise the
  // result of KeyUsed decides whether the widget still receives it.
  if (!GuardServerCall([&] { used = KeyUsed(w, key); })) return true;
  return used;
}

bool TXDialog::KeyUsed(QWidget* w, QKeyEvent* key) {
  {
    if (DialogKeyDown(key->key(), key->modifiers())) return true;
    const int k = key->key();
    // The arrow keys move within a radio group and choose, wherever its
    // buttons are placed.
    if (auto* radio = qobject_cast<TXRadioButton*>(w);
        radio && !(key->modifiers() & ~Qt::KeypadModifier) &&
        (k == Qt::Key_Up || k == Qt::Key_Down || k == Qt::Key_Left || k == Qt::Key_Right)) {
      MoveInRadioGroup(radio, k == Qt::Key_Down || k == Qt::Key_Right);
      return true;
    }
    if (k != Qt::Key_Return && k != Qt::Key_Enter) return false;
    // A focused push button or click area is pressed by Enter, as by Space.
    if (auto* button = qobject_cast<TXButton*>(w)) {
      // A disabled button still uses up the key, so Enter does not fall through to the OK button.
      if (button->isEnabled()) button->click();
      return true;
    }
    if (auto* area = qobject_cast<TIButton*>(w)) {
      area->click();
      return true;
    }
    // Elsewhere Enter presses the OK button, except where it means something
    // itself: a list accepts its entry, a number or array cell takes its
    // value. A grid's cell takes Enter itself, and so do its cell editors.
    bool inGrid = false;
    for (QWidget* p = w; p && !inGrid; p = p->parentWidget()) inGrid = qobject_cast<QTableView*>(p);
    if (okButton_ && okButton_->isEnabled() && !okButton_->isHidden() &&
        !qobject_cast<QListWidget*>(w) && !qobject_cast<TXNumericEdit*>(w) &&
        !qobject_cast<TXArrayValueEdit*>(w) && !qobject_cast<TXArrayValueMemo*>(w) && !inGrid) {
      okButton_->click();
      return true;
    }
  }
  return false;
}

bool TXDialog::DialogKeyDown(int key, Qt::KeyboardModifiers modifiers) {
  if (key >= Qt::Key_F1 && key <= Qt::Key_F10) {
    // Maps F1 to F10 onto the codes 112 to 121 stored with the buttons: F5 gives 112 + 4 = 116.
    // Every enabled button with that code is clicked, and without one the key goes on to the
    // focused widget.
    int32_t code = 112 + (key - Qt::Key_F1);
    bool used = false;
    for (const ControlEntry& c : controls_) {
      const TButtonAction* action = c.dialogWidget->ButtonAction();
      auto* button = qobject_cast<QAbstractButton*>(c.widget);
      if (!action || !button || !button->isEnabled() || action->fkeyCode != code) continue;
      button->click();
      used = true;
    }
    return used;
  }
  bool chord = (modifiers & Qt::ControlModifier) && (modifiers & Qt::ShiftModifier);
  if (!chord || key < Qt::Key_A || key > Qt::Key_Z) {
    // Pressing Ctrl or Shift alone keeps the progress, because both go down before each chord; any
    // other key starts the word over.
    if (key != Qt::Key_Control && key != Qt::Key_Shift) accessPos_ = 0;
    return false;
  }
  char letter = static_cast<char>('A' + (key - Qt::Key_A));
  // A wrong letter resets the position but is then tried as the first one. For a word ABC, the
  // sequence A, A, B, C still completes: the second A falls back to 0 and counts as 1 again.
  if (accessWord_[accessPos_] != letter) accessPos_ = 0;
  if (accessWord_[accessPos_] == letter) ++accessPos_;
  if (accessPos_ >= accessWord_.size()) {
    accessPos_ = 0;
    if (!game_) game_ = OpenFallingBlocksGame(this);
  }
  return false;
}

// The target is either a tied item or a text with a comma and a control id: "A.B,12" looks for id
// 12 and ignores the part before the comma. Several controls may match, and the first one that can
// be shown is taken. The result is false on every path.
bool TXDialog::FocusControlPath(const std::string& target) {
  size_t comma = target.find(',');
  bool byId = comma != std::string::npos;
  int32_t id = 0;
  if (byId) id = ParseStandardInt(target.substr(comma + 1));
  bool lastAnswer = false, asked = false;
  auto serverSaysVisible = [&](const std::string& item) {
    std::string answer;
    asked = true;
    lastAnswer = server_.GetUSCdata(item, 4096, answer) == 0 && IsTrueWord(answer);
    return lastAnswer;
  };
  for (const ControlEntry& c : controls_) {
    auto* dw = dynamic_cast<TDialogWidget*>(c.widget);
    if (!dw || dw->ButtonAction()) continue;
    if (byId ? dw->controlId() != id : dw->tiedItem() != target) continue;
    QWidget* part = dw->FocusPart();
    if (!part) continue;
    bool showing = part->isVisible();
    auto* array = qobject_cast<TXArrayList*>(c.widget);
    auto* cell = qobject_cast<TXArrayValue*>(c.widget);
    if ((array || cell) && !showing) {
      // The dialog's own control by its name: the server says whether it
      // shows, and in which of its two parts.
      bool multi = false;
      asked = true;
      lastAnswer = server_.IsDlgControlVisible(
          name_ + "." + (array ? array->controlName : cell->controlName), multi);
      // The two setters count in opposite directions: a multi-part answer is style 0 for the list
      // but 1 for the cell. The focus part is fetched again afterwards because the switch may have
      // changed it.
      if (array) {
        array->SetListStyle(multi ? 0 : 1);
        array->SetVisible(lastAnswer);
      } else {
        cell->SetMultiLine(multi ? 1 : 0);
        cell->SetVisible(lastAnswer);
      }
      if (!lastAnswer) continue;
      part = dw->FocusPart();
    } else if (!(showing && (byId || part->isEnabled()))) {
      if (!serverSaysVisible(dw->tiedItem())) continue;
      if (auto* l = qobject_cast<TXLogical*>(c.widget))
        l->SetVisible(true);
      else
        part->show();
    }
    // The page must be in front before the test below, since isVisible is false for a widget on a
    // hidden page.
    if (TNewTabSheet* page = PageOf(dw))
      if (auto* control = qobject_cast<TNewPageControl*>(page->parentWidget()->parentWidget()))
        control->setCurrentWidget(page);
    if (!part->isEnabled() || !part->isVisible()) {
      ShowMessage("Can not focus a disabled or invisible control", "Error",
                  kp::MB_OK | kp::MB_ICONERROR);
      return false;
    }
    part->setFocus(Qt::OtherFocusReason);
    return false;
  }
  // Reached when no control matched or the server denied that the matching ones are visible.
  if (!asked || !lastAnswer)
    ShowMessage("Can not focus a disabled or invisible control", "Error",
                kp::MB_OK | kp::MB_ICONERROR);
  return false;
}

bool TXDialog::SetDialogCursor(int32_t kind) {
  setCursor(kind == 1   ? Qt::WaitCursor
            : kind == 2 ? Qt::BusyCursor
            : kind == 3 ? Qt::PointingHandCursor
                        : Qt::ArrowCursor);
  return false;
}

void TXDialog::PrintDialog() {
  auto printer = CurrentPrintService().GetPrinter(this, caption_);
  if (!printer) return;
  // Declared after the printer so that it is destroyed first and ends the print job while the
  // printer still exists.
  QPainter painter(printer.get());
  // A printer that makes the copies itself gets one pass.
  const int passes = printer->supportsMultipleCopies() ? 1 : std::max(printer->copyCount(), 1);
  for (int copy = 0; copy < passes; ++copy) {
    if (copy) printer->newPage();
    QRect page = painter.viewport();
    // The smaller ratio keeps the proportions and fits both sides: a 400 by 300 dialog on a 2000
    // by 3000 page gives 5 and 10, so 5 is used. The lower bound of 1 avoids a division by zero.
    double scale = std::min(page.width() / double(std::max(width(), 1)),
                            page.height() / double(std::max(height(), 1)));
    // Without the save and restore the scale would pile up from copy to copy, 5 becoming 25 on the
    // second page.
    painter.save();
    painter.scale(scale, scale);
    render(&painter);
    painter.restore();
  }
}

void TXDialog::ShowWhyInvalid(TXLogical* w, const QString& name, const QString& title) {
  std::string suggested, selected, description;
  int16_t status = -1;
  {
    // The wait cursor lasts only for this block, so it is gone before the form opens and waits for
    // the user.
    WaitCursor wait;
    if (!GuardServerCall([&] {
          status = server_.GetInvalidOutcomeExplanation(name_, w->tiedItem(), FromQString(name),
                                                        suggested, selected, description);
        }))
      return;
  }
  if (status != 0) return;
  TFrmWhyInvalid form(this, suggested, selected, description + " - " + FromQString(title));
  form.setObjectName("FrmWhyInvalid");
  form.move(QCursor::pos() + QPoint(10, 15));
  form.exec();
}

QUrl OpenableLink(const std::string& link) {
  // Only web and mail links and existing local files: never a program.
  QString q = ToQString(link);
  QUrl url(q);
  QString scheme = url.scheme().toLower();
  if (scheme == "http" || scheme == "https" || scheme == "mailto") return url;
  // A path such as C:\a.txt parses with the scheme "c", fails the test above and is accepted here
  // if the file exists. Everything else yields an empty URL, which OpenValueLink passes over
  // without a message.
  if (!q.isEmpty() && QFileInfo(q).isFile()) return QUrl::fromLocalFile(q);
  return {};
}

void TXDialog::OpenValueLink(TXLogical* w, int32_t index) {
  std::string link;
  if (server_.GetUSClink(w->tiedItem(), index, link) != 0 || link.empty()) return;
  QUrl url = OpenableLink(link);
  if (!url.isEmpty()) QDesktopServices::openUrl(url);
}

}  // namespace bremox::control
