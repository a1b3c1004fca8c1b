// Object (USC) queries and selections: what the object grid and the dialog
// widgets read of a user-defined object between two runs, and the grid's
// selections written back. The texts are parsed by the clients field by
// field, so separators, quoting and order are exact.
#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "platform/locale_settings.h"
#include "platform/text_case.h"
#include "server/com/client_names.h"
#include "server/com/server_state.h"
#include "server/com/state_log_recording.h"
#include "server/com/xserver.h"
#include "server/dialogs/stops.h"
#include "server/inference/back_stack.h"
#include "server/kb/items/item_table.h"
#include "server/kb/items/text_scan.h"
#include "server/kb/model/case_table.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_events.h"
#include "server/kb/model/usc_object.h"
#include "server/kb/model/usc_property.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/model/value_list.h"
#include "server/kb/values/item_operations.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"
#include "server/proclang/embedded_text.h"
#include "server/proclang/upcalls.h"

namespace kq::com {
namespace {

constexpr int16_t kWrongKind = -21;

// Selector bits of GetUSCdata.
enum : uint16_t {
  // The bits combine freely. The order of the sections in the answer is fixed by the order of the
  // tests in GetUSCdata, not by the bit values.
  kUSCSelection = 1,
  kUSCColumns = 2,
  kUSCRows = 4,
  kUSCDisplayFlags = 8,
  kUSCTypeLetters = 16,
  kUSCCaptions = 32,
  kUSCSort = 64,
  kUSCUnordered = 128,
  kUSCValidity = 256,
  kUSCRowSelected = 512,
  kUSCValueCount = 1024,
  kUSCDefault = 2048,
  // Wins over the other bits: GetUSCdata answers with the one visibility word and looks at nothing
  // else.
  kUSCVisibleOnly = 4096,
};

// System object-level properties read here.
enum : int32_t {
  kSortProperty = -203,
  kIsEnabled = -204,
  kIsVisible = -205,
  kAllowBlank = -206,
  kAllowInvalid = -207,
  kSortInvalid = -208,
  kShowInvalid = -209,
};

// The value-level string property type detail that marks a help link.
constexpr uint32_t kHelpLinkDetail = 0x8000000E;
// String cells are cut to this before they are expanded and quoted.
constexpr size_t kCellTextMax = 100;
// The knowledge bit of GetUSCKnowledgeFlags that says the object has events.
constexpr int32_t kKnowledgeHasEvents = 4;
// Numbers of the boolean kind's two values.
constexpr int32_t kFirstValue = 1;
constexpr int32_t kSecondValue = 2;

// A property that is missing or not of the boolean kind reads as false, so a flag list keeps its
// length whatever the object defines.
std::string FlagWord(kb::TUSCObject& obj, int32_t id) {
  const kb::TUSCProperty* p = kb::FindUSCProperty(obj, id);
  const bool on = p && p->propType == kb::kPropBoolean && kb::GetUSCBool(kb::ObjectBlock(obj), *p);
  return kb::BoolToText(on);
}

// An empty section still adds its comma once `text` holds something, which keeps later sections in
// place. While `text` is empty, an empty section leaves no trace.
void AppendSection(std::string& text, std::string_view section) {
  if (!text.empty()) text += ',';
  text += section;
}

// The six display flag words, and multiSelect as the seventh with `multi`.
std::string DisplayFlags(kb::TUSCObject& obj, bool multi) {
  std::string words;
  // The clients read these words by position, so the order of this list is part of the answer's
  // format.
  for (int32_t id :
       {kIsVisible, kIsEnabled, kAllowBlank, kAllowInvalid, kSortInvalid, kShowInvalid})
    AppendSection(words, FlagWord(obj, id));
  if (multi) AppendSection(words, FlagWord(obj, kb::kPropMultiSelect));
  return words;
}

// The object whose display flags a reference reads: a value-level property
// reads its owner's.
class FlagSource {
 public:
  // For anything but a value-level property the object already held by the caller is used.
  // Otherwise get() returns null until the owner is found and its data is held, so callers must
  // test it before use.
  FlagSource(tKqinstance& kq, const kb::TItemRef& ref, uint32_t flags, kb::TUSCObject& own)
      : kq_(kq), obj_(&own) {
    if (!(flags & kb::kTypeValueProperty)) return;
    obj_ = nullptr;
    kb::TItemId base;
    kb::GetRefBaseItemId(kq, ref, base);
    if (!kb::FindItemById(kq, base, ownerRef_)) return;
    owner_ = kb::GetObjectData(kq, ownerRef_);
    obj_ = owner_;
  }
  // Only the owner fetched by the constructor is released here; the caller's own object stays with
  // the caller. Pointers taken from get() must not be used after this.
  ~FlagSource() {
    if (owner_) kb::ReleaseObjectData(kq_, ownerRef_, owner_);
  }
  FlagSource(const FlagSource&) = delete;
  FlagSource& operator=(const FlagSource&) = delete;
  kb::TUSCObject* get() const { return obj_; }

