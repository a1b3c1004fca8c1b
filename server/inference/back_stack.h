// The back stack: every answer the client gives and every confirmed dialog
// or report, in the order given. BACK takes back the last confirmation and
// runs the application again from the start, answering the earlier dialogs
// from the stack; the configuration string lists the answers; a dialog's
// Back button is disabled while no step of the pass is confirmed.
//
// IsBackStackEmpty, PushBackStackOK and PushBackStackValue are declared in
// server/dialogs/upcalls.h, which this header includes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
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
  // The answers of the steps BACK went back over, the nearest first: each
  // comes back when the run shows its step again, unless answered anew.
  std::deque<std::vector<tBackStackEntry>> pending;
  // The entries are the answers of a pass that has ended: still the finished
  // configuration, but no pass goes back into them. The next pass's start or
  // the first answer recorded after the end empties the stack.
  bool passEnded = false;
};

void InitBackStack(tKqinstance& kq);
void FreeBackStack(tKqinstance& kq);

// A pass of the application begins: a stack left by an ended pass is
// emptied, answers recorded since (for this pass) stay. The pass's end marks
// the stack as the ended pass's.
void BeginBackStackPass(tKqinstance& kq);
void EndBackStackPass(tKqinstance& kq);

// A header entry that stands for clearing the list, then one entry per member.
void PushBackStackList(tKqinstance& kq, const kb::TItemId& item, const kb::TValueList& list);
// The answer that clears the item's value, whatever its kind: a list header
// without members. Recorded when the item held a value (`heldAValue`) or the
// last answer recorded for it gave one; clearing what never had a value is
// no answer.
void PushBackStackCleared(tKqinstance& kq, const kb::TItemId& item, bool heldAValue);
void PushBackStackNumber(tKqinstance& kq, const kb::TItemId& item, double number);
void PushBackStackArrayCell(tKqinstance& kq, const kb::TItemId& item, bool numeric, double number,
                            const std::string& text, uint32_t row, uint32_t column);

// Takes back the last confirmation: its OK marker goes, with the procedures
// that ran as the step was confirmed; the answers the step was given stay, so
// it is shown again holding them, and what was answered after the marker is
// kept aside for the step that follows (ApplyPendingBackStackStep). Without a
// marker every answer stays. The replay starts from the first entry.
void BackStackBack(tKqinstance& kq);
void RewindBackStack(tKqinstance& kq);
// A step is shown again after the replay caught up: the answers it was given
// before BACK went back over it are applied and recorded again (those
// answered anew meanwhile are gone from the kept ones).
void ApplyPendingBackStackStep(tKqinstance& kq);

// Applies recorded answers from the cursor on: true at an OK marker (the
// step it confirmed counts as answered), false when the entries run out (the
// answers of the step now shown stay recorded: they were applied) or an
// answer cannot be applied.
bool ReplayBackStack(tKqinstance& kq);

// The answers as configuration text, parts joined by ":"; the short form
// leaves out OK markers and procedure entries.
std::string GetBackStackCUD(tKqinstance& kq, bool shortForm);

const tBackStack& BackStackOf(const tKqinstance& kq);

}  // namespace kq::inference
