/*
 * Feeds cabinets built in memory to ExtractCabinet and compares the returned result with what is
 * then on disk. The fixture's Extract writes the archive beside the stage folder, passes both as
 * open descriptors and deletes the archive, so a later Tree() of just "stage" proves that nothing
 * was written, inside or outside. The stage folder outlives a call, so a test that extracts again
 * clears it first. Refusals are recognised by a fragment of the error text, which ties these tests
 * to the extractor's wording. The full-disk test runs the extractor in a child process instead.
 */
#include "client/control/deploy/cabinet_extract.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "client/control/deploy/deploy_files.h"
#include "tests/support/cab_writer.h"
#include "tests/support/temp_dir.h"

namespace bremox::control {
namespace {

namespace fs = std::filesystem;
using kq::testing::CabCompression;
using kq::testing::CabEntry;
using kq::testing::WriteCabinet;

// The fixed seed gives the same bytes on every run. Such data hardly compresses, so an archive
// made from it stays large whichever compression is used.
std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

// A file that cannot be opened reads as empty, so a match with "" alone does not show that the
// file exists.
std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Extracts into <temp>/stage and keeps <temp> to show nothing lands beside it.
class CabinetExtract : public ::testing::Test {
 protected:
  // An existing stage folder is kept with its contents, since create_directory accepts one that is
  // already there. The archive goes before the return, or it would show up in Tree() beside
  // "stage".
  TExtractResult Extract(const std::string& cab, const TCabinetLimits& limits = {},
                         std::stop_token stop = {}) {
    std::string archive = dir_.Write("archive.cab", cab);
    fs::create_directory(Stage());
    TUniqueFd in(::open(archive.c_str(), O_RDONLY));
    TUniqueFd out(::open(Stage().c_str(), O_RDONLY | O_DIRECTORY));
    TExtractResult r = ExtractCabinet(in.Get(), out.Get(), limits, stop);
    fs::remove(archive);
    return r;
  }
  fs::path Stage() const { return fs::path(dir_.path()) / "stage"; }
  // Everything below the temporary folder, relative, sorted.
  std::vector<std::string> Tree() const {
    // Folders are listed as well as files, so even an empty subfolder left by a refused archive
    // would be noticed. The sort is needed because directory iteration has no defined order.
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir_.path()))
      names.push_back(fs::relative(e.path(), dir_.path()).string());
    std::sort(names.begin(), names.end());
    return names;
  }

  kq::testing::TempDir dir_;
};

// Runs the same body once for each compression given in the instantiation below, on top of the
// shared fixture.
class CabinetRoundTrip : public CabinetExtract,
                         public ::testing::WithParamInterface<CabCompression> {};

