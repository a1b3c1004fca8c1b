// kqrun: the command-line host of the engine. Each command prints one fact a
// line, tab-separated, so scripts can read it; a failure prints
// "error<TAB>code<TAB>message" and exits non-zero.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/class_registry.h"
#include "platform/hresult.h"
#include "platform/paths.h"
#include "platform/text_encoding.h"
#include "platform/user_folder.h"
#include "platform/whole_files.h"
#include "server/com/app_loader.h"
#include "server/commands/command_runner.h"
#include "server/dialogs/watchdog.h"
#include "server/engine/instance.h"
#include "server/kb/items/item_id.h"
#include "server/kb/items/item_table.h"
#include "server/kb/items/text_scan.h"
#include "server/kb/runtime/engine_thread.h"
#include "server/kb/runtime/thread_handoff.h"
#include "server/kb/store/app_directory.h"
#include "server/kb/store/app_store.h"
#include "server/proclang/proc_context.h"
#include "tools/kqrun/app_folder.h"
#include "tools/kqrun/call_script.h"
#include "tools/kqrun/console_text.h"
#include "tools/kqrun/consultation.h"

namespace {

// Returns 2, where `Fail` and `FailHresult` return 1, so a script can tell a mistyped command line
// from a command that failed. The text goes to standard error and leaves standard output to the
// tab-separated facts.
int Usage() {
  std::fprintf(stderr,
               "usage: kqrun COMMAND FILE\n"
               "       kqrun register LIB | unregister LIB\n"
               "       kqrun call SCRIPT | run APP [ARGS]\n"
               "commands:\n"
               "  store FILE   open the application file's store and list its records\n"
               "  header FILE  open the file as an application: header fields, options and\n"
               "               directory entries\n"
               "  items FILE   load the application and list its knowledge items\n"
               "  agenda FILE  load the application and run its MainAgenda, answering every\n"
               "               stop with OK; prints the stops and the agenda's status\n"
               "  run APP [ARGS]  a consultation through the engine library: dialogs and\n"
               "               reports are shown with the values and valid values of the\n"
               "               items a dialog asks; answers (ok, back, exit, how for the\n"
               "               HOW explanation, or name=value in a dialog) read a line\n"
               "               each from standard input; ARGS\n"
               "               reach the engine after APP\n"
               "  register LIB    write the server library's classes into the registry file\n"
               "  unregister LIB  remove them again\n"
               "  call SCRIPT  create the server object by its ProgID and call its members by\n"
               "               name, one call a line (SCRIPT a file, or - for standard input):\n"
               "               Member<TAB>arg..., get<TAB>Property[<TAB>index...],\n"
               "               put<TAB>Property[<TAB>index...]<TAB>value; each argument one\n"
               "               JSON value, &value by reference; # starts a comment\n");
  return 2;
}

// `code` is only printed; the exit status is 1 whatever it is. Returning that status lets a
// command end with `return Fail(...)`.
int Fail(int code, const std::string& message) {
  std::printf("error\t%d\t%s\n", code, message.c_str());
  return 1;
}

// The readers' codes for a file they could not open (the store's 4, the
// loader's -13) stand for a damaged file as well: one this user may not
// read is said as such. `fallback` when the file opens.
std::string UnlessUnreadable(const std::string& fileName, const std::string& fallback) {
  // Works by opening the file a second time as a probe. A name that cannot be turned into a native
  // path proves nothing about access, so it keeps `fallback` too.
  std::string native;
  if (!kq::platform::GivenFilePath(fileName, native)) return fallback;
  const int fd = kq::platform::OpenRegularFile(native);
  if (fd < 0) return "the application file cannot be read (" + kq::platform::ErrnoText(errno) + ")";
  ::close(fd);
  return fallback;
}

// Failures of the dispatch layer carry an HRESULT, printed the way Windows
// writes them.
int FailHresult(kq::platform::HRESULT hr, const std::string& message) {
  // An HRESULT is a signed 32-bit number and failures have the top bit set; the cast gives %08X
  // its unsigned argument, so E_FAIL prints as 0x80004005 and not as a negative number.
  std::printf("error\t0x%08X\t%s\n", static_cast<unsigned>(hr), message.c_str());
  return 1;
}

// Calls the library's own DllRegisterServer (or DllUnregisterServer), which
// writes its absolute path to the registry file ($KQ_REGISTRY).
int CommandRegister(const std::string& library, bool unregister) {
  using namespace kq::platform;
  namespace fs = std::filesystem;
  // Both file system calls below report through `ec` instead of throwing, because nothing in this
  // function catches; a path that cannot be resolved ends as an ordinary error line.
  std::error_code ec;
  // dlopen searches the library path for a bare name; the user means a file.
  fs::path path = fs::absolute(library, ec).lexically_normal();
  if (ec || !fs::is_regular_file(path, ec))
    return FailHresult(CO_E_DLLNOTFOUND, "no such library file: " + library);
  // Checked before the library is loaded, so that its entry point is not run when there is no
  // registry file to write. `UserDataFolder` is asked only when the path is empty, and then mainly
  // for its reason in `error`.
  if (std::string folder, error; RegistryFilePath().empty() && !UserDataFolder(folder, error))
    return FailHresult(E_FAIL, "no registry file of this user can be trusted: " + error +
                                   "; set HOME or KQ_REGISTRY");
  HRESULT hr = RegisterServerLibrary(path.string(), unregister);
  const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  // The file is known to exist by now, so this code means that loading it failed. This test and
  // the next must stand before the general `Failed` branch, which would match both codes and give
  // a less exact message.
  if (hr == CO_E_DLLNOTFOUND) return FailHresult(hr, "cannot load the library " + path.string());
  if (hr == CO_E_ERRORINDLL)
    return FailHresult(hr, "the library " + path.string() + " has no " + entry);
  if (Failed(hr)) {
    // The registry writer says why ("no space left on device") as error information.
    const std::optional<ErrorInfo> info = GetErrorInfo();
    // The description in the error information wins when there is one that is not empty; otherwise
    // the general text of the HRESULT is used.
    const std::string why =
        info && !info->description.empty() ? WideToString(info->description) : HResultText(hr);
    return FailHresult(hr, std::string(entry) + " failed: " + why);
  }
  // Unregistering what was never registered changes nothing and says so.
  const char* done =
      unregister ? (hr == S_FALSE ? "not registered" : "unregistered") : "registered";
  // S_FALSE is a success code, so it passes the `Failed` test above and arrives here: removing
  // classes that were not there prints "not registered" and still exits with 0.
  std::printf("%s\t%s\t%s\n", done, path.c_str(), RegistryFilePath().c_str());
  return 0;
}

// Prints nothing until the store is open, so a failure gives a single error line and no half list.
// The order on success is fixed: version, modules, debug mark, then index records.
int CommandStore(const std::string& fileName) {
  using namespace kq::kb;
  TAppStore store;
  int code;
  // Opening can throw as well as return a code. The exception is turned into the same kind of
  // error line, under the code for a bad index, so a script sees one form of failure.
  try {
    code = OpenAppStore(store, fileName, true, IsWholeFileName(fileName));
  } catch (const std::exception& e) {
    return Fail(kStoreBadIndex, std::string("damaged module directory: ") + e.what());
  }
  // Only the code for a file that could not be opened is ambiguous and worth the second look; the
  // other codes keep their own text.
  if (code != kStoreOpened)
    return Fail(code, code == kStoreCannotOpen
                          ? UnlessUnreadable(fileName, AppStoreResultText(code))
                          : AppStoreResultText(code));
  std::printf("store\t%u\n", store.version);
  for (const TModuleEntry& m : store.modules)
    std::printf("module\t%s\t%s\n", m.name.c_str(), ItemIdToText(m.id).c_str());
  std::printf("debug\t%d\n", store.hasDebugHeader ? 1 : 0);
  for (const TStoreIndexEntry& e : store.index) std::printf("record\t%d\t%u\n", e.id, e.firstBlock);
  return 0;
}

using kq::kqrun::Escape;

// Two upper-case digits a byte without separators: the bytes 0x0A, 0xFF give "0AFF", and no bytes
// give an empty text. The mask matters for signed element types, where 0xFF is -1 and would widen
// to FFFFFFFF, too long for `buf`.
template <typename Bytes>
std::string Hex(const Bytes& bytes) {
  std::string out;
  char buf[4];
  for (auto b : bytes) {
    std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>(b) & 0xFF);
    out += buf;
  }
  return out;
}

