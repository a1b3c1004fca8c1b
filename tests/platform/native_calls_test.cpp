// The thin layer over dlopen and libffi, against the C test library: what
// opens and what does not, a prepared interface used for many calls, and the
// library's load count going back to nothing.
#include "platform/native_calls.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/full_disk.h"
#include "tests/support/temp_dir.h"

namespace kq::platform {
namespace {

const std::string kLib = KQ_NATIVE_TEST_LIB;

bool IsLoaded() {
  void* handle = ::dlopen(kLib.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle) ::dlclose(handle);
  return handle != nullptr;
}

TEST(NativeCallsTest, LibrariesAndSymbols) {
  NativeLibrary none;
  EXPECT_FALSE(none.Open("/no/such/library.so"));
  EXPECT_FALSE(none.Open(""));
  EXPECT_FALSE(none.Open(kLib + std::string(1, '\0')));
  EXPECT_FALSE(none.IsOpen());
  EXPECT_EQ(none.Find("Tick"), nullptr);

  {
    NativeLibrary lib;
    ASSERT_TRUE(lib.Open(kLib));
    EXPECT_NE(lib.Find("Tick"), nullptr);
    EXPECT_EQ(lib.Find("NotExported"), nullptr);
    EXPECT_EQ(lib.Find(std::string("Tick\0x", 6)), nullptr);
    NativeLibrary moved = std::move(lib);
    EXPECT_FALSE(lib.IsOpen());
    EXPECT_TRUE(IsLoaded());
  }
  EXPECT_FALSE(IsLoaded());
}

// A library named by a path that is no regular file is refused at once, with
// the reason, never handed to the loader: a FIFO nobody writes would hold it
// for ever (KQ_ODBC_LIBRARY, the registry and DLLOPEN all load through here).
TEST(NativeCallsTest, OnlyRegularFilesAreLoaded) {
  ::alarm(60);  // a loader waiting on the FIFO ends the program here
  testing::TempDir dir;
  const std::vector<testing::StrangeSource> sources =
      testing::MakeStrangeSources(dir.path(), 1LL << 20);
  ASSERT_EQ(sources.size(), 4u);
  for (size_t i = 0; i + 1 < sources.size(); ++i) {  // the huge file is regular
    SCOPED_TRACE(sources[i].path);
    std::string why;
    EXPECT_EQ(OpenSharedLibrary(sources[i].path, &why), nullptr);
    EXPECT_NE(why.find(sources[i].reason), std::string::npos) << why;
    EXPECT_NE(why.find(sources[i].path), std::string::npos) << why;
    NativeLibrary lib;
    EXPECT_FALSE(lib.Open(sources[i].path));
  }
  std::string why;
  void* handle = OpenSharedLibrary(kLib, &why);
  EXPECT_NE(handle, nullptr) << why;
  if (handle) ::dlclose(handle);
  ::alarm(0);
}

TEST(NativeCallsTest, APreparedInterfaceServesManyCalls) {
  NativeLibrary lib;
  ASSERT_TRUE(lib.Open(kLib));
  NativeCallInterface subtract;
  EXPECT_FALSE(subtract.IsPrepared());
  ASSERT_TRUE(subtract.Prepare(NativeType::kInt32, {NativeType::kInt32, NativeType::kInt32}));
  EXPECT_EQ(subtract.ArgumentCount(), 2u);
  void* function = lib.Find("Subtract");
  for (int32_t a = -3; a <= 3; ++a) {
    int32_t b = 10;
    void* values[] = {&a, &b};
    uint64_t raw = 0;
    subtract.Call(function, values, raw);
    EXPECT_EQ(static_cast<int32_t>(raw), a - 10);
  }

  // A short arrives sign-extended; a pointer result whole.
  NativeCallInterface echo;
  ASSERT_TRUE(echo.Prepare(NativeType::kInt32, {NativeType::kInt16}));
  int16_t minusTwo = -2;
  void* shortValue[] = {&minusTwo};
  uint64_t raw = 0;
  echo.Call(lib.Find("EchoShort"), shortValue, raw);
  EXPECT_EQ(static_cast<int32_t>(raw), -2);
  NativeCallInterface greeting;
  ASSERT_TRUE(greeting.Prepare(NativeType::kPointer, {}));
  greeting.Call(lib.Find("Greeting"), nullptr, raw);
  EXPECT_STREQ(reinterpret_cast<const char*>(static_cast<uintptr_t>(raw)), "hello");

  // No argument of type void; an unprepared interface calls nothing.
  NativeCallInterface bad;
  EXPECT_FALSE(bad.Prepare(NativeType::kInt32, {NativeType::kVoid}));
  EXPECT_FALSE(bad.IsPrepared());
  raw = 7;
  bad.Call(lib.Find("Tick"), nullptr, raw);
  EXPECT_EQ(raw, 0u);
}

}  // namespace
}  // namespace kq::platform
