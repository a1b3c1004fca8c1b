// The condition test of decision-tree nodes that test a multi-select list
// object: the object's selected values against the set its node's first
// branch names. EvaluateCondition is declared with inference's calls
// (server/inference/upcalls.h), since tree inference, valid values, invalid-
// value propagation and make-valid all decide such nodes through it.
#pragma once

#include "server/commands/upcalls.h"
#include "server/inference/upcalls.h"

namespace kq::commands {

// Comparison codes of a set condition.
enum : uint8_t {
  kSetEqual = 4,
  kSetSubset = 7,
  kSetSuperset = 8,
  kSetOverlaps = 9,
};

}  // namespace kq::commands
