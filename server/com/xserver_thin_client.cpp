// The thin-client entry points of the server object: a web front end starts
// a consultation, posts form fields and is told where the run went.
#include <algorithm>
#include <charconv>
#include <exception>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/paths.h"
#include "platform/text_case.h"
#include "platform/text_encoding.h"
#include "server/com/server_state.h"
#include "server/com/state_log_recording.h"
#include "server/com/thin_client_texts.h"
#include "server/com/xserver.h"
#include "server/dialogs/button_macros.h"
#include "server/kb/items/item_ref.h"
#include "server/kb/items/item_table.h"
#include "server/kb/items/text_scan.h"
#include "server/kb/runtime/thread_handoff.h"
#include "server/kb/store/error_log.h"

namespace kq::com {
namespace {

constexpr int32_t kThinClientVersion = 4;
constexpr size_t kMultiSelectEntries = 100;
// GetUSCdata's selector bits the item data reads (see xserver_objects.cpp).
constexpr int16_t kUSCDataSelection = 1;
constexpr int16_t kUSCDataColumns = 2 | 32;  // with captions
constexpr int16_t kUSCDataRows = 4 | 512;    // each row's selection first
constexpr int16_t kUSCDataDisplayFlags = 8;
constexpr int16_t kUSCDataSort = 64;

std::string CutAtNul(const std::string& text) {
  return text.substr(0, text.find('\0'));
}

// A decimal integer field; anything else raises, as the method's failure.
int32_t DecimalField(std::string_view field, const char* what) {
  field = kb::TrimBlanks(field);
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  int32_t n = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), n);
  if (field.empty() || ec != std::errc() || end != field.data() + field.size())
    throw std::invalid_argument(std::string(what) + " is not a number : " + std::string(field));
  return n;
}

// The three encodings a form field name uses for characters HTML names lack.
void DecodeBrackets(std::string& text) {
  ReplaceAllText(text, "_LB_", "[");
  ReplaceAllText(text, "_C_", ",");
  ReplaceAllText(text, "_RB_", "]");
}

// A name for a message: control characters would add fields to the answer.
std::string Shown(std::string_view name) {
  std::string out(name.substr(0, 255));
  for (char& c : out)
    if (static_cast<unsigned char>(c) < ' ') c = '?';
  return out;
}

bool StripPrefix(std::string& name, std::string_view prefix) {
  if (name.size() < 2 || !name.starts_with(prefix)) return false;
  name.erase(0, prefix.size());
  return true;
}

bool ReplaceFirst(std::string& text, std::string_view search, std::string_view replacement) {
  const size_t at = text.find(search);
  if (at == std::string::npos) return false;
  text.replace(at, search.size(), replacement);
  return true;
}

// The fields of a value text ("a","b",...), unquoted and trimmed.
std::vector<std::string> ValueFields(std::string text) {
  std::vector<std::string> fields;
  while (!text.empty()) {
    std::string field = UnquoteField(NextQuotedField(text, ','));
    fields.push_back(std::string(kb::TrimBlanks(field)));
  }
  return fields;
}

bool ContainsNoCase(const std::vector<std::string>& list, const std::string& value) {
  for (const std::string& v : list)
    if (platform::EqualsNoCase(v, value)) return true;
  return false;
}

// The item a dialog event names: a reference with two indices names its
// array, since the comma between them would end the reply's field.
std::string_view EventName(std::string_view reference) {
  return reference.find(',') == std::string_view::npos ? reference : WithoutIndices(reference);
}

bool IsRunEnd(std::string_view step) {
  return step == "!DONE" || step == "!DONE_ERROR";
}

// Whether the loaded application's run has ended: no pass waits at a stop.
// Read from the engine, so an object rebuilt from a state log, whose replayed
// steps ran the pass to the same point, answers alike.
bool RunHasEnded(const tKqinstance& kq) {
  return Server(kq).loaded && !kb::Thread(kq).passActive;
}

