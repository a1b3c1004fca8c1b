// The path layer: application text may name Windows paths ("c:\dir\file.kqa").
// Backslashes become slashes, a drive root maps to one configured folder, and an
// existing file is found by its exact name first, then without regard to letter
// case in the same folder.
#pragma once

#include <string>
#include <string_view>

namespace kq::platform {

// The folder that stands for every drive root ("c:\", "D:\"). Process-wide.
// Default: $KQ_DRIVE_ROOT, else "drive" in the user's folder of the system
// (platform/user_folder.h); never a shared folder: without a folder of the
// user's own, a path under which nothing can be opened, said on stderr.
void SetDriveRoot(std::string folder);
std::string DriveRoot();

// Turns a Windows-style path into a native one; native paths pass unchanged
// apart from backslashes.
std::string ToNativePath(std::string_view path);

// ToNativePath, then, when no file has that exact name, the entry of the same
// folder whose name differs only in letter case. Returns the mapped path
// unchanged when neither exists.
std::string FindExistingFile(std::string_view path);

// The one way from a file name in application text to a native path: refuses
// a name holding a NUL (false), otherwise maps it as FindExistingFile does. A
// relative name stays relative to the process's current folder.
bool ApplicationFilePath(std::string_view name, std::string& native);

// Joins a folder and a file name with exactly one separator.
std::string JoinPath(std::string_view folder, std::string_view name);

// The parts of a path as application text writes it ("\", "/" and a drive
// colon all end a folder): the name after the last of them, and everything up
// to and including it.
std::string ExtractFileName(std::string_view path);
std::string ExtractFilePath(std::string_view path);

// A name from an application that becomes part of a file name must not lead
// out of its folder or name another file: not empty, and no "/", "\", ":",
// ".." or NUL.
bool IsPlainFileName(std::string_view name);

}  // namespace kq::platform
