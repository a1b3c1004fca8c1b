// Finding the files of knowledge modules. A module's file lies in the server object's map folder,
// either under the module's own name or as the module index "KqKB.INDEX" in that folder lists it.
// Module file names come from the application or the index and must stay inside the map folder:
// absolute names and ".." are refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "server/kb/items/item_id.h"

namespace kq {
struct tKqinstance;
}

namespace kq::kb {

inline constexpr std::string_view kModuleIndexName = "KqKB.INDEX";

// The name of the first entry of the application's module table (among as
// many as the header lists) whose identity equals the id; empty when none.
void GetModuleName(tKqinstance& kq, const TItemId& id, std::string& name);
// The running application's own module name, by its file: the "name" of the
// entry of the module index in the application's folder whose "fname"
// (trimmed, any letter case) is the application file's name, cut before its
// first "."; empty and false without an index or an entry. (The lookup by
// identity above reads the application's module table instead.)
bool GetModuleName(tKqinstance& kq, std::string& name);

// By identity: the module's name (with ".KQA" added) when that file lies in
// the map folder, else the "fname" of the index entry with that identity.
// The file name is given without the folder.
bool FindModuleFile(tKqinstance& kq, const TItemId& id, std::string& fileName);
// By name: the index entry of that name when there is an index (the folder is
// then not searched); without an index the map folder and the name with
// ".KQA" added, and whether that file exists.
bool FindModuleFileByName(tKqinstance& kq, std::string_view name, std::string& fileName);

// False for a name that could reach outside the map folder: empty, absolute,
// a drive name, or with a ".." part.
bool IsSafeModuleFileName(std::string_view name);

}  // namespace kq::kb
