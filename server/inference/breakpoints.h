// Breakpoints and step references of the step debugger. At every notable step
// (a command, an attribute inferred, a dialog, report, procedure or hierarchy
// node about to run) the engine asks whether to stop; with debugging on it
// stops in single-step mode, or at an item that has a breakpoint, and shows
// the client the step references and the current procedure line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "server/commands/upcalls.h"
#include "server/inference/inference_state.h"
#include "server/inference/upcalls.h"
#include "server/kb/items/item_id.h"

namespace kq {
struct tKqinstance;
}

namespace kq::inference {

inline constexpr size_t kBreakpointNameMax = 40;

// Lifecycle row: no breakpoints and empty step references at load; a reset
// keeps both; unload frees them. The debugging and single-step flags are not
// touched.
void InitBreakpoints(tKqinstance& kq);
void FreeBreakpoints(tKqinstance& kq);

// The client's breakpoint at the item of that name (cut to 40 characters).
// Nothing when a breakpoint of exactly that name exists or no item has it.
void AddBreakpointItem(tKqinstance& kq, std::string_view name);

// Each stores its reference; an empty identity clears it.
void SetStepTask(tKqinstance& kq, const kb::TItemId& id);
void SetStepAttribute(tKqinstance& kq, const kb::TItemId& id);
// SetStepObject is declared with the command library's calls
// (server/commands/upcalls.h).

enum class StepReference : uint8_t { kTask, kAttribute, kObject };

// Sets a step reference for the life of the object and puts back what it
// held before when the step ends, also when it ends by an exception, so a
// single-step stop after a nested step names the outer step.
class ScopedStepReference {
 public:
  ScopedStepReference(tKqinstance& kq, StepReference which, const kb::TItemId& id);
  ~ScopedStepReference();
  ScopedStepReference(const ScopedStepReference&) = delete;
  ScopedStepReference& operator=(const ScopedStepReference&) = delete;

 private:
  tKqinstance& kq_;
  StepReference which_;
  kb::TItemId previous_;
};

// NotifyBreakpoint is declared with the command library's calls
// (server/commands/upcalls.h).

// Before a dialog is shown: with debugging on and single-step mode off, an
// item the dialog asks for (one its controls are tied to) that has a
// breakpoint stops the run once, that item as the step attribute, so that a
// breakpoint on an attribute stops where the attribute is asked as well as
// where it is inferred. The dialog's own breakpoint, already notified, stops
// there instead.
void NotifyAskedItemBreakpoint(tKqinstance& kq, const kb::TItemId& dialog);

}  // namespace kq::inference