 private:
  tKqinstance& kq_;
  kb::TItemRef ownerRef_;
  kb::TUSCObject* owner_ = nullptr;
  kb::TUSCObject* obj_;
};

// Enum values share "T" with strings. A kind without a letter gives 0, which the callers test for
// and leave out.
char TypeLetter(uint8_t propType) {
  switch (propType) {
    case kb::kPropInteger:
      return 'I';
    case kb::kPropFloat:
      return 'F';
    case kb::kPropBoolean:
      return 'B';
    case kb::kPropDate:
      return 'D';
    case kb::kPropString:
    case kb::kPropEnum:
      return 'T';
    default:
      return 0;
  }
}

// A display order as the ordering compares it: decimal text padded on the
// left with "0" to five characters.
std::string OrderKey(int32_t position) {
  // 7 becomes "00007" and 12 becomes "00012". Without the padding a text comparison would put "12"
  // before "7".
  std::string text = std::to_string(position);
  if (text.size() < 5) text.insert(0, 5 - text.size(), '0');
  return text;
}

// The value-level properties shown as columns, in column order.
std::vector<const kb::TUSCProperty*> ChooseColumns(const kb::TUSCObject& obj, bool unordered) {
  // 0 means no place was given and -1 means "after the placed ones"; any other number is a place
  // of its own.
  const auto shown = [](const kb::TUSCProperty& p) {
    return p.displayOrder != 0 && p.displayOrder != -1;
  };
  // One property with a display order other than 0, even -1, is enough to switch to the ordered
  // choice, where properties left at 0 are not shown at all.
  const bool ordered =
      !unordered && std::any_of(obj.valueProps.begin(), obj.valueProps.end(),
                                [](const kb::TUSCProperty& p) { return p.displayOrder != 0; });
  // The result points into obj.valueProps, so it may be used only while the object's data is held
  // and its property list is unchanged.
  std::vector<const kb::TUSCProperty*> columns;
  if (!ordered) {
    for (const kb::TUSCProperty& p : obj.valueProps) {
      const bool internal = p.flags & kb::kPropFlagNoInstance;
      const bool system = p.flags & kb::kPropFlagSystem;
      // In declaration order: a property with a place is taken even if internal or system, the
      // others only if they are neither. The value name is the one system property let in without
      // a place.
      if (shown(p) || (!internal && (!system || p.id == kb::kPropValueName))) columns.push_back(&p);
    }
    return columns;
  }
  struct Placed {
    std::string key;
    const kb::TUSCProperty* property;
  };
  std::vector<Placed> placed;
  // Tracks the last place used so that the -1 properties can follow it. Orders 2, 5, -1, -1 get
  // the keys 2, 5, 6 and 7; with only -1 entries they start at 1.
  int32_t highest = 0;
  for (const kb::TUSCProperty& p : obj.valueProps)
    if (shown(p)) {
      placed.push_back({OrderKey(p.displayOrder), &p});
      highest = std::max(highest, p.displayOrder);
    }
  for (const kb::TUSCProperty& p : obj.valueProps)
    if (!(p.flags & kb::kPropFlagNoInstance) && p.displayOrder == -1)
      placed.push_back({OrderKey(++highest), &p});
  // The sort must be stable: properties sharing a display order then keep their declaration order,
  // and the columns come out the same at each call.
  std::stable_sort(placed.begin(), placed.end(),
                   [](const Placed& a, const Placed& b) { return a.key < b.key; });
  for (const Placed& p : placed) columns.push_back(p.property);
  return columns;
}

// Per value (index n-1): invalid, and selected (filled only when asked).
struct ValueStates {
  std::vector<bool> invalid;
  std::vector<bool> selected;
};

// Turns the runtime value's 1-based value numbers into one flag per row, so that the sections can
// be written in a single pass over the rows.
ValueStates ReadValueStates(kb::TUSCObject& obj, const kb::tRuntimeValue& rt, bool multi,
                            bool withSelected) {
  const size_t count = static_cast<size_t>(std::max(obj.valueCount, 0));
  ValueStates s;
  s.invalid.assign(count, false);
  // Numbers outside 1 to `count` are ignored, so a runtime value that names a row the object does
  // not have cannot write past the vector.
  auto mark = [&](std::vector<bool>& v, int32_t n) {
    if (n >= 1 && static_cast<size_t>(n) <= count) v[static_cast<size_t>(n - 1)] = true;
  };
  switch (rt.kind) {
    case kb::kValueList:
      for (int32_t n : rt.invalid) mark(s.invalid, n);
      break;
    case kb::kValueBoolean:
      if (rt.trueInvalid) mark(s.invalid, kFirstValue);
      if (rt.falseInvalid) mark(s.invalid, kSecondValue);
      break;
    default:  // a single number or date: no value reads as valid
      s.invalid.assign(count, true);
      break;
  }
  // `selected` stays empty here. Whoever indexes it must have passed withSelected as true, as
  // RowsSection does with the same flag.
  if (!withSelected) return s;
  s.selected.assign(count, false);
  if (rt.kind == kb::kValueList) {
    // A multi-select object keeps its choice as a list of numbers. A single-select one has one
    // number, which counts only while the value is known.
    if (multi) {
      for (int32_t n : rt.selection) mark(s.selected, n);
    } else if (rt.known) {
      mark(s.selected, rt.selectedValue);
    }
  } else if (rt.kind == kb::kValueBoolean && rt.known) {
    // The boolean is looked up by value id, 1 for true and 2 for false, to get the row that shows
    // it.
    mark(s.selected, kb::FindUSCValueById(obj, rt.boolValue ? kFirstValue : kSecondValue));
  }
  return s;
}

// The first object-level property named `upperName` in any case, and its
// value's text read through a copy of the reference.
bool NamedPropertyText(tKqinstance& kq, const kb::TItemRef& ref, kb::TUSCObject& obj,
                       std::string_view upperName, std::string& text) {
  // The first match decides: when it cannot be read the answer is false, and later properties of
  // the same name are not tried.
  for (const kb::TUSCProperty& p : obj.objectProps) {
    if (platform::UpperCase(p.name) != upperName) continue;
    // The reference is redirected to the property on a copy, so the caller's `ref` goes on naming
    // the object for the sections that follow.
    kb::TItemRef copy = ref;
    kb::SetRefObjectProperty(kq, copy, p.id);
    if (copy.kind != kb::kRefObjectProperty) return false;
    return kb::GetValueText(kq, copy, text);
  }
  return false;
}

// Gives the default's zero-based row, then the mode text after a comma if it can be read. An
// object without object-level properties gives an empty section.
std::string DefaultSection(tKqinstance& kq, const kb::TItemRef& ref, kb::TUSCObject& obj) {
  if (obj.objectProps.empty()) return {};
  std::string text;
  int32_t row = -1;
  // The property holds a value's name, while clients count rows from 0: a name found as value 3 is
  // sent as 2. If the property cannot be read, the row stays -1.
  if (NamedPropertyText(kq, ref, obj, "DEFAULT", text)) row = kb::FindUSCValueByName(obj, text) - 1;
  std::string section = std::to_string(row);
  std::string mode;
  if (NamedPropertyText(kq, ref, obj, "DEFAULTMODE", mode)) section += "," + mode;
  return section;
}

// Values 1 and 4 selected give "0,3". Nothing selected, or a selection that cannot be read, gives
// "-1", so the section is never empty.
std::string SelectionSection(tKqinstance& kq, const kb::TItemRef& ref) {
  kb::TValueList list;
  if (!kb::GetSelectedValues(kq, ref, list) || list.entries.empty()) return "-1";
  std::string section;
  for (const kb::TValueListEntry& e : list.entries)
    AppendSection(section, std::to_string(e.number - 1));
  return section;
}

// One cell of the rows section.
void AppendCell(tKqinstance& kq, kb::TUSCObject& obj, int32_t n, const kb::TUSCProperty& p,
                bool pointLocale, std::string& rows) {
  std::string text = kb::FormatUSCProperty(obj, kb::GetUSCValueRecord(obj, n), p);
  rows += ',';
  switch (p.propType) {
    // Clients split the rows at commas. Where the locale's decimal separator is a comma, an
    // unquoted number such as 3,5 would count as two fields, so quotes are left off only for a
    // point.
    case kb::kPropFloat:
      rows += pointLocale ? text : dialogs::QuoteText(text);
      break;
    case kb::kPropString: {
      // The cut applies to the stored text, so a cell may still be longer than 100 characters once
      // its embedded parts are expanded.
      text.resize(std::min(text.size(), kCellTextMax));
      std::string expanded;
      proclang::ExpandEmbeddedShortString(kq, text, expanded);
      rows += dialogs::QuoteText(expanded);
      break;
    }
    case kb::kPropEnum:
      rows += dialogs::QuoteText(text);
      break;
    default:
      rows += text;
  }
}

// Writes the value count, then for each value the selected word if asked, the valid word and one
// cell per column. Three values with two columns and the selected word make 1 + 3 * 4 = 13 fields.
std::string RowsSection(tKqinstance& kq, kb::TUSCObject& obj,
                        const std::vector<const kb::TUSCProperty*>& columns,
                        const ValueStates& states, bool withSelected) {
  const bool pointLocale = platform::CurrentLocale().decimalSeparator == '.';
  std::string rows = std::to_string(obj.valueCount);
  // Grown in large steps: the section of a long value list is the bulk of
  // the answer.
  rows.reserve(rows.size() + static_cast<size_t>(obj.valueCount) * (16 + 12 * columns.size()));
  // Value numbers start at 1 while the state vectors start at 0, hence the separate index `i`.
  for (int32_t n = 1; n <= obj.valueCount; ++n) {
    const size_t i = static_cast<size_t>(n - 1);
    if (withSelected) {
      rows += ',';
      rows += kb::BoolToText(states.selected[i]);
    }
    rows += ',';
    // The state holds "invalid" but the client is sent "valid", so the flag is turned round here
    // and in the validity section.
    rows += kb::BoolToText(!states.invalid[i]);
    for (const kb::TUSCProperty* p : columns) AppendCell(kq, obj, n, *p, pointLocale, rows);
  }
  return rows;
}

std::string SortSection(kb::TUSCObject& obj) {
  const kb::TUSCProperty* sort = kb::FindUSCProperty(obj, kSortProperty);
  // The sort property must refer to another property; when it is missing, of another kind or
  // refers to no value-level property, the section is empty.
  if (!sort || sort->propType != kb::kPropPropRef) return {};
  const kb::TUSCProperty* by =
      kb::FindUSCValueProperty(obj, kb::GetUSCPropRef(kb::ObjectBlock(obj), *sort));
  if (!by) return {};
  std::string section = by->name;
  // Enum number 1 is sent as "A" and any other as "D". Without a direction property the section is
  // the name alone.
  if (const kb::TUSCProperty* dir = kb::FindUSCProperty(obj, kb::kPropSortDirection))
    section += kb::GetUSCEnum(obj, kb::ObjectBlock(obj), *dir) == 1 ? ",A" : ",D";
  return section;
}

// The caption of a column (bit 32).
std::string Caption(const kb::TUSCObject& obj, const kb::TUSCProperty& p,
                    const std::string& description, size_t columnCount) {
  // The description comes first and is the one form that is quoted. A lone column without one
  // takes the object's name after its first dot, so "Order.Parts" is captioned "Parts"; with more
  // columns the property's own name is used.
  if (!description.empty()) return dialogs::QuoteText(description);
  if (columnCount == 1) {
    const size_t dot = obj.name.find('.');
    return dot == std::string::npos ? obj.name : obj.name.substr(dot + 1);
  }
  return p.name;
}

// A decimal integer field of SetUSCselections: blanks around it allowed.
bool ParseIndexField(std::string_view field, int32_t& n) {
  field = kb::TrimBlanks(field);
  // std::from_chars does not accept a leading plus sign, so one is taken off first: "+3" reads as
  // 3.
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  if (field.empty()) return false;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), n);
  // The whole field must be used up: "3x" fails although 3 was read, and a number too large for 32
  // bits fails through `ec`.
  return ec == std::errc() && end == field.data() + field.size();
}