// Joins the ids with ";". The separator is put before an id when `out` already holds something, so
// there is none at either end, and an empty list gives an empty text.
std::string IdList(const kq::kb::TItemIdList& list) {
  std::string out;
  for (const auto& id : list) out += (out.empty() ? "" : ";") + kq::kb::ItemIdToText(id);
  return out;
}

// Collects all fields as name and text first, then prints them in one loop, so every line has the
// same shape. Text fields pass through `Escape`, byte blocks through `Hex`, and ids and numbers
// are written directly.
void PrintHeader(const kq::kb::tAppHeader& h) {
  using kq::kb::ItemIdToText;
  using std::to_string;
  // Entries are separated by spaces, ids within an entry by ";": key A with ids X and Y, then key
  // B with Z, becomes "A:X;Y B:Z".
  std::string moduleLists;
  for (const auto& e : h.moduleLists)
    moduleLists += (moduleLists.empty() ? "" : " ") + ItemIdToText(e.key) + ":" + IdList(e.list);
  // A vector and not a map, because the lines come out in the order written here. A new header
  // field needs only a new row.
  const std::vector<std::pair<const char*, std::string>> fields = {
      {"version", to_string(h.version)},
      {"text24", Escape(h.text24)},
      {"twoBytes", Hex(h.twoBytes)},
      {"title", Escape(h.title)},
      {"text100", Escape(h.text100)},
      {"text30", Escape(h.text30)},
      {"identity1", ItemIdToText(h.identity1)},
      {"identity2", ItemIdToText(h.identity2)},
      {"block80", Hex(h.block80)},
      {"defaultItemRecord", to_string(h.defaultItemRecord)},
      {"record2", to_string(h.record2)},
      {"value3", to_string(h.value3)},
      {"preferencesRecord", to_string(h.preferencesRecord)},
      {"value4", to_string(h.value4)},
      {"flagByte", to_string(h.flagByte)},
      {"value5", to_string(h.value5[0]) + "," + to_string(h.value5[1])},
      {"block8", Hex(h.block8)},
      {"names[0]", Escape(h.names[0])},
      {"names[1]", Escape(h.names[1])},
      {"mainAgendaText", Escape(h.mainAgendaText)},
      {"exposedItems", IdList(h.exposedItems)},
      {"exposedFlag", to_string(h.exposedFlag)},
      {"modules", IdList(h.modules)},
      {"mainAgendaKind", to_string(h.mainAgendaKind)},
      {"moduleLists", moduleLists},
      {"name40", Escape(h.name40)},
      {"tailValues", to_string(h.tailValues[0]) + "," + to_string(h.tailValues[1])},
  };
  for (const auto& [name, value] : fields) std::printf("header\t%s\t%s\n", name, value.c_str());
}