// The reply to a stop that a front end cannot show as a page, or null for a
// stop it shows. Each reply lets the run go on: a file choice is cancelled
// (an OK would name no file) and a single step runs on; every other such stop
// (configuration and exposed displays, debug texts, the watchdog, help, focus
// and mouse pointer) takes OK, which none of them reads as an end.
const char* ReplyToUnshownStop(std::string_view verb) {
  if (verb == "DIALOG" || verb == "PAUSE" || verb == "MESSAGE" || verb == "REPORT" ||
      verb == "ERROR")
    return nullptr;
  if (verb == "FSELECT") return "ACTION=EXIT";
  if (verb == "SINGLESTEP") return "ACTION=RUN";
  return "ACTION=OK";
}

struct PostedField {
  std::string name;  // "~" first for a multi-select field
  std::string value;
};

}  // namespace

void XServer::SetThinClientPage(const std::string& name) {
  RecordStateLogCall(*kq_, kLogThinClientPage, {name});
  thinPage_ = name;
}

// A web form may run only what the page shown offers: the macro of one of
// its dialog's buttons, named exactly.
bool XServer::IsPageMacro(const std::string& procedureName) {
  tKqinstance& kq = *kq_;
  if (!Server(kq).loaded || !IsItemReferenceText(procedureName) ||
      procedureName.find_first_of(".[") != std::string::npos)
    return false;
  kb::TItemRef page;
  kb::TItemRef procedure;
  if (!kb::FindItemByName(kq, nullptr, thinPage_, page) ||
      !(kb::GetItemTypeFlags(kq, page) & kb::kTypeDialog) ||
      !kb::FindItemByName(kq, nullptr, procedureName, procedure) ||
      !(kb::GetItemTypeFlags(kq, procedure) & kb::kTypeProcedure))
    return false;
  kb::TItemId pageId;
  kb::TItemId procedureId;
  kb::GetRefItemId(kq, page, pageId);
  kb::GetRefItemId(kq, procedure, procedureId);
  dialogs::TDialogDef* def = kb::GetDialogById(kq, pageId);
  return def && dialogs::IsButtonMacroOf(*def, procedureId);
}

std::string XServer::Start(const std::string& KQAname) {
  return StartThinClient(CutAtNul(KQAname), nullptr);
}

std::string XServer::StartWithCUD(const std::string& KQAname, const std::string& aCUD) {
  const std::string cud = CutAtNul(aCUD);
  // The text comes from a web request and is run as a DECODECUD command, whose
  // values are expressions: it may only name items and give literal values,
  // never call procedures or create objects. Refused before anything loads.
  std::string refused;
  if (!IsLiteralCudText(cud, refused))
    return "!ERROR\tThe configuration data holds an entry that is not a name and a literal "
           "value : " +
           Shown(refused);
  return StartThinClient(CutAtNul(KQAname), &cud);
}

std::string XServer::StartThinClient(const std::string& fileName, const std::string* cud) {
  thinPage_.clear();
  SetClientVersion(kThinClientVersion);
  const int16_t status = LoadApplication(kThinClientKind, fileName, false);
  if (status != 0) {
    // A file in a held folder is named in the folder's own name, as far as
    // engine text shows it.
    const std::string descriptor = platform::DescriptorFolderOf(fileName);
    const std::string where = descriptor.empty() ? std::string() : heldFolder_.Where();
    const std::string shown =
        where.empty() ? fileName
                      : platform::NativePathForMessage(platform::JoinPath(
                            where, platform::Cp1252ToUtf8(fileName.substr(descriptor.size()))));
    return "!ERROR\tError loading : " + shown + " (" + std::to_string(status) + ")\t" +
           LoadResultText(status);
  }
  // The folder with its closing separator, which the path setters add again
  // (a drive root such as "c:\" keeps it). A file loaded through a held
  // folder has its folders named by the load already.
  if (!heldFolder_.Holds(Server(*kq_).kqaPath)) {
    const size_t last = fileName.find_last_of("\\:/");
    std::string folder = last == std::string::npos ? std::string() : fileName.substr(0, last + 1);
    if (folder.size() > 3) folder.pop_back();
    SetKQApath(folder);
    SetMapPath(folder);
  }
  if (cud && !cud->empty()) {
    // Recorded as this Execute, so a state log replays it through Execute.
    std::string command = "@DECODECUD '";
    for (char c : *cud) {
      if (c == '\'') command += c;
      command += c;
    }
    command += "',1";
    // DECODECUD stops at the first entry it cannot assign: the run does not
    // start on a configuration only partly applied.
    if (Execute(command) != 0) return "!ERROR\tError in configuration data";
  }
  return ThinClientRun("");
}

