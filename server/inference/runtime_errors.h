// Runtime errors of inference and condition tests: a numbered error with the
// object it concerns and a detail, composed from the message catalogue and
// given to the application's error handler when it has set one, otherwise to
// the client as an error stop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "server/commands/upcalls.h"

namespace kq {
struct tKqinstance;
}

namespace kq::inference {

// The codes; 0 and codes above the last read as plain "Error".
enum : uint16_t {
  kRtLoadingKnowledgeObject = 1,
  kRtNoTree = 2,
  kRtInvalidTreeLabel = 3,
  kRtInvalidObjectInTree = 4,
  kRtNoValueForObject = 5,
  kRtNoLogicalBranch = 6,
  kRtTreeClashOutcome = 7,
  kRtTreeEmptyOutcome = 8,
  kRtInvalidObject = 9,
  kRtInvalidOutcome = 10,
  kRtCapturingObject = 11,
  kRtDisplayingReport = 12,
  kRtLoadingProcedure = 13,
  kRtInvalidObjectValue = 14,
  kRtDialog = 15,
  kRtLoadingObject = 16,
  kRtTreeInvalidOutcome = 17,
  kRtUserEscape = 18,
  kRtComparisonWithoutValue = 19,
  kRtInvalidObjectInPattern = 20,
  kRtLoadingOptimisation = 21,
  kRtAssigningMultipleValues = 22,
  kRtNoConfiguration = 23,
  kRtLoadingConfiguration = 24,
  kRtInvalidObjectOnConfiguration = 25,
  kRtFuzzyTiedNumeric = 26,
  kRtFuzzyTiedNumericArray = 27,
  kRtFuzzyTiedPointNumeric = 28,
  kRtParseError = 29,
  kRtNoExamples = 30,
  kRtNotMultiSelect = 31,
  kRtChainError = 32,
  kRtCaseMatchMultipleValues = 33,
};

inline constexpr size_t kRuntimeErrorTextMax = 100;     // object and detail texts
inline constexpr size_t kRuntimeErrorMessageMax = 255;  // the composed message

// The catalogue text of the code ("No tree").
std::string_view RuntimeErrorText(uint16_t code);

// The whole message the client is shown: the error, the object (or, for a
// report, procedure or dialog, what failed) and, when given, the detail: the
// tested item's name, "item:value", or a report's outcome.
std::string RuntimeErrorMessage(uint16_t code, std::string_view objectText,
                                std::string_view detailText);

// ReportRuntimeError, declared with the command library's calls
// (server/commands/upcalls.h), delivers the error: to the error-handler
// procedure with the object text, the bare catalogue text and the detail text
// as its arguments, or without a handler as the "Error," stop. The caller ends
// its step with status 1.

}  // namespace kq::inference
