/*
 * Decides whether an archive carries a valid minisign signature from one of the configured keys.
 * VerifyDetachedSignature loads the keys, parses the signature file, picks the key by its id, and
 * then checks two signatures: one over the archive's hash, one over the trusted comment. The hash
 * can come from a TArchiveHasher fed during the download; its digest is used only while it still
 * describes the open file, otherwise HashFile reads the archive again. Both ways must hash with
 * the same settings, or valid archives would fail.
 */
#include "client/control/deploy/signature_check.h"

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "client/control/deploy/deploy_files.h"

namespace bremox::control {

namespace {

constexpr size_t kKeyIdBytes = 8;
constexpr size_t kMaxSignatureFile = 64 * 1024;
constexpr size_t kMaxTrustedKeysFile = 1024 * 1024;
constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
// The blank at the end belongs to the prefix, so the comment cut out later starts at its first
// real character.
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

struct TPublicKey {
  std::array<unsigned char, kKeyIdBytes> id{};
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key{};
};

// The views point into `text`, which must outlive them. Blank lines are kept, so line numbers and
// fixed positions stay right, but a final newline adds no extra line: "a\r\nb\n" gives "a" and
// "b".
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

bool DecodeBase64(std::string_view text, std::vector<unsigned char>& out) {
  // An empty line decodes to nothing; the library must not see a null buffer.
  if (text.empty()) return false;
  // Decoded bytes are never more than the characters they come from, so this size is enough; it is
  // cut to the real length afterwards.
  out.assign(text.size(), 0);
  size_t len = 0;
  // The null end pointer makes the call fail on leftover characters instead of accepting a valid
  // beginning. Blanks and tabs are skipped.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t", &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return false;
  out.resize(len);
  return true;
}

// One unreadable line rejects the whole file, so a damaged key is reported rather than silently
// missing. Keys read before that line stay in `keys`, and the caller must not use them after a
// false result.
bool ReadTrustedKeys(const std::string& path, std::vector<TPublicKey>& keys, std::string& error) {
  std::string text;
  if (!ReadSmallFile(path, kMaxTrustedKeysFile, text, error)) {
    error = "cannot read the trusted keys " + ShortenForMessage(path) + ": " + error;
    return false;
  }
  int lineNo = 0;
  for (std::string_view line : SplitLines(text)) {
    ++lineNo;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    // Skipping the comment line lets a public key file written by minisign be used as it is, or
    // several of them be joined.
    if (line.empty() || line.front() == '#' || line.starts_with(kUntrustedPrefix)) continue;
    std::vector<unsigned char> raw;
    // A public key is the algorithm "Ed", the key id and the Ed25519 key.
    if (!DecodeBase64(line, raw) || raw.size() != 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES ||
        raw[0] != 'E' || raw[1] != 'd') {
      error = ShortenForMessage(path) + ": line " + std::to_string(lineNo) +
              " is not a minisign public key";
      return false;
    }
    TPublicKey k;
    std::memcpy(k.id.data(), raw.data() + 2, kKeyIdBytes);
    std::memcpy(k.key.data(), raw.data() + 2 + kKeyIdBytes, k.key.size());
    keys.push_back(k);
  }
  if (keys.empty()) {
    error = ShortenForMessage(path) + " holds no trusted key";
    return false;
  }
  return true;
}

bool HashFile(int fd, unsigned char (&hash)[crypto_generichash_BYTES_MAX], std::string& error) {
  // The descriptor may stand anywhere, for instance at the end after earlier reading, so the hash
  // starts from the beginning. Afterwards the position is at the end of the file.
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    error = "cannot read the archive: " + ErrnoText(errno);
    return false;
  }
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, sizeof hash);
  std::vector<unsigned char> buf(64 * 1024);
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot read the archive: " + ErrnoText(errno);
      return false;
    }
    if (n == 0) break;
    crypto_generichash_update(&state, buf.data(), static_cast<unsigned long long>(n));
  }
  crypto_generichash_final(&state, hash, sizeof hash);
  return true;
}

}  // namespace

struct TArchiveHasher::State {
  crypto_generichash_state hash;
};

TArchiveHasher::TArchiveHasher() : state_(std::make_unique<State>()) {
  static_assert(sizeof(TArchiveDigest::hash) == crypto_generichash_BYTES_MAX);
  // No key and the full 64-byte length, the same as in HashFile.
  crypto_generichash_init(&state_->hash, nullptr, 0, crypto_generichash_BYTES_MAX);
}

// Defined here, where State is complete, because unique_ptr needs the full type to delete it.
TArchiveHasher::~TArchiveHasher() = default;

void TArchiveHasher::Update(const char* data, size_t n) {
  crypto_generichash_update(&state_->hash, reinterpret_cast<const unsigned char*>(data),
                            static_cast<unsigned long long>(n));
}