std::string XServer::ThinClientRun(std::string action) {
  std::string result;
  // Only the stops the front end never sees are answered here, each once;
  // every other stop ends the step, so a client's action goes out once. The
  // step says the run is done only when it is: a stop it cannot show is
  // answered so that the run goes on, since the pass waits there.
  for (;;) {
    std::string stop;
    int16_t status = -1;
    try {
      status = Run(action, stop);
    } catch (const std::exception&) {
      status = -1;
    }
    if (status != 0) return "!ERROR\tError calling run method";
    std::string rest = stop;
    const std::string verb = platform::UpperCase(NextQuotedField(rest, ','));
    const bool waiting = kb::Thread(*kq_).passActive;
    if (waiting) {
      if (const char* reply = ReplyToUnshownStop(verb)) {
        action = reply;
        continue;
      }
    }
    if (verb == "DIALOG") {
      // A client below version 1 gets no sequence number.
      if (ClientVersion() >= 1) NextQuotedField(rest, ',');
      const std::string name = NextQuotedField(rest, ',');
      if (name == thinPage_) {
        result = "!OK";
      } else {
        SetThinClientPage(name);
        result = name;
      }
    } else if (verb == "PAUSE") {
      result = "!PAUSE," + rest;
    } else if (verb == "MESSAGE") {
      // A text with a button to go on, as a pause page is; the message takes
      // no answer, so whatever word continues it the run goes on.
      result = "!PAUSE," + rest;
    } else if (verb == "REPORT") {
      const std::string name = NextQuotedField(rest, ',');
      SetThinClientPage(name);
      result = "!REPORT," + name;
    } else if (verb == "ERROR") {
      result = "!ERROR," + rest;
    } else if (verb == "END") {
      const std::string code = NextQuotedField(rest, ',');
      result = code == "1" || code.empty() ? "!DONE" : "!DONE_ERROR";
    } else {
      result = "!DONE";
    }
    break;
  }
  // Recorded, so that an object rebuilt from the state log shows no page of
  // a run that has ended either.
  if (RunHasEnded(*kq_) && !thinPage_.empty()) SetThinClientPage("");
  return result;
}

// After the run has ended only a start begins another: a further step would
// start the application again, so a form the browser posts again, or a
// continue, is told the run is done and runs nothing.
std::string XServer::Continue(const std::string& mode) {
  labels_.ClearLabels();
  if (RunHasEnded(*kq_)) return "!DONE";
  const std::string word = platform::UpperCase(CutAtNul(mode));
  return ThinClientRun(word == "OK" ? "ACTION=OK" : word == "BACK" ? "ACTION=BACK" : "ACTION=EXIT");
}

