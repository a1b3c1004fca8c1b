#include "tools/kqrun/consultation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "platform/dispatch.h"
#include "platform/host_info.h"
#include "platform/host_windows.h"
#include "platform/notifier.h"
#include "platform/text_case.h"
#include "platform/text_encoding.h"
#include "platform/whole_files.h"
#include "tools/kqrun/app_folder.h"
#include "tools/kqrun/console_text.h"
#include "tools/kqrun/server_link.h"

namespace kq::kqrun {
namespace {

using namespace platform;

constexpr int32_t kClientVersion = 10;
// The kind word of the rich client: kqrun speaks its protocol.
constexpr char16_t kClientKind[] = u"BREMO";

void Print(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// A text of CR LF separated lines as facts of one kind, "line" unless said.
void PrintLines(const std::string& text, const std::string& kind = "line") {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    Print(kind + "\t" + Escape(text.substr(start, end - start)));
    start = end + 2;
  }
}

// Answers come from standard input, one a line; prompts go to standard
// error, and only when a person is typing.
class Answers {
 public:
  std::optional<std::string> Ask(const std::string& prompt) {
    if (isatty(0)) {
      std::fprintf(stderr, "%s ", prompt.c_str());
      std::fflush(stderr);
    }
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
};

// The engine sees the command line of a program started with the
// application as its first argument.
class ConsoleHost : public HostInfo {
 public:
  // The engine reads its command line as engine text.
  ConsoleHost(const std::string& program, const std::vector<std::string>& args)
      : line_{Utf8ToCp1252(program)} {
    for (const std::string& a : args) line_.push_back(Utf8ToCp1252(a));
  }
  std::vector<std::string> CommandLine() const override { return line_; }

 private:
  std::vector<std::string> line_;
};

DebugAnswer Command(DebugCommand command) {
  DebugAnswer answer;
  answer.command = command;
  return answer;
}

// The engine's own windows on the console.
class ConsoleWindows : public HostWindows {
 public:
  explicit ConsoleWindows(Answers& answers) : answers_(answers) {}

  int Question(std::string_view text, std::string_view caption) override {
    Print("question\t" + Escape(Cp1252ToUtf8(caption)) + "\t" + Escape(Cp1252ToUtf8(text)));
    for (;;) {
      std::optional<std::string> a = answers_.Ask("yes, no or cancel?");
      if (!a) return IDCANCEL;
      std::string word = LowerCase(*a);
      Print("answer\t" + word);
      if (word == "yes" || word == "y") return IDYES;
      if (word == "no" || word == "n") return IDNO;
      if (word == "cancel" || word == "c") return IDCANCEL;
    }
  }
  bool ChooseFile(std::string_view filter, std::string& chosen) override {
    Print("choose-file\t" + Escape(Cp1252ToUtf8(filter)));
    std::optional<std::string> a = answers_.Ask("file name (empty for none)?");
    if (!a || a->empty()) return false;
    Print("answer\t" + *a);
    if (!Utf8ToCp1252Exact(*a, chosen)) {
      Print("refused\t" + Escape(*a) + "\tthe file name holds characters the engine cannot take");
      return false;
    }
    return true;
  }
  void Progress(std::string_view caption) override {
    if (isatty(2) && !caption.empty()) std::fprintf(stderr, "%s\n", Cp1252ToUtf8(caption).c_str());
  }
  void ShowReport(std::string_view caption, std::string_view text) override {
    Print("window\t" + Escape(Cp1252ToUtf8(caption)));
    PrintLines(Cp1252ToUtf8(text));
  }
  // The step debugger: the current line and the watches, then one command
  // word (F7 into, F8 over, F9 run, stop, close, "watch <name>", "delete <n>").
  DebugAnswer WaitForDebugCommand(const DebugWindowView& view) override {
    Print("debug\t" + Escape(Cp1252ToUtf8(view.pageName)) + "\t" +
          std::to_string(view.currentLine + 1) + "\t" +
          Escape(Cp1252ToUtf8(view.currentLine >= 0 &&
                                      view.currentLine < static_cast<int32_t>(view.lines.size())
                                  ? view.lines[view.currentLine]
                                  : std::string())));
    for (const std::string& watch : view.watches) Print("watch\t" + Escape(Cp1252ToUtf8(watch)));
    for (;;) {
      std::optional<std::string> a =
          answers_.Ask("into, over, run, stop, watch <name> or delete <n>?");
      if (!a) return Command(DebugCommand::Close);
      const std::string word = LowerCase(a->substr(0, a->find(' ')));
      const std::string rest = a->find(' ') == std::string::npos ? "" : a->substr(a->find(' ') + 1);
      Print("answer\t" + *a);
      if (word == "into" || word == "f7") return Command(DebugCommand::StepInto);
      if (word == "over" || word == "f8") return Command(DebugCommand::StepOver);
      if (word == "run" || word == "f9") return Command(DebugCommand::Run);
      if (word == "stop") return Command(DebugCommand::Stop);
      if (word == "close") return Command(DebugCommand::Close);
      if (word == "watch") {
        DebugAnswer answer = Command(DebugCommand::AddWatch);
        answer.watch = Utf8ToCp1252(rest);
        return answer;
      }
      if (word == "delete") {
        DebugAnswer answer = Command(DebugCommand::DeleteWatch);
        try {
          answer.watchIndex = std::stoi(rest) - 1;
        } catch (const std::exception&) {
          continue;
        }
        return answer;
      }
    }
  }

