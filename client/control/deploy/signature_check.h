// Checks an archive against its detached minisign signature ("ED": Ed25519
// over the BLAKE2b-512 hash of the file) with public keys pinned in a
// trusted-keys file. The page names only the source; the key that may sign it
// is chosen by whoever installs the client, never by the download.
#pragma once

#include <string>

namespace bremox::control {

// The trusted-keys file named by the setting KQ_TRUSTED_KEYS; empty when the
// setting is absent. The file holds minisign public keys, one base64 line
// each; blank lines and lines beginning with "#" or "untrusted comment:" are
// passed over, so a minisign ".pub" file serves as it is.
std::string TrustedKeysPathFromEnvironment();

struct TSignatureCheck {
  bool trusted = false;
  std::string error;           // why not, for the log and the halt notice
  std::string trustedComment;  // the signed comment of a good signature
};

// Reads the archive from `archiveFd` (from its start; the offset is left at
// the end), so the bytes checked are exactly the bytes of that open file.
TSignatureCheck VerifyDetachedSignature(int archiveFd, const std::string& signaturePath,
                                        const std::string& trustedKeysPath);

}  // namespace bremox::control