// Ends the hash, so Update must not be called afterwards. If fstat fails, `valid` is not set,
// Describes answers false and the archive is read again.
TArchiveDigest TArchiveHasher::Finish(int fd) {
  TArchiveDigest d;
  crypto_generichash_final(&state_->hash, d.hash.data(), d.hash.size());
  struct stat st {};
  if (::fstat(fd, &st) != 0) return d;
  d.device = st.st_dev;
  d.inode = st.st_ino;
  d.size = st.st_size;
  d.modified = st.st_mtim;
  d.valid = true;
  return d;
}

// Device and inode tell whether it is the same file, size and modification time whether it was
// written to since the hash was taken.
bool TArchiveDigest::Describes(const struct stat& st) const {
  return valid && st.st_dev == device && st.st_ino == inode && st.st_size == size &&
         st.st_mtim.tv_sec == modified.tv_sec && st.st_mtim.tv_nsec == modified.tv_nsec;
}

std::string TrustedKeysPathFromEnvironment() {
  const char* v = std::getenv("KQ_TRUSTED_KEYS");
  return v ? v : "";
}

TSignatureCheck VerifyDetachedSignature(int archiveFd, const std::string& signaturePath,
                                        const std::string& trustedKeysPath,
                                        const TArchiveDigest* digest) {
  TSignatureCheck r;
  if (sodium_init() < 0) {
    r.error = "the signature library cannot start";
    return r;
  }
  if (trustedKeysPath.empty()) {
    r.error = "no trusted keys are configured (KQ_TRUSTED_KEYS)";
    return r;
  }
  std::vector<TPublicKey> keys;
  if (!ReadTrustedKeys(trustedKeysPath, keys, r.error)) return r;

  std::string text;
  // The signature lies in the private staging folder: its path is not shown.
  if (!ReadSmallFile(signaturePath, kMaxSignatureFile, text, r.error)) {
    r.error = "the archive has no readable signature: " + r.error;
    return r;
  }
  std::vector<std::string_view> lines = SplitLines(text);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix) ||
      !lines[2].starts_with(kTrustedPrefix)) {
    r.error = "the signature file is not in minisign format";
    return r;
  }
  std::vector<unsigned char> sig, globalSig;
  // A signature line holds 2 + 8 + 64 = 74 bytes: the algorithm, the key id and the signature. The
  // fourth line is a bare 64-byte signature.
  if (!DecodeBase64(lines[1], sig) || sig.size() != 2 + kKeyIdBytes + crypto_sign_BYTES ||
      !DecodeBase64(lines[3], globalSig) || globalSig.size() != crypto_sign_BYTES) {
    r.error = "the signature file is damaged";
    return r;
  }
  // Only the hashed form: the legacy one signs the whole file in memory.
  if (sig[0] != 'E' || sig[1] != 'D') {
    r.error = "the signature is not of the hashed kind (ED)";
    return r;
  }
  const TPublicKey* key = nullptr;
  // The id merely selects a key; the proof is the verification below. The loop runs to the end, so
  // of several keys with the same id the last one is used. `key` points into `keys`, which must
  // not change from here on.
  for (const TPublicKey& k : keys)
    if (std::memcmp(k.id.data(), sig.data() + 2, kKeyIdBytes) == 0) key = &k;
  if (!key) {
    r.error = "the archive is signed by a key that is not trusted";
    return r;
  }
  unsigned char hash[crypto_generichash_BYTES_MAX];
  struct stat st {};
  // Saves reading a large archive a second time. A missing digest, a failed fstat or any
  // difference leads to HashFile instead.
  if (digest && ::fstat(archiveFd, &st) == 0 && digest->Describes(st)) {
    std::memcpy(hash, digest->hash.data(), sizeof hash);
  } else if (!HashFile(archiveFd, hash, r.error)) {
    return r;
  }
  const unsigned char* signature = sig.data() + 2 + kKeyIdBytes;
  if (crypto_sign_verify_detached(signature, hash, sizeof hash, key->key.data()) != 0) {
    r.error = "the archive does not match its signature";
    return r;
  }
  std::string_view comment = lines[2].substr(kTrustedPrefix.size());
  // Sized once: the signature, then the comment (g++ -O2 took the growth
  // of a vector made of the signature alone for a copy out of its bounds).
  std::vector<unsigned char> signedComment(crypto_sign_BYTES + comment.size());
  std::copy(signature, signature + crypto_sign_BYTES, signedComment.begin());
  std::copy(comment.begin(), comment.end(), signedComment.begin() + crypto_sign_BYTES);
  if (crypto_sign_verify_detached(globalSig.data(), signedComment.data(), signedComment.size(),
                                  key->key.data()) != 0) {
    r.error = "the signature's trusted comment has been changed";
    return r;
  }
  // Reached only after both signatures verified, so the comment is handed out only once it is
  // proven.
  r.trusted = true;
  r.trustedComment = std::string(comment);
  return r;
}

}  // namespace bremox::control
