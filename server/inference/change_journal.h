// The change journal: every operation that changes an item's value, prompt-for
// flag, current instance or invalid marks calls its hook first. A hook writes
// one line (event number, then TAB-separated fields, ended by CR) into the
// engine record's journal while the process-wide switch is on; the switch
// starts off.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "server/kb/items/item_id.h"
#include "server/kb/items/item_ref.h"
#include "server/kb/model/value_list.h"

namespace kq {
struct tKqinstance;
}

namespace kq::inference {

void SetJournalEnabled(bool on);
bool JournalEnabled();

void InitChangeJournal(tKqinstance& kq);
void FreeChangeJournal(tKqinstance& kq);
void AppendJournalLine(tKqinstance& kq, std::string_view line);

// Tests hear each line as it is appended, before the change it records; an
// empty observer stops listening.
using JournalObserver = std::function<void(tKqinstance& kq, std::string_view line)>;
void SetJournalObserver(JournalObserver observer);

std::string FormatJournalItemId(const kb::TItemId& id);
std::string FormatJournalItemRef(const kb::TItemRef& ref);
std::string EscapeJournalText(std::string_view text);
const char* JournalBoolText(bool b);

void JournalMarkItem(tKqinstance& kq, const kb::TItemRef& ref);                 // 2
void JournalNewInstance(tKqinstance& kq, const kb::TItemId& id);                // 3
void JournalSetItemNumber(tKqinstance& kq, const kb::TItemId& id, int32_t n);   // 4
void JournalSetPromptFor(tKqinstance& kq, const kb::TItemRef& ref, bool flag);  // 5
void JournalSelectValue(tKqinstance& kq, const kb::TItemRef& ref, std::string_view name,
                        bool clearPromptFor, int32_t valueId);  // 6
void JournalSetLogical(tKqinstance& kq, const kb::TItemRef& ref, bool value,
                       bool clearPromptFor);  // 7
void JournalAssignValues(tKqinstance& kq, const kb::TItemRef& ref, const kb::TValueList& list,
                         bool clearPromptFor);  // 8
void JournalSetNumeric(tKqinstance& kq, const kb::TItemRef& ref, bool clearPromptFor,
                       double number);  // 9
void JournalSetText(tKqinstance& kq, const kb::TItemRef& ref, std::string_view text,
                    bool clearPromptFor);                           // 10
void JournalClearValue(tKqinstance& kq, const kb::TItemRef& ref);   // 11
void JournalResetInvalids(tKqinstance& kq, const kb::TItemId& id);  // 12
void JournalAddInvalid(tKqinstance& kq, const kb::TItemId& id, int32_t value,
                       bool byIndex);                                                // 13
void JournalRemoveInvalid(tKqinstance& kq, const kb::TItemId& id, int32_t valueId);  // 14

}  // namespace kq::inference
