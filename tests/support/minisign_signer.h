// The writer twin of the deployment's signature check: a minisign key pair
// made with libsodium, its public-key file and detached signatures in the
// minisign format, as the `minisign` program writes them.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace kq::testing {

struct MinisignKey {
  std::array<unsigned char, 8> id{};
  std::array<unsigned char, 32> publicKey{};
  std::array<unsigned char, 64> secretKey{};
};

MinisignKey GenerateMinisignKey();

// The ".pub" file: an untrusted comment line and the base64 key line.
std::string MinisignPublicKeyFile(const MinisignKey& key);

// A ".minisig" file over `message`: "ED" (BLAKE2b-512 hash signed) unless
// `legacy`, which signs the message itself ("Ed").
std::string MinisignSign(const MinisignKey& key, std::string_view message,
                         std::string_view trustedComment = "timestamp:0\tfile:app.cab",
                         bool legacy = false);

}  // namespace kq::testing
