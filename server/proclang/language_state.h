// The procedure languages' slice of the engine record.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "server/kb/items/item_id.h"

namespace kq {
struct tKqinstance;
}

namespace kq::proclang {

// Expressions already split into their parts, by text; kept by the
// evaluators (expression_evaluators.cpp).
struct ExpressionTreeCache;

// A seed no other record of the process gets: the system's entropy is read
// once per process, not once per record.
uint64_t FreshRandomSeed();

struct LanguageState {
  kb::TItemId errorHandlerId;    // procedure that handles command errors; empty when none
  std::string stringResult;      // result of the last string-expression evaluation
  std::string commandText;       // working text of command handlers
  bool raiseUnassigned = false;  // copy of option 7 "RaiseUnassignedErrors"
  // The one generator behind RND of both languages, RANDOMIZE and RANDSEED,
  // so that seeding it makes every later RND repeatable.
  std::mt19937_64 random{FreshRandomSeed()};
  // Dropped with the rest of the slice when the application unloads.
  std::shared_ptr<ExpressionTreeCache> expressionTrees;
};

// The record's procedure-language slice; defined beside the record.
LanguageState& Language(tKqinstance& kq);
const LanguageState& Language(const tKqinstance& kq);

// Lifecycle rows: init and reset empty the working texts; free empties the
// whole slice.
void InitLanguageState(tKqinstance& kq);
void ResetLanguageState(tKqinstance& kq);
void FreeLanguageState(tKqinstance& kq);

// Load, before the file is opened: no error handler until the application
// sets one.
void ClearErrorHandler(tKqinstance& kq);
// Load, once the file is open: takes option "RaiseUnassignedErrors" when the
// application has it; without it the flag stays as it was.
void ApplyLanguageOptions(tKqinstance& kq);

}  // namespace kq::proclang