// The type code is the index into the names, so their order must follow the codes 0 to 4. `type`
// is unsigned, so the one upper bound is enough: 4 gives "enum", 5 and above "unknown".
const char* OptionTypeName(uint8_t type) {
  static const char* const kNames[] = {"string", "integer", "boolean", "color", "enum"};
  return type < 5 ? kNames[type] : "unknown";
}

std::string OptionValue(const kq::kb::tAppOption& o) {
  using namespace kq::kb;
  switch (o.type) {
    case kOptionString:
      return Escape(GetOptionString(o));
    case kOptionBoolean:
      return BoolToText(GetOptionBoolean(o));
    case kOptionColor:
      return std::to_string(GetOptionColor(o));
    case kOptionEnum:
      return Escape(GetOptionEnumText(o));
    // Takes integers and also type codes that `OptionTypeName` calls "unknown"; for both the
    // stored number is shown as it is.
    default:
      return std::to_string(o.number);
  }
}

// Opens the file as an application but does not load its items, unlike `CommandItems` and
// `CommandAgenda`, which go through `LoadForHost`.
int CommandHeader(const std::string& fileName) {
  using namespace kq::kb;
  kq::tKqinstance kq;
  int code;
  try {
    code = OpenApplicationFile(kq, fileName, true);
  } catch (const std::exception& e) {
    return Fail(kAppFileBadDirectory, std::string("damaged application file: ") + e.what());
  }
  if (code != kAppFileOpened)
    return Fail(code, code == kStoreCannotOpen ? UnlessUnreadable(fileName, AppFileResultText(code))
                                               : AppFileResultText(code));
  PrintHeader(kq.app.header);
  for (const tAppOption& o : kq.app.header.options)
    std::printf("option\t%d\t%s\t%s\t%s\n", o.id, Escape(o.name).c_str(), OptionTypeName(o.type),
                OptionValue(o).c_str());
  for (const tDirEntry& e : kq.app.directory)
    std::printf("entry\t%u\t%d\t%s\n", e.kind, e.id, Escape(e.name).c_str());
  // Comes last because the loops above read the header and directory out of `kq`.
  CloseApplicationFile(kq);
  return 0;
}

