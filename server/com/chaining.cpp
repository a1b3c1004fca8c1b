#include "server/com/chaining.h"

#include "server/com/testing.h"

namespace kq::com {

namespace {

constexpr int32_t kChainFailed = 1;

kb::TestSeam<testing::ApplicationChain>& FakeChain() {
  static kb::TestSeam<testing::ApplicationChain> seam;
  return seam;
}

}  // namespace

int32_t ChainToApplication(tKqinstance& kq, const std::string& fileName,
                           const std::vector<std::string>& itemNames) {
  if (const testing::ApplicationChain fake = FakeChain().Get())
    return fake(kq, fileName, itemNames);
  return kChainFailed;
}

namespace testing {

ScopedApplicationChain::ScopedApplicationChain(ApplicationChain chain)
    : scope_(FakeChain(), std::move(chain)) {}

}  // namespace testing

}  // namespace kq::com
