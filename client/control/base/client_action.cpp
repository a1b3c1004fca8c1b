/*
 * Turns a typed reply into the text the engine's Run takes and reads such a text back into a
 * value. Both directions share the two prefixes and one table of words, so a kind listed there is
 * spelled the same way in each; menu commands, DEFMENUINFO and SUSPEND have shapes of their own
 * and are handled before the table is used. Reading gives no value when a text does not fit one of
 * the shapes completely.
 */
#include "client/control/base/client_action.h"

#include <array>
#include <charconv>

namespace bremox::control {
namespace {

constexpr std::string_view kActionPrefix = "ACTION=";
constexpr std::string_view kSuspendPrefix = "SUSPEND,";

// The words of the kinds that are a word alone or a word and its argument.
struct KindWord {
  ActionKind kind;
  std::string_view word;
  bool argument;  // a comma and the text follow
};

// Words are compared whole, so AGAIN and AGAIN_DEFS cannot be confused whatever their order. The
// count is part of the type: a further entry needs the 15 raised with it.
constexpr std::array<KindWord, 15> kWords = {{
    {ActionKind::kOk, "OK", false},
    {ActionKind::kBack, "BACK", false},
    {ActionKind::kExit, "EXIT", false},
    {ActionKind::kAgainDefs, "AGAIN_DEFS", false},
    {ActionKind::kAgainNoDefs, "AGAIN_NODEFS", false},
    {ActionKind::kValidate, "VALIDATE", false},
    {ActionKind::kMacro, "MACRO", true},
    {ActionKind::kExitProc, "EXITPROC", false},
    {ActionKind::kCanExitProc, "CANEXITPROC", false},
    {ActionKind::kFileSelected, "FSELECT_OK", true},
    {ActionKind::kStep, "STEP", false},
    {ActionKind::kRun, "RUN", false},
    {ActionKind::kAgain, "AGAIN", false},
    {ActionKind::kDialogEvent, "DLGEVENT", true},
    {ActionKind::kReconfigure, "RECONFIG", true},
}};

// Kinds without an entry, such as kMenuCommand, give an empty word; WriteAction returns before it
// would ask for one.
std::string_view WordOf(ActionKind kind) {
  for (const KindWord& w : kWords)
    if (w.kind == kind) return w.word;
  return {};
}

// A whole decimal field, as std::to_string writes it.
std::optional<int32_t> ReadNumber(std::string_view field) {
  int32_t n = 0;
  if (field.empty() || field.front() == '+') return std::nullopt;
  // from_chars stops at the first character it cannot use, so "12x" is caught by the end pointer
  // and a value beyond 32 bits by the error code.
  auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), n);
  if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
  // "-0" and leading zeros would not write back the same.
  if (std::to_string(n) != field) return std::nullopt;
  return n;
}

}  // namespace

std::string WriteAction(const TAction& action) {
  std::string out;
  switch (action.kind) {
    case ActionKind::kSuspend:
      out = kSuspendPrefix;
      out += action.text;
      return out;
    case ActionKind::kMenuCommand:
      out = kActionPrefix;
      out += std::to_string(action.number);
      if (action.node) out += "," + std::to_string(*action.node);
      return out;
    case ActionKind::kDefMenuInfo:
      out = kActionPrefix;
      out += "DEFMENUINFO";
      if (action.withText) out += "," + action.text;
      return out;
    default:
      break;
  }
  out = kActionPrefix;
  out += WordOf(action.kind);
  switch (action.kind) {
    case ActionKind::kMacro:
    case ActionKind::kFileSelected:
      out += "," + action.text;
      break;
    case ActionKind::kDialogEvent:
      out += "," + action.text + "," + std::to_string(action.number);
      break;
    case ActionKind::kReconfigure:
      out += "," + std::to_string(action.number);
      break;
    default:
      break;
  }
  return out;
}

std::optional<TAction> ReadAction(std::string_view text) {
  if (text.starts_with(kSuspendPrefix))
    return TAction::Suspend(std::string(text.substr(kSuspendPrefix.size())));
  if (!text.starts_with(kActionPrefix)) return std::nullopt;
  text.remove_prefix(kActionPrefix.size());
  const size_t comma = text.find(',');
  const std::string_view word = text.substr(0, comma);
  // Only the first comma splits, so a file name keeps its later commas. The rest is empty for both
  // "MACRO" and "MACRO,", which is why the branches below test the comma itself.
  const std::string_view rest =
      comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  // "ACTION=12,-3" is command 12 with node -3, while "ACTION=12," is refused because an empty node
  // is no number.
  if (std::optional<int32_t> command = ReadNumber(word)) {
    if (comma == std::string_view::npos) return TAction::MenuCommand(*command);
    std::optional<int32_t> node = ReadNumber(rest);
    if (!node) return std::nullopt;
    return TAction::MenuCommand(*command, node);
  }
  if (word == "DEFMENUINFO") {
    if (comma == std::string_view::npos) return TAction::DefMenuInfo();
    return TAction::DefMenuInfo(std::string(rest));
  }
  for (const KindWord& w : kWords) {
    if (w.word != word) continue;
    // The comma must be there exactly when the word takes an argument: "OK,x" and a bare "MACRO"
    // are refused, "MACRO," passes with an empty text.
    if (w.argument != (comma != std::string_view::npos)) return std::nullopt;
    switch (w.kind) {
      case ActionKind::kDialogEvent: {
        // The item is what comes before the last comma: the code ends the text.
        const size_t last = rest.rfind(',');
        if (last == std::string_view::npos) return std::nullopt;
        const std::optional<int32_t> code = ReadNumber(rest.substr(last + 1));
        // An empty optional differs from both codes, so an unreadable number is refused here too.
        // "a,b,4" passes as item "a,b" made valid.
        if (code != kDialogEventChange && code != kDialogEventMakeValid) return std::nullopt;
        return TAction::DialogEvent(std::string(rest.substr(0, last)),
                                    code == kDialogEventMakeValid);
      }
      case ActionKind::kReconfigure: {
        const std::optional<int32_t> record = ReadNumber(rest);
        if (!record) return std::nullopt;
        return TAction::Reconfigure(*record);
      }
      default:
        return TAction::Of(w.kind, std::string(rest));
    }
  }
  return std::nullopt;
}

}  // namespace bremox::control