// A resolved name and its type flags; the status when it did not resolve.
struct NamedObject {
  kb::TItemRef ref;
  uint32_t flags = 0;
};

// What every member here checks first: an application loaded, the name
// resolved and, when `kinds` is not 0, an item of one of those kinds.
int16_t ResolveObject(tKqinstance& kq, const std::string& name, uint32_t kinds, NamedObject& item) {
  // The loaded test comes before the name lookup, so a call without an application gets the
  // not-loaded status whatever the name is.
  if (!Server(kq).loaded) return kStatusNotLoaded;
  const int16_t status = ResolveClientItem(kq, name, item.ref);
  if (status != 0) return status;
  item.flags = kb::GetItemTypeFlags(kq, item.ref);
  // One matching bit of `kinds` is enough. The flags are stored before this test and stay in
  // `item` for the caller.
  return kinds == 0 || (item.flags & kinds) ? 0 : kWrongKind;
}

// Assigns a selection whose call the state log holds. The object refuses
// an assignment (several values for a single-select object) before it
// changes anything, and the call then leaves no record: replayed, it would
// fail again at every restore.
void AssignRecordedSelection(tKqinstance& kq, const kb::TItemRef& ref, const kb::TValueList& list,
                             bool recorded) {
  try {
    kb::AssignUSCValues(kq, ref, list, true);
  } catch (...) {
    // `recorded` is what RecordStateLogCall returned, so a record is withdrawn only if this call
    // made one. The rethrow also keeps the caller from reaching RecordSelectionAnswer, so a
    // refused selection gets no back-stack entry.
    if (recorded) WithdrawStateLogCall(kq);
    throw;
  }
}

