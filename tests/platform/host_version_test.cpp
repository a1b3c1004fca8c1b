#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/host_info.h"

namespace kq::platform {
namespace {

TEST(HostVersionTest, FirstPresentValueOptionallyCutAtTheLastDot) {
  struct FakeHost : HostInfo {
    std::optional<VersionResource> Version() const override { return res; }
    std::optional<VersionResource> res;
  } host;
  SetHostInfo(&host);
  std::string text = "kept";
  GetHostVersionString(true, text);
  EXPECT_EQ(text, "kept");  // no version information

  VersionResource res;
  res.translations = {{0x0409, 0x04E4}, {0x0407, 0x04B0}};
  res.strings["StringFileInfo\\040704B0\\FileVersion"] = "9.9";  // not the first pair
  res.strings["StringFileInfo\\040904E4\\CompanyName"] = "Korvane";
  host.res = res;
  GetHostVersionString(true, text);
  EXPECT_EQ(text, "");  // CompanyName is the first present; it has no dot

  res.strings["StringFileInfo\\040904E4\\FileVersion"] = "8.0.0.19";
  host.res = res;
  GetHostVersionString(true, text);
  EXPECT_EQ(text, "8.0.0");
  GetHostVersionString(false, text);
  EXPECT_EQ(text, "8.0.0.19");
  SetHostInfo(nullptr);

  EXPECT_EQ(LastPos(".", "8.0.0.19"), 6u);
  EXPECT_EQ(LastPos("x", "8.0"), 0u);
}

}  // namespace
}  // namespace kq::platform
