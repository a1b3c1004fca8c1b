// The evaluator of the Basic-like language: runs the statement list of a
// compiled procedure with a program counter. Every run-time error ends the
// run with one eRuntimeError whose message names the failing line and shows
// the failing statement as diagnostic text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/proclang/basic_types.h"

namespace kq::proclang {

void ExecuteStatements(tKqinstance& kq, tTokenisation& rec, bool inferenceMode);
// The prefix form of a tree; `largestLine` rises to the largest line number in it.
void DumpTree(const tTokenisation& rec, const tStatementNode* node, int32_t& largestLine,
              std::string& text);
std::string ConcatValueTexts(const std::vector<BasicValue>& values);

// The number and text formats of FORMAT and FORMAT$.
std::string FormatNumberPattern(double value, std::string format);
std::string FormatTextPattern(const std::string& text, const std::string& format);

}  // namespace kq::proclang