// A selection is an answer of the pass like any SetValue: recorded as the
// item now holds it (cleared too), so BACK brings it back.
void RecordSelectionAnswer(tKqinstance& kq, const kb::TItemRef& ref) {
  kb::TItemId id;
  kb::GetRefItemId(kq, ref, id);
  // Takes the answer from the item itself, so it must run after the assignment or the clearing,
  // not before.
  inference::PushBackStackHeldAnswer(kq, id);
}

}  // namespace

// Builds the answer in a local text and hands it over at the end, so on a failure status aData
// keeps what the caller had in it. Visibility alone and objects without values are answered early;
// the rest goes through the sections in a fixed order.
int16_t XServer::GetUSCdata(const std::string& USCname, int16_t aParams, std::string& aData) {
  tKqinstance& kq = *kq_;
  const uint16_t bits = static_cast<uint16_t>(aParams);
  NamedObject item;
  if (const int16_t status = ResolveObject(kq, USCname, 0, item); status != 0) return status;
  // Must live until the return: `obj` and the column pointers refer to the data it holds.
  kb::ScopedObjectData data(kq, item.ref);
  if (!data) return kStatusFailed;
  kb::TUSCObject& obj = *data.get();
  if (bits & kUSCVisibleOnly) {
    aData = FlagWord(obj, kIsVisible);
    return 0;
  }
  // An object without values has no rows or columns, so only the display flags can be answered, as
  // six words without multiSelect. With other bits alone the text is empty and the status still 0.
  if (!(item.flags & kb::kTypeObjectWithValues)) {
    std::string text;
    if (bits & kUSCDisplayFlags) {
      FlagSource source(kq, item.ref, item.flags, obj);
      if (!source.get()) return kStatusFailed;
      text = DisplayFlags(*source.get(), false);
    }
    aData = std::move(text);
    return 0;
  }

  const std::vector<const kb::TUSCProperty*> columns = ChooseColumns(obj, bits & kUSCUnordered);
  // The item's own runtime value is preferred; the one stored in the object stands in when the
  // item has none.
  const kb::tRuntimeValue* runtime = kb::GetRuntimeValue(kq, item.ref);
  const bool withSelected = bits & kUSCRowSelected;
  const ValueStates states = ReadValueStates(obj, runtime ? *runtime : obj.runtime,
                                             item.flags & kb::kTypeMultiSelect, withSelected);

  std::string text;
  if (bits & kUSCDefault) AppendSection(text, DefaultSection(kq, item.ref, obj));
  if (bits & kUSCSelection) {
    AppendSection(text, SelectionSection(kq, item.ref));
    text = std::string(kb::TrimBlanks(text));
  }
  if (bits & kUSCColumns) {
    std::vector<std::string> descriptions;
    for (const kb::TUSCProperty* p : columns) descriptions.push_back(p->description);
    // The flag is passed as a constant so that FlagSource looks up the owner, since the
    // description wanted here is that of the property within its owner and not one in `obj`.
    if (item.ref.kind == kb::kRefValueProperty) {
      // A property of an object: its columns are captioned by the property.
      FlagSource owner(kq, item.ref, kb::kTypeValueProperty, obj);
      if (!owner.get()) return kStatusFailed;
      const kb::TUSCProperty* p =
          kb::FindUSCValueProperty(*owner.get(), kb::GetRefPropertyId(kq, item.ref));
      // Each column gets the same description. If the property is not found they all become empty,
      // and Caption falls back to names.
      for (std::string& d : descriptions) d = p ? p->description : std::string();
    }
    // Two columns give "2,Name,Code"; with captions each name is followed by its caption, so there
    // are four fields after the count.
    std::string section = std::to_string(columns.size());
    for (size_t i = 0; i < columns.size(); ++i) {
      section += ',' + columns[i]->name;
      if (bits & kUSCCaptions)
        section += ',' + Caption(obj, *columns[i], descriptions[i], columns.size());
    }
    AppendSection(text, section);
  }
  if (bits & kUSCRows) AppendSection(text, RowsSection(kq, obj, columns, states, withSelected));
  // Replaces what was built so far instead of adding to it: with the columns bit also set, the
  // columns are lost. Sections tested below are still appended after the count.
  if (bits & kUSCValueCount) text = std::to_string(obj.valueCount);
  // The count comes first, then one valid word per value: three values make four fields.
  if (bits & kUSCValidity) {
    std::string section = std::to_string(obj.valueCount);
    for (bool invalid : states.invalid) AppendSection(section, kb::BoolToText(!invalid));
    AppendSection(text, section);
  }
  // Here multiSelect is added as the seventh word. For a value-level property the flags come from
  // the owner, and an owner that cannot be read fails the whole call.
  if (bits & kUSCDisplayFlags) {
    FlagSource source(kq, item.ref, item.flags, obj);
    if (!source.get()) return kStatusFailed;
    AppendSection(text, DisplayFlags(*source.get(), true));
  }
  if (bits & kUSCTypeLetters) {
    // The letters stand together without commas: integer, float and string columns give "IFT".
    // Columns of a kind without a letter add nothing.
    std::string letters;
    for (const kb::TUSCProperty* p : columns)
      if (const char c = TypeLetter(p->propType)) letters += c;
    AppendSection(text, letters);
  }
  if (bits & kUSCSort) AppendSection(text, SortSection(obj));
  aData = std::move(text);
  return 0;
}

