/*
 * Calls a member path given as text, whose arguments are expressions of the procedure language, on
 * an object held in a Variant. WalkPath eats the path from the left: a name, then an optional
 * argument list that ArgumentList evaluates, then the dispatch call, whose result is the object
 * for the next part. The mode shapes the last part only; earlier parts are property reads.
 * Exceptions from the walk end in InvokeOlePath as error records. On the engine thread, path calls
 * and object creation fill the shared request area and are handed over instead.
 */
#include "server/commands/ole_paths.h"

#include <exception>
#include <vector>

#include "platform/text_case.h"
#include "server/commands/ole_objects.h"
#include "server/kb/items/text_scan.h"
#include "server/kb/runtime/thread_handoff.h"
#include "server/kb/store/messages.h"
#include "server/proclang/error_reporting.h"
#include "server/proclang/expression_common.h"
#include "server/proclang/expression_evaluators.h"
#include "server/proclang/ole_expressions.h"

namespace kq::commands {

using platform::Variant;

namespace {

bool Fail(kb::tError& error, std::string message, int32_t number) {
  proclang::SetError(error, nullptr, 0, std::move(message), number);
  return false;
}

std::string Trim(std::string_view s) {
  return std::string(kb::TrimBlanks(s));
}

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// One argument of a list: a number is passed as a 32-bit integer, a text as
// a text; in parentheses an object expression as its value. False when it is
// none of them.
bool EvaluateArgument(tKqinstance& kq, proclang::tProcContext& context, const std::string& text,
                      bool objectsToo, Variant& value) {
  const uint16_t length = proclang::ViewLength(text.size());
  {
    // Each attempt has its own error record, so a text that is no number does not leave a message
    // behind when it turns out to be a string.
    kb::tError scratch;
    double n = 0;
    if (proclang::EvaluateNumericExpression(kq, text.data(), length, context, n, false, scratch)) {
      value = Variant::FromInt32(proclang::RoundToInt(n));
      return true;
    }
  }
  {
    kb::tError scratch;
    std::string s;
    if (proclang::EvaluateStringExpression(kq, text.data(), length, context, s, 65530, scratch)) {
      value = Variant::FromString(s);
      return true;
    }
  }
  if (!objectsToo) return false;
  kb::tError scratch;
  return proclang::CallOleMember(kq, text.data(), length, context, value, scratch);
}

// The bracketed list at the front of `rest`, evaluated.
bool ArgumentList(tKqinstance& kq, proclang::tProcContext& context, std::string& rest, char open,
                  char close, std::vector<Variant>& args, kb::tError& error) {
  std::string inner;
  proclang::TakeBracketed(rest, inner, open, close);
  const bool parens = open == '(';
  while (!inner.empty()) {
    std::string element;
    TakeQuotedListElement(inner, element);
    // Counted before the element is looked at, so after 51 arguments even an empty element is
    // refused.
    if (static_cast<int>(args.size()) >= kOleIndexMax)
      return Fail(error, kMsgInvalidIndex, kErrOleUnknownMember);
    // "(1,,3)" passes 1, a missing argument and 3, while "(,3)" passes only 3 and "(1,,)" only 1.
    // In square brackets an empty element is evaluated like the others.
    if (parens && element.empty()) {
      // A gap between arguments is a missing one; a leading gap is dropped.
      if (!args.empty() && !inner.empty()) args.push_back(Variant());
      continue;
    }
    Variant value;
    if (!EvaluateArgument(kq, context, element, parens, value))
      return Fail(error, kMsgInvalidIndex, kErrOleUnknownMember);
    args.push_back(std::move(value));
  }
  return true;
}

bool WalkPath(tKqinstance& kq, proclang::tProcContext& context, std::vector<Variant>& chain,
              std::string rest, uint8_t mode, const Variant& putValue, kb::tError& error) {
  do {
    // The dot is optional at the start of the path, and the loop body runs at least once, so an
    // empty path is looked up as an empty name.
    if (!rest.empty() && rest.front() == '.') rest = Trim(std::string_view(rest).substr(1));
    size_t n = 0;
    while (n < rest.size() && IsNameChar(rest[n])) ++n;
    const std::string name = rest.substr(0, n);
    rest = Trim(std::string_view(rest).substr(n));
    platform::IDispatch* object = OleObjectOf(chain.back());
    if (!object)
      return Fail(error, std::string(kb::Message(proclang::kMsgNoInterface)),
                  proclang::kErrNoInterface);
    platform::DISPID id = 0;
    if (!FindOleMember(object, name, id))
      return Fail(error, std::string(kMsgUnknownMember) + "(" + name + ")", kErrOleUnknownMember);
    std::vector<Variant> args;
    bool parens = false;
    if (!rest.empty() && rest.front() == '[') {
      if (!ArgumentList(kq, context, rest, '[', ']', args, error)) return false;
    } else if (!rest.empty() && rest.front() == '(') {
      parens = true;
      if (!ArgumentList(kq, context, rest, '(', ')', args, error)) return false;
    }
    // In "Sheets(2).Name" text remains after Sheets, so it is a property read with the argument 2
    // in every mode. When reading, a final "Count()" is called as a method because of its
    // parentheses, while "Count" and "Item[2]" are property reads.
    const bool more = !rest.empty();
    uint8_t kind = kOleCallGet;
    if (!more) {
      if (mode == kOleModeCall || (mode == kOleModeRead && parens))
        kind = kOleCallMethod;
      else if (mode == kOleModePut)
        kind = kOleCallPut;
    }
    // The value goes after any index arguments, because CallOleDispatch takes the last one as the
    // value of a put.
    if (kind == kOleCallPut) args.push_back(putValue);
    const bool wantResult = kind == kOleCallGet || mode == kOleModeRead;
    Variant next = CallOleDispatch(object, id, kind, args, wantResult);
    if (more && !OleObjectOf(next)) return Fail(error, kMsgNotAnInterface, kErrOleNotInterface);
    chain.push_back(std::move(next));
  } while (!rest.empty());
  return true;
}

}  // namespace

// From "'a,b';f(1,2),3" this takes "'a,b'" and leaves "f(1,2),3"; the next call takes "f(1,2)".
// Separators inside quotes or brackets do not count. Without a separator the whole text is the
// element and `rest` becomes empty, which ends the caller's loop.
void TakeQuotedListElement(std::string& rest, std::string& element) {
  int depth = 0;
  bool quoted = false;
  for (size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c == '\'') {
      quoted = !quoted;
    } else if (!quoted) {
      if (c == '(' || c == '[') {
        ++depth;
      } else if (c == ')' || c == ']') {
        --depth;
      } else if ((c == ',' || c == ';') && depth == 0) {
        element = Trim(std::string_view(rest).substr(0, i));
        rest = Trim(std::string_view(rest).substr(i + 1));
        return;
      }
    }
  }
  element = Trim(rest);
  rest.clear();
}

