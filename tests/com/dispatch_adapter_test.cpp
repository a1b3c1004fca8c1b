// The dispatch boundary of the server object: every described member answers
// by name and id, calls are checked against the description, and texts cross
// as UTF-16 outside and Windows-1252 inside.
#include "server/com/dispatch_adapter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dispatch.h"
#include "platform/text_case.h"
#include "platform/text_encoding.h"
#include "server/com/server_object.h"

namespace kq::com {
namespace {

using namespace kq::platform;

Ref<ServerObject> NewServer() {
  return Ref<ServerObject>(new ServerObject);
}

DISPID IdOf(IDispatch& object, std::string_view name) {
  std::u16string wide = StringToWide(name);
  DISPID id = 0;
  object.GetIDsOfNames(&wide, 1, 0, &id);
  return id;
}

// Storage for arguments of the declared types; parameters the member writes
// are passed by reference.
struct ArgStore {
  std::u16string texts[9];
  int32_t ints[9] = {};
  double reals[9] = {};
  int16_t flags[9] = {};
  Variant variants[9];

  Variant Make(size_t i, ArgType type, ArgDir dir) {
    const bool byRef = dir != ArgDir::In;
    switch (type) {
      case ArgType::String:
        return byRef ? Variant::RefText(&texts[i]) : Variant::FromText(u"");
      case ArgType::Int16:
        return Variant::FromInt16(0);
      case ArgType::Int32:
        return byRef ? Variant::RefInt32(&ints[i]) : Variant::FromInt32(0);
      case ArgType::Double:
        return byRef ? Variant::RefDouble(&reals[i]) : Variant::FromDouble(0);
      case ArgType::Bool:
        return byRef ? Variant::RefBool(&flags[i]) : Variant::FromBool(false);
      case ArgType::Variant:
      case ArgType::None:
        break;
    }
    return byRef ? Variant::RefVariant(&variants[i]) : Variant();
  }
};

HRESULT Put(IDispatch& object, DISPID id, Variant value, ExcepInfo* excep = nullptr,
            uint32_t* argErr = nullptr) {
  DispParams params;
  params.args.push_back(std::move(value));
  params.namedArgs.push_back(DISPID_PROPERTYPUT);
  return object.Invoke(id, 0, DISPATCH_PROPERTYPUT, params, nullptr, excep, argErr);
}

Variant Get(IDispatch& object, DISPID id) {
  DispParams params;
  Variant result;
  EXPECT_EQ(object.Invoke(id, 0, DISPATCH_PROPERTYGET, params, &result, nullptr, nullptr), S_OK);
  return result;
}

TEST(DispatchAdapter, EveryDescriptionHasItsCodeAndEveryCodeItsDescription) {
  EXPECT_EQ(DispatchAdapter::Instance().Mismatches(), std::vector<std::string>{});
  EXPECT_FALSE(DispatchAdapter::Instance().Members().empty());
}

TEST(DispatchAdapter, EveryDescribedMemberAnswersByNameInAnyCaseAndById) {
  auto server = NewServer();
  const DispatchAdapter& adapter = DispatchAdapter::Instance();
  for (const MemberSpec& spec : adapter.Members()) {
    SCOPED_TRACE(std::string(spec.name));
    EXPECT_EQ(IdOf(*server, spec.name), spec.dispid);
    EXPECT_EQ(IdOf(*server, UpperCase(spec.name)), spec.dispid);
    EXPECT_EQ(IdOf(*server, LowerCase(spec.name)), spec.dispid);

    // Arguments of the declared kinds on an object with nothing loaded: the
    // call reaches the member, which may refuse with its own error, never
    // with a dispatch error.
    ArgStore store;
    DispParams params;
    for (size_t i = spec.paramCount; i-- > 0;) {
      const ParamSpec& p = adapter.Param(spec, i);
      params.args.push_back(store.Make(i, p.type, p.dir));
    }
    const uint16_t flags = spec.access == Access::Method ? DISPATCH_METHOD : DISPATCH_PROPERTYGET;
    Variant result;
    ExcepInfo excep;
    HRESULT hr = server->Invoke(spec.dispid, 0, flags, params, &result, &excep, nullptr);
    EXPECT_TRUE(hr == S_OK || hr == DISP_E_EXCEPTION) << std::hex << hr;
    if (spec.access == Access::PropertyReadWrite) {
      // An indexed property takes its indexes before the value.
      DispParams put;
      put.args.push_back(result);
      put.args.insert(put.args.end(), params.args.begin(), params.args.end());
      put.namedArgs.push_back(DISPID_PROPERTYPUT);
      EXPECT_EQ(
          server->Invoke(spec.dispid, 0, DISPATCH_PROPERTYPUT, put, nullptr, nullptr, nullptr),
          S_OK);
    }
  }
}

// The whole interface: 105 members with the ids 1 to 105, which make 111
// accessors once each writable property's put is counted on its own.
TEST(DispatchAdapter, TheInterfaceIsCompleteWithContiguousIds) {
  const std::span<const MemberSpec> members = DispatchAdapter::Instance().Members();
  ASSERT_EQ(members.size(), 105u);
  std::vector<bool> seen(members.size() + 1, false);
  size_t accessors = 0;
  for (const MemberSpec& spec : members) {
    ASSERT_GE(spec.dispid, 1) << spec.name;
    ASSERT_LE(spec.dispid, static_cast<DISPID>(members.size())) << spec.name;
    EXPECT_FALSE(seen[static_cast<size_t>(spec.dispid)]) << spec.name;
    seen[static_cast<size_t>(spec.dispid)] = true;
    accessors += spec.access == Access::PropertyReadWrite ? 2 : 1;
  }
  EXPECT_EQ(accessors, 111u);
}

TEST(DispatchAdapter, ThinClientMembersKeepTheirIds) {
  auto server = NewServer();
  const std::pair<const char*, DISPID> members[] = {
      {"Start", 96},           {"StartWithCUD", 97},  {"Continue", 98},   {"Request", 99},
      {"RegisterLabels", 100}, {"GetReport", 101},    {"GetValue1", 102}, {"GetValue2", 103},
      {"GetItemData", 104},    {"GetAttValues", 105},
  };
  for (const auto& [name, id] : members) EXPECT_EQ(IdOf(*server, name), id) << name;
}

TEST(DispatchAdapter, UnknownNamesAndIdsGetTheDispatchErrors) {
  auto server = NewServer();
  std::u16string names[] = {u"NoSuchMember", u"InterfaceVersion"};
  DISPID ids[2] = {7, 7};
  EXPECT_EQ(server->GetIDsOfNames(names, 1, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], DISPID_UNKNOWN);
  // Argument names are not published.
  EXPECT_EQ(server->GetIDsOfNames(names + 1, 1, 0, ids), S_OK);
  std::u16string withArg[] = {u"InterfaceVersion", u"x"};
  EXPECT_EQ(server->GetIDsOfNames(withArg, 2, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[1], DISPID_UNKNOWN);

  DispParams none;
  for (DISPID id : {0, -1, 10000})
    EXPECT_EQ(server->Invoke(id, 0, DISPATCH_METHOD, none, nullptr, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
}

TEST(DispatchAdapter, CallsAreCheckedAgainstTheDescription) {
  auto server = NewServer();
  const DISPID version = IdOf(*server, "InterfaceVersion");
  const DISPID client = IdOf(*server, "ClientVersion");

  DispParams extra;
  extra.args.push_back(Variant::FromInt32(1));
  EXPECT_EQ(server->Invoke(version, 0, DISPATCH_PROPERTYGET, extra, nullptr, nullptr, nullptr),
            DISP_E_BADPARAMCOUNT);
  // A read-only property cannot be written.
  EXPECT_EQ(Put(*server, version, Variant::FromInt32(3)), DISP_E_MEMBERNOTFOUND);
  // A put carries its value as the named argument.
  DispParams unnamed;
  unnamed.args.push_back(Variant::FromInt32(3));
  EXPECT_EQ(server->Invoke(client, 0, DISPATCH_PROPERTYPUT, unnamed, nullptr, nullptr, nullptr),
            DISP_E_PARAMNOTFOUND);
  DispParams named;
  named.namedArgs.push_back(5);
  named.args.push_back(Variant());
  EXPECT_EQ(server->Invoke(version, 0, DISPATCH_PROPERTYGET, named, nullptr, nullptr, nullptr),
            DISP_E_NONAMEDARGS);

  // Arguments are coerced to the declared kind; what cannot be is refused
  // with the position of the argument.
  uint32_t argErr = 99;
  EXPECT_EQ(Put(*server, client, Variant::FromText(u"not a number"), nullptr, &argErr),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argErr, 0u);
  EXPECT_EQ(Put(*server, client, Variant::FromText(u"7")), S_OK);
  EXPECT_EQ(Get(*server, client).int32(), 7);
  EXPECT_EQ(Put(*server, client, Variant::FromDouble(4.5)), S_OK);  // halves to even
  EXPECT_EQ(Get(*server, client).int32(), 4);
  int32_t byRef = 9;
  EXPECT_EQ(Put(*server, client, Variant::RefInt32(&byRef)), S_OK);
  EXPECT_EQ(Get(*server, client).int32(), 9);
}

TEST(DispatchAdapter, TextsAreWindows1252InsideAndUtf16Outside) {
  auto server = NewServer();
  const DISPID session = IdOf(*server, "WebSessionID");
  ASSERT_EQ(Put(*server, session, Variant::FromText(u"Caf\u00e9 \u20ac1")), S_OK);
  EXPECT_EQ(server->server().WebSessionID(),
            "Caf\xE9 \x80"
            "1");
  Variant back = Get(*server, session);
  EXPECT_EQ(back.vt(), VT_BSTR);
  EXPECT_EQ(back.text(), u"Caf\u00e9 \u20ac1");
}

// A file name that Windows-1252 cannot hold would reach the engine with '?'
// in place of its letters and name another file or none: every member that
// takes one refuses it, naming it as the caller gave it. Other texts keep
// their '?', and a real '?' in a name is a name. A NUL, which would cut the
// name short unseen, is named as such.
TEST(DispatchAdapter, FileNamesWindows1252CannotHoldAreRefusedWithTheirName) {
  const std::u16string letters = u"/home/u/\u0420\u0430\u0431\u043E\u0447\u0438\u0439/\u6587.kqa";
  const std::u16string nul = std::u16string(u"/home/u/app") + u'\0' + u".kqa";
  const struct {
    std::u16string name;
    std::u16string description;
  } unfits[] = {
      {letters, u"The file name holds characters the engine cannot take: " + letters},
      {nul,
       u"The file name holds a NUL character, which no file name can hold: /home/u/app\\0.kqa"},
  };
  const struct {
    const char* member;
    size_t fileParam;  // the property's value for a put
    bool put;
  } cases[] = {
      {"LoadApplication", 1, false},
      {"LoadConfig", 0, false},
      {"SaveConfig", 0, false},
      {"emb_Load", 0, false},
      {"MaterializeDialogImages", 1, false},
      {"Start", 0, false},
      {"StartWithCUD", 0, false},
      {"GetInvalidExplanation", 0, false},
      {"WhyInvalid", 1, false},
      {"ValidateConfig", 1, false},
      {"KQApath", 0, true},
      {"MapPath", 0, true},
  };
  const DispatchAdapter& adapter = DispatchAdapter::Instance();
  for (const auto& [unfit, description] : unfits)
    for (const auto& c : cases) {
      SCOPED_TRACE(c.member);
      auto server = NewServer();
      const DISPID id = IdOf(*server, c.member);
      const MemberSpec* spec = adapter.Find(id);
      ASSERT_NE(spec, nullptr);
      ExcepInfo excep;
      HRESULT hr;
      if (c.put) {
        hr = Put(*server, id, Variant::FromText(unfit), &excep);
      } else {
        ArgStore store;
        DispParams params;
        for (size_t i = spec->paramCount; i-- > 0;) {
          const ParamSpec& p = adapter.Param(*spec, i);
          params.args.push_back(i == c.fileParam ? Variant::FromText(unfit)
                                                 : store.Make(i, p.type, p.dir));
        }
        Variant result;
        hr = server->Invoke(id, 0, DISPATCH_METHOD, params, &result, &excep, nullptr);
      }
      EXPECT_EQ(hr, DISP_E_EXCEPTION);
      EXPECT_EQ(excep.description, description);
      EXPECT_EQ(excep.scode, E_INVALIDARG);
    }

  auto server = NewServer();
  EXPECT_EQ(Put(*server, IdOf(*server, "WebSessionID"), Variant::FromText(u"\u0420x")), S_OK);
  EXPECT_EQ(server->server().WebSessionID(), "?x");
  EXPECT_EQ(Put(*server, IdOf(*server, "KQApath"), Variant::FromText(u"/srv/?/")), S_OK);
  EXPECT_EQ(server->server().KQApath(), "/srv/?/");
}

TEST(ServerProperties, FoldersKeepAFinalSeparatorAndIgnoreEmptyTexts) {
  struct Case {
    const char* written;
    const char* read;
  };
  const Case cases[] = {
      {"C:\\Data", "C:\\Data\\"},   {"C:\\Data\\", "C:\\Data\\"}, {"/srv/apps", "/srv/apps/"},
      {"/srv/apps/", "/srv/apps/"}, {"relative", "relative/"},
  };
  XServer server;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    server.SetKQApath(c.written);
    server.SetMapPath(c.written);
    EXPECT_EQ(server.KQApath(), c.read);
    EXPECT_EQ(server.MapPath(), c.read);
  }
  server.SetKQApath("");
  server.SetMapPath("");
  EXPECT_EQ(server.KQApath(), "relative/");
  EXPECT_EQ(server.MapPath(), "relative/");
}

TEST(ServerProperties, VersionsAndIdentityNeedNoApplication) {
  XServer server;
  EXPECT_EQ(server.InterfaceVersion(), 10);
  EXPECT_EQ(server.ClientVersion(), 0);
  server.SetClientVersion(-5);
  EXPECT_EQ(server.ClientVersion(), -5);
  EXPECT_EQ(server.GetCurrentKQA(), "");
  // Linked into this test program, the engine's code lives in the program.
  EXPECT_FALSE(server.ModuleFileName().empty());
  EXPECT_EQ(server.ModuleFileName().front(), '/');
}

}  // namespace
}  // namespace kq::com