std::string XServer::Request(const std::string& RequestStr) {
  if (RunHasEnded(*kq_)) return "!DONE";
  std::string text = CutAtNul(RequestStr);
  DecodeBrackets(text);
  const int32_t count = DecimalField(NextQuotedField(text, '\t'), "The field count");

  // Collecting: every name is checked before anything is applied.
  std::vector<PostedField> fields;
  for (int32_t i = 0; i < count; ++i) {
    std::string name = NextQuotedField(text, '\t');
    std::string value = NextQuotedField(text, '\t');
    ReplaceFirst(name, "_dot_", ".");
    bool multi = false;
    if (const size_t at = name.find("_M_M_"); at != std::string::npos) {
      name.erase(0, at + 5);
      multi = true;
    } else if (const size_t at = name.find("_S_S_"); at != std::string::npos) {
      name.erase(0, at + 5);
    }
    std::string item = name;
    StripPrefix(item, "x__");
    const std::string upper = platform::UpperCase(item);
    if (!multi && upper == "!MAKEVALID") {
      std::string target = value;
      StripPrefix(target, "x__");
      if (!IsItemReferenceText(target)) return "0\tNot an item reference : " + Shown(target);
    } else if (multi || upper != "!MACRO") {
      if (!IsItemReferenceText(item)) return "0\tNot an item reference : " + Shown(item);
    }
    if (multi) name = "~" + name;
    auto same = [&](const PostedField& f) { return f.name == name; };
    auto found = std::find_if(fields.begin(), fields.end(), same);
    if (found == fields.end()) {
      fields.push_back({name, value});
    } else if (!multi) {
      found->value = value;
    } else if (value.empty()) {
      found->value.clear();
    } else {
      if (!found->value.empty()) found->value += ',';
      found->value += value;
    }
  }

  // Applying, in the order the fields came.
  for (PostedField& f : fields) {
    if (f.name.starts_with('~')) {
      std::vector<std::string> entries(kMultiSelectEntries, "\"0\"");
      std::string list = f.value;
      while (!list.empty()) {
        const std::string part = NextQuotedField(list, ',');
        if (part.empty()) continue;
        const int32_t n = DecimalField(part, "A selection");
        if (n < 1 || n > static_cast<int32_t>(kMultiSelectEntries))
          throw std::out_of_range("A selection is outside 1 to 100 : " + part);
        entries[static_cast<size_t>(n - 1)] = "\"1\"";
      }
      std::string joined;
      for (const std::string& e : entries) joined += (joined.empty() ? "" : ",") + e;
      SetValue(f.name.substr(1), joined);
      continue;
    }
    std::string name = f.name;
    const bool xPrefixed = StripPrefix(name, "x__");
    const std::string upper = platform::UpperCase(name);
    std::string action;
    if (upper == "!MACRO") {
      if (!IsPageMacro(f.value))
        return "0\tNot a macro of the page " + Shown(thinPage_) + " : " + Shown(f.value);
      action = "ACTION=MACRO," + f.value + ",";
    } else if (upper == "!MAKEVALID") {
      std::string target = f.value;
      StripPrefix(target, "x__");
      action = "ACTION=DLGEVENT," + std::string(EventName(target)) + ",4";
    } else {
      int32_t type = 0;
      int32_t extra = 0;
      GetItemType(name, type, extra);
      if (type == 1 && name.find('.') == std::string::npos && !xPrefixed) {
        SetUSCselection(name, DecimalField(f.value, "A selection index"));
      } else {
        // Quotes inside are doubled, so the value reads back as it was sent.
        std::string quoted = "\"";
        for (char c : f.value) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        SetValue(name, quoted + "\"");
      }
      action = "ACTION=DLGEVENT," + std::string(EventName(name)) + ",3";
    }
    const std::string step = ThinClientRun(action);
    if (step.starts_with("!ERROR")) return "0\t" + step.substr(std::min<size_t>(7, step.size()));
    if (step.starts_with("!REPORT")) return step.substr(8) + "\tREPORT";
    if (!step.starts_with('!')) return step + "\tSUBDLG";
    // The run has ended: the front end is told, and the names left are not
    // applied, since another step would start the application again.
    if (IsRunEnd(step)) return step;
  }
  return {};
}

void XServer::RegisterLabels(const std::string& aCommand) {
  labels_.ClearLabels();
  std::string text = CutAtNul(aCommand);
  const int32_t count = DecimalField(NextQuotedField(text, '\t'), "The label count");
  for (int32_t i = 0; i < count && !text.empty(); ++i) {
    const std::string name = UnquoteField(NextQuotedField(text, '\t'));
    const std::string value = UnquoteField(NextQuotedField(text, '\t'));
    labels_.AddLabel(name, value);
  }
}

std::string XServer::GetReport(const std::string& aReport) {
  std::string text;
  std::string title;
  std::string params;
  GetReportInfo(CutAtNul(aReport), text, title, params);
  std::string_view trimmed = kb::TrimBlanks(text);
  if (platform::UpperCase(trimmed.substr(0, 6)) == "<HTML>") {
    trimmed.remove_prefix(6);
    if (trimmed.size() >= 7 && platform::UpperCase(trimmed.substr(trimmed.size() - 7)) == "</HTML>")
      trimmed.remove_suffix(7);
    text = std::string(kb::TrimBlanks(trimmed));
  } else {
    text = HtmlEscape(text);
    // A plain-text report's line breaks, as HtmlEscape writes them.
    ReplaceAllText(text, "&#013;&#010;", "<BR>");
    ReplaceAllText(text, "&#010;&#013;", "<BR>");
  }
  ReplaceAllText(text, "&#13;&#10;", "<BR>");
  ReplaceAllText(text, "&#10;&#13;", "<BR>");
  return text;
}

