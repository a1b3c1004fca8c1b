/*
 * Makes an Ed25519 key pair and writes public-key and signature texts from it. Generating a key
 * also starts libsodium, so it comes before signing. The same 8-byte id goes into both texts,
 * which lets a verifier pair a signature with its key.
 */
#include "tests/support/minisign_signer.h"

#include <sodium.h>

#include <stdexcept>
#include <vector>

namespace kq::testing {

namespace {

std::string Base64(const unsigned char* data, size_t size) {
  // The length counts the terminating zero: the 42 raw bytes of a public key give 57 here and 56
  // characters after the resize.
  std::string out(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

std::string KeyIdHex(const MinisignKey& key) {
  // minisign prints the little-endian key number.
  static const char* digits = "0123456789ABCDEF";
  std::string hex;
  // Counts down from the last byte; comparing before the decrement lets the unsigned index stop
  // after 0.
  for (size_t i = key.id.size(); i-- > 0;) {
    hex += digits[key.id[i] >> 4];
    hex += digits[key.id[i] & 15];
  }
  return hex;
}

}  // namespace

MinisignKey GenerateMinisignKey() {
  // A repeated call returns 1, which is no failure, so several keys can be made in one process.
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
  MinisignKey key;
  crypto_sign_keypair(key.publicKey.data(), key.secretKey.data());
  randombytes_buf(key.id.data(), key.id.size());
  return key;
}

std::string MinisignPublicKeyFile(const MinisignKey& key) {
  // The key line says "Ed" for both signature styles; only the signature line changes its second
  // letter.
  std::vector<unsigned char> raw = {'E', 'd'};
  raw.insert(raw.end(), key.id.begin(), key.id.end());
  raw.insert(raw.end(), key.publicKey.begin(), key.publicKey.end());
  return "untrusted comment: minisign public key " + KeyIdHex(key) + "\n" +
         Base64(raw.data(), raw.size()) + "\n";
}

std::string MinisignSign(const MinisignKey& key, std::string_view message,
                         std::string_view trustedComment, bool legacy) {
  unsigned char sig[crypto_sign_BYTES];
  if (legacy) {
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), key.secretKey.data());
  } else {
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), nullptr, 0);
    crypto_sign_detached(sig, nullptr, hash, sizeof hash, key.secretKey.data());
  }
  std::vector<unsigned char> line = {'E', static_cast<unsigned char>(legacy ? 'd' : 'D')};
  line.insert(line.end(), key.id.begin(), key.id.end());
  line.insert(line.end(), sig, sig + sizeof sig);

  // The second signature covers the 64 raw signature bytes followed by the comment text without
  // its "trusted comment: " prefix, so a changed comment no longer verifies.
  std::vector<unsigned char> signedComment(sig, sig + sizeof sig);
  signedComment.insert(signedComment.end(), trustedComment.begin(), trustedComment.end());
  unsigned char globalSig[crypto_sign_BYTES];
  crypto_sign_detached(globalSig, nullptr, signedComment.data(), signedComment.size(),
                       key.secretKey.data());

  return "untrusted comment: signature from minisign secret key\n" +
         Base64(line.data(), line.size()) + "\ntrusted comment: " + std::string(trustedComment) +
         "\n" + Base64(globalSig, sizeof globalSig) + "\n";
}

}  // namespace kq::testing
