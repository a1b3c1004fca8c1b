// The engine as a shared library: what it exports, how it registers, and how a
// client gets a server object from it by ProgID.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "platform/class_registry.h"
#include "platform/dispatch.h"
#include "platform/ini_file.h"
#include "platform/text_encoding.h"
#include "server/com/server_class.h"
#include "tests/support/temp_dir.h"

namespace kq::com {
namespace {

using namespace kq::platform;

// The names `nm -D --defined-only` lists for a shared library.
std::set<std::string> DefinedDynamicSymbols(const std::string& library) {
  std::set<std::string> names;
  std::string command = std::string(KQ_NM_PATH) + " -D --defined-only " + library;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return names;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe)) {
    std::istringstream fields(line);
    std::string address, kind, name;
    if (fields >> address >> kind >> name) names.insert(name);
  }
  pclose(pipe);
  return names;
}

TEST(ServerLibraryExports, ExactlyTheFourEntryPoints) {
  std::set<std::string> ours;
  for (const std::string& name : DefinedDynamicSymbols(KQ_SERVER_LIBRARY)) {
    // Symbols the linker defines for every shared object are not ours.
    static const std::set<std::string> kLinker = {"_init", "_fini", "__bss_start", "_edata",
                                                  "_end"};
    if (!kLinker.contains(name)) ours.insert(name);
  }
  EXPECT_EQ(ours, (std::set<std::string>{"DllCanUnloadNow", "DllGetClassObject",
                                         "DllRegisterServer", "DllUnregisterServer"}));
}

// Each test names its own registry file; the process's is never touched.
class ServerLibrary : public ::testing::Test {
 protected:
  void SetUp() override { setenv("KQ_REGISTRY", registry().c_str(), 1); }
  void TearDown() override { unsetenv("KQ_REGISTRY"); }
  std::string registry() const { return dir_.File("registry.ini"); }