int16_t XServer::GetUSCprop(const std::string& USCname, const std::string& aPropName,
                            std::string& aData) {
  aData.clear();
  tKqinstance& kq = *kq_;
  NamedObject item;
  if (const int16_t status = ResolveObject(kq, USCname, kb::kTypeObject, item); status != 0)
    return status;
  kb::ScopedObjectData obj(kq, item.ref);
  if (!obj) return kStatusFailed;
  // A name the object does not have is no error: the status is 0 and aData stays empty.
  if (const kb::TUSCProperty* p = kb::FindUSCPropertyByName(*obj.get(), aPropName))
    aData = kb::FormatUSCProperty(*obj.get(), kb::ObjectBlock(*obj.get()), *p);
  return 0;
}

int16_t XServer::GetUSClink(const std::string& USCname, int32_t aValueID, std::string& aData) {
  aData.clear();
  tKqinstance& kq = *kq_;
  NamedObject item;
  if (const int16_t status = ResolveObject(kq, USCname, kb::kTypeObjectWithValues, item);
      status != 0)
    return status;
  kb::ScopedObjectData obj(kq, item.ref);
  // aValueID counts from 0, so with five values 0 to 4 are accepted; the records count from 1,
  // hence the + 1 below.
  if (!obj || aValueID < 0 || aValueID >= obj->valueCount) return kStatusFailed;
  const kb::TValueBlock record = kb::GetUSCValueRecord(*obj.get(), aValueID + 1);
  for (const kb::TUSCProperty& p : obj->valueProps) {
    // Stops at the first help link that has text; empty ones are passed over, so a later property
    // can still supply the link.
    if (!aData.empty()) break;
    if (p.propType == kb::kPropString && p.extraWord == kHelpLinkDetail)
      aData = kb::GetUSCString(record, p);
  }
  return 0;
}

