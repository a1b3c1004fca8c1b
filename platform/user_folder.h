// The user's own folder of the system, where the registry file and the folder
// that stands for a drive root live unless the environment names others:
// ".kqserver" in the home folder. The home folder is $HOME, else the one the
// password database gives the user (a host started with an empty environment,
// as root from a service or with `env -i`). A user without either gets a
// private folder "kqserver-UID" in $TMPDIR (else /tmp), created 0700. A folder
// that another user could have written is never used: files planted in it
// would be loaded and run as whoever reads them.
#pragma once

#include <string>

namespace kq::platform {

// A path under which nothing can be opened or created (every name below a
// device is refused), given where no trusted folder exists, so that what
// would have been written there fails instead of going to a shared folder.
inline constexpr char kUnusableFolder[] = "/dev/null/kqserver";

// The user's folder of the system; false with `error` saying why when no
// folder of this user can be trusted. The private temporary folder is made
// here, since it must be claimed before anything is read from it; the one in
// the home folder is made by MakePrivateFolder when something is written.
bool UserDataFolder(std::string& folder, std::string& error);

// The same choice from given sources, for tests: `home` as $HOME (empty:
// unset), `passwordHome` as the password database's entry (empty: none),
// `tempBase` as $TMPDIR (empty: /tmp).
bool UserDataFolderFrom(const std::string& home, const std::string& passwordHome,
                        const std::string& tempBase, std::string& folder, std::string& error);

// Creates `folder` with mode 0700 when it is missing (its parent must exist);
// false with `error` ("PATH: reason") when it cannot be made or is no folder.
bool MakePrivateFolder(const std::string& folder, std::string& error);

// Makes the folder that stands for a drive root exist (platform/paths.h):
// the default one with the user's folder above it, a configured one alone.
// False with `error` when it cannot be made, or when it (or the folder a link
// there names) is not this user's own or others may write to it.
bool MakeDriveRoot(std::string& error);

}  // namespace kq::platform