// The first matching flag decides, so the order of the tests is part of the result. kTypeObject is
// tested first and its finer flags only inside it: an object with none of them is "object", while
// a date flag without kTypeObject is not looked at. `CommandItems` prints the raw flags beside the
// word, so nothing is hidden by this choice.
const char* ItemKindWord(uint32_t flags) {
  using namespace kq::kb;
  if (flags & kTypeObject) {
    if (flags & kTypeDate) return "date";
    if (flags & kTypeNumericObject) return "numeric";
    if (flags & kTypeBoolean) return "boolean";
    if (flags & kTypeList) return "list";
    return "object";
  }
  if (flags & kTypeArray) return (flags & kTypeNumericArray) ? "numbers" : "texts";
  if (flags & kTypeProcedure) return "procedure";
  if (flags & kTypeDialog) return "dialog";
  if (flags & kTypeReport) return "report";
  if (flags & kTypeKind32) return "kind32";
  if (flags & kTypeHierarchy) return "hierarchy";
  if (flags & kTypeDBTable) return "dbtable";
  return "unknown";
}

// Returns 0 when the application is loaded, otherwise the exit status after the error line has
// been printed; the caller just passes a non-zero result on. After a 0 the caller has to unload
// the application with `UnloadApplicationCore`.
int LoadForHost(kq::tKqinstance& kq, const std::string& fileName) {
  using namespace kq;
  int16_t status;
  try {
    status = com::LoadApplicationFile(kq, fileName);
  } catch (const std::exception& e) {
    return Fail(com::kLoadDamaged, std::string("damaged application file: ") + e.what());
  }
  switch (status) {
    case com::kLoadOk:
      return 0;
    case com::kLoadNoSuchFile:
    case com::kLoadNoFileName:
      return Fail(status, "no such application file");
    case com::kLoadNotApplication:
      return Fail(status, "not an application file");
    // The remaining codes share one general text, replaced by the system's reason when the file
    // turns out to be unreadable. The code printed is still the loader's own.
    default:
      return Fail(status, UnlessUnreadable(fileName, "error in the application file"));
  }
}

int CommandItems(const std::string& fileName) {
  using namespace kq;
  kq::tKqinstance kq;
  if (int failed = LoadForHost(kq, fileName)) return failed;
  // Item positions count from 1, so the last one is the item count itself. Staying within that
  // range is what lets the next line dereference the entry without a test.
  for (int32_t pos = 1; pos <= kb::GetItemCount(kq); ++pos) {
    const kb::TItemEntry& e = *kb::GetItemEntry(kq, pos);
    std::printf("item\t%d\t%d\t%s\t%s\t0x%08X", pos, e.id.b, Escape(e.name).c_str(),
                ItemKindWord(e.typeFlags), e.typeFlags);
    // Only arrays get this extra column, for example "3x2" for 3 rows and 2 columns, so the line
    // break is printed separately. A reader must accept lines of two lengths.
    if (e.typeFlags & kb::kTypeArray) std::printf("\t%dx%d", e.rows, e.columns);
    std::printf("\n");
  }
  std::printf("default\t%s\n", kb::ItemIdToText(kq.server.defaultItemId).c_str());
  com::UnloadApplicationCore(kq);
  return 0;
}

