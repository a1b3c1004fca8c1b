/*
 * Checks the decision whether an archive carries a minisign signature made by one of the pinned
 * keys. The fixture writes an archive and a file with one trusted key, and the tests sign with a
 * helper that can also produce wrong or damaged signatures. The archive is passed as an open
 * descriptor, while the signature and the keys are passed as paths. A digest taken while the
 * archive was being written may be passed along to stand for its content. Where the minisign
 * program is available, helper and check are also compared with it.
 */
#include "client/control/deploy/signature_check.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <utility>

#include "client/control/deploy/deploy_files.h"
#include "tests/support/minisign_signer.h"
#include "tests/support/temp_dir.h"

namespace bremox::control {
namespace {

using kq::testing::GenerateMinisignKey;
using kq::testing::MinisignKey;
using kq::testing::MinisignPublicKeyFile;
using kq::testing::MinisignSign;

class SignatureCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    key_ = GenerateMinisignKey();
    archive_ = dir_.Write("car.CAB", payload_);
    keys_ = dir_.Write("trusted.pub", MinisignPublicKeyFile(key_));
  }

  // Signs nothing itself: the given text is stored as the signature file, so a test can pass
  // damaged or foreign signatures. keys_ is read at call time, which lets a test point it at
  // another key file first.
  TSignatureCheck Check(const std::string& signature) {
    std::string sigPath = dir_.Write("car.CAB.minisig", signature);
    TUniqueFd fd(::open(archive_.c_str(), O_RDONLY));
    return VerifyDetachedSignature(fd.Get(), sigPath, keys_);
  }

  kq::testing::TempDir dir_;
  MinisignKey key_;
  // 100011 bytes, enough for hashing in many pieces. Tests change a copy of it and leave the
  // archive on disk as it is.
  std::string payload_ = std::string(100000, 'x') + "application";
  std::string archive_, keys_;
};

TEST_F(SignatureCheck, AcceptsAGoodSignatureAndGivesItsTrustedComment) {
  TSignatureCheck r = Check(MinisignSign(key_, payload_, "timestamp:1\tfile:car.CAB"));
  EXPECT_TRUE(r.trusted) << r.error;
  EXPECT_EQ(r.trustedComment, "timestamp:1\tfile:car.CAB");
}

TEST_F(SignatureCheck, RefusesWhatDoesNotBindTheBytesToAPinnedKey) {
  MinisignKey other = GenerateMinisignKey();
  std::string good = MinisignSign(key_, payload_);
  std::string changedByte = payload_;
  // Flips the lowest bit of one byte, turning an 'x' into a 'y' without changing the length.
  changedByte[5000] ^= 1;
  std::string forgedComment = good;
  // 11 is the length of "timestamp:0". The comment stays well formed and the archive's own
  // signature still fits, so only the global signature, which covers the comment, can give the
  // change away.
  forgedComment.replace(forgedComment.find("timestamp:0"), 11, "timestamp:9");
  // The same key id with another key's signature.
  MinisignKey impostor = other;
  // Finding the key by its id succeeds here, so the refusal has to come from the signature itself.
  // An id is a way to look up a key and proves nothing.
  impostor.id = key_.id;
  // The signature's lines with one of them emptied.
  const auto withEmptyLine = [&](size_t index) {
    std::string text = good;
    size_t begin = 0;
    for (size_t i = 0; i < index; ++i) begin = text.find('\n', begin) + 1;
    text.erase(begin, text.find('\n', begin) - begin);
    return text;
  };
  // The expected texts differ by cause, so a case refused for the wrong reason fails as well. In
  // "damaged base64" one character becomes "!", which is not in the base64 alphabet.
  struct Case {
    const char* name;
    std::string signature;
    const char* error;
  } cases[] = {
      {"unknown key", MinisignSign(other, payload_), "not trusted"},
      {"impostor with a pinned id", MinisignSign(impostor, payload_), "does not match"},
      {"one byte changed", MinisignSign(key_, changedByte), "does not match"},
      {"truncated", good.substr(0, good.size() / 2), "minisign format"},
      {"damaged base64", good.substr(0, 60) + "!" + good.substr(61), "damaged"},
      {"changed trusted comment", forgedComment, "trusted comment"},
      {"legacy kind", MinisignSign(key_, payload_, "c", true), "hashed kind"},
      {"empty", "", "minisign format"},
      {"empty signature line", withEmptyLine(1), "damaged"},
      {"empty global signature line", withEmptyLine(3), "damaged"},
  };
  for (const Case& c : cases) {
    TSignatureCheck r = Check(c.signature);
    EXPECT_FALSE(r.trusted) << c.name;
    EXPECT_NE(r.error.find(c.error), std::string::npos) << c.name << ": " << r.error;
  }
}