 private:
  Answers& answers_;
};

// Cuts a comma-separated text into fields; a field in double quotes may hold
// commas and doubled quotes.
std::vector<std::string> SplitFields(const std::string& text) {
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.push_back(std::move(field));
      field.clear();
    } else {
      field += c;
    }
  }
  fields.push_back(std::move(field));
  return fields;
}

std::string ReplyFor(const std::string& word) {
  if (word == "ok" || word.empty()) return "ACTION=OK";
  if (word == "back") return "ACTION=BACK";
  if (word == "exit") return "ACTION=EXIT";
  return {};
}

class Consultation {
 public:
  explicit Consultation(IDispatch* server) : server_(server) {}

  int Drive() {
    std::string stop = Run("");
    for (;;) {
      std::vector<std::string> fields = SplitFields(stop);
      const std::string verb = UpperCase(fields[0]);
      const std::string rest =
          stop.find(',') == std::string::npos ? std::string() : stop.substr(stop.find(',') + 1);
      std::string reply = "ACTION=OK";
      if (verb == "END") {
        if (fields.size() > 1 && fields[1] == "1") {
          ShowConfiguration();
          Print("end\t1");
          return 0;
        }
        return Ended(stop);
      } else if (verb == "ERROR") {
        // Said once, the error ends the consultation: the object's release
        // ends the engine thread wherever it waits.
        Print("error\t" + Escape(Cp1252ToUtf8(rest)));
        return 1;
      } else if (verb == "DIALOG") {
        ShowDialog(fields.size() > 2 ? fields[2] : "");
        std::optional<std::string> answer = AskAction("dialog", true);
        if (!answer) return Ended(Run("ACTION=EXIT"));
        reply = *answer;
      } else if (verb == "REPORT") {
        ShowReport(fields.size() > 1 ? fields[1] : "");
        std::optional<std::string> answer = AskAction("report");
        if (!answer) return Ended(Run("ACTION=EXIT"));
        reply = *answer;
      } else if (verb == "MESSAGE" || verb == "PAUSE" || verb == "DEBUG") {
        Print(LowerCase(verb) + "\t" + Escape(Cp1252ToUtf8(rest)));
      } else if (verb == "DISPCONFIG" || verb == "DISPEXPOSED") {
        Print(LowerCase(verb) + "\t" + Escape(Cp1252ToUtf8(rest)));
      } else if (verb == "SINGLESTEP") {
        reply = "ACTION=RUN";
      } else if (verb == "SETMOUSEPOINTER") {
        reply.clear();
      }
      // Stops a console has nothing to show for (help, focus, the watchdog)
      // are answered as the rich client answers them.
      stop = Run(reply);
    }
  }

 private:
  // "END,0," and the last text exchanged with the engine.
  int Ended(const std::string& stop) {
    Print("end\t0\t" + Escape(Cp1252ToUtf8(stop.size() > 6 ? stop.substr(6) : "")));
    return 1;
  }

