/*
 * Exercises the way from a location string to a decision about downloading. The location is split
 * into a source and a required version, the version is read as four numbers, and both are weighed
 * against what is known of the installed application to give download, leave alone or refuse. The
 * same parsed location also judges an application after unpacking. Further tests cover the archive
 * name, the logo file, and the limits on how much of a given text is read or quoted.
 */
#include "client/control/deploy/deploy_version.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/temp_dir.h"

namespace bremox::control {
namespace {

// Blanks around a number are skipped, a fifth field is dropped, and a negative number is still a
// valid field.
TEST(AppVersion, ReadsFourFieldsWithBlanksAndIgnoresMore) {
  auto v = ParseAppVersion(" 2, 1 ,0,7");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->fields, (std::array<int32_t, 4>{2, 1, 0, 7}));
  EXPECT_TRUE(ParseAppVersion("1,2,3,4,5"));
  EXPECT_TRUE(ParseAppVersion("-1,0,0,0"));
}

// A field has to be one whole number that fits int32_t: "5-3" and "1.5" go on after their first
// number, and 99999999999 is above 2147483647.
TEST(AppVersion, RefusesMalformedFields) {
  for (const char* text : {"", "1,2,3", "1,2,x,4", "1,,3,4", "1,2,3,", "5-3,1,1,1", "1.5,0,0,0",
                           "99999999999,0,0,0", "YES,0,0,0"})
    EXPECT_FALSE(ParseAppVersion(text)) << text;
}

TEST(DeployLocation, SplitsSourceAndRequiredVersion) {
  TDeployLocation plain = ParseDeployLocation("http://host/car.cab");
  EXPECT_EQ(plain.source, "http://host/car.cab");
  EXPECT_FALSE(plain.versionRequired);

  // The word between "#" and "=" does not matter: "version" here and "v" in the next location both
  // lead to a required version.
  TDeployLocation v = ParseDeployLocation("http://host/car.cab#version=2,1,0,7");
  EXPECT_EQ(v.source, "http://host/car.cab");
  ASSERT_TRUE(v.required);
  EXPECT_EQ(v.required->fields, (std::array<int32_t, 4>{2, 1, 0, 7}));

  // An "=" in the source's query does not take the version's place.
  TDeployLocation q = ParseDeployLocation("http://host/get?f=car.cab#v=1,2,3,4");
  EXPECT_EQ(q.source, "http://host/get?f=car.cab");
  ASSERT_TRUE(q.required);
  EXPECT_EQ(q.required->fields[3], 4);

  // "#" without "=": the whole location is read as the version and fails.
  TDeployLocation bad = ParseDeployLocation("http://host/car.cab#2,1,0,7");
  // The two members together tell three states apart: no version asked for, one asked for and
  // readable, and one asked for but malformed. Only the last has versionRequired set with required
  // empty, and it is what leads to a refusal.
  EXPECT_TRUE(bad.versionRequired);
  EXPECT_FALSE(bad.required);
  EXPECT_EQ(bad.versionText, "http://host/car.cab#2,1,0,7");
}

struct DecisionCase {
  const char* name;
  const char* location;
  bool exists;
  bool loaded;
  // Given as raw text, because an unreadable version such as "n/a" is a case of its own: it counts
  // as outdated and the file is replaced.
  const char* installedVersion;
  TDeployAction expected;
};

class DeployDecisionTable : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(DeployDecisionTable, Decides) {
  const DecisionCase& c = GetParam();
  TDeployLocation loc = ParseDeployLocation(c.location);
  TInstalledApp app{c.exists, c.loaded, c.installedVersion};
  TDeployDecision d = DecideDeployment(loc, app);
  EXPECT_EQ(d.action, c.expected);
  // A refusal also has to explain itself; the other actions are checked by their value alone.
  if (d.action == TDeployAction::kRefuse) {
    EXPECT_NE(d.message.find("not a valid"), std::string::npos);
  }
}

// Versions compare from the left and the first differing field decides. With 2,1,9,9 required, an
// installed 2,2,0,0 is newer because 2 > 1 in the second field, whatever follows, while 2,1,9,8
// differs only in the last field and is downloaded again. A malformed requirement is refused
// before the installed file counts for anything, so it wins even where no file exists.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeployDecisionTable,
    ::testing::Values(
        DecisionCase{"older_downloads", "http://h/a.cab#v=2,1,1,0", true, true, "2,1,0,7",
                     TDeployAction::kDownload},
        DecisionCase{"newer_stays", "http://h/a.cab#v=2,1,9,9", true, true, "2,2,0,0",
                     TDeployAction::kNone},
        DecisionCase{"equal_stays", "http://h/a.cab#v=2,1,9,9", true, true, "2,1,9,9",
                     TDeployAction::kNone},
        DecisionCase{"last_field_decides", "http://h/a.cab#v=2,1,9,9", true, true, "2,1,9,8",
                     TDeployAction::kDownload},
        DecisionCase{"malformed_required_refused", "http://h/a.cab#v=2,x,0,0", true, true,
                     "1,0,0,0", TDeployAction::kRefuse},
        DecisionCase{"malformed_refused_even_without_file", "http://h/a.cab#2,1,0,0", false, false,
                     "", TDeployAction::kRefuse},
        DecisionCase{"damaged_installed_file_replaced", "http://h/a.cab#v=1,0,0,0", true, false, "",
                     TDeployAction::kDownload},
        DecisionCase{"unreadable_installed_version_replaced", "http://h/a.cab#v=1,0,0,0", true,
                     true, "n/a", TDeployAction::kDownload},
        DecisionCase{"no_hash_existing_file_stays", "http://h/a.cab", true, false, "",
                     TDeployAction::kNone},
        DecisionCase{"no_hash_missing_file_downloads", "http://h/a.cab", false, false, "",
                     TDeployAction::kDownload},
        DecisionCase{"missing_file_ignores_version", "http://h/a.cab#v=9,9,9,9", false, false, "",
                     TDeployAction::kDownload},
        DecisionCase{"empty_location_does_nothing", "", false, false, "", TDeployAction::kNone}),
    [](const auto& info) { return std::string(info.param.name); });