// Writes a small table of lines ended by CR LF: the column names, their type letters, then one
// line of quoted cells per value. Columns Name and Qty begin with "Name,Qty" and "T,I".
int16_t XServer::GetUSCinstances(const std::string& USCname, std::string& aData) {
  aData.clear();
  tKqinstance& kq = *kq_;
  NamedObject item;
  if (const int16_t status = ResolveObject(kq, USCname, kb::kTypeObjectWithValues, item);
      status != 0)
    return status;
  kb::ScopedObjectData data(kq, item.ref);
  if (!data) return kStatusFailed;
  kb::TUSCObject& obj = *data.get();
  std::vector<const kb::TUSCProperty*> columns;
  // The value name is taken even where it is not an instance property, so that a row can be told
  // by its name.
  for (const kb::TUSCProperty& p : obj.valueProps)
    if (kb::IsInstanceProperty(obj, p) || p.id == kb::kPropValueName) columns.push_back(&p);
  std::string names, letters;
  for (const kb::TUSCProperty* p : columns) {
    AppendSection(names, p->name);
    if (!letters.empty()) letters += ',';
    if (const char c = TypeLetter(p->propType)) letters += c;
  }
  std::string text = names + "\r\n" + letters + "\r\n";
  for (int32_t n = 1; n <= obj.valueCount; ++n) {
    const kb::TValueBlock record = kb::GetUSCValueRecord(obj, n);
    for (size_t i = 0; i < columns.size(); ++i) {
      if (i) text += ',';
      text += '"' + kb::FormatUSCProperty(obj, record, *columns[i]) + '"';
    }
    text += "\r\n";
  }
  aData = std::move(text);
  return 0;
}

