/*
 * Finds which file holds a module, and what the running application's own module is called. A
 * lookup by identity first turns the id into a name through the application's module table and
 * tries that file in the map folder; the index is the fallback. A lookup by name asks the index
 * first and builds a path only when there is none. Both file lookups share one index search, and a
 * file name must pass the same name check before either reports it as found.
 */
#include "server/kb/items/module_index.h"

#include <algorithm>
#include <filesystem>

#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/text_case.h"
#include "server/kb/items/item_table.h"
#include "server/kb/items/text_scan.h"
#include "server/kb/store/app_file_state.h"

namespace kq::kb {

namespace {

// The error_code overload makes a failed file query count as "not there" instead of throwing.
bool FileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(platform::FindExistingFile(path), ec);
}

std::string WithKqaExtension(std::string_view name) {
  std::string file(name);
  // The extension is looked for in any letter case: "stock.kqa" is kept as it is, "stock" becomes
  // "stock.KQA".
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
  // With "nfiles" 1000 and sections file1 to file3 the limit is 4; with "nfiles" 2 it is 2.
  return std::min(count, highest == INT32_MAX ? highest : highest + 1);
}

// The first matching section decides: a refused "fname" there ends the search with an empty
// result, and later sections are not tried. With no match `fileName` keeps what the caller put in
// it.
template <typename Match>
bool SearchIndex(tKqinstance& kq, Match match, std::string& fileName) {
  platform::IniFile index(platform::ToNativePath(IndexPath(kq)));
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

}  // namespace

bool IsSafeModuleFileName(std::string_view name) {
  if (name.empty() || name.find('\0') != std::string_view::npos) return false;
  if (name.front() == '/' || name.front() == '\\') return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    // Parts are compared whole after trimming, so "a/../b" and "a/ .." are refused while "a..b"
    // passes.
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

bool GetModuleName(tKqinstance& kq, std::string& name) {
  name.clear();
  const std::string& appFile = AppFile(kq).appFileName;
  const std::string index = platform::ExtractFilePath(appFile) + std::string(kModuleIndexName);
  // An empty application name must stop here: `wanted` would be empty too and would match a
  // section without an "fname".
  if (appFile.empty() || !FileExists(index)) return false;
  // Index entries name files without their folder.
  const std::string wanted = platform::UpperCase(TrimBlanks(platform::ExtractFileName(appFile)));
  const platform::IniFile ini(platform::ToNativePath(index));
  const int32_t limit = IndexEntryLimit(ini);
  for (int32_t n = 1; n <= limit; ++n) {
    const std::string section = "file" + std::to_string(n);
    if (platform::UpperCase(TrimBlanks(ini.ReadString(section, "fname", ""))) != wanted) continue;
    name = ini.ReadString(section, "name", "");
    const size_t dot = name.find('.');
    if (dot != std::string::npos) name.resize(dot);
    return true;
  }
  return false;
}

bool FindModuleFile(tKqinstance& kq, const TItemId& id, std::string& fileName) {
  std::string name;
  GetModuleName(kq, id, name);
  fileName = WithKqaExtension(name);
  // `name` itself is tested, because `fileName` already carries the extension and is never empty.
  const bool safe = !name.empty() && IsSafeModuleFileName(fileName);
  if (safe && FileExists(AppFile(kq).mapPath + fileName)) return true;
  // A usable name whose file is absent stays in `fileName` even when the result is false, unless
  // the index replaces it, so callers must go by the return value.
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
    // This branch gives the bare "fname"; the one below puts the map folder in front.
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

}  // namespace kq::kb