TEST_P(CabinetRoundTrip, UnpacksEveryFileUnderItsNameWithSubfolders) {
  // A cabinet data block holds at most 32768 unpacked bytes, so 70000 bytes fill two and put 4464
  // in a third. The names use both separators, and the empty file checks that an entry without
  // data is still reported.
  std::vector<CabEntry> entries = {
      {"car.kqa", RandomBytes(70000, 1), {}},  // spans three data blocks
      {"pictures\\logo.bmp", std::string(40000, 'b'), {}},
      {"pictures/deep/readme.txt", "read me", {}},
      {"empty.txt", "", {}},
  };
  TExtractResult r = Extract(WriteCabinet(entries, GetParam()));
  ASSERT_TRUE(r.ok) << r.error;
  // Names are reported in archive order, always with forward slashes, whichever separator the
  // archive used.
  EXPECT_EQ(r.files, (std::vector<std::string>{"car.kqa", "pictures/logo.bmp",
                                               "pictures/deep/readme.txt", "empty.txt"}));
  for (const CabEntry& e : entries) {
    std::string name = e.name;
    // A backslash is an ordinary character in a Linux file name, so the expected path has to be
    // converted before the lookup.
    std::replace(name.begin(), name.end(), '\\', '/');
    EXPECT_EQ(ReadFile(Stage() / name), e.data) << name;
  }
  struct stat st {};
  ASSERT_EQ(::stat((Stage() / "pictures").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((Stage() / "car.kqa").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

INSTANTIATE_TEST_SUITE_P(Compressions, CabinetRoundTrip,
                         ::testing::Values(CabCompression::kStored, CabCompression::kMszip));

TEST_F(CabinetExtract, RefusesHostileNamesWholeWritingNothing) {
  // Besides parent, absolute and drive paths, this covers empty and "." parts, a control
  // character, a colon, and nine parts, one more than the eight that SplitArchiveName accepts
  // below.
  const char* hostile[] = {
      "..\\x",   "/x", "C:\\x", "", "a\\\\b", "a/./b", "a/..", "tab\there", "a/b/c/d/e/f/g/h/i",
      "x:stream"};
  for (const char* name : hostile) {
    fs::remove_all(Stage());
    // The harmless entry comes first on purpose: if names were checked only as each file is
    // unpacked, good.kqa would already be in the stage folder when the second one is refused.
    TExtractResult r = Extract(WriteCabinet({{"good.kqa", "ok", {}}, {name, "evil", {}}}));
    EXPECT_FALSE(r.ok) << name;
    // libmspack itself refuses an empty name as damage.
    if (*name) {
      EXPECT_NE(r.error.find("leads out"), std::string::npos) << name << ": " << r.error;
    }
    EXPECT_EQ(Tree(), std::vector<std::string>{"stage"}) << name;
  }
}

// The application folder may be a home folder: no part of a name may be hidden.
TEST_F(CabinetExtract, RefusesHiddenNamesWholeWritingNothing) {
  // The dot counts at the start of any part, folder or file, not just the last one; "a/b/..c" is
  // hidden rather than a step upwards.
  const char* hidden[] = {".bashrc", ".ssh\\authorized_keys", "pictures/.x", "a/b/..c", ".kqa"};
  for (const char* name : hidden) {
    fs::remove_all(Stage());
    TExtractResult r = Extract(WriteCabinet({{"good.kqa", "ok", {}}, {name, "evil", {}}}));
    EXPECT_FALSE(r.ok) << name;
    EXPECT_NE(r.error.find("hidden name"), std::string::npos) << name << ": " << r.error;
    EXPECT_EQ(Tree(), std::vector<std::string>{"stage"}) << name;
  }
  // A dot elsewhere in a part is an ordinary name.
  fs::remove_all(Stage());
  TExtractResult dots = Extract(WriteCabinet({{"v1.2/car.kqa", "ok", {}}, {"readme.", "r", {}}}));
  EXPECT_TRUE(dots.ok) << dots.error;
  EXPECT_EQ(dots.files, (std::vector<std::string>{"v1.2/car.kqa", "readme."}));
}

TEST_F(CabinetExtract, RefusesDuplicatesAndFileFolderClashes) {
  // The two names differ only in their separator and both become a/b.txt, so duplicates must be
  // looked for after splitting.
  TExtractResult dup = Extract(WriteCabinet({{"a\\b.txt", "1", {}}, {"a/b.txt", "2", {}}}));
  EXPECT_FALSE(dup.ok);
  EXPECT_NE(dup.error.find("twice"), std::string::npos) << dup.error;
  EXPECT_EQ(Tree(), std::vector<std::string>{"stage"});

  fs::remove_all(Stage());
  // Here "a" would have to be a file for the first entry and a folder for the second.
  TExtractResult clash = Extract(WriteCabinet({{"a", "1", {}}, {"a\\b.txt", "2", {}}}));
  EXPECT_FALSE(clash.ok);
  EXPECT_NE(clash.error.find("both as a file and as a folder"), std::string::npos);
  EXPECT_EQ(Tree(), std::vector<std::string>{"stage"});
}

TEST_F(CabinetExtract, WritesNoMoreThanDeclaredAndRefusesMissingData) {
  // The folder holds more bytes than the file declares: only the declared
  // ones are written.
  TExtractResult longer = Extract(WriteCabinet({{"a.kqa", "0123456789", 4u}}));
  ASSERT_TRUE(longer.ok) << longer.error;
  EXPECT_EQ(ReadFile(Stage() / "a.kqa"), "0123");

  fs::remove_all(Stage());
  // Ten bytes cannot fill the declared 5000. Only the refusal is checked, not what may be left in
  // the stage folder.
  TExtractResult shorter = Extract(WriteCabinet({{"a.kqa", "0123456789", 5000u}}));
  EXPECT_FALSE(shorter.ok);
}

// A disk that fills up while unpacking (a file size limit in a child stands
// for it) is said as such, not as an archive declaring too little.
TEST_F(CabinetExtract, AFullDiskIsSaidAsSuch) {
  // The archive is written before the size limit exists, so the limit can only strike the unpacked
  // file, whose 20000 bytes exceed 4096.
  const std::string archive =
      dir_.Write("archive.cab", WriteCabinet({{"a.kqa", RandomBytes(20000, 7)}}));
  fs::create_directory(Stage());
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  // The limit belongs to the process, and a lowered hard limit cannot be raised again without
  // privilege, so it is confined to a child.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the child.
  // Leaving through _exit skips destructors, so the child does not delete the temporary folder the
  // parent still uses.
  if (child == 0) {
    ::close(pipeFds[0]);
    ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit small { 4096, 4096 };
    ::setrlimit(RLIMIT_FSIZE, &small);
    TUniqueFd in(::open(archive.c_str(), O_RDONLY));
    TUniqueFd out(::open(Stage().c_str(), O_RDONLY | O_DIRECTORY));
    const TExtractResult r = ExtractCabinet(in.Get(), out.Get(), {}, {});
    // A failed expectation in the child would not reach the parent's test run, so the outcome
    // travels through the pipe as text.
    const std::string said = r.ok ? "unpacked" : r.error;
    (void)!::write(pipeFds[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string said;
  char buffer[512];
  // Reads until end of file, which comes only because the parent closed its own write end first;
  // otherwise this loop would wait forever.
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, n);
  ::close(pipeFds[0]);
  // The status is collected only to reap the child. One that died early has sent no text and fails
  // the comparison below.
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(said, "cannot unpack \"a.kqa\": cannot write: " + ErrnoText(EFBIG));
}

TEST_F(CabinetExtract, KeepsWithinTheLimits) {
  std::vector<CabEntry> four = {{"1", "a", {}}, {"2", "b", {}}, {"3", "c", {}}, {"4", "d", {}}};
  TCabinetLimits limits;
  limits.maxFiles = 3;
  TExtractResult many = Extract(WriteCabinet(four), limits);
  EXPECT_FALSE(many.ok);
  EXPECT_NE(many.error.find("more than 3 files"), std::string::npos);
  EXPECT_EQ(Tree(), std::vector<std::string>{"stage"});

  // Resetting the limits leaves just one lowered at a time, so each refusal has a single possible
  // cause.
  limits = {};
  limits.maxFileBytes = 1000;
  fs::remove_all(Stage());
  TExtractResult big = Extract(WriteCabinet({{"big", std::string(1001, 'x'), {}}}), limits);
  EXPECT_FALSE(big.ok);
  EXPECT_NE(big.error.find("more data than allowed"), std::string::npos);

  limits = {};
  limits.maxTotalBytes = 1500;
  fs::remove_all(Stage());
  // Each file fits by itself, but 2000 bytes together exceed 1500. The empty stage folder shows
  // that the sum is checked before the first file is written.
  TExtractResult total = Extract(
      WriteCabinet({{"x", std::string(1000, 'x'), {}}, {"y", std::string(1000, 'y'), {}}}), limits);
  EXPECT_FALSE(total.ok);
  EXPECT_EQ(Tree(), std::vector<std::string>{"stage"});

  // A huge declared length is caught before any data is read.
  fs::remove_all(Stage());
  EXPECT_FALSE(Extract(WriteCabinet({{"x", "x", 0xfffffff0u}})).ok);
}

// Small files behind a long run of zeros: the output is tiny, the work is
// what the cabinet library decompresses to reach them. Files listed out of
// order cost one pass; files that overlap cost a pass each, and an archive
// whose work is over the limit is refused before any is done.
TEST_F(CabinetExtract, BoundsTheWorkNotOnlyTheOutput) {
  // One pass over the zeros and the 40 bytes behind them takes 1048616 bytes, within the 2097152
  // allowed. Two passes that each end one byte behind the zeros take 2097154, just too many.
  constexpr uint32_t kZeros = 1 << 20;
  TCabinetLimits limits;
  limits.maxInflatedBytes = 2 << 20;
  // Puts 40 one-byte files behind the zeros; offsetOf chooses where each listed file claims to
  // start, independent of where its own byte was stored.
  auto behindZeros = [&](auto offsetOf) {
    std::vector<CabEntry> entries = {{"", std::string(kZeros, '\0'), {}, {}, true}};
    for (uint32_t k = 0; k < 40; ++k)
      entries.push_back({"f" + std::to_string(k),
                         std::string(1, static_cast<char>('a' + k % 26)),
                         {},
                         offsetOf(k),
                         false});
    return WriteCabinet(entries);
  };
  struct Case {
    const char* name;
    std::string cab;
    const char* error;  // null: unpacked
  } cases[] = {
      {"listed backwards", behindZeros([&](uint32_t k) { return kZeros + 39 - k; }), nullptr},
      {"all on one byte", behindZeros([&](uint32_t) { return kZeros; }),
       "more than the allowed 2097152 bytes of decompression"},
      {"one byte behind more zeros than allowed",
       WriteCabinet({{"", std::string(3 << 20, '\0'), {}, {}, true}, {"f", "x", {}}}),
       "more than the allowed 2097152 bytes of decompression"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Stage());
    TExtractResult r = Extract(c.cab, limits);
    if (!c.error) {
      ASSERT_TRUE(r.ok) << r.error;
      // The run of zeros is not among the results: only the 40 named files count.
      ASSERT_EQ(r.files.size(), 40u);
      EXPECT_EQ(r.files.front(), "f0");  // archive order, though unpacked backwards
      // File k holds the byte at kZeros + 39 - k, the letter of file 39 - k.
      for (uint32_t k = 0; k < 40; ++k)
        EXPECT_EQ(ReadFile(Stage() / ("f" + std::to_string(k))),
                  std::string(1, static_cast<char>('a' + (39 - k) % 26)));
    } else {
      EXPECT_FALSE(r.ok);
      EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
      EXPECT_EQ(Tree(), std::vector<std::string>{"stage"});
    }
  }
}

TEST_F(CabinetExtract, AStopRequestEndsTheWork) {
  // The stop is requested before the call, so the result does not depend on timing.
  std::stop_source stop;
  stop.request_stop();
  TExtractResult r =
      Extract(WriteCabinet({{"f", std::string(100000, 'x'), {}}}), {}, stop.get_token());
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("cancelled"), std::string::npos) << r.error;
}

TEST_F(CabinetExtract, RefusesDamagedArchives) {
  std::string good = WriteCabinet({{"car.kqa", RandomBytes(50000, 2), {}}});
  std::string flipped = good;
  // XOR with a nonzero value is certain to change the byte, whatever it was.
  flipped[flipped.size() - 100] ^= 0x55;
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"not a cabinet", "hello, world"},
      {"cut short", good.substr(0, good.size() - 1000)},
      {"changed byte", flipped},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    fs::remove_all(Stage());
    TExtractResult r = Extract(c.bytes);
    // Damage may surface only after unpacking has begun, so a refusal with some message is
    // required, but neither its wording nor an empty stage folder.
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_FALSE(r.error.empty()) << c.name;
  }
}

TEST(ArchiveNames, SplitAtBothSeparators) {
  std::vector<std::string> parts;
  ASSERT_TRUE(SplitArchiveName("dir\\sub/file.kqa", parts));
  EXPECT_EQ(parts, (std::vector<std::string>{"dir", "sub", "file.kqa"}));
  // Eight parts are the deepest name accepted here.
  EXPECT_TRUE(SplitArchiveName("a/b/c/d/e/f/g/h", parts));
  // Bytes above 0x7f pass although this one is not valid UTF-8. Where char is signed they are
  // negative, so a plain "less than space" test for control characters would wrongly refuse them.
  EXPECT_TRUE(SplitArchiveName("caf\xe9.kqa", parts));
  // A trailing separator leaves an empty last part, which is refused like the doubled one above.
  EXPECT_FALSE(SplitArchiveName("dir\\", parts));
  EXPECT_FALSE(SplitArchiveName("del\x7f", parts));
}

}  // namespace
}  // namespace bremox::control