// The installed version matters only when a file exists and a readable version is required.
// Without a file the answer is a download, without a requirement the file stays, and a malformed
// requirement is refused whatever is installed.
TEST(DeployDecision, AsksForTheInstalledVersionOnlyWhenItDecides) {
  EXPECT_TRUE(NeedsInstalledVersion(ParseDeployLocation("s#v=1,0,0,0"), true));
  EXPECT_FALSE(NeedsInstalledVersion(ParseDeployLocation("s#v=1,0,0,0"), false));
  EXPECT_FALSE(NeedsInstalledVersion(ParseDeployLocation("s"), true));
  EXPECT_FALSE(NeedsInstalledVersion(ParseDeployLocation("s#v=bad"), true));
}

// Equal or newer passes, while an application that does not load or has no readable version fails
// a stated requirement. With no requirement even an empty version passes.
TEST(DeployDecision, UnpackedApplicationMustMeetTheRequiredVersion) {
  TDeployLocation loc = ParseDeployLocation("http://h/a.cab#v=2,1,1,0");
  EXPECT_TRUE(SatisfiesRequirement(loc, {true, true, "2,1,1,0"}));
  EXPECT_TRUE(SatisfiesRequirement(loc, {true, true, "3,0,0,0"}));
  EXPECT_FALSE(SatisfiesRequirement(loc, {true, true, "2,1,0,7"}));  // an older signed archive
  EXPECT_FALSE(SatisfiesRequirement(loc, {true, false, ""}));
  EXPECT_FALSE(SatisfiesRequirement(loc, {true, true, "garbage"}));
  EXPECT_TRUE(SatisfiesRequirement(ParseDeployLocation("http://h/a.cab"), {true, true, ""}));
}

// Both kinds of slash end a folder, and ".kqa" is matched in either case while the rest of the
// name keeps its own. Just one ".kqa" goes, so "a.kqa.kqa" still has one left before ".CAB".
TEST(ArchiveName, DropsFolderAndFirstKqaKeepingCase) {
  EXPECT_EQ(ArchiveNameFor("/apps/car.kqa"), "car.CAB");
  EXPECT_EQ(ArchiveNameFor("c:\\apps\\Car.KQA"), "Car.CAB");
  EXPECT_EQ(ArchiveNameFor("a.kqa.kqa"), "a.kqa.CAB");
  EXPECT_EQ(ArchiveNameFor("plain"), "plain.CAB");
}

