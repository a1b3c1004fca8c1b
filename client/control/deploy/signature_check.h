// Checks an archive against its detached minisign signature ("ED": Ed25519
// over the BLAKE2b-512 hash of the file) with public keys pinned in a
// trusted-keys file. The page names only the source; the key that may sign it
// is chosen by whoever installs the client, never by the download.
#pragma once

#include <sys/stat.h>

#include <array>
#include <cstddef>
#include <memory>
#include <string>

namespace bremox::control {

// The hash the signature signs (BLAKE2b-512), taken of the archive while it
// is written, and the file it was written to as it stood when complete: a
// check that finds the same file unchanged need not read it again.
struct TArchiveDigest {
  bool valid = false;
  std::array<unsigned char, 64> hash{};
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified {};

  // Whether `st` (of the open archive) is the file hashed, unchanged since.
  bool Describes(const struct stat& st) const;
};

// Hashes bytes as they arrive; Finish fills the digest from the file
// written (`fd`), which must hold exactly the bytes given.
class TArchiveHasher {
 public:
  TArchiveHasher();
  ~TArchiveHasher();
  TArchiveHasher(const TArchiveHasher&) = delete;
  TArchiveHasher& operator=(const TArchiveHasher&) = delete;

  void Update(const char* data, size_t n);
  TArchiveDigest Finish(int fd);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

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
// the end), so the bytes checked are exactly the bytes of that open file;
// with a digest that describes that file unchanged, its hash is used instead.
TSignatureCheck VerifyDetachedSignature(int archiveFd, const std::string& signaturePath,
                                        const std::string& trustedKeysPath,
                                        const TArchiveDigest* digest = nullptr);

}  // namespace bremox::control