std::string XServer::GetValue1(const std::string& aAtt) {
  EvaluateAttribute(aAtt);
  return GetValue2(aAtt);
}

std::string XServer::GetValue2(const std::string& aAtt) {
  std::string value;
  GetValue(aAtt, value);
  return UnquoteField(value);
}

std::string XServer::GetAttValues(const std::string& sAtt, bool bDesc) {
  std::string values;
  GetAttributeValues(sAtt, bDesc, values);
  return values;
}

std::string XServer::GetItemData(const std::string& sItem) {
  std::string name = CutAtNul(sItem);
  DecodeBrackets(name);
  if (const size_t v = name.find("_v_"); v != std::string::npos) name.erase(v);
  const bool xPrefixed = StripPrefix(name, "x__");
  const bool dotted = ReplaceFirst(name, "_dot_", ".");

  char letter = 0;
  std::string marker;  // "_M_M_" or "_S_S_" for a value-array list
  int32_t type = 0;
  int32_t extra = 0;
  if (labels_.HasLabel(name)) {
    letter = 'T';
  } else if (name.find("_M_M_") != std::string::npos) {
    letter = 'L';
    marker = "_M_M_";
  } else if (name.find("_S_S_") != std::string::npos) {
    letter = 'L';
    marker = "_S_S_";
  } else {
    GetItemType(std::string(WithoutIndices(name)), type, extra);
    switch (type) {
      case 1:
      case 2:
        letter = xPrefixed || dotted ? 'L' : 'U';
        break;
      case 3:
      case 9:
      case 11:
        letter = 'N';
        break;
      case 4:
        letter = 'D';
        break;
      case 5:
        letter = 'L';
        break;
      case 10:
      case 12:
        letter = 'S';
        break;
      default:
        break;
    }
  }
  // Every kind but the object list starts with an empty field.
  std::string line;
  if (letter) line += letter;
  line += letter == 'U' ? "\t" : "\t\t";
  auto field = [&line](std::string_view f) {
    line += f;
    line += '\t';
  };
  auto value = [this](const std::string& item) {
    std::string v;
    GetValue(item, v);
    return UnquoteField(v);
  };

  if (letter == 'T') {
    std::string expanded;
    ExpandEmbeddedString2(labels_.GetLabelValue(name), expanded);
    field(HtmlEscape(expanded));
  } else if (letter == 'N') {
    bool valid = false;
    GetValidState(name, valid);
    field(std::to_string(extra));
    field(value(name));
    field(valid ? "true" : "false");
  } else if (letter == 'S') {
    field(value(name));
  } else if (letter == 'D') {
    field(value(name));
    kb::AppendErrorLog("GetItemData :: " + line);
  } else if (letter == 'U') {
    ObjectListData(name, line);
  } else if (!marker.empty()) {
    const size_t at = name.find(marker);
    std::string optionsText;
    GetValue(name.substr(0, at), optionsText);
    std::vector<std::string> options = ValueFields(optionsText);
    if (const auto empty = std::find(options.begin(), options.end(), ""); empty != options.end())
      options.erase(empty, options.end());
    std::string choice;
    GetValue(name.substr(at + marker.size()), choice);
    std::vector<bool> chosen(options.size(), false);
    if (marker == "_S_S_") {
      const std::string unquoted = UnquoteField(kb::TrimBlanks(choice));
      const std::string_view trimmed = kb::TrimBlanks(unquoted);
      if (!trimmed.empty()) {
        const int32_t n = DecimalField(trimmed, "The chosen option");
        if (n >= 1 && static_cast<size_t>(n) <= options.size())
          chosen[static_cast<size_t>(n - 1)] = true;
      }
    } else {
      const std::vector<std::string> flags = ValueFields(choice);
      for (size_t i = 0; i < options.size() && i < flags.size(); ++i)
        chosen[i] = !flags[i].empty() && flags[i] != "0";
    }
    field(std::to_string(options.size()));
    for (size_t i = 0; i < options.size(); ++i) {
      field("V");
      field(chosen[i] ? "S" : " ");
      field(std::to_string(i + 1));
      field(options[i]);
    }
  } else if (letter == 'L') {
    std::string all;
    std::string valids;
    std::string selected;
    GetAttributeValues(name, true, all);
    GetValidValues(name, valids);
    GetValue(name, selected);
    const std::vector<std::string> pairs = ValueFields(all);
    const std::vector<std::string> validList = ValueFields(valids);
    const std::vector<std::string> selectedList = ValueFields(selected);
    field(std::to_string(pairs.size() / 2));
    for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
      field(ContainsNoCase(validList, pairs[i]) ? "V" : "I");
      field(ContainsNoCase(selectedList, pairs[i]) ? "S" : " ");
      field(pairs[i]);
      field(pairs[i + 1]);
    }
  }
  return line;
}

