/*
 * Exercises calls by name on automation objects and the registry that creates such objects from a
 * ProgID. The first tests call a fake object, either through GetIDsOfNames and Invoke, which
 * return codes, or through InvokeByName and PutByName, which look the member up themselves and
 * throw OleException on failure. The registry tests then create objects through a factory
 * registered in the process and through a shared library. Their fixture points KQ_REGISTRY at a
 * file in a temporary folder, so registrations do not carry over between tests. A class must be
 * registered before its ProgID works, and revoking or unregistering it ends that.
 */
#include "platform/dispatch.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/class_registry.h"
#include "platform/text_encoding.h"
#include "tests/support/fake_automation.h"
#include "tests/support/temp_dir.h"

namespace kq::platform {
namespace {

using testing::FakeAutomationObject;

TEST(DispatchTest, MembersAreFoundByNameInAnyLetterCase) {
  Ref<IDispatch> obj(new FakeAutomationObject);
  for (const char16_t* name : {u"Add", u"ADD", u"add", u"aDd"}) {
    std::u16string n = name;
    DISPID id = DISPID_UNKNOWN;
    EXPECT_EQ(obj->GetIDsOfNames(&n, 1, LOCALE_SYSTEM_DEFAULT, &id), S_OK);
    EXPECT_NE(id, DISPID_UNKNOWN);
  }
  std::u16string unknown = u"Subtract";
  // Starts from a value other than DISPID_UNKNOWN, so the check below proves that a failed lookup
  // writes the id.
  DISPID id = 0;
  EXPECT_EQ(obj->GetIDsOfNames(&unknown, 1, 0, &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(id, DISPID_UNKNOWN);

  // Arguments reach the member in written order.
  Variant sum = InvokeByName(obj.get(), "add", DISPATCH_METHOD,
                             {Variant::FromInt32(40), Variant::FromString("2")});
  // The text "2" is converted to a number by the call: 40 + 2 = 42, returned as a double.
  EXPECT_EQ(sum.dbl(), 42);
}

TEST(DispatchTest, PropertyPutNeedsItsNamedArgument) {
  Ref<IDispatch> obj(new FakeAutomationObject);
  std::u16string name = u"value";
  DISPID id;
  ASSERT_EQ(obj->GetIDsOfNames(&name, 1, 0, &id), S_OK);

  DispParams bare;  // the value without the named argument
  // Automation expects the new value of a put to be marked with the named argument
  // DISPID_PROPERTYPUT. A plain positional value is refused, which is why callers should go
  // through PutByName or InvokeByName.
  bare.args.push_back(Variant::FromInt32(1));
  EXPECT_EQ(obj->Invoke(id, 0, DISPATCH_PROPERTYPUT, bare, nullptr, nullptr, nullptr),
            DISP_E_PARAMNOTFOUND);

  PutByName(obj.get(), "VALUE", Variant::FromString("set"));
  EXPECT_EQ(WideToString(InvokeByName(obj.get(), "Value", DISPATCH_PROPERTYGET).text()), "set");
  // InvokeByName's put names its value as PutByName does.
  InvokeByName(obj.get(), "value", DISPATCH_PROPERTYPUT, {Variant::FromString("put")});
  EXPECT_EQ(WideToString(InvokeByName(obj.get(), "Value", DISPATCH_PROPERTYGET).text()), "put");
  // A method is not a property: a get of it is not found.
  DispParams none;
  std::u16string add = u"Add";
  ASSERT_EQ(obj->GetIDsOfNames(&add, 1, 0, &id), S_OK);
  EXPECT_EQ(obj->Invoke(id, 0, DISPATCH_PROPERTYGET, none, nullptr, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
}

TEST(DispatchTest, FailuresCarryTheObjectsText) {
  Ref<IDispatch> obj(new FakeAutomationObject);
  try {
    InvokeByName(obj.get(), "Fail", DISPATCH_METHOD);
    FAIL();
  } catch (const OleException& e) {
    // The text and the code are the ones the object itself reported, so callers can show what() as
    // it is instead of a general "exception occurred".
    EXPECT_STREQ(e.what(), "The object refused");
    EXPECT_EQ(e.code(), E_FAIL);
  }
  // A wrong argument count is refused by the member, not a crash.
  EXPECT_THROW(InvokeByName(obj.get(), "Add", DISPATCH_METHOD, {Variant::FromInt32(1)}),
               OleException);
  // A null object also ends in an OleException, so callers have one kind of failure to catch.
  EXPECT_THROW(InvokeByName(nullptr, "Add", DISPATCH_METHOD), OleException);
}

TEST(DispatchTest, ByReferenceArgumentsComeBackChanged) {
  Ref<IDispatch> obj(new FakeAutomationObject);
  std::u16string text = u"mixed Case";
  // The argument carries the address of text and the member writes its result there, so the string
  // has to outlive the call.
  InvokeByName(obj.get(), "Upper", DISPATCH_METHOD, {Variant::RefText(&text)});
  EXPECT_EQ(text, u"MIXED CASE");
}

// ---- class registry ------------------------------------------------------

class FakeFactory : public RefCounted<IClassFactory> {
 public:
  HRESULT CreateInstance(IUnknown* outer, Ref<IDispatch>& object) override {
    // An outer object means aggregation, which these objects do not support. The check comes
    // before anything is made, so a refused call leaves object and the count alone.
    if (outer) return CLASS_E_NOAGGREGATION;
    object = Ref<IDispatch>(new FakeAutomationObject);
    ++created;
    return S_OK;
  }
  HRESULT LockServer(bool) override { return S_OK; }
  int created = 0;
};

class RegistryTest : public ::testing::Test {
 protected:
  // The registry location has to be set before the first registration or lookup of a test. The 1
  // replaces a value the environment may already have.
  void SetUp() override { setenv("KQ_REGISTRY", dir_.File("registry.ini").c_str(), 1); }
  // The variable belongs to the whole process; left set, it would lead later tests to this
  // fixture's file.
  void TearDown() override { unsetenv("KQ_REGISTRY"); }
  testing::TempDir dir_;
};

TEST_F(RegistryTest, InProcessClassesAreFoundByProgIdInAnyCase) {
  Ref<FakeFactory> factory(new FakeFactory);
  ASSERT_EQ(RegisterClassObject("{11111111-2222-3333-4444-555555555555}", "Test.InProc",
                                factory.get(), "Free"),
            S_OK);
  Ref<IDispatch> a, b;
  EXPECT_EQ(CreateObjectByProgID("TEST.INPROC", a), S_OK);
  EXPECT_EQ(CreateObjectByProgID("test.inproc", b), S_OK);
  EXPECT_EQ(factory->created, 2);  // one object per creation
  EXPECT_NE(a.get(), b.get());
  // Revoking goes by class id, yet it ends the lookup by ProgID as well.
  RevokeClassObject("{11111111-2222-3333-4444-555555555555}");
  Ref<IDispatch> c;
  EXPECT_EQ(CreateObjectByProgID("Test.InProc", c), CO_E_CLASSSTRING);
}

TEST_F(RegistryTest, ALibraryRegistersItselfAndIsLoadedByProgId) {
  Ref<IDispatch> obj;
  // Failing here first shows that the later success comes from registering the library and not
  // from something left over.
  EXPECT_EQ(CreateObjectByProgID("KqTest.Greeter", obj), CO_E_CLASSSTRING);

  ASSERT_EQ(RegisterServerLibrary(KQ_TEST_SERVER_LIB), S_OK);
  ASSERT_EQ(CreateObjectByProgID("kqtest.greeter", obj), S_OK);
  PutByName(obj.get(), "name", Variant::FromString("Ann"));
  EXPECT_EQ(VariantToString(InvokeByName(obj.get(), "GREET", DISPATCH_METHOD)), "Hello, Ann");

  // obj is still held at this point: unregistering ends new creations by ProgID and does not wait
  // for existing objects to go.
  ASSERT_EQ(RegisterServerLibrary(KQ_TEST_SERVER_LIB, /*unregister=*/true), S_OK);
  Ref<IDispatch> gone;
  EXPECT_EQ(CreateObjectByProgID("KqTest.Greeter", gone), CO_E_CLASSSTRING);
}

TEST_F(RegistryTest, BrokenRegistrationsFailWithTheirCodes) {
  // A registration can be written for a library that does not exist. The missing file is noticed
  // only when an object is to be created.
  ASSERT_EQ(WriteServerRegistration("{AAAAAAAA-0000-0000-0000-000000000001}", "Test.Missing",
                                    dir_.File("no-such-library.so"), "Free"),
            S_OK);
  Ref<IDispatch> obj;
  EXPECT_EQ(CreateObjectByProgID("Test.Missing", obj), CO_E_DLLNOTFOUND);
  EXPECT_EQ(RegisterServerLibrary(dir_.File("no-such-library.so")), CO_E_DLLNOTFOUND);
  // Looking up an unregistered class id gives a different code from an unknown ProgID, which is
  // CO_E_CLASSSTRING in the tests above.
  EXPECT_EQ(CreateInstanceOfClass("{AAAAAAAA-0000-0000-0000-00000000FFFF}", obj),
            REGDB_E_CLASSNOTREG);
  EXPECT_FALSE(obj);
}

}  // namespace
}  // namespace kq::platform