  // The library's own entry point; the library stays loaded for the process.
  template <typename Fn>
  Fn Entry(const char* name) {
    void* h = dlopen(KQ_SERVER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(h, nullptr) << dlerror();
    return h ? reinterpret_cast<Fn>(dlsym(h, name)) : nullptr;
  }

  testing::TempDir dir_;
};

TEST_F(ServerLibrary, RegistrationWritesAndRemovesItsEntries) {
  ASSERT_EQ(RegisterServerLibrary(KQ_SERVER_LIBRARY), S_OK);
  {
    IniFile reg(registry());
    EXPECT_EQ(reg.ReadString(std::string("ProgID\\") + kServerProgId, "CLSID", ""), kServerClassId);
    const std::string cls = std::string("CLSID\\") + kServerClassId;
    std::string library = reg.ReadString(cls, "InprocServer32", "");
    EXPECT_TRUE(std::filesystem::path(library).is_absolute()) << library;
    EXPECT_TRUE(std::filesystem::equivalent(library, KQ_SERVER_LIBRARY)) << library;
    EXPECT_EQ(reg.ReadString(cls, "ThreadingModel", ""), "Free");
    EXPECT_EQ(reg.ReadString(cls, "ProgID", ""), kServerProgId);
  }
  ASSERT_EQ(RegisterServerLibrary(KQ_SERVER_LIBRARY, true), S_OK);
  IniFile reg(registry());
  EXPECT_FALSE(reg.SectionExists(std::string("ProgID\\") + kServerProgId));
  EXPECT_FALSE(reg.SectionExists(std::string("CLSID\\") + kServerClassId));
}

TEST_F(ServerLibrary, CreatedByProgIdInAnyCaseFromTheRegistryFile) {
  // Written as DllRegisterServer would, without loading the library first, so
  // the creation below has to find and load it through the registry file.
  std::string clsid;
  ASSERT_EQ(CLSIDFromProgID(kServerProgId, clsid), CO_E_CLASSSTRING);
  ASSERT_EQ(WriteServerRegistration(kServerClassId, kServerProgId, KQ_SERVER_LIBRARY, "Free"),
            S_OK);

  Ref<IDispatch> object;
  ASSERT_EQ(CreateObjectByProgID("KORVANE.Server2K", object), S_OK);
  ASSERT_TRUE(object);
  // The object's code is the shared library's, not this program's own copy.
  const void* vtable = *reinterpret_cast<void* const*>(object.get());
  EXPECT_TRUE(std::filesystem::equivalent(ModulePathOf(vtable), KQ_SERVER_LIBRARY));

  // Members answer through late binding; ModuleFileName names the library.
  EXPECT_EQ(InvokeByName(object.get(), "interfaceversion", DISPATCH_PROPERTYGET).int32(), 10);
  EXPECT_TRUE(std::filesystem::equivalent(
      WideToString(InvokeByName(object.get(), "ModuleFileName", DISPATCH_PROPERTYGET).text()),
      KQ_SERVER_LIBRARY));
  std::u16string unknown = u"NoSuchMember";
  DISPID id = 0;
  EXPECT_EQ(object->GetIDsOfNames(&unknown, 1, LOCALE_SYSTEM_DEFAULT, &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(id, DISPID_UNKNOWN);

  // Now loaded, the library has registered the class in process: a second
  // object needs no registry file.
  std::filesystem::remove(registry());
  Ref<IDispatch> second;
  EXPECT_EQ(CreateObjectByProgID("korvane.SERVER2K", second), S_OK);
  EXPECT_TRUE(second);
  EXPECT_NE(second.get(), object.get());
}

TEST_F(ServerLibrary, LoadedLibraryRegistersInProcessWithoutRegistryFile) {
  void* h = dlopen(KQ_SERVER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << dlerror();
  std::string clsid;
  ASSERT_EQ(CLSIDFromProgID("Korvane.Server2k", clsid), S_OK);
  EXPECT_EQ(clsid, kServerClassId);
  Ref<IDispatch> object;
  EXPECT_EQ(CreateObjectByProgID("korvane.server2k", object), S_OK);
  EXPECT_TRUE(object);
  EXPECT_FALSE(std::filesystem::exists(registry()));
  object.Reset();

  // Unloading the library revokes the class.
  ASSERT_EQ(dlclose(h), 0);
  EXPECT_EQ(CLSIDFromProgID("korvane.server2k", clsid), CO_E_CLASSSTRING);
}

TEST_F(ServerLibrary, CanUnloadOnlyWithoutObjectsAndLocks) {
  auto canUnload = Entry<DllCanUnloadNowFn>("DllCanUnloadNow");
  auto getClassObject = Entry<DllGetClassObjectFn>("DllGetClassObject");
  ASSERT_TRUE(canUnload && getClassObject);
  EXPECT_EQ(canUnload(), S_OK);

  IClassFactory* raw = nullptr;
  EXPECT_EQ(getClassObject("{00000000-0000-0000-0000-000000000000}", &raw),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(raw, nullptr);
  std::string lowerId = kServerClassId;
  std::transform(lowerId.begin(), lowerId.end(), lowerId.begin(), ::tolower);
  ASSERT_EQ(getClassObject(lowerId.c_str(), &raw), S_OK);
  Ref<IClassFactory> factory(raw);
  raw->Release();

  Ref<IDispatch> object;
  EXPECT_EQ(factory->CreateInstance(factory.get(), object), CLASS_E_NOAGGREGATION);
  ASSERT_EQ(factory->CreateInstance(nullptr, object), S_OK);
  EXPECT_EQ(canUnload(), S_FALSE);
  object.Reset();
  EXPECT_EQ(canUnload(), S_OK);

  EXPECT_EQ(factory->LockServer(true), S_OK);
  EXPECT_EQ(canUnload(), S_FALSE);
  EXPECT_EQ(factory->LockServer(false), S_OK);
  EXPECT_EQ(canUnload(), S_OK);
  // An unlock without a lock is refused and leaves the count alone.
  EXPECT_EQ(factory->LockServer(false), E_UNEXPECTED);
  EXPECT_EQ(canUnload(), S_OK);
}

}  // namespace
}  // namespace kq::com
