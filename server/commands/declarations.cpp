/*
 * Turns declaration text into a procedure's local variables, both for the DIM command and for the
 * header of a called procedure. ParseProcedureHeader resets the result record, checks the form of
 * the header and passes the text between the brackets on to DeclareVariables; DIM passes its whole
 * text. DeclareVariables cuts at the commas and gives each piece to DeclareOne, which adds the
 * variable to the context and binds the next argument while there is one. The position in the
 * argument list and the count of arguments taken belong to the loop, and DeclareOne moves them on.
 */
#include "server/commands/declarations.h"

#include <string>
#include <string_view>

#include "platform/text_case.h"
#include "server/kb/items/text_scan.h"
#include "server/kb/store/messages.h"
#include "server/kb/values/local_variables.h"
#include "server/proclang/argument_lists.h"
#include "server/proclang/arguments.h"
#include "server/proclang/error_numbers.h"
#include "server/proclang/error_reporting.h"
#include "server/proclang/expression_common.h"
#include "server/proclang/proc_context.h"

namespace kq::commands {

namespace {

using proclang::FailWith;
using proclang::kErrInvalidType;
using proclang::kErrSyntax;
using proclang::kMsgInvalidType;
using proclang::kMsgSyntax;

// The longest type word, variable name or leading header word accepted; 40 characters still pass.
constexpr size_t kWordMax = 40;

struct Declared {
  uint8_t type;
  bool byReference;
};

// Expects the word in upper case, as UpperWord gives it, since the rows are compared exactly.
// `declared` is left alone when no row matches.
bool TypeOfWord(std::string_view word, Declared& declared) {
  struct Row {
    std::string_view word;
    Declared declared;
  };
  static constexpr Row kRows[] = {
      {"N", {kb::kVarNumber, false}},  {"S", {kb::kVarText, false}},
      {"B", {kb::kVarBoolean, false}}, {"O", {kb::kVarVariant, false}},
      {"*N", {kb::kVarNumber, true}},  {"*S", {kb::kVarText, true}},
      {"*B", {kb::kVarBoolean, true}},
  };
  for (const Row& row : kRows) {
    if (row.word == word) {
      declared = row.declared;
      return true;
    }
  }
  return false;
}

uint8_t TypeOfArgument(const proclang::tArgument& argument) {
  switch (argument.argType) {
    case proclang::kArgText:
      return kb::kVarText;
    case proclang::kArgBoolean:
      return kb::kVarBoolean;
    default:
      return kb::kVarNumber;
  }
}

std::string UpperWord(const char* text, uint16_t length) {
  return platform::UpperCase(std::string(text, length));
}

// Gives the variable the argument's value, or links it to the argument.
void BindArgument(kb::tLocalVariable& variable, proclang::tArgument& argument, bool byReference) {
  // DeclareOne has already compared the types, so the field read here is the one that the
  // argument's own type uses.
  switch (variable.varType) {
    case kb::kVarNumber:
      kb::SetNumberVariable(variable, argument.number);
      // The link is a pointer into the argument, so the argument list has to outlive the use of
      // the variable.
      if (byReference) kb::LinkVariable(variable, &argument.number);
      break;
    case kb::kVarBoolean:
      kb::SetBooleanVariable(variable, argument.boolean);
      if (byReference) kb::LinkVariable(variable, &argument.boolean);
      break;
    case kb::kVarText:
      // An argument without a text gives an empty string, but the link goes to the argument's
      // optional itself and not to this substitute.
      kb::SetStringVariable(variable, argument.text.value_or(std::string()));
      if (byReference) kb::LinkVariable(variable, &argument.text);
      break;
    default:
      break;
  }
  if (byReference) argument.byReference = true;
}

bool DeclareOne(tKqinstance&, const char* text, uint16_t length, proclang::tProcContext& context,
                proclang::tArgumentList* arguments, proclang::tArgument*& next, uint16_t& counted,
                kb::tError& error) {
  const char* rest = text;
  uint16_t restLength = length;
  const char* name = nullptr;
  uint16_t nameLength = 0;
  // Without a colon there is neither a name nor a type to point at, so the error marks the whole
  // declaration.
  if (!proclang::NextArgument(rest, restLength, ":", name, nameLength))
    return FailWith(error, text, length, kMsgSyntax, kErrSyntax);
  const char* typeText = rest;
  uint16_t typeLength = restLength;
  proclang::TrimBlanks(typeText, typeLength);
  Declared declared{};
  // The length is tested first, so an overlong text is not copied. "total : *n" gives the word
  // "*N", a number taken by reference, and the name "total".
  if (typeLength > kWordMax || !TypeOfWord(UpperWord(typeText, typeLength), declared))
    return FailWith(error, typeText, typeLength, kMsgSyntax, kErrSyntax);

  proclang::TrimBlanks(name, nameLength);
  const std::string_view nameView(name, nameLength);
  // The name is tested after the type, so a declaration wrong in both is reported for its type.
  if (nameLength > kWordMax || !kb::IsValidName(nameView))
    return FailWith(error, name, nameLength, kMsgInvalidName, kErrInvalidName);
  if (!kb::AddVariable(context.variables, nameView, declared.type))
    return FailWith(error, name, nameLength, kMsgDuplicateName, kErrDuplicateName);
  kb::tLocalVariable* variable = nullptr;
  // Fetches the entry just added, which BindArgument fills below.
  kb::FindVariable(context.variables, nameView, variable);

  // More declarations than arguments is no error: the variables past the last argument stay as
  // AddVariable made them.
  if (!arguments || !next) return true;
  proclang::tArgument& argument = *next;
  // The position and the count move on before the types are compared, so a mismatch on the second
  // argument is reported as position 2.
  next = next->next;
  ++counted;
  if (TypeOfArgument(argument) != declared.type) {
    arguments->mismatch = true;
    arguments->mismatchPosition = counted;
    return FailWith(error, name, nameLength, kMsgInvalidType, kErrInvalidType);
  }
  BindArgument(*variable, argument, declared.byReference);
  return true;
}

}  // namespace

bool DeclareVariables(tKqinstance& kq, const char* text, uint16_t length,
                      proclang::tProcContext& context, proclang::tArgumentList* arguments,
                      kb::tError& error) {
  proclang::TrimLeadingBlanks(text, length);
  proclang::tArgument* next = arguments ? arguments->first : nullptr;
  uint16_t counted = 0;
  while (length > 0) {
    const char* declaration = nullptr;
    uint16_t declarationLength = 0;
    // Without a further comma the remaining text is the last declaration, and setting the length
    // to 0 ends the loop after it. "a:N, b:S" takes two turns.
    if (!proclang::NextArgument(text, length, ",", declaration, declarationLength)) {
      declaration = text;
      declarationLength = length;
      length = 0;
    }
    // Variables declared before the failing one stay in the context; nothing here takes them back.
    if (!DeclareOne(kq, declaration, declarationLength, context, arguments, next, counted, error))
      return false;
  }
  // Arguments left over after the last declaration are not reported here.
  return true;
}

bool DeclareVariablesCommand(tKqinstance& kq, const char* text, uint16_t length,
                             proclang::tProcContext& context, kb::tError& error) {
  return DeclareVariables(kq, text, length, context, nullptr, error);
}

bool ParseProcedureHeader(tKqinstance& kq, const char* text, uint16_t length,
                          proclang::tProcContext& context, proclang::tArgumentList* arguments,
                          kb::tError& error) {
  proclang::TrimBlanks(text, length);
  // This comes before the test for an empty text, so that a procedure without a header does not
  // keep the value of an earlier call either.
  if (proclang::tProcResult* result = context.result) {
    proclang::FreeProcResultText(*result);
    result->hasValue = false;
    result->type = proclang::kResultNumber;
    result->number = 0;
  }
  if (length == 0) return true;

  const std::string_view header(text, length);
  // The first word ends at the first blank, or at "(" when the header has no blank. "FUNCTION
  // (a:N)" and "FUNCTION(a:N)" both give 8.
  size_t wordEnd = header.find(' ');
  if (wordEnd == std::string_view::npos) wordEnd = header.find('(');
  if (wordEnd == std::string_view::npos)
    return FailWith(error, text, length, kMsgSyntax, kErrSyntax);
  if (wordEnd > kWordMax || UpperWord(text, static_cast<uint16_t>(wordEnd)) != "FUNCTION")
    return FailWith(error, text, static_cast<uint16_t>(wordEnd), kMsgSyntax, kErrSyntax);

  // The search starts behind the first word and so passes over a name, which is not checked. In
  // "FUNCTION Sum(a:N):S" the bracket is at 12.
  const size_t open = header.find('(', wordEnd);
  const char* rest = text + wordEnd;
  const uint16_t restLength = static_cast<uint16_t>(length - wordEnd);
  if (open == std::string_view::npos)
    return FailWith(error, rest, restLength, kMsgSyntax, kErrSyntax);
  const size_t close = header.rfind(')');
  // A ")" standing before the "(" has to be refused here, or the unsigned length computed below
  // would wrap.
  if (close == std::string_view::npos || close < open)
    return FailWith(error, rest, restLength, kMsgSyntax, kErrSyntax);

  const char* declarations = text + open + 1;
  // In "FUNCTION Sum(a:N):S" the brackets are at 12 and 16, which leaves 3 characters of
  // declarations and a tail of 2, ":S".
  uint16_t declarationsLength = static_cast<uint16_t>(close - open - 1);
  proclang::TrimBlanks(declarations, declarationsLength);
  // The variables are declared before the tail is read, so an error in the result type comes when
  // they already exist.
  if (!DeclareVariables(kq, declarations, declarationsLength, context, arguments, error))
    return false;

  const char* tail = text + close + 1;
  uint16_t tailLength = static_cast<uint16_t>(length - close - 1);
  proclang::TrimBlanks(tail, tailLength);
  // Without a result type the call gives a number, as set by the reset above.
  if (tailLength == 0) return true;
  if (tail[0] != ':') return FailWith(error, tail, tailLength, kMsgSyntax, kErrSyntax);
  const char* word = tail + 1;
  uint16_t wordLength = static_cast<uint16_t>(tailLength - 1);
  proclang::TrimBlanks(word, wordLength);
  // An overlong word becomes an empty one, which matches no type and ends in the syntax error
  // below.
  const std::string type = wordLength <= kWordMax ? UpperWord(word, wordLength) : std::string();
  proclang::tProcResult* result = context.result;
  if (type == "S") {
    // The type word is checked even when the context has no result record to receive it.
    if (result) result->type = proclang::kResultText;
  } else if (type == "N") {
    if (result) result->type = proclang::kResultNumber;
  } else if (type == "B") {
    if (result) {
      result->type = proclang::kResultBoolean;
      // The reset above clears only the number, so the boolean needs its own start value.
      result->boolean = false;
    }
  } else {
    return FailWith(error, tail, tailLength, kMsgSyntax, kErrSyntax);
  }
  return true;
}

}  // namespace kq::commands