// Installs the agenda as the engine's pass, then plays the client: each `RunEngineStep` hands over
// an answer and returns the text of the next stop or of the end.
int CommandAgenda(const std::string& fileName) {
  using namespace kq;
  // From here on `kq` names this pointer and hides the namespace, so the types and functions below
  // are reached through the using directive.
  auto kq = std::make_unique<tKqinstance>();
  if (int failed = LoadForHost(*kq, fileName)) return failed;
  // Written inside the pass, which captures it by reference, and printed after the pass has ended.
  int16_t status = 0;
  // A copy of its own, so that the pointer given to `RunCommandProcedure` stays valid for the
  // whole pass whatever happens to the header.
  const std::string agenda = kq->app.header.mainAgendaText;
  kq->thread.enginePass = [&](tKqinstance& k) {
    // The pass starts on the host's answer, as a run does: goal-driven
    // inference consults the watchdog, which counts from the last exchange.
    dialogs::ResetWatchdogTimer(k);
    proclang::tProcContext context;
    proclang::InitProcContext(context, {});
    status =
        commands::RunCommandProcedure(k, context, "MainAgenda", agenda.c_str(), nullptr, false);
    k.thread.ipc.text.clear();
    return true;
  };
  // This first step starts the pass; the later ones answer its stops. With two stops there are
  // three steps: the first returns stop one, the second stop two, the third the final text with
  // `passActive` false, so two "stop" lines are printed.
  std::string text = kb::RunEngineStep(*kq, "ACTION=OK");
  while (kq->thread.passActive) {
    std::printf("stop\t%s\n", Escape(text).c_str());
    text = kb::RunEngineStep(*kq, "ACTION=OK");
  }
  std::printf("status\t%d\n", status);
  // The engine thread is stopped before the application is unloaded, since the pass works on this
  // instance and on locals of this function.
  kb::StopEngineThread(*kq);
  com::UnloadApplicationCore(*kq);
  // `text` is a local string and outlives the unloading. A final text that does not begin with
  // "END,1" becomes the error message, so a failed run prints its status line first and the error
  // line after it.
  return text.starts_with("END,1") ? 0 : Fail(1, text);
}

// The inspection verbs hand the name to the engine's readers, which take
// engine text; a file in a folder it cannot hold is read through its folder,
// held for the command, and a file name it cannot hold is refused, never
// changed into another. Nothing at exactly the path given is refused with
// the verb's own code for a missing file: the readers would take the name
// the Windows way.
int WithEngineFileName(const char* given, int (*command)(const std::string&), int missing) {
  if (!kq::kqrun::ExistsAsGiven(given))
    return Fail(missing, std::string("no such application file: ") + given);
  // Declared here so that it lives until `command` has returned: the name passed on may lead
  // through this held folder.
  kq::platform::HeldFolder folder;
  std::string reachable, error, name;
  if (!kq::kqrun::EngineNameOf(given, folder, reachable, error)) return Fail(-10, error);
  kq::platform::Utf8ToCp1252Exact(reachable, name);
  return command(name);
}

}  // namespace

// `argc` counts the program name, so 3 means a command with exactly one operand. A known command
// with too few or too many operands matches no test and ends in `Usage`, like an unknown one.
int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string command = argv[1];
  // The last argument is the code reported for a missing file: the store's for `store` and
  // `header`, the loader's for `items` and `agenda`, matching the codes those commands otherwise
  // print.
  if (command == "store" && argc == 3)
    return WithEngineFileName(argv[2], CommandStore, kq::kb::kStoreCannotOpen);
  if (command == "header" && argc == 3)
    return WithEngineFileName(argv[2], CommandHeader, kq::kb::kStoreCannotOpen);
  if (command == "items" && argc == 3)
    return WithEngineFileName(argv[2], CommandItems, kq::com::kLoadNoSuchFile);
  if (command == "agenda" && argc == 3)
    return WithEngineFileName(argv[2], CommandAgenda, kq::com::kLoadNoSuchFile);
  // The only command with an open-ended argument list. The vector starts at APP: `kqrun run a b c`
  // passes "a", "b", "c", with the program name given separately.
  if (command == "run" && argc >= 3)
    return kq::kqrun::CommandRun(argv[0], std::vector<std::string>(argv + 2, argv + argc));
  if (command == "register" && argc == 3) return CommandRegister(argv[2], false);
  if (command == "unregister" && argc == 3) return CommandRegister(argv[2], true);
  if (command == "call" && argc == 3) return kq::kqrun::CommandCall(argv[2]);
  return Usage();
}