  // In a dialog an answer may also be "name=value": the value goes to the
  // item through SetValue and the dialog hears of the change as a control
  // event, as the rich client does, and is shown again.
  std::optional<std::string> AskAction(const std::string& what, bool values = false) {
    for (;;) {
      std::optional<std::string> a = answers_.Ask(
          what + (values ? ": ok, back, exit, how or name=value?" : ": ok, back, exit or how?"));
      if (!a) {
        Print("answer\texit (end of input)");
        return std::nullopt;
      }
      const size_t equals = a->find('=');
      if (values && equals != std::string::npos && equals > 0) {
        const std::string name = Utf8ToCp1252(a->substr(0, equals));
        const std::string value = Utf8ToCp1252(a->substr(equals + 1));
        Print("answer\t" + Escape(*a));
        // The engine takes a value name it does not know, or a text that is
        // no number, without a word and changes nothing: say why here.
        if (std::optional<std::string> why = WhyRefused(name, value)) {
          Print("refused\t" + Escape(*a) + "\t" + Escape(Cp1252ToUtf8(*why)));
          continue;
        }
        const int16_t status = InvokeByName(server_, "SetValue", DISPATCH_METHOD,
                                            {Variant::FromText(StringToWide(name)),
                                             Variant::FromText(StringToWide(value))})
                                   .int16();
        if (status != 0) {
          Print("refused\t" + Escape(*a) + "\t" + Escape(Cp1252ToUtf8(name)) +
                " is no item that takes a value (" + std::to_string(status) + ")");
          continue;
        }
        return "ACTION=DLGEVENT," + name + ",3";
      }
      std::string word = LowerCase(*a);
      if (word == "how") {
        // The explanation the rich client's How button shows; then ask again.
        std::u16string how;
        InvokeByName(server_, "GetHowText", DISPATCH_METHOD,
                     {Variant::RefText(&how), Variant::FromBool(false)});
        Print("answer\thow");
        PrintLines(Utf16ToUtf8(how), "how");
        continue;
      }
      std::string reply = ReplyFor(word);
      if (!reply.empty()) {
        Print("answer\t" + (word.empty() ? std::string("ok") : word));
        return reply;
      }
      std::fprintf(stderr, "kqrun: answer ok, back, exit or how\n");
    }
  }

  // Why the engine would leave `name` unchanged by `value`, or nothing when
  // it takes it (or when the item is unknown, which SetValue says itself).
  std::optional<std::string> WhyRefused(const std::string& name, const std::string& value) {
    int32_t type = 0, extra = 0;
    if (InvokeByName(server_, "GetItemType", DISPATCH_METHOD,
                     {Variant::FromText(StringToWide(name)), Variant::RefInt32(&type),
                      Variant::RefInt32(&extra)})
            .int16() != 0)
      return std::nullopt;
    std::string v = value;
    v.erase(0, v.find_first_not_of(' '));
    v.erase(v.find_last_not_of(' ') + 1);
    if (v.empty()) return std::nullopt;  // clears the item
    if (type == 3) {
      // A number, with "." or "," as its decimal separator.
      std::string number = v;
      std::replace(number.begin(), number.end(), ',', '.');
      char* end = nullptr;
      std::strtod(number.c_str(), &end);
      if (end != number.c_str() + number.size()) return v + " is not a number";
      return std::nullopt;
    }
    if (type != 1 && type != 2 && type != 5) return std::nullopt;
    std::vector<std::string> asked;
    if (v.rfind("+[", 0) == 0 || v.rfind("-[", 0) == 0) {
      asked.push_back(v.substr(2));
    } else if (type == 2) {
      if (v.size() > 1 && v.front() == '[' && v.back() == ']') v = v.substr(1, v.size() - 2);
      asked = SplitFields(v);
    } else {
      // A bare name is taken whole; a quoted one is unquoted.
      asked = {v.front() == '"' ? SplitFields(v).front() : v};
      const std::string upper = UpperCase(asked[0]);
      if (type == 5 && (upper == "TRUE" || upper == "FALSE")) return std::nullopt;
    }
    std::u16string all;
    if (InvokeByName(server_, "GetAttributeValues", DISPATCH_METHOD,
                     {Variant::FromText(StringToWide(name)), Variant::FromBool(false),
                      Variant::RefText(&all)})
            .int16() != 0)
      return std::nullopt;
    const std::vector<std::string> known = SplitFields(WideToString(all));
    for (const std::string& n : asked)
      if (std::find(known.begin(), known.end(), n) == known.end())
        return name + " has no value " + n;
    return std::nullopt;
  }

