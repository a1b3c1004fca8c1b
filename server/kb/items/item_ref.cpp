#include "server/kb/items/item_ref.h"

#include <string>

#include "server/kb/items/text_scan.h"

namespace kq::kb {
namespace {

struct Keyword {
  const char* word;
  int32_t code;
};

std::string Normalise(std::string_view word) {
  word = TrimBlanks(word);
  std::string out(word);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

template <size_t N>
bool Lookup(const Keyword (&table)[N], std::string_view word, int32_t& code) {
  std::string w = Normalise(word);
  for (const Keyword& k : table) {
    if (w == k.word) {
      code = k.code;
      return true;
    }
  }
  code = 0;
  return false;
}

constexpr Keyword kMethods[] = {
    {"ADD", -1},         {"DELETE", -2},      {"CLEAR", -3},          {"EVALUATE", -4},
    {"ADDINSTANCE", -5}, {"DELINSTANCE", -6}, {"CLEARINSTANCES", -7}, {"LOAD", -8}};
constexpr Keyword kObjectLevel[] = {
    {"NAME", kPropCodeName},           {"ISEMPTY", kPropCodeIsEmpty},
    {"PROMPTFOR", kPropCodePromptFor}, {"NVALUES", kPropCodeNValues},
    {"NPROPS", kPropCodeNProps},       {"NSELECTED", kPropCodeNSelected},
    {"NVALID", kPropCodeNValid},       {"SELECTEDINDEX", kPropCodeSelectedIndex}};
constexpr Keyword kValueLevel[] = {{"PROPNAME", kPropCodePropName},
                                   {"PROPTYPE", kPropCodePropType},
                                   {"GETPROPVALUE", kPropCodeGetPropValue},
                                   {"SELECTED", kPropCodeSelected},
                                   {"VALID", kPropCodeValid}};
constexpr Keyword kPropertyMembers[] = {{"DISPLAYORDER", kMemberDisplayOrder},
                                        {"PATMATCHSORTORDER", kMemberPatMatchSortOrder},
                                        {"DESCRIPTION", kMemberDescription}};
constexpr Keyword kControlMembers[] = {{"CAPTION", kControlCaption},
                                       {"VISIBLE", kControlVisible},
                                       {"ALLOWBLANK", kControlAllowBlank},
                                       {"ALLOWINVALID", kControlAllowInvalid}};
constexpr Keyword kTableMembers[] = {{"SQL", kTableMemberSql}, {"DSN", kTableMemberDsn}};

}  // namespace

void ClearItemRef(TItemRef& ref) {
  ref = TItemRef{};
}

bool IsItemRefSet(const TItemRef& ref) {
  return ref.kind != kRefNone;
}

bool LookupUSCMethod(std::string_view word, int32_t& code) {
  return Lookup(kMethods, word, code);
}

bool LookupUSCProperty(std::string_view word, int32_t& code, bool& objectLevel) {
  objectLevel = true;
  if (Lookup(kObjectLevel, word, code)) return true;
  if (Lookup(kValueLevel, word, code)) {
    objectLevel = false;
    return true;
  }
  return false;
}

bool LookupValuePropertyMember(std::string_view word, int32_t& code) {
  return Lookup(kPropertyMembers, word, code);
}

bool LookupDialogControlMember(std::string_view word, int32_t& code) {
  return Lookup(kControlMembers, word, code);
}

bool LookupDatabaseTableMember(std::string_view word, int32_t& code) {
  return Lookup(kTableMembers, word, code);
}

}  // namespace kq::kb
