// Where an administrator keeps the system's settings: the configuration folder
// of the install, "kqserver" in the configuration folder of the install's
// prefix (/etc/kqserver under /usr, PREFIX/etc/kqserver under another prefix,
// as GNUInstallDirs places it), or the folder $KQ_CONFIG_DIR names. The
// install writes its registry file there, and settings files (KqKB.INI,
// KqServer.ini) are looked for there before the places the engine read them
// from before: the host program's folder and the engine library's.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/ini_file.h"

namespace kq::platform {

// $KQ_CONFIG_DIR when set; else the configuration folder of the install this
// library lies in; empty for a library that is not installed (a build tree).
std::string ConfigFolder();

// The configuration folder of the install this library lies in, whatever
// $KQ_CONFIG_DIR says; empty for a library that is not installed.
std::string InstalledConfigFolder();

// The configuration folder of an install whose library folder is
// `libraryFolder`, with the library folder `libDir` relative to the prefix and
// the configuration folder `sysconfDir` relative to it (or absolute); empty
// when `libraryFolder` does not end in `libDir`.
std::string InstallConfigFolder(std::string_view libraryFolder, std::string_view libDir,
                                std::string_view sysconfDir);

// The settings file `name`: in the configuration folder when it is there,
// else in `fallbackFolder`; native paths, found in the letter case the
// file system has.
std::string SettingsFilePath(std::string_view name, std::string_view fallbackFolder);

// Empty when the file can be read or does not exist; else
// "PATH cannot be read (REASON)".
std::string UnreadableFileProblem(const std::string& path);

// The engine's INI file "KqKB.INI": the configuration folder's, else the one
// in the host program's folder.
std::string EngineIniPath();

// Reads the engine's INI file; an absent file is an empty one. Nothing when
// it is there but cannot be read whole (unreadable, a folder, a FIFO, a
// device, over kIniFileMax), which is said once on standard error: its
// settings are unknown, so what they guard is refused.
std::optional<IniFile> ReadEngineIni();

}  // namespace kq::platform
