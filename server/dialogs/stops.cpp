/*
 * Builds the text of each stop, hands it to the partner thread and turns the client's reply into
 * an action code. A sender joins a keyword and its fields with commas, HandStop delivers the text
 * and returns the answer, and ParseClientAction reads it. The debug and error senders try
 * DeliverToCallback first and send a stop only if no callback is registered. The report,
 * configuration and exposed senders apply pending saved answers before the stop and push the back
 * stack only when the result is OK. A report of HTML without buttons goes to a file and not to the
 * client.
 */
#include "server/dialogs/stops.h"

#include <cstdlib>

#include "platform/dispatch.h"
#include "platform/locale_settings.h"
#include "platform/paths.h"
#include "platform/text_encoding.h"
#include "platform/variant.h"
#include "platform/whole_files.h"
#include "server/dialogs/config_display.h"
#include "server/dialogs/description_names.h"
#include "server/dialogs/dialog_state.h"
#include "server/kb/items/item_ref.h"
#include "server/kb/items/item_table.h"
#include "server/kb/items/text_scan.h"
#include "server/kb/runtime/callback_stack.h"
#include "server/kb/runtime/thread_handoff.h"
#include "server/kb/store/report_block.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"
#include "server/proclang/embedded_text.h"

namespace kq::dialogs {

namespace {

constexpr std::string_view kActionPrefix = "ACTION=";
// These limits count bytes, and longer text is cut, not refused.
constexpr size_t kItemNameCut = 255;
constexpr size_t kFileNameMax = 255;
constexpr size_t kReportNameMax = 40;

// Client versions from which a reply without "ACTION=" means EXIT.
constexpr int32_t kExitWithoutActionVersion = 4;

// ASCII letters only: the verbs are ASCII, and a Windows-1252 letter in a
// verb must not turn into one.
std::string AsciiUpper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

// The prefix matches in any letter case but must start at the first byte: with a blank before it
// the reply counts as one without an action.
bool HasActionPrefix(std::string_view reply) {
  return reply.size() >= kActionPrefix.size() &&
         AsciiUpper(reply.substr(0, kActionPrefix.size())) == kActionPrefix;
}

// The text up to the next comma, which is dropped; all of `rest` when there
// is none.
std::string_view CutField(std::string_view& rest) {
  // Without a comma npos serves as the length and the whole text is taken. "5,2,abc" gives "5" and
  // leaves "2,abc"; on an empty rest the field is empty, so callers need not count the fields
  // first.
  const size_t comma = rest.find(',');
  std::string_view field = rest.substr(0, comma);
  rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  return field;
}

// Leading blanks, an optional sign, digits, optionally a point with digits
// and an exponent, and nothing after; rounded halves to even. A number that
// is not finite or does not fit 32 bits does not read as one: a reply's
// numbers are actions, events and nodes, never that large.
bool ReadReplyNumber(std::string_view text, int32_t& number) {
  // Only leading blanks are dropped: " 7" is a number, but "7 " fails the end test below.
  text = kb::TrimLeftBlanks(text);
  size_t i = 0;
  // Moves `i` past a run of digits and tells whether there was at least one, which is why ".5" and
  // "5." are both rejected.
  auto digits = [&] {
    const size_t from = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i > from;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  if (!digits()) return false;
  if (i < text.size() && text[i] == '.' && !(++i, digits())) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digits()) return false;
  }
  if (i != text.size()) return false;
  // The syntax has been checked by now, so the end of the conversion is not asked for. The copy
  // supplies the terminating zero that a string_view lacks. "2.5" gives 2 and "3.5" gives 4.
  return kb::NearestInt32(kq::platform::StrToDoubleC(std::string(text).c_str(), nullptr), number);
}

TClientAction SendAndParse(tKqinstance& kq, const std::string& stop) {
  return ParseClientAction(kq, HandStop(kq, stop));
}

// A report with no buttons at all whose text is HTML is written to a file
// instead of being shown.
bool IsFileReport(const kb::TReportBlock* report) {
  if (!report) return false;
  for (uint8_t option : report->options)
    if (option != 1) return false;
  constexpr std::string_view kHtml = "<HTML>";
  // The text must be longer than the tag and start with it, in any letter case; a report that is
  // nothing but "<HTML>", or has a blank before it, is shown as usual.
  return report->reportLength >= 1 && report->reportText.size() > kHtml.size() &&
         AsciiUpper(std::string_view(report->reportText).substr(0, kHtml.size())) == kHtml;
}

TClientAction WriteReportFile(tKqinstance& kq, const std::string& name,
                              const kb::TReportBlock& report) {
  // The name becomes part of a path, so it is checked before the path is built.
  if (!platform::IsPlainFileName(name)) {
    SendErrorStop(kq, "The report " + name + " cannot be written to a file of that name");
    return kReportFileFailed;
  }
  std::string native;
  const std::string path = com::ApplicationPath(kq) + name + ".htm";
  const std::string text = proclang::ExpandReportText(kq, report.reportText) + "\r\n";
  std::string why;
  // The write runs only if the path could be converted. When the conversion fails `why` stays
  // empty and the message leaves out the bracketed reason.
  if (!platform::ApplicationFilePath(path, native) ||
      !platform::WriteWholeFile(native, text, &why)) {
    SendErrorStop(kq, "The report file " + path + " could not be written" +
                          (why.empty() ? "" : " (" + why + ")"));
    return kReportFileFailed;
  }
  // The caller sees the same code as for a report the client confirmed, so the back stack is
  // pushed for a written file too.
  return kActionOk;
}

}  // namespace

