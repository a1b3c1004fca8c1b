// The client's replies to the engine's Run: one typed value per reply and the
// one writer of their texts. The engine parses these texts, so the writer
// keeps their bytes exactly; item names and files travel as the engine gave
// them (engine text, not quoted).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace bremox::control {

enum class ActionKind : uint8_t {
  kOk,            // ACTION=OK
  kBack,          // ACTION=BACK
  kExit,          // ACTION=EXIT
  kAgainDefs,     // ACTION=AGAIN_DEFS
  kAgainNoDefs,   // ACTION=AGAIN_NODEFS
  kValidate,      // ACTION=VALIDATE
  kMacro,         // ACTION=MACRO,procedure
  kDialogEvent,   // ACTION=DLGEVENT,item,3 (a change) or ,4 (make valid)
  kExitProc,      // ACTION=EXITPROC
  kCanExitProc,   // ACTION=CANEXITPROC
  kFileSelected,  // ACTION=FSELECT_OK,file
  kStep,          // ACTION=STEP
  kRun,           // ACTION=RUN
  kReconfigure,   // ACTION=RECONFIG,record
  kMenuCommand,   // ACTION=command or ACTION=command,node
  kAgain,         // ACTION=AGAIN (report windows)
  kDefMenuInfo,   // ACTION=DEFMENUINFO or ACTION=DEFMENUINFO,text
  kSuspend,       // SUSPEND,item (a pause item: the host answers it)
};

// The codes that follow a dialog event's item.
inline constexpr int32_t kDialogEventChange = 3;
inline constexpr int32_t kDialogEventMakeValid = 4;

struct TAction {
  ActionKind kind = ActionKind::kOk;
  // The procedure (MACRO), the item (DLGEVENT, SUSPEND), the file
  // (FSELECT_OK) or the menu text (DEFMENUINFO).
  std::string text;
  // The record (RECONFIG), the menu command, or the dialog event's code.
  int32_t number = 0;
  // The menu command's node, as the configuration window sends it.
  std::optional<int32_t> node;
  // DEFMENUINFO: whether ",text" follows, even when the text is empty.
  bool withText = false;

  // A kind with its fields; the named constructors below say what each takes.
  static TAction Of(ActionKind kind, std::string text = {}, int32_t number = 0) {
    TAction action;
    action.kind = kind;
    action.text = std::move(text);
    action.number = number;
    return action;
  }
  static TAction Ok() { return Of(ActionKind::kOk); }
  static TAction Back() { return Of(ActionKind::kBack); }
  static TAction Exit() { return Of(ActionKind::kExit); }
  static TAction AgainDefs() { return Of(ActionKind::kAgainDefs); }
  static TAction AgainNoDefs() { return Of(ActionKind::kAgainNoDefs); }
  static TAction Validate() { return Of(ActionKind::kValidate); }
  static TAction Macro(std::string procedure) {
    return Of(ActionKind::kMacro, std::move(procedure));
  }
  static TAction DialogEvent(std::string item, bool makeValid) {
    return Of(ActionKind::kDialogEvent, std::move(item),
              makeValid ? kDialogEventMakeValid : kDialogEventChange);
  }
  static TAction ExitProc() { return Of(ActionKind::kExitProc); }
  static TAction CanExitProc() { return Of(ActionKind::kCanExitProc); }
  static TAction FileSelected(std::string file) {
    return Of(ActionKind::kFileSelected, std::move(file));
  }
  static TAction Step() { return Of(ActionKind::kStep); }
  static TAction Run() { return Of(ActionKind::kRun); }
  static TAction Reconfigure(int32_t record) { return Of(ActionKind::kReconfigure, {}, record); }
  static TAction MenuCommand(int32_t command, std::optional<int32_t> node = std::nullopt) {
    TAction action = Of(ActionKind::kMenuCommand, {}, command);
    action.node = node;
    return action;
  }
  static TAction Again() { return Of(ActionKind::kAgain); }
  static TAction DefMenuInfo() { return Of(ActionKind::kDefMenuInfo); }
  static TAction DefMenuInfo(std::string text) {
    TAction action = Of(ActionKind::kDefMenuInfo, std::move(text));
    action.withText = true;
    return action;
  }
  static TAction Suspend(std::string item) { return Of(ActionKind::kSuspend, std::move(item)); }

  bool operator==(const TAction&) const = default;
};

// The reply text the engine's Run takes.
std::string WriteAction(const TAction& action);
// The action a reply text says; none for any other text (an engine reply,
// a text this client does not write).
std::optional<TAction> ReadAction(std::string_view text);

}  // namespace bremox::control