  void ShowDialog(const std::string& name) {
    std::u16string design;
    Variant status = InvokeByName(server_, "GetDialogInfo2", DISPATCH_METHOD,
                                  {Variant::FromText(StringToWide(name)), Variant::FromBool(false),
                                   Variant::FromBool(false), Variant::RefText(&design)});
    std::vector<DescribedControl> controls;
    if (status.int16() == 0) controls = ParseDialogDescription(WideToString(design));
    std::string caption = controls.empty() ? "" : controls[0].Value(5);
    Print("dialog\t" + Cp1252ToUtf8(name) + "\t" + Escape(Cp1252ToUtf8(caption)));
    for (size_t i = 1; i < controls.size(); ++i) {
      const DescribedControl& c = controls[i];
      if (!c.visible) continue;
      const std::string text = Escape(Cp1252ToUtf8(c.Value(5)));
      const std::string tied = Cp1252ToUtf8(c.Value(18));
      if (c.kind == 6 || c.kind == 14)
        Print("button\t" + text);
      else if (!tied.empty())
        ShowTiedItem(tied, text);
      else if (c.kind == 1 && !text.empty())
        Print("text\t" + text);
    }
  }

  // The item a control is tied to, its value and the values still valid.
  void ShowTiedItem(const std::string& tied, const std::string& text) {
    Print("ask\t" + tied + (text.empty() ? "" : "\t" + text));
    const std::string name = Utf8ToCp1252(tied);
    if (std::find(asked_.begin(), asked_.end(), name) == asked_.end()) asked_.push_back(name);
    std::string value;
    if (ItemText("GetValue", name, value)) Print("value\t" + tied + "\t" + value);
    if (ItemText("GetValidValues", name, value)) Print("valid\t" + tied + "\t" + value);
  }

  // A member that writes one text for an item; false unless its status is 0.
  bool ItemText(std::string_view member, const std::string& name, std::string& text) {
    std::u16string out;
    const int16_t status =
        InvokeByName(server_, member, DISPATCH_METHOD,
                     {Variant::FromText(StringToWide(name)), Variant::RefText(&out)})
            .int16();
    text = Escape(Utf16ToUtf8(out));
    return status == 0;
  }

  // The values of every item a dialog asked, at the end of the run.
  void ShowConfiguration() {
    std::string value;
    for (const std::string& name : asked_)
      if (ItemText("GetValue", name, value)) Print("config\t" + Cp1252ToUtf8(name) + "\t" + value);
  }

  void ShowReport(const std::string& name) {
    std::u16string text, title, buttons;
    InvokeByName(server_, "GetReportInfo", DISPATCH_METHOD,
                 {Variant::FromText(StringToWide(name)), Variant::RefText(&text),
                  Variant::RefText(&title), Variant::RefText(&buttons)});
    Print("report\t" + Cp1252ToUtf8(name) + "\t" + Escape(Utf16ToUtf8(title)) + "\t" +
          Utf16ToUtf8(buttons));
    PrintLines(Utf16ToUtf8(text));
  }

  // Run's stop, as engine text.
  std::string Run(const std::string& reply) {
    std::u16string stop;
    Variant status =
        InvokeByName(server_, "Run", DISPATCH_METHOD,
                     {Variant::FromText(StringToWide(reply)), Variant::RefText(&stop)});
    std::string text = WideToString(stop);
    if (status.int16() != 0 && !text.starts_with("ERROR")) text = "ERROR," + text;
    return text;
  }

  IDispatch* server_;
  Answers answers_;
  std::vector<std::string> asked_;  // tied items in the order first shown
};

// The engine answers -10 for every file it cannot open; a file that is there
// is named with what keeps it from being read.
std::string LoadFailureText(int16_t status, const std::string& file) {
  switch (status) {
    case -10: {
      struct stat info {};
      if (::stat(file.c_str(), &info) != 0) return "no such application file";
      if (S_ISDIR(info.st_mode)) return "the application file is a folder";
      if (!S_ISREG(info.st_mode)) return "the application file is not a regular file";
      const int fd = OpenRegularFile(file);
      if (fd < 0) return "the application file cannot be read (" + ErrnoText(errno) + ")";
      ::close(fd);
      return "the application file cannot be read";
    }
    case -11:
      return "no application file named";
    case -12:
      return "not an application file";
    case -13: {
      // The engine answers -13 as well for a file it could not open (one
      // this user may not read): that is no error in the file.
      const int fd = OpenRegularFile(file);
      if (fd < 0) return "the application file cannot be read (" + ErrnoText(errno) + ")";
      ::close(fd);
      return "error in the application file";
    }
    case -19:
      return "the application is not marked for internet use";
    default:
      return "the application cannot be loaded";
  }
}

}  // namespace

