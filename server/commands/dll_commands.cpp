/*
 * Declares functions of external libraries and calls them with the values of items and
 * expressions. DllOpenCommand adds a record and lets Declare fill it from the command's text;
 * DllCallCommand and DllCloseCommand find the record again by its name. Both ways of calling,
 * DllCallCommand and DeclaredFunctionCommand, end in CallDeclaredFunction, which splits the text
 * into arguments, fills the parameter buffers, binds the result item, makes the call and stores
 * the result. Buffers and bindings sit in the function's record, so they are shared by all calls
 * of that function and set anew for each.
 */
#include "server/commands/dll_commands.h"

#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "platform/config_folder.h"
#include "server/commands/dll_functions.h"
#include "server/commands/handler_arguments.h"
#include "server/kb/items/item_table.h"
#include "server/kb/items/text_scan.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"
#include "server/proclang/arguments.h"
#include "server/proclang/error_reporting.h"
#include "server/proclang/expression_common.h"
#include "server/proclang/name_resolution.h"

namespace kq::commands {

namespace {

using proclang::FailWith;

constexpr size_t kTypeWordMax = 20;
constexpr size_t kResultNameMax = 255;  // a value name selected by a text result

bool Fail(kb::tError& error, ArgView at, int message, int32_t number) {
  return FailWith(error, at.text, at.length, message, number);
}

bool Syntax(kb::tError& error, ArgView at) {
  return Fail(error, at, proclang::kMsgSyntax, proclang::kErrSyntax);
}

bool IsBlank(ArgView view) {
  return proclang::IsBlankText(view.text, view.length);
}

// The text up to the first separator, "," or a blank, whichever comes first
// outside quotes and brackets.
bool TakeToSeparator(ArgView& rest, ArgView& piece) {
  // NextArgument takes its separator as a zero-terminated string, so the single character gets a
  // zero behind it.
  const char separator[2] = {proclang::FirstArgumentSeparator(rest.text, rest.length), 0};
  return proclang::NextArgument(rest.text, rest.length, separator, piece.text, piece.length);
}

bool TakeTo(ArgView& rest, const char* separator, ArgView& piece) {
  return proclang::NextArgument(rest.text, rest.length, separator, piece.text, piece.length);
}

// The code of a type keyword, any letter case; 0 for none.
uint16_t TypeCode(std::string_view word) {
  std::string upper(word);
  // Only the ASCII letters are raised, which keeps the result independent of the locale; "*n"
  // matches "*N".
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  static constexpr std::pair<const char*, uint16_t> kWords[] = {
      {"S", kDllText},      {"*N", kDllDoubleRef}, {"I", kDllShort},
      {"*I", kDllShortRef}, {"L", kDllLong},       {"*L", kDllLongRef},
  };
  for (const auto& [keyword, code] : kWords)
    if (upper == keyword) return code;
  return 0;
}

// Adds one parameter in the order of the text. An empty entry, as the middle one of "S,,L",
// matches no keyword and fails as an unknown type.
bool AddParamEntry(tKqinstance& kq, tDllFunction& function, ArgView entry, kb::tError& error) {
  entry = TrimmedView(entry);
  if (entry.length > kTypeWordMax) return Syntax(error, entry);
  const uint16_t code = TypeCode(entry.str());
  if (code == 0) return Fail(error, entry, kMsgUnknownType, kErrUnknownType);
  AddDllParam(kq, function, code);
  return true;
}

// A settings file that cannot be read may hold AllowDllOpen=0: refused then.
bool DllOpenAllowed() {
  const std::optional<platform::IniFile> ini = platform::ReadEngineIni();
  // The last argument is the value for a settings file without this key, so opening is allowed
  // unless the file turns it off.
  return ini && ini->ReadBool("Security", "AllowDllOpen", true);
}

// DLLOPEN's steps over the new record at the head of the list; the caller
// removes it again when this fails.
bool Declare(tKqinstance& kq, ArgView rest, proclang::tProcContext& context, tDllFunction& function,
             kb::tError& error) {
  // Kept because TakeToSeparator moves `rest`, while the error should mark the whole text.
  const ArgView whole = TrimmedView(rest);
  ArgView libraryArg;
  if (!TakeToSeparator(rest, libraryArg)) return Syntax(error, whole);
  if (!EvaluateText(kq, libraryArg, context, function.libraryName, error)) return false;

  ArgView nameArg;
  // The name can be followed by a separator and the types, by ":" and a result type at once, or by
  // nothing. The three cases are tried in this order.
  if (!TakeToSeparator(rest, nameArg)) {
    if (TakeTo(rest, ":", nameArg)) {
      // What follows starts at the ":" of the result type.
      --rest.text;
      ++rest.length;
    } else {
      nameArg = rest;
      // An empty view at the end of the text, from which the steps below read no parameters, no
      // result type and no letter.
      rest = {rest.text + rest.length, 0};
    }
  }
  std::string name;
  if (!IsBlank(nameArg) && !EvaluateText(kq, nameArg, context, name, error)) return false;
  // The new record is already in the list, so finding that record itself is no duplicate.
  if (tDllFunction* other = FindDllFunction(kq, name); other && other != &function)
    return FailWith(error, nullptr, 0, kMsgDuplicateFunction, kErrDuplicateFunction);
  if (!kb::IsValidName(name) || name.size() > kDllFunctionNameMax)
    return FailWith(error, nullptr, 0, kMsgInvalidFunctionName, kErrInvalidFunctionName);
  // The name is set only after the tests, so until then the record cannot be found under it.
  function.functionName = std::move(name);

  ArgView types = rest, letter;
  // The call letter is cut off first, so that the splits at "," and ":" see only types. "S,I:L;C"
  // gives the letter "C" and the types "S,I:L".
  if (ArgView before; TakeTo(types, ";", before)) {
    letter = types;
    types = before;
  }
  for (ArgView entry; TakeTo(types, ",", entry);)
    if (!AddParamEntry(kq, function, entry, error)) return false;
  // The loop leaves what follows the last comma. From "S,I:L" that is "I:L", which gives the last
  // parameter "I" and the result type "L".
  ArgView lastEntry = types, resultText;
  if (ArgView before; TakeTo(types, ":", before)) {
    lastEntry = before;
    resultText = types;
    // Only the text up to a second colon counts as the result type; the rest is dropped.
    if (ArgView inner; TakeTo(resultText, ":", inner)) resultText = inner;
  }
  // A blank last entry is passed over, so ":L" declares a function that takes nothing and returns
  // a long.
  if (!IsBlank(lastEntry) && !AddParamEntry(kq, function, lastEntry, error)) return false;
  resultText = TrimmedView(resultText);
  if (resultText.length > 0) {
    // An overlong word is given code 0 without being copied and fails like an unknown one, here as
    // a syntax error.
    const uint16_t code = resultText.length > kTypeWordMax ? 0 : TypeCode(resultText.str());
    if (code == 0) return Syntax(error, resultText);
    SetDllResultType(function, code);
  }

  letter = TrimmedView(letter);
  // Without a letter the function is called as with "P".
  uint16_t flags = kDllCallInOrder;
  if (letter.length > 1) return Syntax(error, letter);
  if (letter.length == 1) {
    switch (letter.text[0]) {
      case 'P':
      case 'p':
        flags = kDllCallInOrder;
        break;
      case 'S':
      case 's':
        // "S" sets neither of the two flags that the other letters choose between.
        flags = 0;
        break;
      case 'C':
      case 'c':
        flags = kDllCallerCleans;
        break;
      default:
        return Syntax(error, letter);
    }
  }
  SetDllCallFlags(function, flags);

  // Loading comes last, so a text with an error in it loads no library. The setting is asked
  // before the load, and a refusal gives the same error as a library that cannot be opened.
  if (!DllOpenAllowed() || !LoadDllFunction(function))
    return FailWith(error, nullptr, 0, kMsgCannotOpenDll, kErrCannotOpenDll);
  return true;
}

// Fills the parameter's buffer from its argument and binds the item named.
bool BindArgument(tKqinstance& kq, ArgView argument, proclang::tProcContext& context,
                  tDllParam& param, kb::tError& error) {
  const ArgView name = TrimmedView(argument);
  kb::TItemRef ref;
  // A name that resolves to an item is bound to that item; anything else is evaluated as an
  // expression.
  const bool isItem =
      name.length > 0 && proclang::ResolveItemName(kq, name.text, name.length, context, ref);
  // The parameter outlives the call, so the item of an earlier call has to go before this argument
  // is looked at.
  param.boundItem = kb::TItemRef();

  if (param.type == kDllText) {
    std::string value;
    if (isItem) {
      const uint32_t flags = kb::GetItemTypeFlags(kq, ref);
      if (!(flags & (kb::kTypeTextKind | kb::kTypeTextScalar | kb::kTypeObjectWithValues)))
        return Fail(error, name, proclang::kMsgInvalidType, proclang::kErrInvalidType);
      param.boundItem = ref;
      // An item without a value passes empty text.
      kb::tError ignored;
      if (!EvaluateText(kq, name, context, value, ignored)) value.clear();
    } else if (!EvaluateText(kq, argument, context, value, error)) {
      return false;
    }
    // The buffer has the same room whatever the argument's length; a longer
    // text is cut so that it ends inside it.
    if (value.size() >= kDllTextArea) value.resize(kDllTextArea - 1);
    // The copy below brings no zero byte of its own. The text is at most kDllTextArea - 1 bytes
    // long, and the zero-filled buffer ends it.
    param.value = std::make_unique<char[]>(kDllTextBufferSize);  // zero-filled
    param.valueSize = kDllTextBufferSize;
    std::memcpy(param.value.get(), value.data(), value.size());
    return true;
  }

  double number = 0;
  uint64_t window = 0;
  if (isItem) {
    if (!(kb::GetItemTypeFlags(kq, ref) & kb::kTypeNumericKind))
      return Fail(error, name, proclang::kMsgInvalidType, proclang::kErrInvalidType);
    param.boundItem = ref;
    // An item without a value passes 0 and is no error, as a text item without one passes empty
    // text.
    if (!kb::GetNumericValue(kq, ref, number)) number = 0;
  } else if (!proclang::IsEngineWindowName(argument.text, argument.length, window) &&
             !EvaluateNumber(kq, argument, context, number, error)) {
    return false;
  }
  // Each buffer has the exact size of its C type, 2 bytes for a short and 4 for a long, whether
  // the parameter is passed by value or by reference. The default case passes the double as it is.
  switch (param.type) {
    case kDllShort:
    case kDllShortRef: {
      const int16_t v = ClampToShort(number);
      param.value = std::make_unique<char[]>(sizeof v);
      param.valueSize = sizeof v;
      std::memcpy(param.value.get(), &v, sizeof v);
      break;
    }
    case kDllLong:
    case kDllLongRef: {
      const int32_t v = ClampToLong(number);
      param.value = std::make_unique<char[]>(sizeof v);
      param.valueSize = sizeof v;
      std::memcpy(param.value.get(), &v, sizeof v);
      break;
    }
    default:
      param.value = std::make_unique<char[]>(sizeof number);
      param.valueSize = sizeof number;
      std::memcpy(param.value.get(), &number, sizeof number);
      break;
  }
  // Values passed by value are never written back.
  if (param.type == kDllShort || param.type == kDllLong) param.boundItem = kb::TItemRef();
  return true;
}

// The result item must hold the kind of value the result type gives.
bool BindResult(tKqinstance& kq, ArgView argument, proclang::tProcContext& context,
                tDllFunction& function, kb::tError& error) {
  const ArgView name = TrimmedView(argument);
  kb::TItemRef ref;
  uint32_t flags = 0;
  if (!proclang::ResolveVariable(kq, name.text, name.length, context, ref, flags, error))
    return false;
  const bool array = flags & kb::kTypeArray;
  // For an array the array flags alone decide, for other items the kind flags.
  const bool numeric = array ? (flags & kb::kTypeNumericArray) : (flags & kb::kTypeNumericKind);
  // Text-valued items carry the text flag here, list objects the selection
  // flag.
  const bool text =
      array ? (flags & kb::kTypeTextArray) : (flags & (kb::kTypeSelectionKind | kb::kTypeTextKind));
  // Every result type but text needs a numeric item.
  if (!(function.resultType == kDllText ? text : numeric))
    return Fail(error, name, proclang::kMsgInvalidType, proclang::kErrInvalidType);
  // Kept in the record until StoreResult reads it after the call.
  function.resultItem = ref;
  return true;
}

bool StoreResult(tKqinstance& kq, tDllFunction& function, ArgView resultArg,
                 const std::string& text, double number, kb::tError& error) {
  const kb::TItemRef& ref = function.resultItem;
  // Only a text result uses `text`; all other result types arrive in `number`.
  if (function.resultType != kDllText) {
    kb::SetNumericValue(kq, ref, true, false, number);
    return true;
  }
  if (kb::GetItemTypeFlags(kq, ref) & kb::kTypeTextKind) {
    kb::SetValueFromText(kq, ref, text, true);
    return true;
  }
  try {
    // An item that is not of a text kind gets the value that the text names, of which at most 255
    // bytes are used.
    kb::SetUSCValue(kq, ref, std::string_view(text).substr(0, kResultNameMax), 0, true, nullptr);
  } catch (const std::exception& e) {
    // The exception becomes an error record marking the result argument, so it does not leave the
    // command. By then the library function has already run.
    const ArgView at = TrimmedView(resultArg);
    proclang::SetError(error, at.text, at.length, e.what(), proclang::kErrSyntax);
    return false;
  }
  return true;
}

// Releases the parameter buffers when CallDeclaredFunction is left, by any of its returns or by an
// exception. It keeps only a reference, so the record has to outlive it, and copying is barred
// because a copy would release a second time.
class BufferRelease {
 public:
  explicit BufferRelease(tDllFunction& function) : function_(function) {}
  ~BufferRelease() { ReleaseDllBuffers(function_); }
  BufferRelease(const BufferRelease&) = delete;
  BufferRelease& operator=(const BufferRelease&) = delete;