TEST_F(SignatureCheck, RefusesAMissingSignatureOrMissingTrustedKeys) {
  TUniqueFd fd(::open(archive_.c_str(), O_RDONLY));
  TSignatureCheck noSig = VerifyDetachedSignature(fd.Get(), dir_.File("none.minisig"), keys_);
  EXPECT_FALSE(noSig.trusted);
  EXPECT_NE(noSig.error.find("no readable signature"), std::string::npos);
  // The signature lies in the private staging folder: its path is not shown.
  EXPECT_EQ(noSig.error.find(dir_.path()), std::string::npos) << noSig.error;
  // 5 MB against a limit of 65536 bytes: a signature file is a few short lines, so a large one is
  // refused by its size.
  std::string huge = dir_.Write("huge.minisig", std::string(5 << 20, 'x'));
  TSignatureCheck tooLarge = VerifyDetachedSignature(fd.Get(), huge, keys_);
  EXPECT_FALSE(tooLarge.trusted);
  EXPECT_NE(tooLarge.error.find("larger than 65536 bytes"), std::string::npos) << tooLarge.error;
  EXPECT_EQ(tooLarge.error.find(dir_.path()), std::string::npos) << tooLarge.error;

  std::string sig = dir_.Write("car.CAB.minisig", MinisignSign(key_, payload_));
  TSignatureCheck noSetting = VerifyDetachedSignature(fd.Get(), sig, "");
  EXPECT_FALSE(noSetting.trusted);
  EXPECT_NE(noSetting.error.find("KQ_TRUSTED_KEYS"), std::string::npos);

  TSignatureCheck noFile = VerifyDetachedSignature(fd.Get(), sig, dir_.File("absent.pub"));
  EXPECT_FALSE(noFile.trusted);
  EXPECT_NE(noFile.error.find("cannot read the trusted keys"), std::string::npos);

  std::string junk = dir_.Write("junk.pub", "# pinned keys\nnot a key\n");
  TSignatureCheck badKeys = VerifyDetachedSignature(fd.Get(), sig, junk);
  EXPECT_FALSE(badKeys.trusted);
  EXPECT_NE(badKeys.error.find("line 2"), std::string::npos);
}

TEST_F(SignatureCheck, FindsTheSigningKeyAmongSeveralPinnedKeys) {
  MinisignKey other = GenerateMinisignKey();
  // A key file may hold comments, blank lines and several keys one after another. The signing key
  // comes last, so the search has to go past a key that does not fit.
  keys_ = dir_.Write("several.pub", "# publishers\n\n" + MinisignPublicKeyFile(other) +
                                        MinisignPublicKeyFile(key_));
  EXPECT_TRUE(Check(MinisignSign(key_, payload_)).trusted);
}