int16_t XServer::GetUSCcases(const std::string& USCname, std::string& aData) {
  aData.clear();
  tKqinstance& kq = *kq_;
  NamedObject item;
  if (const int16_t status = ResolveObject(kq, USCname, kb::kTypeObject, item); status != 0)
    return status;
  kb::ScopedObjectData data(kq, item.ref);
  if (!data) return kStatusFailed;
  kb::TUSCObject& obj = *data.get();
  const kb::TUSCProperty* hasCases = kb::FindUSCProperty(obj, kb::kPropHasCases);
  if (!hasCases || hasCases->propType != kb::kPropBoolean) return kStatusFailed;
  // An object whose flag is off is a valid question with nothing to list: status 0 and empty text,
  // unlike the failure above when the property itself is missing.
  if (!kb::GetUSCBool(kb::ObjectBlock(obj), *hasCases)) return 0;

  const kb::tRuntimeValue* runtime = kb::GetRuntimeValue(kq, item.ref);
  if (!runtime) runtime = &obj.runtime;
  std::string text;
  for (size_t c = 0; c < obj.columns.size(); ++c) {
    if (c) text += ',';
    const kb::TCaseColumn& column = obj.columns[c];
    // A property column stands for the object itself and is headed by its name; the other columns
    // belong to other items and are headed by theirs.
    if (kb::IsPropertyColumn(column)) {
      text += obj.name;
    } else {
      std::string name;
      kb::GetItemNameById(kq, column.item, name);
      text += name;
    }
  }
  text += "\r\n";
  const int32_t columnCount = static_cast<int32_t>(obj.columns.size());
  for (int32_t r = 1; r <= obj.rowCount; ++r) {
    std::string line;
    // Set when the row's cell in a property column holds a value now invalid for this object. The
    // row is then left out, and the column loop ends early because its line will not be used.
    bool excluded = false;
    for (int32_t c = 1; c <= columnCount && !excluded; ++c) {
      const kb::TCaseColumn& column = obj.columns[static_cast<size_t>(c - 1)];
      if (c > 1) line += ',';
      switch (column.cellKind) {
        case kb::kValueList: {
          kb::TCaseValueCell cell;
          kb::ReadCaseCellValues(obj, c, r, cell);
          // A null cell is written as "*", the same for lists, numbers and flags, which keeps it
          // apart from an empty one.
          if (cell.isNull) {
            line += '*';
            break;
          }
          std::string names;
          // The ids are turned into the column's value names and joined with "&", so a cell for
          // Red and Blue reads "Red&Blue". An id the column does not list adds no name.
          for (int32_t id : cell.ids) {
            if (kb::IsPropertyColumn(column) && inference::IsValueInvalid(obj, runtime, id))
              excluded = true;
            for (const kb::TColumnValue& v : column.columnValues)
              if (v.id == id) {
                if (!names.empty()) names += '&';
                names += v.name;
                break;
              }
          }
          line += names;
          break;
        }
        case kb::kValueNumeric:
        case kb::kValueDate: {
          kb::TCaseNumberCell cell;
          kb::ReadCaseCellNumber(obj, c, r, cell);
          line += cell.isNull ? std::string("*")
                              : kb::FormatFixedNumber(cell.first, column.numberOption);
          break;
        }
        case kb::kValueBoolean: {
          kb::TCaseFlagCell cell;
          kb::ReadCaseCellFlag(obj, c, r, cell);
          if (cell.isNull) {
            line += '*';
            break;
          }
          // The flag is tested under the boolean kind's value numbers, 1 for true and 2 for false.
          // Cells of other items' columns never exclude a row.
          if (kb::IsPropertyColumn(column) &&
              inference::IsValueInvalid(obj, runtime, cell.value ? kFirstValue : kSecondValue))
            excluded = true;
          line += kb::BoolToText(cell.value != 0);
          break;
        }
        default:
          break;
      }
    }
    if (!excluded) text += line + "\r\n";
  }
  aData = std::move(text);
  return 0;
}