 private:
  tDllFunction& function_;
};

}  // namespace

bool DllOpenCommand(tKqinstance& kq, const char* text, uint16_t length,
                    proclang::tProcContext& context, kb::tError& error) {
  tDllFunction& function = NewDllFunction(kq);
  if (Declare(kq, {text, length}, context, function, error)) return true;
  // Takes the partly filled record out again, so a failed declaration does not block a later one
  // of the same name.
  FreeDllFunction(kq, &function);
  return false;
}

bool DllCallCommand(tKqinstance& kq, const char* text, uint16_t length,
                    proclang::tProcContext& context, kb::tError& error) {
  ArgView rest{text, length}, nameArg;
  if (!TakeToSeparator(rest, nameArg)) {
    // Without a separator the whole text is the name, and the arguments are an empty view.
    nameArg = rest;
    rest = {rest.text + rest.length, 0};
  }
  std::string name;
  if (!EvaluateText(kq, nameArg, context, name, error)) return false;
  tDllFunction* function = FindDllFunction(kq, name);
  if (!function)
    return Fail(error, TrimmedView(nameArg), kMsgUnknownDllFunction, kErrUnknownDllFunction);
  return CallDeclaredFunction(kq, rest.text, rest.length, context, *function, error);
}

bool DllCloseCommand(tKqinstance& kq, const char* text, uint16_t length,
                     proclang::tProcContext& context, kb::tError& error) {
  std::string name;
  if (!EvaluateText(kq, {text, length}, context, name, error)) return false;
  // The name is an expression here too, evaluated as in DllCallCommand, so both commands find the
  // same record for the same text.
  tDllFunction* function = FindDllFunction(kq, name);
  if (!function)
    return Fail(error, TrimmedView({text, length}), kMsgUnknownDllFunction, kErrUnknownDllFunction);
  FreeDllFunction(kq, function);
  return true;
}

bool CallDeclaredFunction(tKqinstance& kq, const char* text, uint16_t length,
                          proclang::tProcContext& context, tDllFunction& function,
                          kb::tError& error) {
  BufferRelease release(function);
  const size_t params = function.params.size();
  // The result item counts as one more argument behind the parameters: two parameters and a result
  // make 3.
  const size_t count = params + (function.resultType != kDllNoResult ? 1 : 0);
  ArgView rest{text, length};
  // A function with neither parameters nor a result accepts blank text only; the loop below would
  // not look at the text at all.
  if (count == 0 && !IsBlank(rest))
    return Fail(error, TrimmedView(rest), kMsgInvalidParamCount, kErrInvalidParamCount);

  std::vector<ArgView> arguments(count);
  for (size_t k = 0; k < count; ++k) {
    if (k + 1 == count) {
      // The last argument takes all that is left, commas included. A surplus argument is therefore
      // not caught by the count but goes into the evaluation or name lookup of this last piece.
      arguments[k] = rest;
    } else if (!TakeTo(rest, ",", arguments[k])) {
      return Fail(error, TrimmedView(rest), kMsgInvalidParamCount, kErrInvalidParamCount);
    }
  }
  // All parameters and the result item are bound before the call, so an argument that fails here
  // means that the library function does not run.
  for (size_t k = 0; k < params; ++k)
    if (!BindArgument(kq, arguments[k], context, function.params[k], error)) return false;
  if (function.resultType != kDllNoResult &&
      !BindResult(kq, arguments[count - 1], context, function, error))
    return false;

  std::string resultText;
  double resultNumber = 0;
  // A call that cannot be made reports the same error as a library that DllOpenCommand cannot
  // open.
  if (!CallDllFunction(kq, function, resultText, resultNumber))
    return FailWith(error, nullptr, 0, kMsgCannotOpenDll, kErrCannotOpenDll);
  if (function.resultType != kDllNoResult &&
      !StoreResult(kq, function, arguments[count - 1], resultText, resultNumber, error))
    return false;

  for (size_t k = 0; k < params; ++k) {
    const uint16_t type = function.params[k].type;
    if (type != kDllText && type != kDllDoubleRef && type != kDllShortRef) continue;
    const ArgView name = TrimmedView(arguments[k]);
    kb::TItemRef ref;
    if (name.length > 0 && proclang::ResolveItemName(kq, name.text, name.length, context, ref) &&
        (kb::GetItemTypeFlags(kq, ref) & kb::kTypeObject))
      kb::SetPromptForFlag(kq, ref, false);
  }
  return true;
}

bool DeclaredFunctionCommand(tCommandCall& call) {
  // The caller passes the record in the call structure; a null one gives the same error number as
  // an unknown name in DllCallCommand, but marks no text.
  if (!call.function)
    return FailWith(call.error, nullptr, 0, kMsgUnknownDllFunction, kErrUnknownDllFunction);
  return CallDeclaredFunction(call.kq, call.text, call.length, call.context, *call.function,
                              call.error);
}

}  // namespace kq::commands