TEST(LogoPicture, OnlyAnExistingLocalFileIsShown) {
  kq::testing::TempDir dir;
  std::string logo = dir.Write("logo.bmp", "BM");
  EXPECT_EQ(LocalLogoPicture(" " + logo + " "), logo);
  EXPECT_EQ(LocalLogoPicture(dir.File("absent.bmp")), "");
  EXPECT_EQ(LocalLogoPicture(dir.path()), "");
  EXPECT_EQ(LocalLogoPicture("http://example.com/logo.gif"), "");
  EXPECT_EQ(LocalLogoPicture("file://" + logo), "");
  EXPECT_EQ(LocalLogoPicture("\"><script>"), "");
  EXPECT_EQ(LocalLogoPicture(""), "");
}

// Nothing that is not a small regular file is read or waited on.
TEST(LogoPicture, IgnoresWhatIsNotASmallRegularFile) {
  kq::testing::TempDir dir;
  std::string fifo = dir.File("logo.fifo");  // no writer: opening it would block
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string big = dir.Write("big.bmp", "BM");
  // truncate() sets the size without writing the content, so the two files lie exactly one byte
  // over the bound and on it.
  ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(kMaxLogoBytes) + 1), 0);
  std::string atTheBound = dir.Write("bound.bmp", "BM");
  ASSERT_EQ(::truncate(atTheBound.c_str(), static_cast<off_t>(kMaxLogoBytes)), 0);
  EXPECT_EQ(LocalLogoPicture(atTheBound), atTheBound);
  // /dev/zero has no end to read up to, and the last name is over 8 million characters long, far
  // beyond what the system takes as a path. The failure text prints just the first 80 characters
  // for that reason.
  for (const std::string& logo :
       {fifo, big, std::string("/dev/zero"), dir.path() + "/" + std::string(8 << 20, 'a') + ".bmp"})
    EXPECT_EQ(LocalLogoPicture(logo), "") << logo.substr(0, 80);
}

TEST(DeployLocation, ALocationLongerThanTheBoundIsRefusedUnread) {
  std::string source = "http://host/car.cab#v=";
  // The 7 is the length of "1,0,0,0", so the blanks fill the location to exactly
  // kMaxLocationLength. Trailing blanks are allowed in a field, which keeps the version readable
  // at the bound.
  std::string atBound =
      source + "1,0,0,0" + std::string(kMaxLocationLength - source.size() - 7, ' ');
  EXPECT_FALSE(ParseDeployLocation(atBound).tooLong);
  EXPECT_TRUE(ParseDeployLocation(atBound).required);
  // One character too many and 40 MB of digits get the same treatment: nothing of the text is kept
  // in the result, and the refusal names the limit instead of quoting the input.
  for (size_t size : {kMaxLocationLength + 1, size_t{40} << 20}) {
    TDeployLocation loc = ParseDeployLocation(source + std::string(size - source.size(), '9'));
    EXPECT_TRUE(loc.tooLong);
    EXPECT_TRUE(loc.source.empty());
    EXPECT_TRUE(loc.versionText.empty());
    TDeployDecision d = DecideDeployment(loc, {});
    EXPECT_EQ(d.action, TDeployAction::kRefuse);
    EXPECT_EQ(d.message, "The download location is longer than 8192 characters");
  }
}

// A refusal quotes the version, cut to a readable length, keeping both ends.
TEST(DeployLocation, AMalformedVersionIsQuotedShortened) {
  std::string digits(2000, '7');
  TDeployDecision d = DecideDeployment(ParseDeployLocation("http://h/c.cab#v=" + digits + "x"), {});
  EXPECT_EQ(d.action, TDeployAction::kRefuse);
  EXPECT_LE(d.message.size(), 200u);
  // rfind with position 0 matches only at the start, so the message has to open with the quoted
  // version. The "x" that spoils the number is its last character, and it shows up because the end
  // of the text is kept too.
  EXPECT_EQ(d.message.rfind("'777", 0), 0u) << d.message;
  EXPECT_NE(d.message.find("...77"), std::string::npos) << d.message;
  EXPECT_NE(d.message.find("7x' is not a valid application version"), std::string::npos)
      << d.message;
}

}  // namespace
}  // namespace bremox::control
