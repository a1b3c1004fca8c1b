// Why a value is invalid: the trial run in a second server object and the
// explanation texts built from it (why_invalid_texts.h).
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/class_registry.h"
#include "platform/dispatch.h"
#include "platform/hresult.h"
#include "platform/text_case.h"
#include "platform/text_encoding.h"
#include "server/com/client_names.h"
#include "server/com/server_class.h"
#include "server/com/server_state.h"
#include "server/com/why_invalid_texts.h"
#include "server/com/xml_requests.h"
#include "server/com/xserver.h"
#include "server/dialogs/cud_list.h"
#include "server/dialogs/cud_text.h"
#include "server/dialogs/cud_xml.h"
#include "server/inference/constraint_network.h"
#include "server/kb/items/item_ref.h"
#include "server/kb/items/item_table.h"
#include "server/kb/items/text_scan.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_property.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"

namespace kq::com {
namespace {

// emb_Go already passes over the stops a host never sees; a trial run whose
// application pauses or debugs without end still has to come back.
constexpr int kTrialStopBound = 100000;

// What a client shows for an object: its description (for a value-level
// property, the property's description in its owner), else its name.
std::string ObjectLabel(tKqinstance& kq, const kb::TItemRef& ref) {
  std::string label;
  if (ref.kind == kb::kRefObject) {
    kb::ScopedObjectData obj(kq, ref);
    if (obj)
      if (kb::TUSCProperty* p = kb::FindUSCProperty(*obj.get(), kb::kPropDescription))
        label = kb::TrimBlanks(kb::FormatUSCProperty(*obj.get(), kb::ObjectBlock(*obj.get()), *p));
  } else if (ref.kind == kb::kRefValueProperty) {
    kb::TItemRef owner = ref;
    owner.kind = kb::kRefObject;
    owner.member = owner.subMember = owner.extra = 0;
    kb::ScopedObjectData obj(kq, owner);
    if (obj)
      if (const kb::TUSCProperty* p =
              kb::FindUSCValueProperty(*obj.get(), kb::GetRefPropertyId(kq, ref)))
        label = p->description;
  }
  if (label.empty()) kb::GetItemName(kq, ref, label);
  return label;
}

struct RelatedObject {
  kb::TItemRef ref;
  std::string name;
};

// The value-list objects linked to the item through the constraint network,
// without the item itself, each once; with `onlySelected` only those known
// and with a single selected value.
std::vector<RelatedObject> RelatedObjects(tKqinstance& kq, const kb::TItemRef& item,
                                          bool onlySelected) {
  kb::TItemId id;
  kb::GetRefItemId(kq, item, id);
  kb::TItemIdList related, constrained;
  inference::CollectConstraintRelated(kq, id, related, constrained);
  std::vector<RelatedObject> out;
  std::unordered_set<uint64_t> seen{kb::ItemIdKey(id)};
  for (const kb::TItemId& other : related) {
    if (!seen.insert(kb::ItemIdKey(other)).second) continue;
    RelatedObject r;
    if (!kb::FindItemById(kq, other, r.ref)) continue;
    if (!(kb::GetItemTypeFlags(kq, r.ref) & kb::kTypeObjectWithValues)) continue;
    if (onlySelected) {
      std::string value;
      int32_t valueId = 0;
      if (!kb::GetSelectedValue(kq, r.ref, value, valueId) || !kb::IsItemKnown(kq, r.ref)) continue;
    }
    kb::GetItemName(kq, r.ref, r.name);
    out.push_back(std::move(r));
  }
  return out;
}

bool Resolve(tKqinstance& kq, const std::string& name, kb::TItemRef& ref) {
  return ResolveClientItem(kq, name, ref) == 0;
}

bool SameNoCase(std::string_view a, std::string_view b) {
  return platform::UpperCase(a) == platform::UpperCase(b);
}

std::string WithoutApostrophes(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != '\'') out += c;
  return out;
}

std::string Text(const platform::Variant& v) {
  return v.vt() == platform::VT_BSTR ? platform::WideToString(v.text()) : std::string();
}

// Holds objects' values for the life of the guard, also when the run raises.
class TrialHold {
 public:
  TrialHold(tKqinstance& kq, std::vector<int32_t> positions) : kq_(kq) {
    kb::HoldItemValues(kq_, std::move(positions));
  }
  ~TrialHold() { kb::HoldItemValues(kq_, {}); }
  TrialHold(const TrialHold&) = delete;
  TrialHold& operator=(const TrialHold&) = delete;

