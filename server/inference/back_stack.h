// The back stack: every answer the client gives and every confirmed dialog
// or report, in the order given. BACK drops the last confirmed step and runs
// the application again from the start, answering the earlier dialogs from
// the stack; the configuration string lists the answers; a dialog's Back
// button is disabled while nothing is recorded.
//
// IsBackStackEmpty, PushBackStackOK and PushBackStackValue are declared in
// server/dialogs/upcalls.h, which this header includes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/dialogs/upcalls.h"
#include "server/kb/items/item_id.h"
#include "server/kb/model/value_list.h"

namespace kq {
struct tKqinstance;
}

namespace kq::inference {

// Entry kinds.
enum : uint8_t {
  kBackValue = 0,
  kBackProcedure1 = 1,
  kBackProcedure2 = 2,
  kBackOK = 3,
};

// Value types of value answers.
enum : uint32_t {
  kBackSingleValue = 2,
  kBackNumber = 8,
  kBackList = 32,
  kBackNumericCell = 8192,
  kBackTextCell = 16384,
};

struct tBackStackEntry {
  uint8_t kind = kBackValue;
  uint32_t valueType = 0;
  kb::TItemId item;
  std::optional<std::string> text;  // value name or cell text; none for list headers
  double number = 0;
  bool numeric = false;      // array cells
  uint32_t valueNumber = 0;  // the value's id (0: select by name); list header: 0
  uint32_t row = 0;
  uint32_t column = 0;
};

// Entries in push order. A stack this long refuses further answers (with one
// line in the error log), only so that a run cannot exhaust memory; tests
// lower it.
inline constexpr size_t kBackStackLimit = 1000000;

struct tBackStack {
  std::vector<tBackStackEntry> entries;
  std::optional<size_t> cursor;  // next entry to replay; none outside a replay
  bool full = false;             // the limit was reached and logged
};

void InitBackStack(tKqinstance& kq);
void FreeBackStack(tKqinstance& kq);

// A header entry that stands for clearing the list, then one entry per member.
void PushBackStackList(tKqinstance& kq, const kb::TItemId& item, const kb::TValueList& list);
void PushBackStackNumber(tKqinstance& kq, const kb::TItemId& item, double number);
void PushBackStackArrayCell(tKqinstance& kq, const kb::TItemId& item, bool numeric, double number,
                            const std::string& text, uint32_t row, uint32_t column);

// Removes the last OK marker and everything after it; the replay starts
// from the first entry.
void BackStackBack(tKqinstance& kq);
void RewindBackStack(tKqinstance& kq);

// Applies recorded answers from the cursor on: true at an OK marker (the
// step it confirmed counts as answered), false when the entries run out
// (what follows the last confirmed step is dropped) or an answer cannot be
// applied.
bool ReplayBackStack(tKqinstance& kq);

// The answers as configuration text, parts joined by ":"; the short form
// leaves out OK markers and procedure entries.
std::string GetBackStackCUD(tKqinstance& kq, bool shortForm);

const tBackStack& BackStackOf(const tKqinstance& kq);

}  // namespace kq::inference
