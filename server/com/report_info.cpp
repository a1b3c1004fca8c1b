/*
 * Prepares what a report window needs: the list of buttons to offer and the sentence that states
 * an object's value. For the buttons, ReportButtonsOf turns the definition's option bytes into a
 * set, and BuildReportButtonList turns that set into words. DescribeObjectValue works apart from
 * them and picks the value's format from the item's type flags.
 */
#include "server/com/report_info.h"

#include "server/kb/items/item_table.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/value_list.h"
#include "server/kb/store/messages.h"
#include "server/kb/store/report_block.h"
#include "server/kb/values/item_values_read.h"
#include "server/proclang/expression_common.h"

namespace kq::com {
namespace {

constexpr int kMsgOutcomeOf = 65124;  // "\r\nThe outcome of $1 is"
constexpr int kMsgNone = 65143;       // "<None>"
constexpr int kMsgAnd = 65166;        // "And"
// Limits date and number texts only; selected names are not cut.
constexpr size_t kValueTextMax = 40;

// "Red", "Red And Blue", "Red, Green And Blue".
std::string JoinSelectedNames(const kb::TValueList& list) {
  // An empty list must leave here, since size() - 1 below would wrap to a huge index.
  if (list.entries.empty()) return std::string(kb::Message(kMsgNone));
  std::string out;
  const size_t last = list.entries.size() - 1;
  for (size_t i = 0; i <= last; ++i) {
    // With three names, i = 1 adds a comma and i = 2, the last, adds the And word; with two names,
    // i = 1 is already the last, so no comma appears.
    if (i > 0) out += i == last ? " " + std::string(kb::Message(kMsgAnd)) + " " : ", ";
    out += list.entries[i].name;
  }
  return out;
}

}  // namespace

TReportButtonSet ReportButtonsOf(const kb::TReportBlock& report) {
  const auto& o = report.options;
  // The values fill the struct by position, so its field order must stay that of the bytes: o[6]
  // is hideHelp and o[7] is hideSave.
  return {o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7], static_cast<int32_t>(report.value2)};
}

std::string BuildReportButtonList(const TReportButtonSet& b) {
  std::string out;
  auto add = [&out](const std::string& word) {
    // The comma depends on the text so far, so hiding OK leaves no comma in front of BACK.
    if (!out.empty()) out += ',';
    out += word;
  };
  if (b.hideOK == 0) add("OK");
  if (b.hideBack == 0) add("BACK");
  if (b.hideExit == 0) add("EXIT");
  if (b.howMode == 0) add("HOW");
  // A howMode of 1, for example, matches neither test and adds no word.
  if (b.howMode == 4) add("HOW_LIMITED");
  if (b.printMode == 0) add("PRINT");
  if (b.printMode == 2) add("PRINT_CONTINUE");
  if (b.hideCopy == 0) add("COPY");
  if (b.hideSave == 0) add("SAVE");
  // HELP goes last although its byte comes before SAVE's.
  if (b.hideHelp == 0) add("HELP:" + std::to_string(b.helpContext));
  return out;
}

bool DescribeObjectValue(tKqinstance& kq, const kb::TItemRef& ref, std::string& text) {
  if (ref.kind != kb::kRefObject) return false;
  const kb::TItemEntry* entry = kb::GetItemEntry(kq, ref.item);
  if (!entry) return false;
  const uint32_t flags = kb::GetItemTypeFlags(kq, ref);
  // The reference's kind alone is not enough; the item's own flags must also mark it as an object.
  if (!(flags & kb::kTypeObject)) return false;
  std::string value;
  // Tested first, so a multi-select item is told by its names even if a date or numeric flag is
  // set too. An empty selection still succeeds and reads as the none text.
  if (flags & kb::kTypeMultiSelect) {
    kb::TValueList list;
    if (!kb::GetSelectedValues(kq, ref, list)) return false;
    value = JoinSelectedNames(list);
  } else if (flags & (kb::kTypeDate | kb::kTypeNumeric)) {
    double number = 0;
    // An unknown item fails before its number is read, so the initial 0 is never shown as a value.
    if (!kb::IsItemKnown(kq, ref) || !kb::GetNumericValue(kq, ref, number)) return false;
    // The date flag wins when both flags are set.
    value = (flags & kb::kTypeDate)
                ? kb::FormatShortDate(number)
                : proclang::FormatFixed(number, 0, kb::GetDecimalPlaces(kq, ref));
    value = value.substr(0, kValueTextMax);
  } else {
    // GetSelectedValue fills this too, but only the name goes into the text.
    int32_t id = 0;
    if (!kb::GetSelectedValue(kq, ref, value, id)) return false;
  }
  // The output is first written here, after the last failing return. The message has no blank at
  // its end, so one is added before the value.
  text = kb::FillMessageParams(kb::Message(kMsgOutcomeOf), entry->name) + " " + value;
  return true;
}

}  // namespace kq::com