 private:
  tKqinstance& kq_;
};

// A selection taken from configuration data.
struct SelectedEntry {
  std::string name;
  std::string value;
};

// The names of a list written as configuration data writes it ("[a,'b c']"),
// each without its quotes, joined by ",".
std::string ListNames(std::string_view list) {
  std::string out;
  std::string name;
  bool quoted = false;
  auto flush = [&] {
    std::string_view n = kb::TrimBlanks(name);
    if (n.size() >= 2 && n.front() == '\'' && n.back() == '\'') {
      std::string plain;
      n = n.substr(1, n.size() - 2);
      for (size_t i = 0; i < n.size(); ++i) {
        plain += n[i];
        if (n[i] == '\'' && i + 1 < n.size() && n[i + 1] == '\'') ++i;
      }
      out += plain;
    } else {
      out += n;
    }
    name.clear();
  };
  for (char c : list) {
    if (c == '\'') quoted = !quoted;
    if (c == ',' && !quoted) {
      flush();
      out += ',';
    } else {
      name += c;
    }
  }
  flush();
  return out;
}

// The selection as the explanation shows it: value names joined by ",",
// without the brackets and quotes of a list in configuration data.
std::string CudValueText(const dialogs::TCudEntry& e) {
  if (e.valueType != dialogs::cvValues) {
    const std::string_view text = kb::TrimBlanks(e.text);
    if (text.size() >= 2 && ((text.front() == '[' && text.back() == ']') ||
                             (text.front() == '(' && text.back() == ')')))
      return ListNames(text.substr(1, text.size() - 2));
    return e.text;
  }
  std::string out;
  for (const kb::TValueListEntry& v : e.values.entries) {
    if (!out.empty()) out += ',';
    out += v.name;
  }
  return out;
}

}  // namespace

int16_t XServer::GetInvalidOutcomeExplanation(const std::string& dlgName,
                                              const std::string& attribName,
                                              const std::string& attribValue, std::string& sugVal,
                                              std::string& selVal, std::string& attribDescription) {
  tKqinstance& kq = *kq_;
  kb::TItemRef item;
  const bool resolved = Server(kq).loaded && Resolve(kq, attribName, item);
  const std::string label = resolved ? ObjectLabel(kq, item) : std::string();
  attribDescription = label.empty() ? attribName : label;

  std::string selAttribs;
  if (resolved)
    for (const RelatedObject& r : RelatedObjects(kq, item, true)) {
      std::string values, valids, selection;
      GetLogicalInfo(r.name, values, valids, selection);
      selVal += WhyLine(ObjectLabel(kq, r.ref), selection);
      if (!selAttribs.empty()) selAttribs += ',';
      selAttribs += r.name;
    }

  // The trial runs in an object of its own, so this one's run stays as it is.
  platform::Ref<platform::IDispatch> trial;
  const platform::HRESULT hr = platform::CreateObjectByProgID(kServerProgId, trial);
  if (platform::Failed(hr) || !trial)
    throw platform::OleException(hr, std::string("Cannot create ") + kServerProgId);
  std::u16string suggestions = platform::StringToWide(sugVal);
  std::u16string selections = platform::StringToWide(selVal);
  platform::InvokeByName(
      trial.get(), "GetInvalidExplanation", platform::DISPATCH_METHOD,
      {platform::Variant::FromString(GetCurrentKQA()), platform::Variant::FromString(dlgName),
       platform::Variant::FromString(attribName), platform::Variant::FromString(attribValue),
       platform::Variant::FromString(selAttribs), platform::Variant::RefText(&suggestions),
       platform::Variant::RefText(&selections)});
  sugVal = platform::WideToString(suggestions);
  return 0;
}

int32_t XServer::GetInvalidExplanation(const std::string& AppFileName, const std::string&,
                                       const std::string& attribName,
                                       const std::string& attribValue,
                                       const std::string& SelAttribs, std::string& sugVal,
                                       std::string&) {
  tKqinstance& kq = *kq_;
  if (Server(kq).loaded) {
    if (ResetApplication() != 0) throw std::runtime_error("Error resetting application");
  } else if (const std::string answer = Text(emb_Load(AppFileName)); answer != "OK") {
    throw std::runtime_error(answer);
  }
  if (!attribValue.empty()) SetValue(attribName, attribValue);
  kb::TItemRef item;
  std::vector<RelatedObject> related;
  const bool resolved = Resolve(*kq_, attribName, item);
  if (resolved) related = RelatedObjects(*kq_, item, false);

  {
    // The run replays the application from its start. An assignment on the
    // way would replace the value asked about, or give an object reported on
    // a value of the application's choosing, so that its suggestions would
    // follow that value rather than the one asked about: the trial holds
    // the one as set and the others as they are, unanswered.
    std::vector<int32_t> held;
    if (resolved && !attribValue.empty() && item.kind == kb::kRefObject) held.push_back(item.item);
    for (const RelatedObject& r : related)
      if (r.ref.kind == kb::kRefObject && NameInList(r.name, SelAttribs))
        held.push_back(r.ref.item);
    TrialHold hold(*kq_, std::move(held));
    for (int stops = 0; stops < kTrialStopBound; ++stops) {
      std::string verb, rest;
      SplitStopText(Text(emb_Go()), verb, rest);
      if (verb != "DEBUG" && verb != "PAUSE") break;
    }
  }

  for (const RelatedObject& r : related) {
    if (!NameInList(r.name, SelAttribs)) continue;
    std::string values, valids, selection;
    GetLogicalInfo(r.name, values, valids, selection);
    sugVal += WhyLine(ObjectLabel(*kq_, r.ref), valids);
  }
  // Callers ignore the result; it says the trial ran.
  return 0;
}