// The object-list part of an item data line: display flags, the selected
// row, the rows' selection, the columns with their cells, and the sort.
void XServer::ObjectListData(const std::string& name, std::string& line) {
  auto field = [&line](std::string_view f) {
    line += f;
    line += '\t';
  };
  std::string flagsText;
  GetUSCdata(name, kUSCDataDisplayFlags, flagsText);
  std::string flags;
  for (int i = 0; i < 6; ++i) {
    const bool isTrue = platform::UpperCase(NextQuotedField(flagsText, ',')) == "TRUE";
    flags += (i == 2 ? !isTrue : isTrue) ? '1' : '0';  // the third, allowBlank, inverted
  }
  field(flags);

  std::string selection;
  GetUSCdata(name, kUSCDataSelection, selection);
  const int32_t selectedRow = DecimalField(NextQuotedField(selection, ','), "The selected row");

  std::string columnsText;
  GetUSCdata(name, kUSCDataColumns, columnsText);
  const int32_t columnCount = DecimalField(NextQuotedField(columnsText, ','), "The column count");
  if (columnCount < 0) throw std::out_of_range("A negative column count");
  std::vector<std::string> captions;
  for (int32_t c = 0; c < columnCount && !columnsText.empty(); ++c) {
    std::string columnName = UnquoteField(NextQuotedField(columnsText, ','));
    std::string caption = UnquoteField(NextQuotedField(columnsText, ','));
    captions.push_back(caption.empty() ? columnName : caption);
  }

  std::string rowsText;
  GetUSCdata(name, kUSCDataRows, rowsText);
  const int32_t rowCount = DecimalField(NextQuotedField(rowsText, ','), "The row count");
  if (rowCount < 0) throw std::out_of_range("A negative row count");
  std::vector<bool> selected;
  std::vector<std::vector<std::string>> cells(captions.size());
  for (int32_t r = 0; r < rowCount && !rowsText.empty(); ++r) {
    selected.push_back(platform::UpperCase(NextQuotedField(rowsText, ',')) == "TRUE");
    NextQuotedField(rowsText, ',');  // the value's validity
    for (std::vector<std::string>& column : cells)
      column.push_back(UnquoteField(NextQuotedField(rowsText, ',')));
  }

  field(std::to_string(selectedRow));
  const bool rowSelected = selectedRow >= 0 && static_cast<size_t>(selectedRow) < selected.size() &&
                           selected[static_cast<size_t>(selectedRow)];
  field(rowSelected ? "true" : "false");
  field(std::to_string(rowCount));
  std::string rowFlags;
  for (bool s : selected) rowFlags += s ? "1," : "0,";
  if (!rowFlags.empty()) rowFlags.pop_back();
  field(rowFlags);
  std::string columns;
  for (size_t c = 0; c < captions.size(); ++c) {
    columns += captions[c] + "|";
    for (const std::string& cell : cells[c]) columns += cell + "|";
    columns += "^";
  }
  field(columns);
  std::string sort;
  GetUSCdata(name, kUSCDataSort, sort);
  for (int i = 0; i < 2; ++i) {
    const std::string f = NextQuotedField(sort, ',');
    field(f.empty() ? " " : f);
  }
}

}  // namespace kq::com
