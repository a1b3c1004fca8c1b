// Item values of the server object: reading and writing values as text,
// value lists and valid values, validity, item kinds, the item dictionary
// and the display questions the client asks. The value texts themselves are
// in value_texts.cpp.
#include <string>

#include "platform/locale_settings.h"
#include "server/com/server_state.h"
#include "server/com/state_log_recording.h"
#include "server/com/value_texts.h"
#include "server/com/xserver.h"
#include "server/commands/upcalls.h"
#include "server/dialogs/control_lookup.h"
#include "server/dialogs/stops.h"
#include "server/dialogs/upcalls.h"
#include "server/kb/items/item_table.h"
#include "server/kb/items/text_scan.h"
#include "server/kb/model/usc_events.h"
#include "server/kb/store/app_file_state.h"
#include "server/kb/store/app_options.h"
#include "server/kb/store/error_record.h"
#include "server/kb/values/item_operations.h"
#include "server/kb/values/item_values_read.h"
#include "server/proclang/arguments.h"
#include "server/proclang/expression_evaluators.h"
#include "server/proclang/name_resolution.h"
#include "server/proclang/proc_context.h"

namespace kq::com {
namespace {

// Zero is the success code throughout. An unknown name does not give the same code everywhere:
// CalcValidValues and EvaluateAttribute answer kItemNotFound, while MakeValid and
// GetAttributeParam answer kFailed.
enum : int16_t {
  kNotLoaded = -2,
  kFailed = -1,
  kPastTheEnd = -16,
  kItemNotFound = -20,
};

constexpr char kUnknownItemText[] = "ERROR:Unknown item";

// Names arrive as automation strings and end at their first NUL.
std::string CutAtNul(const std::string& name) {
  // Without a NUL, find gives npos and substr keeps the whole name.
  return name.substr(0, name.find('\0'));
}

// The plain item-name search; a name longer than an item name is refused,
// not cut: the cut name could be another item's.
bool FindClientItem(tKqinstance& kq, const std::string& name, kb::TItemRef& ref) {
  if (name.empty() || name.size() > kb::kItemNameMax) return false;
  return kb::FindItemByName(kq, nullptr, name, ref);
}

// Goes through the procedure language's variable resolution instead of the plain name search, and
// hands back the type flags along with the reference. The context is set up with an empty item id,
// so the name is resolved on behalf of no particular item.
bool ResolveWithFlags(tKqinstance& kq, const std::string& name, kb::TItemRef& ref,
                      uint32_t& flags) {
  // The length is passed on as 16 bits: 65536 characters would arrive as length 0, so longer names
  // are refused before the cast.
  if (name.empty() || name.size() > UINT16_MAX) return false;
  proclang::tProcContext context;
  proclang::InitProcContext(context, kb::TItemId{});
  kb::tError error;
  return proclang::ResolveVariable(kq, name.c_str(), static_cast<uint16_t>(name.size()), context,
                                   ref, flags, error);
}

kb::TItemId IdOf(tKqinstance& kq, const kb::TItemRef& ref) {
  kb::TItemId id;
  kb::GetRefItemId(kq, ref, id);
  return id;
}

// Dates of GetValue's expressions read year-month-day on this thread only.
platform::LocaleSettings IsoDateLocale() {
  // Starting from the current locale keeps every other setting as it is; only the short date
  // pattern is replaced.
  platform::LocaleSettings settings = platform::CurrentLocale();
  settings.shortDateFormat = "yyyy-MM-dd";
  return settings;
}

// decPlace is filled in even when the answer is false. The answer is true only for a numeric kind
// that is not a date, in an application whose precision is for display only.
bool DisplayRounding(tKqinstance& kq, const kb::TItemRef& ref, bool displayOnly,
                     int32_t& decPlace) {
  const uint32_t flags = kb::GetItemTypeFlags(kq, ref);
  decPlace = kb::GetDecimalPlaces(kq, ref);
  return (flags & kb::kTypeNumericKind) && displayOnly && !(flags & kb::kTypeDate);
}

}  // namespace

// Three readings are tried in turn: a multi-value text, the text of a plainly named item, and last
// the name evaluated as a string expression. The first that succeeds decides, so their order
// matters. When no application is loaded, Value is left untouched.
int16_t XServer::GetValue(const std::string& aName, std::string& Value) {
  tKqinstance& kq = *kq_;
  if (!IsApplicationLoaded(kq)) return kNotLoaded;
  const std::string name = CutAtNul(aName);
  // A blank name empties Value, whereas the failures further down answer with a pair of double
  // quotes.
  if (kb::TrimBlanks(name).empty()) {
    Value.clear();
    return kFailed;
  }
  if (name.size() > kValueExpressionMax) {
    Value = "\"\"";
    return kFailed;
  }
  std::string text;
  if (FormatMultiValue(kq, name, text)) {
    Value = std::move(text);
    return 0;
  }
  kb::TItemRef ref;
  // Only text kinds are read directly; a number or date goes on to the expression below, where the
  // ISO date locale applies. A text item whose text cannot be read falls through to the expression
  // as well.
  if (FindClientItem(kq, name, ref) && (kb::GetItemTypeFlags(kq, ref) & kb::kTypeTextKind) &&
      kb::GetValueText(kq, ref, text)) {
    Value = dialogs::QuoteText(text);
    return 0;
  }
  // The guard has to exist before the evaluation and lives until the method returns, so it covers
  // the success and the failure path alike.
  platform::ScopedThreadLocale isoDates(IsoDateLocale());
  proclang::tProcContext context;
  proclang::InitProcContext(context, kb::TItemId{});
  kb::tError error;
  // The earlier attempts wrote to the same string and may have left something in it.
  text.clear();
  if (proclang::EvaluateStringExpression(kq, name.c_str(), static_cast<uint16_t>(name.size()),
                                         context, text, 65530, error)) {
    Value = dialogs::QuoteText(text);
    return 0;
  }
  Value = "\"\"";
  return kFailed;
}

namespace {

// SetValue's body; `unreadable` tells that a number or date was refused, whose
// record is then taken back: it is no answer, and in the log it would be
// refused again, or read otherwise, at every restore.
int16_t SetValueRecorded(tKqinstance& kq, const std::string& itemName, const std::string& Value,
                         bool& unreadable) {
  unreadable = false;
  if (!IsApplicationLoaded(kq)) return kNotLoaded;
  const std::string name = CutAtNul(itemName);
  if (kb::TrimBlanks(name).empty()) return kFailed;
  // The record is written before the value is applied and holds the arguments as they arrived, not
  // cut at a NUL.
  const bool recorded = RecordStateLogCall(kq, kLogSetValue, {itemName, Value});
  const ApplyResult result = ApplyValueText(kq, name, CutAtNul(Value));
  if (result == ApplyResult::kApplied) return 0;
  unreadable = result == ApplyResult::kUnreadable;
  // Only a refused number or date takes its record back; after other failures the record stays.
  // Without a record of its own, the call has nothing to withdraw.
  if (unreadable && recorded) WithdrawStateLogCall(kq);
  return kFailed;
}

}  // namespace

int16_t XServer::SetValue(const std::string& itemName, const std::string& Value) {
  bool unreadable = false;
  return SetValueRecorded(*kq_, itemName, Value, unreadable);
}

std::string XServer::items(const std::string& aName) {
  std::string value;
  // Any status other than 0 gives this text, including the one for no loaded application, and
  // whatever GetValue put into the string is dropped.
  return GetValue(aName, value) == 0 ? value : kUnknownItemText;
}

// The property write records itself, loaded or not, and SetValue records
// again: other hosts read logs with both records, and replaying the second
// sets the same value again. A number or date that does not read leaves
// neither.
void XServer::SetItems(const std::string& aName, const std::string& value) {
  const bool recorded = RecordStateLogCall(*kq_, kLogSetValue, {aName, value});
  bool unreadable = false;
  SetValueRecorded(*kq_, aName, value, unreadable);
  // When both records were written, the inner one has already been withdrawn by now, so they come
  // off in reverse order. With no application loaded, the inner call returns before recording and
  // leaves unreadable false, so this record stays.
  if (unreadable && recorded) WithdrawStateLogCall(*kq_);
}

int16_t XServer::GetAttributeValues(const std::string& logicalAttribute, bool getDescriptions,
                                    std::string& values) {
  tKqinstance& kq = *kq_;
  if (!IsApplicationLoaded(kq)) return kNotLoaded;
  return BuildAttributeValueList(kq, CutAtNul(logicalAttribute), values, getDescriptions) ? 0
                                                                                          : kFailed;
}

int16_t XServer::GetValidValues(const std::string& logicalAttribute, std::string& validValues) {
  tKqinstance& kq = *kq_;
  if (!IsApplicationLoaded(kq)) return kNotLoaded;
  // Built in a local string so that validValues keeps its old content when the list cannot be
  // built.
  std::string text;
  if (!BuildValidValueList(kq, CutAtNul(logicalAttribute), text)) return kFailed;
  validValues = std::move(text);
  return 0;
}

// Fills values, valid values and selection in that order and stops at the first failure, so
// earlier outputs may be filled although the status is not 0. The why-invalid methods ignore the
// status and work from the strings alone.
int16_t XServer::GetLogicalInfo(const std::string& USCname, std::string& aValues,
                                std::string& aValids, std::string& aSel) {
  tKqinstance& kq = *kq_;
  if (!IsApplicationLoaded(kq)) return kNotLoaded;
  const std::string name = CutAtNul(USCname);
  if (!BuildAttributeValueList(kq, name, aValues, true)) return kFailed;
  if (!BuildValidValueList(kq, name, aValids)) return kFailed;
  return GetValue(name, aSel);
}

int16_t XServer::GetValidState(const std::string& numericAttribute, bool& isValid) {
  tKqinstance& kq = *kq_;
  if (!IsApplicationLoaded(kq)) return kNotLoaded;
  const std::string name = CutAtNul(numericAttribute);
  proclang::tProcContext context;
  proclang::InitProcContext(context, kb::TItemId{});
  kb::TItemRef ref;
  if (name.empty() || name.size() > UINT16_MAX ||
      !proclang::ResolveItemName(kq, name.c_str(), static_cast<uint16_t>(name.size()), context,
                                 ref))
    return kItemNotFound;
  const kb::tRuntimeValue* runtime = kb::GetRuntimeValue(kq, ref);
  // An item without a runtime value counts as valid.
  if (!runtime) {
    isValid = true;
    return 0;
  }
  // For kinds other than number and date the call fails and isValid is left as the caller had it.
  if (runtime->kind != kb::kValueNumeric && runtime->kind != kb::kValueDate) return kFailed;
  isValid = runtime->numberInvalid != 1;
  return 0;
}

int16_t XServer::CalcValidValues(const std::string& logicalAttribute) {
  tKqinstance& kq = *kq_;
  if (!IsApplicationLoaded(kq)) return kNotLoaded;
  // Recorded before the names are looked up, so a call with an unknown name is in the log too;
  // MakeValid records only after its item is found.
  RecordStateLogCall(kq, kLogCalcValidValues, {logicalAttribute});
  const std::string names(kb::TrimBlanks(CutAtNul(logicalAttribute)));
  kb::TItemRef ref;
  // A single name is passed on as an item id. With a comma, the id stays empty and the items go in
  // the list instead.
  if (names.find(',') == std::string::npos) {
    if (!FindClientItem(kq, names, ref)) return kItemNotFound;
    inference::ComputeValidValues(kq, IdOf(kq, ref), nullptr, nullptr);
    return 0;
  }
  kb::TItemIdList list;
  size_t start = 0;
  // For "A, B" the first round takes "A" and moves start to 2; the second trims " B" to "B", finds
  // no further comma and ends. A trailing comma, as in "A,", leaves an empty last piece, which the
  // search refuses.
  for (;;) {
    const size_t comma = names.find(',', start);
    const std::string piece(kb::TrimBlanks(std::string_view(names).substr(
        start, comma == std::string::npos ? std::string::npos : comma - start)));
    // One unknown name ends the call before anything is computed, even for the names already
    // found.
    if (!FindClientItem(kq, piece, ref)) return kItemNotFound;
    list.push_back(IdOf(kq, ref));  // duplicates kept
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  inference::ComputeValidValues(kq, kb::TItemId{}, nullptr, &list);
  return 0;
}

int16_t XServer::EvaluateAttribute(const std::string& attName) {
  tKqinstance& kq = *kq_;
  if (!IsApplicationLoaded(kq)) return kNotLoaded;
  RecordStateLogCall(kq, kLogEvaluateAttribute, {attName});
  kb::TItemRef ref;
  if (!FindClientItem(kq, CutAtNul(attName), ref)) return kItemNotFound;
  if (kb::IsItemDynamic(kq, ref)) kb::SetPromptForFlag(kq, ref, true);  // asked again
  // The inference status is not passed on: once the item is found, the client gets 0.
  int16_t status = 0;
  inference::InferAttribute(kq, ref, false, nullptr, status);
  return 0;
}

int16_t XServer::MakeValid(const std::string& attName) {
  tKqinstance& kq = *kq_;
  if (!IsApplicationLoaded(kq)) return kNotLoaded;
  kb::TItemRef ref;
  if (!FindClientItem(kq, CutAtNul(attName), ref)) return kFailed;
  RecordStateLogCall(kq, kLogMakeValid, {attName});
  commands::MakeItemsValid(kq, IdOf(kq, ref), kb::TItemIdList{});
  return 0;
}

int16_t XServer::GetItemType(const std::string& aName, int32_t& aType, int32_t& aExtra) {
  // Cleared before the checks, so a failed call leaves both outputs at 0.
  aType = 0;
  aExtra = 0;
  tKqinstance& kq = *kq_;
  if (!IsApplicationLoaded(kq)) return kNotLoaded;
  kb::TItemRef ref;
  uint32_t flags = 0;
  if (!ResolveWithFlags(kq, CutAtNul(aName), ref, flags)) return kItemNotFound;
  // The first matching test wins, so the order counts when several flags are set: an item with
  // both the multi-select and the list flag is 2, not 1. aExtra carries decimal places for numbers
  // and numeric arrays, the maximum length for text arrays, and otherwise stays 0.
  if (flags & kb::kTypeMultiSelect) {
    aType = 2;
  } else if (flags & kb::kTypeList) {
    aType = 1;
  } else if (flags & kb::kTypeNumeric) {
    aType = 3;
    aExtra = kb::GetDecimalPlaces(kq, ref);
  } else if (flags & kb::kTypeDate) {
    aType = 4;
  } else if (flags & kb::kTypeBoolean) {
    aType = 5;
  } else if (flags & (kb::kTypeProcedure | kb::kTypeObjectEvent)) {
    aType = 6;
  } else if (flags & kb::kTypeDialog) {
    aType = 7;
  } else if (flags & kb::kTypeReport) {
    aType = 8;
  } else if (flags & kb::kTypeTextArray) {
    aType = 12;
    aExtra = kb::GetItemMaxLength(kq, ref);
  } else if (flags & kb::kTypeNumericArray) {
    aType = 11;
    aExtra = kb::GetDecimalPlaces(kq, ref);
  } else {
    return kItemNotFound;
  }
  return 0;
}

// Numbers start at 1 and are found by counting entryNo down over the item table, from its start at
// each call. If the table holds object A with a listed OnUpdate event and then procedure P, 1
// gives "A", 2 gives "A.OnUpdate", 3 gives "P" and 4 gives kPastTheEnd. Zero or a negative number
// also gives kPastTheEnd, with an empty name.
int16_t XServer::GetDictionaryItem(int32_t entryNo, std::string& name) {
  tKqinstance& kq = *kq_;
  if (!IsApplicationLoaded(kq)) return kNotLoaded;
  constexpr uint32_t kListed =
      kb::kTypeObject | kb::kTypeArray | kb::kTypeProcedure | kb::kTypeDialog | kb::kTypeReport;
  const int32_t count = kb::GetItemCount(kq);
  for (int32_t position = 1; position <= count && entryNo > 0; ++position) {
    const kb::TItemEntry* entry = kb::GetItemEntry(kq, position);
    if (!entry || !(entry->typeFlags & kListed)) continue;
    const std::string itemName = entry->name;
    if (entry->typeFlags & kb::kTypeObject) {
      kb::TItemRef ref;
      if (!kb::FindItemById(kq, entry->id, ref)) continue;
      kb::ScopedObjectData obj(kq, ref);
      // Every object is listed, with a base class or without one: the
      // debugger offers from this list what a person can watch or stop on,
      // and most attributes are instances of no class.
      if (!obj) continue;
      if (--entryNo == 0) {
        name = itemName;
        return 0;
      }
      const kb::TEventEntry* event = kb::FindUSCEvent(*obj.get(), kb::kEventOnUpdate);
      // The countdown must stay last in this condition: it may only run for an event that is
      // listed, or the numbers of all later entries would shift.
      if (event && event->language == 1 && !kb::IsEventCodeEmpty(*event) && --entryNo == 0) {
        name = itemName + ".OnUpdate";
        return 0;
      }
      // An object has already been counted above; falling through would count it a second time.
      continue;
    }
    if (--entryNo == 0) {
      name = itemName;
      return 0;
    }
  }
  name.clear();
  return kPastTheEnd;
}

int16_t XServer::GetAttributeParam(const std::string& itemName, int32_t param, std::string& Value) {
  tKqinstance& kq = *kq_;
  if (!IsApplicationLoaded(kq)) return kNotLoaded;
  if (param != 1) return kFailed;
  kb::TItemRef ref;
  if (!FindClientItem(kq, CutAtNul(itemName), ref)) return kFailed;
  Value = kb::IsPauseItem(kq, ref) ? "YES" : "NO";
  return 0;
}

bool XServer::CheckForDisplay(const std::string& ObjectName, int32_t& DecPlace) {
  tKqinstance& kq = *kq_;
  if (!IsApplicationLoaded(kq)) return false;
  const bool displayOnly = GetPrecisionType();
  std::string name = CutAtNul(ObjectName);
  // An index plays no part in the answer: "Price[3]" is looked up as "Price".
  name = name.substr(0, name.find('['));
  kb::TItemRef ref;
  // The whole name is tried before it is split at the dot, so an item whose own name contains a
  // dot is found as itself.
  if (FindClientItem(kq, name, ref)) return DisplayRounding(kq, ref, displayOnly, DecPlace);
  const size_t dot = name.find('.');
  if (dot == std::string::npos) return false;
  const std::string object(kb::TrimBlanks(std::string_view(name).substr(0, dot)));
  std::string property(kb::TrimBlanks(std::string_view(name).substr(dot + 1)));
  property = property.substr(0, property.find('['));
  if (!FindClientItem(kq, object, ref) || !(kb::GetItemTypeFlags(kq, ref) & kb::kTypeObject))
    return false;
  // 0 stands for no such property. The block ends the access to the object's data before the
  // reference is changed below.
  int32_t propertyId = 0;
  {
    kb::ScopedObjectData obj(kq, ref);
    if (!obj) return false;
    for (const kb::TUSCProperty& p : obj->valueProps)
      if (p.name == property) {
        propertyId = p.id;
        break;
      }
  }
  if (propertyId == 0) return false;
  // Turns the reference from the object to its property, so that the type flags and decimal places
  // read next are the property's own.
  kb::SetRefValueProperty(kq, ref, propertyId);
  return DisplayRounding(kq, ref, displayOnly, DecPlace);
}

// The setting belongs to the application file, so the answer is the same for all its items.
bool XServer::GetPrecisionType() {
  return kb::IsDisplayOnlyPrecision(kb::AppFile(*kq_).header.options);
}

std::string XServer::GetDialogKQA() {
  return Server(*kq_).dialogApplication;
}

// Replaces the earlier lines with those of the new text. "a\r\n\r\nb\n" is stored as "a", an empty
// line and "b": blank lines between breaks are kept, but a final break adds no further line.
void XServer::SetSelectionStatusData(const std::string& CheckStatus) {
  ServerObjectState& server = Server(*kq_);
  server.selectionStatus.clear();
  size_t start = 0;
  while (start < CheckStatus.size()) {
    size_t end = CheckStatus.find_first_of("\r\n", start);
    // The last line may end without a break; it then runs to the end of the text.
    if (end == std::string::npos) end = CheckStatus.size();
    server.selectionStatus.push_back(CheckStatus.substr(start, end - start));
    // CR LF ends one line, as do CR and LF alone.
    if (end < CheckStatus.size() && CheckStatus[end] == '\r' && end + 1 < CheckStatus.size() &&
        CheckStatus[end + 1] == '\n')
      ++end;
    start = end + 1;
  }
  // Set for an empty text as well, so status data given without lines differs from none given.
  server.hasSelectionStatus = true;
}

bool XServer::IsDlgControlVisible(const std::string& ControlName, bool& MultiLine) {
  // Starts at 0, so MultiLine comes out false if the lookup does not set it.
  int16_t multiLine = 0;
  const bool visible = dialogs::GetDialogControlState(*kq_, CutAtNul(ControlName), multiLine);
  MultiLine = multiLine != 0;
  return visible;
}

}  // namespace kq::com
