// The path layer: application text may name Windows paths ("c:\dir\file.kqa").
// Backslashes become slashes, a drive root maps to one configured folder, and an
// existing file is found by its exact name first, then without regard to letter
// case in the same folder.
//
// It is also where engine text meets the file system's names: a path in
// engine text is Windows-1252, the file system's (a "native" path) UTF-8.
// ToNativePath is the one conversion on the way out (ApplicationFilePath and
// FindExistingFile use it), FromNativePath the one on the way back. A name
// that engine text cannot hold (Cyrillic, CJK) is refused there, never
// changed into another name.
#pragma once

#include <string>
#include <string_view>

namespace kq::platform {

// The folder that stands for every drive root ("c:\", "D:\"), a native path.
// Process-wide. Default: $KQ_DRIVE_ROOT, else "drive" in the user's folder of
// the system (platform/user_folder.h); never a shared folder: without a
// folder of the user's own, a path under which nothing can be opened, said
// on stderr.
void SetDriveRoot(std::string folder);
std::string DriveRoot();

// Turns a path in engine text (a Windows-style one or a Linux one) into a
// native path: backslashes become slashes, a drive root the drive-root
// folder, and the text UTF-8. Every Windows-1252 text has a native form.
std::string ToNativePath(std::string_view path);

// A native path (or file name) as engine text; false, with `path` empty,
// when it is not well-formed UTF-8 or holds a character engine text cannot
// hold.
bool FromNativePath(std::string_view native, std::string& path);

// A native path for a message in engine text: characters engine text cannot
// hold become '?'. Never for a name that is used again.
std::string NativePathForMessage(std::string_view native);

// ToNativePath, then FindExistingNativeFile.
std::string FindExistingFile(std::string_view path);

// The native path when a file of that exact name exists, else the entry of
// the same folder whose name differs only in letter case (compared as engine
// text), else the path unchanged.
std::string FindExistingNativeFile(std::string_view native);

// The one way from a file name in engine text to a native path: refuses a
// name holding a NUL (false), otherwise maps it as FindExistingFile does. A
// relative name stays relative to the process's current folder.
bool ApplicationFilePath(std::string_view name, std::string& native);

// A name a person or host gives (an application to load): the file of
// exactly that name when one exists (the text only made UTF-8), else the
// Windows reading of ApplicationFilePath; never another file when one has
// the exact name. False for a name holding a NUL.
bool GivenFilePath(std::string_view name, std::string& native);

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
