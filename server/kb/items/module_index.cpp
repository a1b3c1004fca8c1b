#include "server/kb/items/module_index.h"

#include <algorithm>
#include <filesystem>

#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/text_case.h"
#include "server/com/server_state.h"
#include "server/dialogs/dialog_def.h"
#include "server/dialogs/dialog_props.h"
#include "server/kb/items/item_table.h"
#include "server/kb/store/app_file_state.h"
#include "server/proclang/arguments.h"
#include "server/proclang/proc_context.h"

namespace kq::kb {

namespace {

constexpr int kMaxTabNesting = 16;

bool FileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(platform::FindExistingFile(path), ec);
}

std::string WithKqaExtension(std::string_view name) {
  std::string file(name);
  if (platform::UpperCase(file).find(".KQA") == std::string::npos) file += ".KQA";
  return file;
}

std::string IndexPath(tKqinstance& kq) {
  return AppFile(kq).mapPath + std::string(kModuleIndexName);
}

// The numbers n to try in the index: 1 to "nfiles", but never past the first
// missing "file" section after the last present one, since every further
// section reads the same defaults. So a huge count costs nothing.
int32_t IndexEntryLimit(const platform::IniFile& index) {
  int32_t count = 0;
  if (!TryParseInt32(TrimBlanks(index.ReadString("main", "nfiles", "0")), count) || count < 0)
    return 0;
  int32_t highest = 0;
  for (const std::string& section : index.ReadSections()) {
    if (section.size() <= 4 || !platform::EqualsNoCase(section.substr(0, 4), "file")) continue;
    int32_t n = 0;
    if (TryParseInt32(section.substr(4), n) && n > highest) highest = n;
  }
  return std::min(count, highest == INT32_MAX ? highest : highest + 1);
}

template <typename Match>
bool SearchIndex(tKqinstance& kq, Match match, std::string& fileName) {
  platform::IniFile index(IndexPath(kq));
  const int32_t limit = IndexEntryLimit(index);
  for (int32_t n = 1; n <= limit; ++n) {
    const std::string section = "file" + std::to_string(n);
    if (!match(index, section)) continue;
    std::string fname = index.ReadString(section, "fname", "");
    if (!IsSafeModuleFileName(fname)) {
      fileName.clear();
      return false;
    }
    fileName = fname;
    return true;
  }
  return false;
}

int32_t FindControlIn(const std::vector<dialogs::TDialogControl>& controls, std::string_view name,
                      int depth) {
  if (depth > kMaxTabNesting) return 0;
  for (const dialogs::TDialogControl& c : controls) {
    if (platform::EqualsNoCase(c.name, name)) return c.id;
    if (c.kind != dialogs::kControlKindTab) continue;
    for (const dialogs::TDialogProp& p : c.props) {
      if (p.key != dialogs::kKeyTabSheets || p.type != dialogs::kDlgPropTabPages) continue;
      for (const dialogs::TDialogTabPage& page : p.pages)
        if (int32_t id = FindControlIn(page.controls, name, depth + 1); id != 0) return id;
      break;
    }
  }
  return 0;
}

}  // namespace

bool IsSafeModuleFileName(std::string_view name) {
  if (name.empty() || name.find('\0') != std::string_view::npos) return false;
  if (name.front() == '/' || name.front() == '\\') return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    if (TrimBlanks(name.substr(start, end - start)) == "..") return false;
    start = end + 1;
  }
  return true;
}

void GetModuleName(tKqinstance& kq, const TItemId& id, std::string& name) {
  name.clear();
  const AppFileState& app = AppFile(kq);
  if (!app.store) return;
  const std::vector<TModuleEntry>& modules = app.store->modules;
  const size_t n = std::min(modules.size(), app.header.modules.size());
  for (size_t i = 0; i < n; ++i)
    if (SameItemId(modules[i].id, id)) {
      name = modules[i].name;
      return;
    }
}

bool FindModuleFile(tKqinstance& kq, const TItemId& id, std::string& fileName) {
  std::string name;
  GetModuleName(kq, id, name);
  fileName = WithKqaExtension(name);
  const bool safe = !name.empty() && IsSafeModuleFileName(fileName);
  if (safe && FileExists(AppFile(kq).mapPath + fileName)) return true;
  if (!safe) fileName.clear();
  if (!FileExists(IndexPath(kq))) return false;
  return SearchIndex(
      kq,
      [&](const platform::IniFile& index, const std::string& section) {
        TItemId entry;
        ParseItemId(index.ReadString(section, "id", "0,0,0"), entry);
        return SameItemId(entry, id);
      },
      fileName);
}

bool FindModuleFileByName(tKqinstance& kq, std::string_view name, std::string& fileName) {
  if (FileExists(IndexPath(kq))) {
    const std::string_view wanted = TrimBlanks(name);
    return SearchIndex(
        kq,
        [&](const platform::IniFile& index, const std::string& section) {
          return platform::EqualsNoCase(TrimBlanks(index.ReadString(section, "name", "")), wanted);
        },
        fileName);
  }
  const std::string file = WithKqaExtension(name);
  if (!IsSafeModuleFileName(file) || TrimBlanks(name).empty()) {
    fileName.clear();
    return false;
  }
  fileName = AppFile(kq).mapPath + file;
  return FileExists(fileName);
}

int32_t FindControlInList(const std::vector<dialogs::TDialogControl>& controls,
                          std::string_view name) {
  return FindControlIn(controls, name, 0);
}

int32_t FindDialogControlByName(tKqinstance& kq, const TItemRef& dialogRef, std::string_view name) {
  if (dialogRef.kind != kRefDialog) return 0;
  TItemEntry* entry = GetItemEntry(kq, dialogRef.item);
  dialogs::TDialogDef* def = entry ? GetDialogById(kq, entry->id) : nullptr;
  if (!def) return 0;
  dialogs::TDialogProp* controls = dialogs::FindProperty(def->props, dialogs::kKeyControls);
  if (!controls || controls->type != dialogs::kDlgPropControlList) return 0;
  return FindControlInList(controls->controls, name);
}

bool GetDialogControlState(tKqinstance& kq, std::string_view path, int16_t& multiLine) {
  multiLine = 0;
  if (!com::Server(kq).loaded) return false;
  proclang::tProcContext context;
  proclang::InitProcContext(context, TItemId{}, proclang::kPlainCallEvent, nullptr);
  tError error;
  TItemRef ref;
  uint32_t flags = 0;
  const uint16_t length = static_cast<uint16_t>(std::min<size_t>(path.size(), 65535));
  if (!proclang::ResolveVariable(kq, path.data(), length, context, ref, flags, error)) return false;
  if (ref.kind != kRefDialog) return false;
  TItemEntry* entry = GetItemEntry(kq, ref.item);
  dialogs::TDialogDef* def = entry ? GetDialogById(kq, entry->id) : nullptr;
  if (!def) return false;
  dialogs::TDialogPropList* props = dialogs::GetControlProps(*def, GetRefDialogControl(ref));
  if (!props) return false;
  multiLine = dialogs::GetBooleanProp(*props, dialogs::kKeyMultiLine, false) ? -1 : 0;
  return dialogs::GetBooleanProp(*props, dialogs::kKeyVisible, false);
}

}  // namespace kq::kb