std::string DescribedControl::Value(int code) const {
  for (const auto& [c, v] : pairs)
    if (c == code) return v;
  return {};
}

std::vector<DescribedControl> ParseDialogDescription(const std::string& text) {
  std::vector<DescribedControl> controls;
  std::vector<std::string> f = SplitFields(text);
  size_t i = 0;
  auto number = [&](int& out) {
    if (i >= f.size()) return false;
    try {
      size_t used = 0;
      out = std::stoi(f[i], &used);
      if (used != f[i].size()) return false;
    } catch (...) {
      return false;
    }
    ++i;
    return true;
  };
  // kqrun speaks client version 10, where every record begins with its
  // visibility marker. The marker, not the pair count, ends a record: a tab
  // control counts only some of its page pairs, and a grid's column
  // description follows its pairs in a form of its own.
  auto isMarker = [&](size_t at) { return f[at] == "V" || f[at] == "I"; };
  while (i < f.size()) {
    DescribedControl c;
    if (!isMarker(i)) break;
    c.visible = f[i++] == "V";
    int id = 0, count = 0;
    if (!number(c.kind) || !number(id) || !number(count)) break;
    while (i + 1 < f.size() && !isMarker(i)) {
      int code = 0;
      if (!number(code)) {
        while (i < f.size() && !isMarker(i)) ++i;  // not a pair: skip to the next record
        break;
      }
      c.pairs.emplace_back(code, f[i++]);
    }
    controls.push_back(std::move(c));
  }
  return controls;
}

int CommandRun(const std::string& program, const std::vector<std::string>& args) {
  Ref<IDispatch> server;
  std::string message;
  if (Failed(CreateServerObject(server, message))) {
    Print("error\t" + message);
    return 1;
  }
  ConsoleHost host(program, args);
  SetHostInfo(&host);
  Answers answers;
  ConsoleWindows windows(answers);
  ScopedHostWindows installed(&windows);
  int result = 1;
  try {
    const int32_t version =
        InvokeByName(server.get(), "InterfaceVersion", DISPATCH_PROPERTYGET).int32();
    if (version != kClientVersion) {
      Print("error\tIncompatible version of KqServer.dll (expected version " +
            std::to_string(kClientVersion) + ", found version " + std::to_string(version) + ")");
    } else {
      PutByName(server.get(), "ClientVersion", Variant::FromInt32(kClientVersion));
      // The name goes whole, as the terminal gave it: the engine itself
      // loads a file whose folder engine text cannot hold through that
      // folder, and refuses one whose own name it cannot hold, where a '?'
      // in its place could name another file. A path that is no UTF-8 (a
      // folder copied from an old system) cannot cross as text: its folder
      // is held here for the load and named through its descriptor, of
      // which the engine takes a hold of its own.
      // A name with nothing at exactly that path is refused here: the
      // engine would read it as a Windows path and open another file.
      std::string error;
      int16_t status = -10;
      if (ExistsAsGiven(args[0])) {
        bool utf8 = false;
        std::u16string name = Utf8ToUtf16(args[0], &utf8);
        HeldFolder folder;
        std::string reachable;
        if (!utf8 && EngineNameOf(args[0], folder, reachable, error)) name = Utf8ToUtf16(reachable);
        if (error.empty())
          status = InvokeByName(server.get(), "LoadApplication", DISPATCH_METHOD,
                                {Variant::FromText(kClientKind), Variant::FromText(name),
                                 Variant::FromBool(false)})
                       .int16();
      }
      if (!error.empty()) {
        Print("error\t" + error);
      } else if (status != 0) {
        Print("error\t" + std::to_string(status) + "\t" + LoadFailureText(status, args[0]) + ": " +
              args[0]);
      } else {
        result = Consultation(server.get()).Drive();
      }
    }
  } catch (const OleException& e) {
    Print("error\t" +
          (e.described().empty() ? Cp1252ToUtf8(e.what()) : Utf16ToUtf8(e.described())));
    result = 1;
  }
  server.Reset();
  SetHostInfo(nullptr);
  return result;
}

}  // namespace kq::kqrun
