// The change journal: every operation that changes an item's value, prompt-for
// flag, current instance or invalid marks calls its hook first. A hook writes
// one line (event number, then TAB-separated fields, ended by CR) into the
// engine record's journal while the process-wide switch is on; the switch
// starts off.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "server/kb/items/item_id.h"
#include "server/kb/items/item_ref.h"
#include "server/kb/model/value_list.h"
#include "server/kb/upcalls.h"

namespace kq {
struct tKqinstance;
}

namespace kq::inference {

void SetJournalEnabled(bool on);
bool JournalEnabled();

void InitChangeJournal(tKqinstance& kq);
void FreeChangeJournal(tKqinstance& kq);
void AppendJournalLine(tKqinstance& kq, std::string_view line);

std::string FormatJournalItemId(const kb::TItemId& id);
std::string FormatJournalItemRef(const kb::TItemRef& ref);
std::string EscapeJournalText(std::string_view text);
const char* JournalBoolText(bool b);

// Hooks 2 to 11 are called from kb and declared with its calls upward
// (server/kb/upcalls.h).
void JournalResetInvalids(tKqinstance& kq, const kb::TItemId& id);  // 12
void JournalAddInvalid(tKqinstance& kq, const kb::TItemId& id, int32_t value,
                       bool byIndex);                                                // 13
void JournalRemoveInvalid(tKqinstance& kq, const kb::TItemId& id, int32_t valueId);  // 14

}  // namespace kq::inference
