// Goal-driven evaluation of attributes: an attribute's value comes from its
// own knowledge (a case table, a decision tree or a pattern match over its
// values), which evaluates the items it tests by the same rules; an attribute
// without usable knowledge is asked through its dialog. Events, the values'
// tied procedures and reports, and a tied follow-on attribute run on the way.
//
// Every step returns a status: 0 done (the value may still be unknown), 1
// after a reported runtime error, 7 the attribute must be asked but asking is
// not allowed here, any other value is a client's action or a procedure's
// status passed up unchanged. InferAttribute is declared with the command
// library's calls (server/commands/upcalls.h).
#pragma once

#include <cstdint>

#include "server/commands/upcalls.h"
#include "server/kb/items/item_id.h"
#include "server/kb/items/item_ref.h"
#include "server/kb/model/usc_types.h"

namespace kq {
struct tKqinstance;
}

namespace kq::inference {

inline constexpr int16_t kStatusFailed = 1;
inline constexpr int16_t kStatusMustAsk = 7;

// Nested goals deeper than this end with a runtime error instead of running
// the stack out: knowledge that tests itself through a long chain.
inline constexpr uint16_t kMaxInferenceDepth = 200;

// One item met by knowledge (`node` is the tree node testing it, or null).
// True when the item has a value or was asked for (status 0 or 7); false with
// the status to pass up. With `inferenceAllowed` clear, and for an attribute
// whose own knowledge is already running further up (a knowledge cycle), the
// item is asked for instead of inferred.
bool EvaluateItem(tKqinstance& kq, kb::TItemRef& ref, const kb::TTreeNode* node, uint16_t depth,
                  bool* replayFlag, bool inferenceAllowed, bool noAsk, int16_t& status);

// Runs the attribute's knowledge, then its value actions, and follows its
// tied follow-on attributes.
int16_t InferAttributeValue(tKqinstance& kq, kb::TItemRef& ref, bool followTied, bool noAsk,
                            uint16_t depth, bool* replayFlag);

// Asks for an attribute that has no usable knowledge: its tied dialog, then
// its default dialog; 7 when it must be asked and `noAsk` is set.
int16_t CaptureAttribute(tKqinstance& kq, kb::TItemRef& ref, const kb::TTreeNode* node,
                         bool* replayFlag, bool noAsk);

// The actions of value `index` (0: the attribute as a whole): its tied
// procedures, the OnLeave event, the tied report.
int16_t RunValueActions(tKqinstance& kq, kb::TUSCObject& obj, const kb::TItemRef& ref,
                        int32_t index, bool* replayFlag);
// The TiedProc of every selected value, in selection order.
int16_t RunValueProcedures(tKqinstance& kq, const kb::TItemRef& ref, kb::TUSCObject& obj,
                           bool* replayFlag);
// The object's tiedReport, or the TiedReport of value `index` when it has one.
int16_t ShowTiedReport(tKqinstance& kq, kb::TUSCObject& obj, const kb::TItemRef& ref,
                       bool* replayFlag, int32_t index);
bool IsValueSelected(tKqinstance& kq, const kb::TItemRef& ref, int32_t valueId);

// The three kinds of knowledge. Each returns true when it finished (the pass
// goes on with the value actions) or false with `result` to end the pass.
bool InferFromCaseTable(tKqinstance& kq, kb::TItemRef& ref, kb::TUSCObject& obj, bool* replayFlag,
                        uint16_t depth, bool noAsk, bool followTied, int16_t& result);
// `selectedIndex`: the attribute's own selected value (1-based), 0 when none.
bool InferFromTree(tKqinstance& kq, kb::TItemRef& ref, kb::TUSCObject& obj, bool* replayFlag,
                   uint16_t depth, bool noAsk, bool followTied, int32_t& selectedIndex,
                   int16_t& result);
bool InferFromPattern(tKqinstance& kq, kb::TItemRef& ref, kb::TUSCObject& obj, int16_t& result);

// Assigns an outcome node's value(s) to the attribute; `index` is the value's
// position for a single value. False for a single-select attribute given
// several values or the INVALID one (nothing is then selected).
bool SetValueFromOutcome(tKqinstance& kq, const kb::TItemRef& ref, const kb::TTreeNode& node,
                         int32_t& index, uint16_t depth, bool recordHow);

// The value's 1-based position by id through an index kept per object; the
// position is checked against the object before it is trusted, so the index
// never gives a stale answer. 0 when the object has no such value.
int32_t IndexedValuePosition(tKqinstance& kq, kb::TUSCObject& obj, int32_t valueId);
// The label node of the tree by label id through an index kept per tree (the
// path from the root, checked when followed); null when there is none.
const kb::TTreeNode* IndexedTreeLabel(tKqinstance& kq, const kb::TTreeNode& root, int32_t labelId);

}  // namespace kq::inference