bool InvokeOlePath(tKqinstance& kq, proclang::tProcContext& context, const Variant& object,
                   std::string_view memberPath, uint8_t mode, Variant& value, kb::tError& error) {
  if (memberPath.size() > kOlePathMax)
    return Fail(error, std::string(kMsgUnknownMember) + "()", kErrOleUnknownMember);
  Variant putValue;
  // `value` brings in the value of a put and is also the output, so it is saved before being
  // cleared. A path that fails later leaves it empty.
  if (mode == kOleModePut) putValue = value;
  value.Clear();
  std::vector<Variant> chain;
  chain.push_back(object);
  try {
    if (!WalkPath(kq, context, chain, Trim(memberPath), mode, putValue, error)) return false;
  } catch (const platform::OleException& e) {
    return Fail(error, e.what(), kErrOleFailed);
  } catch (const std::exception& e) {
    // Nothing escapes to the caller's thread's loop: the statement fails.
    return Fail(error, e.what(), kErrOleFailed);
  }
  // The last element is the result of the final part. A call or a put asks for no result, so
  // `value` then stays empty.
  if (chain.size() > 1) value = std::move(chain.back());
  return true;
}

bool HandOffOleVariantMember(tKqinstance& kq, proclang::tProcContext& context,
                             const Variant& object, std::string_view memberPath, uint8_t mode,
                             Variant& value, kb::tError& error) {
  if (memberPath.size() > kOlePathMax)
    return Fail(error, std::string(kMsgUnknownMember) + "()", kErrOleUnknownMember);
  // Object, value, context and error record are passed by address and must stay alive until the
  // hand-off returns.
  kb::tOleRequest& req = kb::Thread(kq).ole;
  req.kind = kb::kOleRequestCallPath;
  req.mode = mode;
  req.objectValue = &object;
  req.value = &value;
  req.context = &context;
  req.memberPath = std::string(memberPath);
  req.error = &error;
  std::string reply;
  if (!kb::HandOffOleRequest(kq, reply))
    return Fail(error, std::string(kb::Message(kMsgSuspendFailed)), kErrOleFailed);
  return reply == "OK";
}

bool CallOleVariantMember(tKqinstance& kq, proclang::tProcContext& context, const Variant& object,
                          std::string_view memberPath, uint8_t mode, Variant& value,
                          kb::tError& error) {
  if (kb::IsEngineThread(kq))
    return HandOffOleVariantMember(kq, context, object, memberPath, mode, value, error);
  return InvokeOlePath(kq, context, object, memberPath, mode, value, error);
}

bool CreateOleObject(tKqinstance& kq, std::string_view progId, Variant& object, kb::tError& error) {
  if (!kb::IsEngineThread(kq)) return CreateOleObjectHere(progId, object, error);
  // CreateOleObjectHere refuses a name this long before creating anything, so the error can be
  // made on the engine thread without a hand-off.
  if (progId.size() > kOleProgIdMax) return CreateOleObjectHere(progId, object, error);
  Variant created;
  kb::tOleRequest& req = kb::Thread(kq).ole;
  req.kind = kb::kOleRequestCreate;
  req.progId = std::string(progId);
  req.createdObject = &created;
  req.error = &error;
  std::string reply;
  if (!kb::HandOffOleRequest(kq, reply))
    return Fail(error, std::string(kb::Message(kMsgSuspendFailed)), kErrOleFailed);
  if (platform::UpperCase(reply) != "OK") return false;
  // Moved, not copied, so the engine thread does not change the reference count; on failure the
  // caller's object keeps its earlier value.
  object = std::move(created);
  return true;
}

}  // namespace kq::commands
