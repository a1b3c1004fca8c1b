/*
 * Runs calls on numbered objects, from collected arguments to written-back results. The builders
 * fill argument slots in the record a number names; InvokeOleMember then sets the call kind and
 * WalkAndCall goes from object to object along the dotted path, giving the collected arguments to
 * the last part only. CallOleDispatch makes the actual Invoke and throws when it fails, and
 * InvokeOleMember turns that into an error record. On the engine thread CallOleMemberOfObject
 * hands the same work over as a request. Arguments stay in the record after a call, so
 * ClearOleArgs must run before a call that should not send them again.
 */
#include "server/commands/ole_objects.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <exception>

#include "platform/class_registry.h"
#include "platform/text_encoding.h"
#include "server/commands/backend_state.h"
#include "server/kb/items/text_scan.h"
#include "server/kb/runtime/thread_handoff.h"
#include "server/kb/store/messages.h"
#include "server/kb/values/item_values_write.h"
#include "server/proclang/error_reporting.h"
#include "server/proclang/expression_common.h"

namespace kq::commands {

using platform::DISPID;
using platform::IDispatch;
using platform::Variant;

namespace {

std::unique_ptr<tOLE2conv>& Head(tKqinstance& kq) {
  return Backends(kq).oleObjects;
}

bool Fail(kb::tError& error, std::string message, int32_t number) {
  proclang::SetError(error, nullptr, 0, std::move(message), number);
  return false;
}

// Appends one argument; nullptr when the handle is not open or when the
// argument (with its words) does not fit, `full` telling which.
tOleArgument* Append(tKqinstance& kq, int32_t handle, uint16_t words, bool& full) {
  full = false;
  tOLE2conv* conv = FindOleObject(kq, handle);
  if (!conv) return nullptr;
  // The builders ask for one or two words each, so 99 arguments use at most 198 and the hundredth
  // still fits: the argument count is the limit that is met first.
  if (conv->argCount >= kOleArgsMax || conv->wordCount + words > kOleWordsMax) {
    full = true;
    return nullptr;
  }
  tOleArgument& arg = conv->args[conv->argCount++];
  conv->wordCount = static_cast<uint16_t>(conv->wordCount + words);
  // The slot is reset before use, so a builder that sets only some fields cannot inherit a bound
  // item or a text from an earlier argument.
  arg = tOleArgument();
  return &arg;
}

// A piece of an index list that reads as a whole number: leading blanks, an
// optional sign and digits only, within 32 bits.
bool ReadsAsInteger(std::string_view piece, int32_t& value) {
  // Only leading blanks are skipped: "  -7" reads as -7, while "7 " and a lone "+" are no numbers
  // and stay texts.
  size_t i = 0;
  while (i < piece.size() && piece[i] == ' ') ++i;
  std::string digits(piece.substr(i));
  if (digits.empty()) return false;
  size_t start = (digits[0] == '-' || digits[0] == '+') ? 1 : 0;
  if (start == digits.size()) return false;
  for (size_t k = start; k < digits.size(); ++k)
    if (!std::isdigit(static_cast<unsigned char>(digits[k]))) return false;
  // strtoll sets errno on overflow but does not clear it on success, so an old value would reject
  // a good number. The range test then refuses what fits 64 bits but not 32, such as 3000000000.
  errno = 0;
  const long long n = std::strtoll(digits.c_str(), nullptr, 10);
  if (errno != 0 || n < INT32_MIN || n > INT32_MAX) return false;
  value = static_cast<int32_t>(n);
  return true;
}

// The index of a path part: split at each comma followed by a blank.
bool IndexArguments(std::string_view index, std::vector<Variant>& args) {
  // "1, abc" gives the integer 1 and the text "abc", while "1,2" has no blank after its comma and
  // stays one text. An empty index still gives one argument, an empty text.
  for (;;) {
    const size_t split = index.find(", ");
    const std::string_view piece = index.substr(0, split);
    // Tested before the piece is added, so 51 pieces pass and the 52nd makes the whole index
    // invalid.
    if (static_cast<int>(args.size()) >= kOleIndexMax) return false;
    int32_t n = 0;
    args.push_back(ReadsAsInteger(piece, n) ? Variant::FromInt32(n) : Variant::FromString(piece));
    if (split == std::string_view::npos) return true;
    index.remove_prefix(split + 2);
  }
}

// `indexed` is kept apart from the text because empty brackets count as an index too, and an
// indexed part is called as a property read rather than as a method.
struct PathPart {
  std::string name;
  bool indexed = false;
  std::string index;
};

// "Sheets[2].Name" gives Sheets with the index "2", then Name without one. The list is never
// empty: an empty path gives one part with an empty name, so the walk always has a last part.
std::vector<PathPart> SplitPath(std::string_view path) {
  std::vector<PathPart> parts;
  for (;;) {
    const size_t dot = path.find('.');
    std::string_view part = kb::TrimBlanks(path.substr(0, dot));
    PathPart p;
    const size_t open = part.find('[');
    if (open == std::string_view::npos) {
      p.name = std::string(part);
    } else {
      p.name = std::string(kb::TrimBlanks(part.substr(0, open)));
      // An index without the "]" that ends the part is dropped.
      if (part.back() == ']') {
        p.indexed = true;
        // For "Item[2]" the size is 7 and the bracket is at 4, which leaves 7 - 4 - 2 = 1
        // character. The closing bracket follows the opening one here, so the length cannot go
        // below zero.
        p.index = std::string(part.substr(open + 1, part.size() - open - 2));
      }
    }
    parts.push_back(std::move(p));
    if (dot == std::string_view::npos) return parts;
    path.remove_prefix(dot + 1);
  }
}

// Writes the result or an argument's new value into its item by the item's
// flags. Raises the platform's conversion error for a result that is no number.
void Deliver(tKqinstance& kq, const kb::TItemRef& item, uint32_t flags, const Variant& value) {
  // The first matching bit decides, so an item with the numeric bit gets a number whatever other
  // bits it has. With none of the three bits set, nothing is written.
  if (flags & kb::kTypeNumericKind) {
    kb::SetNumericValue(kq, item, true, false, platform::VariantToDouble(value));
  } else if (flags & kb::kTypeObjectWithValues) {
    bool notFound = false;
    kb::TrySetUSCValue(kq, item, platform::VariantToString(value), 0, true, &notFound);
  } else if (flags & kb::kTypeTextKind) {
    kb::SetValueFromText(kq, item, platform::VariantToString(value), true);
  }
}

// The call of the path's parts; the chain's values are released on return.
bool WalkAndCall(tKqinstance& kq, tOLE2conv& conv, std::string_view memberPath,
                 uint32_t resultFlags, Variant& result, kb::tError& error) {
  std::vector<PathPart> parts = SplitPath(memberPath);
  std::vector<Variant> chain;
  // The chain keeps the value of each step until the walk returns, because the plain interface
  // pointer used in the next step is taken from its last element.
  chain.push_back(conv.object);
  for (size_t i = 0; i < parts.size(); ++i) {
    IDispatch* object = OleObjectOf(chain.back());
    if (!object) {
      // The object itself holds none (a numbered object always should).
      return Fail(error,
                  i == 0 ? std::string(kb::Message(proclang::kMsgNoInterface)) : kMsgSubNotDispatch,
                  i == 0 ? int32_t{proclang::kErrNoInterface} : int32_t{kErrOleNotInterface});
    }
    DISPID id = 0;
    if (!FindOleMember(object, parts[i].name, id))
      return Fail(error, kMsgUnknownMember, kErrOleUnknownMember);
    const bool last = i + 1 == parts.size();
    if (!last) {
      std::vector<Variant> index;
      if (parts[i].indexed && !IndexArguments(parts[i].index, index))
        return Fail(error, kMsgInvalidIndex, kErrOleUnknownMember);
      // For "Sheets[2].Name" this reads the property Sheets with the argument 2, and the loop goes
      // on to Name with the object that came back. A part without an index is called with no
      // arguments, which lets CallOleDispatch offer it as a method or a property.
      Variant next =
          CallOleDispatch(object, id, parts[i].indexed ? kOleCallGet : kOleCallMethod, index, true);
      if (!OleObjectOf(next)) return Fail(error, kMsgSubNotDispatch, kErrOleNotInterface);
      chain.push_back(std::move(next));
      continue;
    }
    // The statement's arguments; texts by reference in storage that lives
    // through the call, converted back afterwards for the write-back.
    std::vector<std::u16string> texts(conv.argCount);
    std::vector<Variant> args;
    args.reserve(conv.argCount);
    for (uint8_t a = 0; a < conv.argCount; ++a) {
      tOleArgument& arg = conv.args[a];
      switch (arg.type) {
        case kOleArgNumber:
          args.push_back(Variant::FromDouble(arg.number));
          break;
        case kOleArgNumberRef:
          // The address is that of the record's own field, so a number changed by the object is
          // already in place for the write-back; only texts need converting afterwards.
          args.push_back(Variant::RefDouble(&arg.number));
          break;
        case kOleArgTextRef:
          // `texts` got its full size before the loop, so this address does not move while later
          // arguments are prepared.
          texts[a] = platform::StringToWide(arg.text);
          args.push_back(Variant::RefText(&texts[a]));
          break;
        case kOleArgObject: {
          // The number is looked up again at the call. If that object was closed after the
          // argument was added, an empty value takes its place and the other arguments keep their
          // positions.
          const tOLE2conv* other = FindOleObject(kq, arg.otherHandle);
          args.push_back(other ? other->object : Variant());
          break;
        }
        default:
          args.push_back(Variant());
      }
    }
    result = CallOleDispatch(object, id, conv.callKind, args, resultFlags != 0);
    // A failed call throws past this loop, so text arguments then keep the values they were sent
    // with.
    for (uint8_t a = 0; a < conv.argCount; ++a)
      if (conv.args[a].type == kOleArgTextRef) conv.args[a].text = platform::WideToString(texts[a]);
  }
  return true;
}

}  // namespace

// ---- the list -----------------------------------------------------------------

void InitOleObjects(tKqinstance& kq) {
  CloseAllOleObjects(kq);
}

// Closing by the head's own number removes the head, so each pass shortens the list until it is
// empty.
void CloseAllOleObjects(tKqinstance& kq) {
  while (Head(kq)) CloseOleObject(kq, Head(kq)->handle);
}

int32_t RegisterOleObject(tKqinstance& kq, Variant object) {
  // With 1, 2 and 4 open the search stops at 3. A closed number is given out again, so a number
  // kept after closing may later name a different object.
  int32_t handle = 1;
  while (FindOleObject(kq, handle)) ++handle;
  auto conv = std::make_unique<tOLE2conv>();
  conv->handle = handle;
  conv->object = std::move(object);
  // The old list must move into the new record before the head is replaced; the other way round
  // would destroy the records already open.
  conv->next = std::move(Head(kq));
  Head(kq) = std::move(conv);
  return handle;
}

// The pointer stays good while other objects are registered, because each record is its own
// allocation, and ends with CloseOleObject for that number.
tOLE2conv* FindOleObject(tKqinstance& kq, int32_t handle) {
  for (tOLE2conv* c = Head(kq).get(); c; c = c->next.get())
    if (c->handle == handle) return c;
  return nullptr;
}

void CloseOleObject(tKqinstance& kq, int32_t handle) {
  // Walking the links rather than the records lets the first record be unlinked in the same way as
  // a later one.
  std::unique_ptr<tOLE2conv>* link = &Head(kq);
  while (*link && (*link)->handle != handle) link = &(*link)->next;
  if (!*link) return;
  std::unique_ptr<tOLE2conv> conv = std::move(*link);
  *link = std::move(conv->next);
  // The record is already off the list at this point, so a lookup made during the release no
  // longer finds the number.
  kb::ReleaseOnCallersThread(kq, conv->object);
}

// ---- arguments ----------------------------------------------------------------

bool AddOleStringArg(tKqinstance& kq, int32_t handle, const kb::TItemRef& boundItem,
                     std::string_view text, uint32_t boundFlags) {
  bool full = false;
  tOleArgument* arg = Append(kq, handle, 1, full);
  if (!arg) return !full;
  arg->type = kOleArgTextRef;
  arg->text = std::string(text);
  arg->boundItem = boundItem;
  arg->boundFlags = boundFlags;
  return true;
}

bool AddOleNumberRefArg(tKqinstance& kq, int32_t handle, const kb::TItemRef& boundItem,
                        double number, uint32_t boundFlags) {
  bool full = false;
  tOleArgument* arg = Append(kq, handle, 2, full);
  if (!arg) return !full;
  arg->type = kOleArgNumberRef;
  arg->number = number;
  arg->boundItem = boundItem;
  // InvokeOleMember writes the number back only when these flags have the numeric bit and the item
  // is set; otherwise the object's change stays in the record.
  arg->boundFlags = boundFlags;
  return true;
}

bool AddOleNumberArg(tKqinstance& kq, int32_t handle, double number) {
  bool full = false;
  tOleArgument* arg = Append(kq, handle, 2, full);
  if (!arg) return !full;
  arg->type = kOleArgNumber;
  arg->number = number;
  return true;
}

bool AddOleEmptyArg(tKqinstance& kq, int32_t handle) {
  bool full = false;
  tOleArgument* arg = Append(kq, handle, 1, full);
  if (!arg) return !full;
  arg->type = kOleArgEmpty;
  return true;
}

bool AddOleObjectArg(tKqinstance& kq, int32_t handle, int32_t otherHandle) {
  // A number that is not open leaves no gap: arguments added later move up one place.
  if (!FindOleObject(kq, otherHandle)) return true;
  bool full = false;
  tOleArgument* arg = Append(kq, handle, 1, full);
  if (!arg) return !full;
  arg->type = kOleArgObject;
  arg->otherHandle = otherHandle;
  return true;
}

void ClearOleArgs(tKqinstance& kq, int32_t handle) {
  tOLE2conv* conv = FindOleObject(kq, handle);
  if (!conv) return;
  // Resetting the used slots also drops their texts and bound items; the object and its number
  // stay as they are.
  for (uint8_t a = 0; a < conv->argCount; ++a) conv->args[a] = tOleArgument();
  conv->argCount = 0;
  conv->wordCount = 0;
}

// ---- the call -----------------------------------------------------------------

bool InvokeOleMember(tKqinstance& kq, int32_t handle, std::string_view memberPath, bool putFlag,
                     uint32_t resultFlags, const kb::TItemRef& resultItem, bool objectResult,
                     kb::tError& error) {
  // Both early returns below leave the error record untouched, so false alone does not mean that
  // there is a message to show.
  tOLE2conv* conv = FindOleObject(kq, handle);
  if (!conv) return false;
  if (objectResult && resultFlags == 0) return false;
  if (memberPath.size() > kOlePathMax) return Fail(error, kMsgUnknownMember, kErrOleUnknownMember);
  conv->callKind = putFlag ? kOleCallPut : kOleCallMethod;
  Variant result;
  try {
    if (!WalkAndCall(kq, *conv, memberPath, resultFlags, result, error)) return false;
    // A result that holds no object is delivered as 0, which cannot be mistaken for an object
    // because numbering starts at 1. Registering puts a new record at the front but does not move
    // the one `conv` points to.
    if (objectResult)
      result = OleObjectOf(result) ? Variant::FromInt32(RegisterOleObject(kq, result))
                                   : Variant::FromInt32(0);
    if (resultFlags != 0) Deliver(kq, resultItem, resultFlags, result);
    // Arguments are written after the result, so an item used for both ends up with the argument's
    // value. A result that cannot be converted throws before this loop, and then no argument is
    // written back.
    for (uint8_t a = 0; a < conv->argCount; ++a) {
      const tOleArgument& arg = conv->args[a];
      if (!kb::IsItemRefSet(arg.boundItem)) continue;
      // The numeric bit is masked out so that a text argument goes back as text and is not
      // converted to a number, which could throw.
      if (arg.type == kOleArgTextRef)
        Deliver(kq, arg.boundItem, arg.boundFlags & ~kb::kTypeNumericKind,
                Variant::FromString(arg.text));
      else if (arg.type == kOleArgNumberRef && (arg.boundFlags & kb::kTypeNumericKind))
        kb::SetNumericValue(kq, arg.boundItem, true, false, arg.number);
    }
  } catch (const platform::OleException& e) {
    return Fail(error, e.what(), kErrOleFailed);
  } catch (const platform::VariantError&) {
    // A result the item cannot take: the statement fails, the run goes on.
    return Fail(error, std::string(kb::Message(proclang::kMsgInvalidType)),
                proclang::kErrInvalidType);
  } catch (const std::exception& e) {
    return Fail(error, e.what(), kErrOleFailed);
  }
  return true;
}

bool HandOffOleMember(tKqinstance& kq, int32_t handle, std::string_view memberPath, bool putFlag,
                      uint32_t resultFlags, const kb::TItemRef& resultItem, bool objectResult,
                      kb::tError& error) {
  // The request area holds no more than this; refused before anything moves.
  if (memberPath.size() > kOlePathMax) return Fail(error, kMsgUnknownMember, kErrOleUnknownMember);
  // The request carries the addresses of the result item and the error record, so both must stay
  // alive until the hand-off returns; the path is copied.
  kb::tOleRequest& req = kb::Thread(kq).ole;
  req.kind = kb::kOleRequestInvoke;
  req.handle = handle;
  req.memberPath = std::string(memberPath);
  req.putFlag = putFlag;
  req.resultFlags = resultFlags;
  req.resultItem = &resultItem;
  req.objectResult = objectResult;
  req.error = &error;
  std::string reply;
  if (!kb::HandOffOleRequest(kq, reply))
    return Fail(error, std::string(kb::Message(kMsgSuspendFailed)), kErrOleFailed);
  return reply == "OK";
}

bool CallOleMemberOfObject(tKqinstance& kq, int32_t handle, std::string_view memberPath,
                           bool putFlag, uint32_t resultFlags, const kb::TItemRef& resultItem,
                           bool objectResult, kb::tError& error) {
  return kb::IsEngineThread(kq) ? HandOffOleMember(kq, handle, memberPath, putFlag, resultFlags,
                                                   resultItem, objectResult, error)
                                : InvokeOleMember(kq, handle, memberPath, putFlag, resultFlags,
                                                  resultItem, objectResult, error);
}

bool CreateOleObjectHere(std::string_view progId, Variant& object, kb::tError& error) {
  // Starting from the bad-class-name code makes a name that is skipped below, being too long or
  // holding a NUL, fail like a name that is no class.
  platform::HRESULT hr = platform::CO_E_CLASSSTRING;
  platform::Ref<IDispatch> created;
  // A cut name would create another class: a longer one is no class at all.
  if (progId.size() <= kOleProgIdMax && progId.find('\0') == std::string_view::npos) {
    try {
      hr = platform::CreateObjectByProgID(progId, created);
    } catch (const std::exception& e) {
      return Fail(error, e.what(), kErrOleFailed);
    }
  }
  // Success without an interface counts as a failure too, and is reported with the no-interface
  // text because the success code has no error to describe.
  if (platform::Failed(hr) || !created)
    return Fail(error, platform::HResultText(platform::Failed(hr) ? hr : platform::E_NOINTERFACE),
                kErrOleFailed);
  object = Variant::FromDispatch(created.get());
  return true;
}

// ---- dispatch -----------------------------------------------------------------

IDispatch* OleObjectOf(const Variant& value) {
  // Holding no object is an ordinary outcome for the callers, so the conversion error becomes a
  // null pointer they can test.
  try {
    return platform::VariantToDispatch(value);
  } catch (const platform::VariantError&) {
    return nullptr;
  }
}

bool FindOleMember(IDispatch* object, std::string_view name, DISPID& id) {
  if (!object || name.size() > kOleNameMax) return false;
  const std::u16string wide = platform::StringToWide(name);
  // Preset so that a failed lookup does not leave an id from an earlier member in the caller's
  // variable.
  id = platform::DISPID_UNKNOWN;
  return platform::Succeeded(object->GetIDsOfNames(&wide, 1, platform::LOCALE_SYSTEM_DEFAULT, &id));
}

Variant CallOleDispatch(IDispatch* object, DISPID id, uint8_t callKind, std::vector<Variant>& args,
                        bool wantResult) {
  // A put written as index 2, then the value, is stored as value, 2. The value is therefore at the
  // front, where the put branch looks for it.
  platform::DispParams params;
  // Automation takes the arguments last first.
  params.args.assign(args.rbegin(), args.rend());
  uint16_t flags = platform::DISPATCH_METHOD;
  if (callKind == kOleCallPut) {
    // The value goes by value: the object must not keep a reference into
    // storage of this call.
    if (!params.args.empty()) {
      Variant value;
      if (platform::Succeeded(platform::VariantCopyInd(value, params.args.front())))
        params.args.front() = std::move(value);
    }
    // Automation expects the new value of a property put as a named argument with this id; named
    // arguments come first in the array, which matches the value's place.
    params.namedArgs.push_back(platform::DISPID_PROPERTYPUT);
    flags = !params.args.empty() && params.args.front().HoldsObject()
                ? platform::DISPATCH_PROPERTYPUTREF
                : platform::DISPATCH_PROPERTYPUT;
  } else if (callKind == kOleCallGet) {
    flags = platform::DISPATCH_PROPERTYGET;
  } else if (args.empty() && wantResult) {
    // Without arguments, a method call and a property read look the same to the caller, so both
    // flags are offered and the object picks the one it has.
    flags = platform::DISPATCH_METHOD | platform::DISPATCH_PROPERTYGET;
  }
  Variant result;
  platform::ExcepInfo excep;
  uint32_t argErr = 0;
  const platform::HRESULT hr =
      object->Invoke(id, 0, flags, params, wantResult ? &result : nullptr, &excep, &argErr);
  if (platform::Failed(hr)) {
    // The object's own description is preferred. Its code is used only if it is a failure code;
    // otherwise the one Invoke returned stands.
    if (hr == platform::DISP_E_EXCEPTION && !excep.description.empty())
      throw platform::OleException(platform::Failed(excep.scode) ? excep.scode : hr,
                                   platform::WideToString(excep.description));
    throw platform::OleException(hr, platform::HResultText(hr));
  }
  return result;
}

}  // namespace kq::commands