void XServer::WhyInvalidIntermediate(const std::string& ObjectName, const std::string& ObjectyValue,
                                     const std::string& mode, std::string& OutPutCUD) {
  std::string values, valids, selection;
  GetLogicalInfo(ObjectName, values, valids, selection);
  values = RemoveDoubleQuotes(values);
  if (kb::TrimBlanks(values).empty()) {
    OutPutCUD = "Syantax error with Objectname :" + ObjectName;
    return;
  }
  const std::string wanted = platform::UpperCase(kb::TrimBlanks(WithoutApostrophes(ObjectyValue)));
  for (std::string_view field : WhyValueFields(values)) {
    if (platform::UpperCase(kb::TrimBlanks(field)) != wanted) continue;
    std::string suggested, selected, description;
    GetInvalidOutcomeExplanation("", ObjectName, std::string(kb::TrimBlanks(ObjectyValue)),
                                 suggested, selected, description);
    const std::vector<std::string> suggestions = SplitWhyLines(suggested);
    std::string xml, text;
    for (const std::string& line : SplitWhyLines(selected)) {
      const std::string_view label = WhyLineLabel(line);
      for (const std::string& s : suggestions) {
        if (!SameNoCase(kb::TrimBlanks(WhyLineLabel(s)), kb::TrimBlanks(label))) continue;
        xml += WhyXmlLine(label, WhyLineNames(line), WhyLineNames(s));
        text += WhyTextLine(label, WhyLineNames(line), WhyLineNames(s));
        break;
      }
    }
    OutPutCUD = WhyAnswer(mode, xml, text, "Syantax error with Mode:\r\n" + mode);
    return;
  }
  OutPutCUD = "Syantax error with Objectvalue:\r\n" + ObjectyValue;
}

void XServer::WhyInvalid(const std::string& InPutCUD, const std::string& KQAname,
                         const std::string& ObjectName, const std::string& Value,
                         const std::string& mode, std::string& OutPutCUD) {
  if (const std::string answer = Text(emb_Load(KQAname)); answer != "OK")
    throw std::runtime_error(answer);
  tKqinstance& kq = *kq_;
  std::string values, valids, selection;
  GetLogicalInfo(ObjectName, values, valids, selection);
  values = RemoveDoubleQuotes(values);
  if (values.empty()) {
    OutPutCUD = "Syantax error with objectname  " + QuoteWithApostrophes(ObjectName);
    return;
  }
  const std::string wanted = platform::UpperCase(WithoutApostrophes(Value));
  bool matched = false;
  for (std::string_view field : WhyValueFields(values))
    if (platform::UpperCase(field) == wanted) {
      matched = true;
      break;
    }
  if (!matched) {
    OutPutCUD = "Syantax Error with inserted Value " + QuoteWithApostrophes(Value);
    return;
  }

  // The selections, through the readers of configuration data: an XML
  // document or CUD text.
  dialogs::TCudList list;
  std::string unknown, failure;
  if (!kb::IsBlank(InPutCUD)) {
    const bool read =
        kb::TrimBlanks(InPutCUD).starts_with('<')
            ? dialogs::ReadCudXml(kq, list, {}, InPutCUD, false, unknown, false, &failure)
            : dialogs::ReadCudText(kq, list, {}, InPutCUD, unknown, false, &failure);
    if (!unknown.empty()) {
      OutPutCUD.clear();
      return;
    }
    if (!read) throw std::runtime_error("Configuration data cannot be read: " + failure);
  }
  std::vector<SelectedEntry> entries;
  std::string selAttribs;
  for (const dialogs::TCudEntry& e : list.entries) {
    kb::TItemRef ref;
    if (!Resolve(kq, e.name, ref)) {
      OutPutCUD.clear();
      return;
    }
    if (!(kb::GetItemTypeFlags(kq, ref) & kb::kTypeList) || e.name == ObjectName) continue;
    entries.push_back({e.name, CudValueText(e)});
    if (!selAttribs.empty()) selAttribs += ',';
    selAttribs += e.name;
  }

  std::string suggested, unused;
  GetInvalidExplanation(KQAname, "", ObjectName, Value, selAttribs, suggested, unused);
  const std::vector<std::string> suggestions = SplitWhyLines(suggested);
  std::string xml, text;
  for (const SelectedEntry& e : entries)
    for (const std::string& s : suggestions) {
      if (!SameNoCase(WhyLineLabel(s), e.name)) continue;
      xml += WhyXmlLine(e.name, e.value, WhyLineNames(s));
      text += WhyTextLine(e.name, e.value, WhyLineNames(s));
      break;
    }
  OutPutCUD = WhyAnswer(mode, xml, text, "Syantax error with " + QuoteWithApostrophes(mode));
}

}  // namespace kq::com