// What the callee writes into a text passed by reference is not read back.
bool DeliverToCallback(tKqinstance& kq, int32_t kind, const std::string& text, bool byReference) {
  if (kb::CallbackCount(kq) <= 0) return false;
  platform::IDispatch* target = kb::TopCallback(kq).dispatch();
  // Has to live until the call below returns, because the by-reference argument points at this
  // string.
  std::u16string copy = platform::StringToWide(text);
  platform::Variant argument = byReference ? platform::Variant::RefText(&copy)
                                           : platform::Variant::FromText(std::move(copy));
  platform::InvokeByName(target, "RunCallBack", platform::DISPATCH_METHOD,
                         {platform::Variant::FromInt32(kind), std::move(argument)});
  return true;
}

std::string QuoteText(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    // The text a"b becomes "a""b", and an empty text becomes a pair of quotes.
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string QuoteString(const tKqinstance&, std::string_view text) {
  return QuoteText(text);
}

std::string ReplyVerb(std::string_view reply) {
  if (!HasActionPrefix(reply)) return {};
  std::string_view rest = reply.substr(kActionPrefix.size());
  // Cut, trimmed and upper-cased just as in ParseClientAction, so the two agree on the verb:
  // "Action= ok ,3" gives OK.
  return AsciiUpper(kb::TrimBlanks(CutField(rest)));
}

TClientAction ParseClientAction(tKqinstance& kq, std::string_view reply, kb::TItemId* item,
                                std::string* text, int32_t* number) {
  // The presets come before the first return, so no path leaves an out argument with its old
  // content.
  if (item) kb::ClearItemId(*item);
  if (text) *text = std::string(reply);
  if (number) *number = 0;
  if (!HasActionPrefix(reply))
    return com::ClientVersion(kq) >= kExitWithoutActionVersion ? kActionExit : kActionOk;

  std::string_view rest = reply.substr(kActionPrefix.size());
  const std::string verb = AsciiUpper(kb::TrimBlanks(CutField(rest)));

  if (verb == "MACRO") {
    const std::string_view name = CutField(rest).substr(0, kItemNameCut);
    kb::TItemRef ref;
    // An unknown name leaves the identity cleared, and the reply still counts as a macro action.
    if (item && kb::FindItemByName(kq, nullptr, name, ref)) kb::GetRefItemId(kq, ref, *item);
    if (text) *text = AsciiUpper(kb::TrimBlanks(rest)) == "OK" ? "OK" : "";
    return kActionMacro;
  }
  if (verb == "DLGEVENT") {
    const std::string_view control = CutField(rest);
    if (text) *text = std::string(control);
    int32_t event = 0;
    // An event that is not a number leaves `number` at 0 without changing the action.
    if (number && ReadReplyNumber(rest, event)) *number = event;
    return kActionDlgEvent;
  }
  struct Plain {
    std::string_view verb;
    TClientAction action;
  };
  // Fields after one of these verbs are ignored; `text` keeps the whole reply and `number` stays
  // 0.
  static constexpr Plain kPlain[] = {
      {"EXITPROC", kActionExitProc},
      {"CANEXITPROC", kActionCanExitProc},
      {"OK", kActionOk},
      {"BACK", kActionBack},
      {"EXIT", kActionExit},
      {"AGAIN_DEFS", kActionAgainDefs},
      {"AGAIN_NODEFS", kActionAgainNoDefs},
      {"VALIDATE", kActionValidate},
      {"STEP", kActionStep},
      {"RUN", kActionRun},
  };
  for (const Plain& plain : kPlain)
    if (verb == plain.verb) return plain.action;
  if (verb == "RECONFIG") {
    int32_t node = 0;
    // Without a readable node there is nothing to reconfigure, and the reply falls back to OK.
    if (!ReadReplyNumber(rest, node)) return kActionOk;
    if (number) *number = node;
    return kActionReconfig;
  }
  if (verb == "FSELECT_OK" || verb == "DEFMENUINFO") {
    // Takes the rest uncut, so a file name containing commas stays whole.
    if (text) *text = std::string(rest);
    return kActionOk;
  }

  // A numeric action "n", "n,m" or "n,m,text". The low 16 bits of n, taken on
  // the integer: -1 gives 65535.
  int32_t n = 0;
  if (!ReadReplyNumber(verb, n)) return kActionOk;
  // 65547 is 65536 + 11 and therefore reads as 11, kActionExit.
  const auto action = static_cast<TClientAction>(static_cast<uint32_t>(n) & 0xFFFFu);
  const std::string_view second = CutField(rest);
  // With a blank second field the action stands alone and a third field is not looked at:
  // "ACTION=5,,x" is kActionBack with the whole reply in `text`.
  if (kb::IsBlank(second)) return action;
  int32_t m = 0;
  // An unreadable second field discards the action too: "ACTION=5,x" is OK, not BACK.
  if (!ReadReplyNumber(second, m)) return kActionOk;
  if (number) *number = m;
  // Ends at the next comma, so "ACTION=5,2,ab,cd" leaves "ab" in `text`.
  const std::string_view third = CutField(rest);
  if (text) *text = std::string(third);
  return action;
}

std::string HandStop(tKqinstance& kq, const std::string& stop) {
  std::string answer;
  // Drops whatever a failed hand-off may have put into the answer, so that failure always reads as
  // the empty reply.
  if (!kb::HandOffToPartnerThread(kq, stop, answer)) answer.clear();
  return answer;
}

bool SendPauseStop(tKqinstance& kq, const std::string& text) {
  return SendAndParse(kq, "PAUSE," + text) != kActionExit;
}

TClientAction SendReportStop(tKqinstance& kq, const kb::TItemId& report) {
  com::ApplyPendingSavedAnswers(kq);
  // The cut name serves as both file name and stop field; the definition is looked up by identity,
  // so the cut cannot affect which report is found.
  const std::string name = ItemNameOf(kq, report).substr(0, kReportNameMax);
  const kb::TReportBlock* definition = kb::GetDefinitionBlockById(kq, report);
  const TClientAction action = IsFileReport(definition) ? WriteReportFile(kq, name, *definition)
                                                        : SendAndParse(kq, "REPORT," + name);
  // A failed report file returns 1, not 0, and so leaves the back stack alone.
  if (action == kActionOk) inference::PushBackStackOK(kq);
  return action;
}

TClientAction SendDispConfigStop(tKqinstance& kq, const kb::TItemId& hierarchy) {
  com::ApplyPendingSavedAnswers(kq);
  const TClientAction action =
      SendAndParse(kq, "DISPCONFIG," + HierarchyDisplayText(kq, hierarchy));
  if (action == kActionOk) inference::PushBackStackOK(kq);
  return action;
}

TClientAction SendDispExposedStop(tKqinstance& kq) {
  com::ApplyPendingSavedAnswers(kq);
  // Must precede the stop, whose text is built from this list.
  RefreshServerCudList(kq);
  const TClientAction action =
      SendAndParse(kq, "DISPEXPOSED," + BuildExposedDisplayText(kq, Dialogs(kq).cudList));
  if (action == kActionOk) inference::PushBackStackOK(kq);
  return action;
}

bool SendHelpStop(tKqinstance& kq, int32_t context) {
  return SendAndParse(kq, "HELP," + Dialogs(kq).helpFile + "," + std::to_string(context)) ==
         kActionOk;
}

bool SendFileSelectStop(tKqinstance& kq, uint8_t mode, std::string_view fileName,
                        std::string_view title, std::string_view folder, std::string_view filter,
                        std::string& chosen) {
  chosen.clear();
  // The texts are quoted so that a comma inside one does not start a new field; the mode is
  // promoted to int and written as digits.
  const std::string stop = "FSELECT," + std::to_string(mode) + "," + QuoteString(kq, fileName) +
                           "," + QuoteString(kq, title) + "," + QuoteString(kq, folder) + "," +
                           QuoteString(kq, filter);
  // The reply is kept because it is read twice: DEFMENUINFO also parses as OK with a text, and
  // only ReplyVerb tells it from a file choice.
  const std::string reply = HandStop(kq, stop);
  // Only the client's choice names a file: any other reply that reads as OK
  // (an embedded host's "ACTION=OK", a stop that reached nobody) names none.
  std::string text;
  if (ParseClientAction(kq, reply, nullptr, &text) != kActionOk ||
      ReplyVerb(reply) != "FSELECT_OK" || text.empty())
    return false;
  chosen = text.substr(0, kFileNameMax);
  return true;
}

void SendMessageStop(tKqinstance& kq, const std::string& text) {
  HandStop(kq, "MESSAGE," + text);
}

void SendDebugStop(tKqinstance& kq, const std::string& text, std::string_view caption) {
  std::string message = text;
  if (!kb::IsBlank(caption)) {
    // Byte 7 separates the message from the caption; with a blank caption neither is added.
    message += '\x07';
    message += caption;
  }
  if (DeliverToCallback(kq, kCallbackDebug, message, true)) return;
  HandStop(kq, "DEBUG," + message);
}

void SendErrorStop(tKqinstance& kq, const std::string& text) {
  if (DeliverToCallback(kq, kCallbackError, text, true)) return;
  HandStop(kq, "Error," + text);
}

// Uses the same callback kind as SendErrorStop; the two differ in passing the text by value here
// and in the letter case of the stop's keyword.
void SendRuntimeErrorStop(tKqinstance& kq, const std::string& text) {
  if (DeliverToCallback(kq, kCallbackError, text, false)) return;
  HandStop(kq, "ERROR," + text);
}

}  // namespace kq::dialogs