int16_t XServer::SetUSCselection(const std::string& USCname, int32_t aIndex) {
  tKqinstance& kq = *kq_;
  NamedObject item;
  if (const int16_t status = ResolveObject(kq, USCname, kb::kTypeObjectWithValues, item);
      status != 0)
    return status;
  const bool recorded = RecordStateLogCall(kq, kLogSetUSCselection, {USCname, aIndex});
  int32_t count = 0;
  {
    // The data is held only long enough to copy the count; the block ends that hold before the
    // item is cleared or assigned below.
    kb::ScopedObjectData obj(kq, item.ref);
    if (!obj) return kStatusFailed;
    count = obj->valueCount;
  }
  // aIndex counts from 0 and -1 clears: with five values, -1 to 4 are accepted.
  if (aIndex < -1 || aIndex >= count) return kStatusFailed;
  if (aIndex == -1) {
    kb::ClearItemValue(kq, item.ref);
  } else {
    kb::TValueList list;
    list.mode = kb::kValueListNumbers;
    // The list holds value numbers, as its mode says, so index 4 is entered as value 5.
    kb::AddToValueList(list, 0, {}, aIndex + 1);
    AssignRecordedSelection(kq, item.ref, list, recorded);
  }
  RecordSelectionAnswer(kq, item.ref);
  return 0;
}

// The numbers here count from 1, unlike the index of SetUSCselection and the selection section of
// GetUSCdata, which count from 0.
int16_t XServer::SetUSCselections(const std::string& USCname, const std::string& aIndexs) {
  tKqinstance& kq = *kq_;
  NamedObject item;
  if (const int16_t status = ResolveObject(kq, USCname, kb::kTypeObjectWithValues, item);
      status != 0)
    return status;
  const bool recorded = RecordStateLogCall(kq, kLogSetUSCselections, {USCname, aIndexs});
  int32_t count = 0;
  {
    kb::ScopedObjectData obj(kq, item.ref);
    if (!obj) return kStatusFailed;
    count = obj->valueCount;
  }
  kb::TValueList list;
  list.mode = kb::kValueListNumbers;
  // Marks the values already taken, so a repeated number is entered once and the list keeps the
  // order of first mention.
  std::vector<bool> listed(static_cast<size_t>(std::max(count, 0)), false);
  std::string_view rest = aIndexs;
  while (true) {
    const size_t comma = rest.find(',');
    int32_t n = 0;
    // Unusable fields are skipped without failing the call: with five values, "3, 1,x,3,9" selects
    // 3 and 1.
    if (ParseIndexField(rest.substr(0, comma), n) && n >= 1 && n <= count &&
        !listed[static_cast<size_t>(n - 1)]) {
      listed[static_cast<size_t>(n - 1)] = true;
      list.entries.push_back({0, {}, n});
    }
    // Tested after the field is handled so that the last one, which has no comma behind it, is
    // read too. An empty text is one empty field and selects nothing.
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  // A text without one usable number clears the selection, so passing an empty text is the way to
  // deselect everything.
  if (list.entries.empty())
    kb::ClearItemValue(kq, item.ref);
  else
    AssignRecordedSelection(kq, item.ref, list, recorded);
  RecordSelectionAnswer(kq, item.ref);
  return 0;
}

int16_t XServer::DoesUSChaveUpdateProc(const std::string& aUSC, bool& hasUpdate) {
  hasUpdate = false;
  tKqinstance& kq = *kq_;
  NamedObject item;
  if (const int16_t status = ResolveObject(kq, aUSC, kb::kTypeObject, item); status != 0)
    return status;
  kb::ScopedObjectData obj(kq, item.ref);
  if (!obj) return kStatusFailed;
  int32_t knowledge = 0;
  bool multi = false;
  kb::GetUSCKnowledgeFlags(*obj.get(), knowledge, multi);
  // The knowledge bit only says that there are events; the answer is true only if the update event
  // is among them and has code.
  if (knowledge & kKnowledgeHasEvents)
    if (const kb::TEventEntry* event = kb::FindUSCEvent(*obj.get(), kb::kEventOnUpdate))
      hasUpdate = !kb::IsEventCodeEmpty(*event);
  return 0;
}

int16_t XServer::GetUSCValueFromIndex(const std::string& USCname, int16_t index,
                                      std::string& valueName) {
  tKqinstance& kq = *kq_;
  if (!Server(kq).loaded) return kStatusNotLoaded;
  kb::TItemRef ref;
  if (const int16_t status = ResolveClientItem(kq, USCname, ref); status != 0) return status;
  kb::ScopedObjectData obj(kq, ref);
  if (!obj) return kStatusItemNotFound;
  // The index counts from 1. One out of range gives an empty name with status 0, so the caller
  // must look at the name to tell; on a failure status valueName is left as it was.
  valueName = index >= 1 && index <= obj->valueCount ? kb::GetUSCValueName(*obj.get(), index)
                                                     : std::string();
  return 0;
}

}  // namespace kq::com
