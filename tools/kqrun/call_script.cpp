#include "tools/kqrun/call_script.h"

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string_view>
#include <vector>

#include "platform/dispatch.h"
#include "platform/hresult.h"
#include "platform/text_encoding.h"
#include "platform/whole_files.h"
#include "tools/kqrun/json_value.h"
#include "tools/kqrun/server_link.h"

namespace kq::kqrun {
namespace {

using namespace platform;

struct Argument {
  Variant value;
  bool byRef = false;
};

struct ScriptCall {
  std::string member;  // as written, UTF-8
  uint16_t flags = DISPATCH_METHOD;
  std::vector<Argument> args;  // in written order; a put's value is the last
};

std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// The line's tab-separated fields up to the first that begins with '#'.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (true) {
    size_t tab = line.find('\t', start);
    std::string_view field =
        line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
    if (TrimSpaces(field).starts_with('#')) break;
    fields.push_back(field);
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  return fields;
}

// Reads one script line. A line with nothing to run leaves `call.member`
// empty; a line that cannot be read gives false and the reason.
bool ParseCallLine(std::string_view line, ScriptCall& call, std::string& error) {
  if (line.find_first_not_of(" \t") == std::string_view::npos) return true;  // blank
  std::vector<std::string_view> fields = SplitFields(line);
  if (fields.empty() || (fields.size() == 1 && TrimSpaces(fields[0]).empty())) return true;
  std::string_view first = TrimSpaces(fields[0]);
  size_t next = 1;
  if (first == "get" || first == "put") {
    call.flags = first == "get" ? DISPATCH_PROPERTYGET : DISPATCH_PROPERTYPUT;
    if (fields.size() < 2 || TrimSpaces(fields[1]).empty()) {
      error = std::string(first) + " needs a property name";
      return false;
    }
    if (call.flags == DISPATCH_PROPERTYPUT && fields.size() < 3) {
      error = "put needs a value";
      return false;
    }
    first = TrimSpaces(fields[1]);
    next = 2;
  } else if (first.empty()) {
    error = "the member name is missing";
    return false;
  }
  bool valid = true;
  Utf8ToUtf16(first, &valid);
  if (!valid) {
    error = "the member name is not valid UTF-8";
    return false;
  }
  call.member = first;
  for (size_t i = next; i < fields.size(); ++i) {
    Argument arg;
    std::string_view text = TrimSpaces(fields[i]);
    if (text.starts_with('&')) {
      arg.byRef = true;
      text.remove_prefix(1);
    }
    if (!ParseJsonArgument(text, arg.value, error)) {
      error = "argument " + std::to_string(i - next + 1) + ": " + error;
      return false;
    }
    call.args.push_back(std::move(arg));
  }
  return true;
}

void PrintLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);  // a driving program sees each answer as it comes
}

void PrintFailure(const std::string& member, HRESULT hr, const ExcepInfo& excep) {
  // A member that raised tells its own code and text; otherwise the status
  // speaks for itself.
  const bool raised = hr == DISP_E_EXCEPTION;
  const HRESULT code = raised && Failed(excep.scode) ? excep.scode : hr;
  const std::u16string description =
      raised && !excep.description.empty() ? excep.description : StringToWide(HResultText(code));
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
  PrintLine(member + "\terror\t\"" + hex + "\"\t" + JsonString(description));
}

void RunCall(IDispatch* object, const ScriptCall& call) {
  std::u16string name = Utf8ToUtf16(call.member);
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = object->GetIDsOfNames(&name, 1, LOCALE_SYSTEM_DEFAULT, &id);
  if (Failed(hr)) {
    PrintFailure(call.member, hr, ExcepInfo{});
    return;
  }
  // By-reference arguments designate Variants held here, so the object
  // writes back whatever type it has and nothing is lost to a conversion.
  std::vector<Variant> held(call.args.size());
  DispParams params;
  for (size_t i = call.args.size(); i-- > 0;) {
    if (call.args[i].byRef) {
      held[i] = call.args[i].value;
      params.args.push_back(Variant::RefVariant(&held[i]));
    } else {
      params.args.push_back(call.args[i].value);
    }
  }
  if (call.flags == DISPATCH_PROPERTYPUT) params.namedArgs.push_back(DISPID_PROPERTYPUT);
  Variant result;
  ExcepInfo excep;
  uint32_t argErr = 0;
  hr = object->Invoke(id, LOCALE_SYSTEM_DEFAULT, call.flags, params,
                      call.flags == DISPATCH_PROPERTYPUT ? nullptr : &result, &excep, &argErr);
  if (Failed(hr)) {
    PrintFailure(call.member, hr, excep);
    return;
  }
  std::string line = call.member + "\tok\t" + VariantToJson(result);
  for (size_t i = 0; i < call.args.size(); ++i)
    if (call.args[i].byRef) line += "\t" + VariantToJson(held[i]);
  PrintLine(line);
}

// The most a script holds, as the engine's readers bound what they read; a
// line longer than a script could hold is refused as it comes.
constexpr size_t kScriptMax = kWholeFileMax;

// One line without its LF; false at the end of the input. A line or an input
// past the bound sets `tooLong` and ends the reading there.
bool ReadLine(std::istream& in, std::string& line, size_t& total, bool& tooLong) {
  line.clear();
  std::streambuf* buffer = in.rdbuf();
  for (;;) {
    const int c = buffer->sbumpc();
    if (c == std::char_traits<char>::eof()) return !line.empty();
    if (++total > kScriptMax) {
      tooLong = true;
      return false;
    }
    if (c == '\n') return true;
    line.push_back(static_cast<char>(c));
  }
}

int RunScript(std::istream& in, IDispatch* object) {
  std::string line;
  size_t total = 0;
  bool tooLong = false;
  int number = 1;
  for (; ReadLine(in, line, total, tooLong); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (number == 1 && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
    ScriptCall call;
    std::string error;
    if (!ParseCallLine(line, call, error)) {
      PrintLine("error\tline " + std::to_string(number) + "\t" + error);
      return 1;
    }
    if (!call.member.empty()) RunCall(object, call);
  }
  if (tooLong) {
    PrintLine("error\tline " + std::to_string(number) + "\tthe script is larger than " +
              std::to_string(kScriptMax) + " bytes");
    return 1;
  }
  if (in.bad()) {
    PrintLine("error\tscript\tthe script could not be read to its end");
    return 1;
  }
  return 0;
}

}  // namespace

int CommandCall(const std::string& script) {
  // A named script is read whole first, as the engine reads its files: a
  // FIFO, a device or a folder is refused at once, a file past the bound
  // before any of it is read.
  std::istringstream file;
  if (script != "-") {
    std::string text, why;
    if (!ReadWholeFile(script, text, kScriptMax, &why)) {
      PrintLine("error\tscript\tcannot read the script " + script + ": " + why);
      return 1;
    }
    file.str(std::move(text));
  }
  Ref<IDispatch> object;
  std::string message;
  HRESULT hr = CreateServerObject(object, message);
  if (Failed(hr)) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(hr));
    PrintLine(std::string("error\t") + hex + "\t" + message);
    return 1;
  }
  return script == "-" ? RunScript(std::cin, object.get()) : RunScript(file, object.get());
}

}  // namespace kq::kqrun