// The hash taken while the archive was written stands for the file only as
// long as the file is the one written and unchanged; otherwise the check
// reads the file itself.
TEST_F(SignatureCheck, AHashTakenOnArrivalStandsForTheUnchangedFileOnly) {
  const std::string signature = MinisignSign(key_, payload_);
  std::string sigPath = dir_.Write("car.CAB.minisig", signature);
  auto digestOf = [&](const std::string& bytes) {
    // Written as the download writes it: hashed piece by piece.
    std::string path = dir_.Write("written.CAB", "");
    // Opened without O_CREAT, so the empty file has to be written first. Finish gets the same
    // descriptor while it is still open, which ties the digest to this very file.
    TUniqueFd out(::open(path.c_str(), O_WRONLY | O_TRUNC));
    TArchiveHasher hasher;
    // The 100011 bytes go in as 24 pieces of 4096 and a last one of 1707; the digest must not
    // depend on how the bytes are divided.
    for (size_t at = 0; at < bytes.size(); at += 4096) {
      std::string piece = bytes.substr(at, 4096);
      EXPECT_TRUE(WriteAll(out.Get(), piece.data(), piece.size()));
      hasher.Update(piece.data(), piece.size());
    }
    return std::make_pair(path, hasher.Finish(out.Get()));
  };
  std::string changed = payload_;
  changed[5000] ^= 1;
  // The last two cases tell using the digest from reading the file. After a rewrite the digest is
  // out of date in both: trusting it would refuse the good bytes in one and accept the bad ones in
  // the other.
  struct Case {
    const char* what;
    std::string written;                            // the bytes the download wrote and hashed
    std::function<void(const std::string&)> after;  // what happens to the file afterwards
    bool trusted;
  } cases[] = {
      {"unchanged", payload_, [](const std::string&) {}, true},
      {"other bytes arrived", changed, [](const std::string&) {}, false},
      {"the good bytes written over the bad later", changed,
       [&](const std::string& path) {
         ::usleep(10000);
         // Both contents have the same length, so the size cannot show the rewrite. The pause of
         // 10 ms before it lets the file's times move on.
         dir_.Write("written.CAB", payload_);
         (void)path;
       },
       true},
      {"the bad bytes written over the good later", payload_,
       [&](const std::string& path) {
         ::usleep(10000);
         dir_.Write("written.CAB", changed);
         (void)path;
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto [path, digest] = digestOf(c.written);
    // A digest that is not valid would make the cases meaningless, so the test stops here instead
    // of checking on.
    ASSERT_TRUE(digest.valid);
    c.after(path);
    TUniqueFd fd(::open(path.c_str(), O_RDONLY));
    TSignatureCheck r = VerifyDetachedSignature(fd.Get(), sigPath, keys_, &digest);
    EXPECT_EQ(r.trusted, c.trusted) << r.error;
  }
}

TEST(TrustedKeysSetting, ComesFromTheEnvironment) {
  ::setenv("KQ_TRUSTED_KEYS", "/etc/kq/keys.pub", 1);
  EXPECT_EQ(TrustedKeysPathFromEnvironment(), "/etc/kq/keys.pub");
  ::unsetenv("KQ_TRUSTED_KEYS");
  EXPECT_EQ(TrustedKeysPathFromEnvironment(), "");
}

#ifdef KQ_MINISIGN
// The signer twin writes what the real program accepts.
TEST_F(SignatureCheck, MinisignProgramVerifiesTheTwinsSignature) {
  // The program looks for the signature beside the archive under its name plus ".minisig", hence
  // this file name.
  dir_.Write("car.CAB.minisig", MinisignSign(key_, payload_));
  std::string cmd =
      std::string(KQ_MINISIGN) + " -q -V -p " + keys_ + " -m " + archive_ + " > /dev/null 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  // Signed with a fresh key that is not in keys_, to show that the exit code of 0 above is not
  // given to just any signature.
  dir_.Write("car.CAB.minisig", MinisignSign(GenerateMinisignKey(), payload_));
  EXPECT_NE(std::system(cmd.c_str()), 0);
}

// And the check accepts what the real program signs.
TEST_F(SignatureCheck, AcceptsWhatTheMinisignProgramSigns) {
  // The program makes its own key pair here, without a password, so neither the key nor the
  // signature comes from the helper.
  std::string pub = dir_.File("real.pub"), sec = dir_.File("real.key");
  std::string gen =
      std::string(KQ_MINISIGN) + " -q -G -W -f -p " + pub + " -s " + sec + " > /dev/null 2>&1";
  ASSERT_EQ(std::system(gen.c_str()), 0);
  // Input comes from /dev/null so that a prompt could not hold up the test run. The signature
  // lands next to the archive, where the check below picks it up.
  std::string sign = std::string(KQ_MINISIGN) + " -q -S -s " + sec + " -m " + archive_ +
                     " > /dev/null 2>&1 < /dev/null";
  ASSERT_EQ(std::system(sign.c_str()), 0);
  TUniqueFd fd(::open(archive_.c_str(), O_RDONLY));
  TSignatureCheck r = VerifyDetachedSignature(fd.Get(), archive_ + ".minisig", pub);
  EXPECT_TRUE(r.trusted) << r.error;
}
#endif

}  // namespace
}  // namespace bremox::control
