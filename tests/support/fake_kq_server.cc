// The fake engine of the client tests (not globbed into kqtestsupport: its
// source ends in .cc; it needs Qt to read the interface description).
#include "tests/support/fake_kq_server.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "platform/class_registry.h"
#include "platform/dispatch.h"
#include "platform/text_case.h"
#include "platform/text_encoding.h"

namespace bremox::testing {
namespace {

using namespace kq::platform;

struct ParamSpec {
  std::string name;
  std::string type;  // string, int16, int32, double, bool, variant
  std::string dir;   // in, inout, out
};

// For a property, params leaves out the assigned value, so a put is counted by its indexes alone.
struct MemberSpec {
  std::string name;
  bool property = false;
  bool writable = false;
  std::vector<ParamSpec> params;  // a property's indexes
};

// A name in the order list that has no description keeps its dispatch id, but it can neither be
// looked up nor invoked. This way the ids of the names after it do not shift.
struct InterfaceSpec {
  std::string clsid;
  std::vector<std::string> order;               // dispatch id - 1
  std::map<std::string, MemberSpec> described;  // by exact name
};

// The description is read on first use and kept for the rest of the process. If the file cannot be
// opened, the exception leaves the static unset and the next call tries again. Text that does not
// parse as JSON gives an empty description, so every member is then unknown.
const InterfaceSpec& Interface() {
  static const InterfaceSpec spec = [] {
    InterfaceSpec s;
    QFile file(KQ_SERVER_INTERFACE_JSON);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read kqserver.json");
    QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    s.clsid = root["clsid"].toString().toStdString();
    for (const auto& v : root["dispatchOrder"].toArray())
      s.order.push_back(v.toString().toStdString());
    QJsonObject members = root["members"].toObject();
    // The group names only structure the file: members of all groups land in one map, and a later
    // member of the same name replaces an earlier one.
    for (auto group = members.begin(); group != members.end(); ++group) {
      for (const auto& mv : group.value().toArray()) {
        QJsonObject m = mv.toObject();
        MemberSpec spec;
        spec.name = m["name"].toString().toStdString();
        if (m.contains("property")) {
          spec.property = true;
          // Any word other than "readwrite" makes the property read-only.
          spec.writable = m["property"].toString() == "readwrite";
        }
        for (const auto& pv : m["params"].toArray()) {
          QJsonObject p = pv.toObject();
          spec.params.push_back({p["name"].toString().toStdString(),
                                 p["type"].toString().toStdString(),
                                 p.contains("dir") ? p["dir"].toString().toStdString() : "in"});
        }
        s.described[spec.name] = spec;
      }
    }
    return s;
  }();
  return spec;
}

// A type word not listed here falls back to VT_VARIANT, for which Check accepts an argument of any
// type.
VARTYPE TypeCode(const std::string& type) {
  if (type == "string") return VT_BSTR;
  if (type == "int16") return VT_I2;
  if (type == "int32") return VT_I4;
  if (type == "double") return VT_R8;
  if (type == "bool") return VT_BOOL;
  return VT_VARIANT;
}

// Gives the text of an argument for the call log. References are followed first, so an argument
// reads the same whether it was passed by value or by reference. A value that has no text form
// shows its type name in angle brackets, so that logging cannot make the call fail.
std::string Render(const Variant& v) {
  Variant value;
  if (Failed(VariantCopyInd(value, v))) return "<bad ref>";
  if (value.vt() == VT_BOOL) return value.boolean() ? "true" : "false";
  try {
    return VariantToString(value);
  } catch (const std::exception&) {
    return "<" + VarTypeName(value.vt()) + ">";
  }
}

// The dispatch object that the client talks to. A call goes from the name lookup to Invoke, which
// checks it against the description, logs it, applies a scripted failure and only then lets Answer
// read or change the model. The model is shared by all objects of one server, and its liveObjects
// count shows a test whether the client has released them.
class FakeServerObject : public RefCounted<IDispatch> {
 public:
  explicit FakeServerObject(std::shared_ptr<FakeModel> model) : model_(std::move(model)) {
    ++model_->liveObjects;
  }
  ~FakeServerObject() override { --model_->liveObjects; }

  // Only the first name is resolved; further entries of ids stay untouched. Case is ignored, and
  // the id is the position in the order list plus one, so the third name gets 3.
  HRESULT GetIDsOfNames(const std::u16string* names, uint32_t count, uint32_t,
                        DISPID* ids) override {
    if (!names || !ids || count == 0) return E_POINTER;
    std::string wanted = WideToString(names[0]);
    const auto& order = Interface().order;
    for (size_t i = 0; i < order.size(); ++i) {
      if (EqualsNoCase(order[i], wanted) && Interface().described.count(order[i])) {
        ids[0] = static_cast<DISPID>(i + 1);
        return S_OK;
      }
    }
    ids[0] = DISPID_UNKNOWN;
    model_->violations.push_back("unknown member " + wanted);
    return DISP_E_UNKNOWNNAME;
  }

  HRESULT Invoke(DISPID id, uint32_t, uint16_t flags, DispParams& params, Variant* result,
                 ExcepInfo* excep, uint32_t*) override {
    const auto& order = Interface().order;
    // Ids start at 1, so zero and negative ids must be turned away before id - 1 is used as an
    // index.
    if (id < 1 || static_cast<size_t>(id) > order.size()) return DISP_E_MEMBERNOTFOUND;
    auto found = Interface().described.find(order[id - 1]);
    if (found == Interface().described.end()) return DISP_E_MEMBERNOTFOUND;
    const MemberSpec& spec = found->second;
    bool put = (flags & DISPATCH_PROPERTYPUT) != 0;
    std::vector<Variant*> args;  // written order
    // Dispatch arguments arrive last first; walking them backwards gives the order of the
    // description, which Check and Answer index by.
    for (auto it = params.args.rbegin(); it != params.args.rend(); ++it) args.push_back(&*it);
    if (put) args.erase(args.begin());  // the named value travels first
    std::string problem = Check(spec, flags, params, args);
    if (!problem.empty()) {
      // A refused call is recorded here and not in calls, and it never reaches the model.
      model_->violations.push_back(spec.name + ": " + problem);
      return DISP_E_TYPEMISMATCH;
    }
    std::string line = spec.name + "(";
    for (size_t i = 0; i < args.size(); ++i) line += (i ? ", " : "") + Render(*args[i]);
    // Assigning 10 to ClientVersion is logged as "ClientVersion(= 10)".
    if (put) line += std::string(args.empty() ? "" : ", ") + "= " + Render(params.args[0]);
    model_->calls.push_back(line + ")");
    // The map is scanned because its keys may be in any case. The call is already logged at this
    // point, so a test still sees a call that was scripted to fail. The scripted code travels in
    // the exception info, while Invoke itself returns DISP_E_EXCEPTION.
    for (const auto& [name, hr] : model_->failure) {
      if (EqualsNoCase(name, spec.name)) {
        if (excep) *excep = {u"", StringToWide(spec.name + " failed"), hr};
        return DISP_E_EXCEPTION;
      }
    }
    // Conversions in Answer throw on values they cannot read. They are turned into a dispatch
    // failure here, since an exception must not cross the interface.
    try {
      Variant out = Answer(spec.name, args, put ? &params.args[0] : nullptr);
      if (result && !put) *result = std::move(out);
      return S_OK;
    } catch (const std::exception& e) {
      if (excep) *excep = {u"", StringToWide(e.what()), E_FAIL};
      return DISP_E_EXCEPTION;
    }
  }

 private:
  // Returns the first problem found, or an empty text when the call is acceptable. The kind of
  // call is tested first, then the argument count, then each argument.
  std::string Check(const MemberSpec& spec, uint16_t flags, const DispParams& params,
                    const std::vector<Variant*>& args) {
    bool put = (flags & DISPATCH_PROPERTYPUT) != 0;
    if (spec.property) {
      if (put && !spec.writable) return "property is read-only";
      if (!put && !(flags & DISPATCH_PROPERTYGET)) return "property called as a method";
      if (put && (params.namedArgs.size() != 1 || params.namedArgs[0] != DISPID_PROPERTYPUT))
        return "put without the named value";
    } else {
      if (!(flags & DISPATCH_METHOD)) return "method used as a property";
      if (!params.namedArgs.empty()) return "named arguments";
    }
    // The count must match before the loop pairs arguments with their descriptions. Answer also
    // relies on it: it reads arguments by fixed position without testing how many there are.
    if (args.size() != spec.params.size())
      return "expected " + std::to_string(spec.params.size()) + " arguments, got " +
             std::to_string(args.size());
    for (size_t i = 0; i < args.size(); ++i) {
      const ParamSpec& p = spec.params[i];
      VARTYPE want = TypeCode(p.type);
      VARTYPE vt = args[i]->vt();
      bool byRef = (vt & VT_BYREF) != 0;
      VARTYPE base = vt & VT_TYPEMASK;
      // Only "inout" and "out" arguments need a reference; an "in" argument may come either way.
      if (p.dir != "in" && !byRef) return p.name + " must be passed by reference";
      // An argument that is itself a variant passes for any described type, as its content is not
      // examined here.
      if (want != VT_VARIANT && base != want && base != VT_VARIANT)
        return p.name + " is " + VarTypeName(base) + ", expected " + p.type;
    }
    return {};
  }

  // Writes through the caller's reference, which is how an output argument gets back to the
  // client.
  static void SetText(Variant* arg, const std::string& text) {
    AssignByRef(*arg, Variant::FromString(text));
  }
  static void SetInt(Variant* arg, int32_t v) { AssignByRef(*arg, Variant::FromInt32(v)); }
  // Reads an argument as text whether it came by value or by reference; Int and Bool do the same
  // for their types.
  static std::string Text(const Variant* arg) {
    Variant v;
    VariantCopyInd(v, *arg);
    return VariantToString(v);
  }
  static int32_t Int(const Variant* arg) {
    Variant v;
    VariantCopyInd(v, *arg);
    return VariantToInt32(v);
  }
  static bool Bool(const Variant* arg) {
    Variant v;
    VariantCopyInd(v, *arg);
    return VariantToBool(v);
  }

  // These belong to the object and not to the shared model, so two objects can load different
  // files and each report its own version.
  std::string loadedFile_, fileVersion_;

  // Finds the status a test has set for a member. Keys may be in any case, so the map is scanned
  // instead of looked up.
  int16_t Scripted(const std::string& member, int16_t otherwise) {
    for (const auto& [name, st] : model_->status)
      if (EqualsNoCase(name, member)) return st;
    return otherwise;
  }

  Variant Status(const std::string& member, int16_t otherwise = 0) {
    return Variant::FromInt16(Scripted(member, otherwise));
  }

  // Plays the engine's part for one checked call. Branches that consult st write their outputs, or
  // replace st with an error of their own, only while it is 0, so a scripted status wins and
  // leaves the outputs alone. Members that answer something other than a status return early. A
  // described member without a branch simply answers st, which is 0 unless scripted.
  Variant Answer(const std::string& m, std::vector<Variant*>& a, Variant* putValue) {
    FakeModel& md = *model_;
    int16_t st = Scripted(m, 0);
    auto lookup = [&](const std::map<std::string, std::string>& map, const std::string& key,
                      Variant* out) {
      auto it = map.find(key);
      if (it == map.end()) {
        // A missing key becomes -20 only if the test has not scripted a status, and the output
        // keeps what the caller put there.
        if (st == 0) st = -20;
        return;
      }
      if (st == 0) SetText(out, it->second);
    };
    if (m == "InterfaceVersion") return Variant::FromInt32(md.interfaceVersion);
    if (m == "ClientVersion") {
      if (putValue) {
        Variant v;
        VariantCopyInd(v, *putValue);
        md.clientVersion = VariantToInt32(v);
        return {};
      }
      return Variant::FromInt32(md.clientVersion);
    }
    if (m == "LoadApplication") {
      // A status scripted for this member takes precedence over loadStatus, even when it is 0.
      int16_t status = Scripted(m, md.loadStatus);
      loadedFile_.clear();
      if (status == 0) loadedFile_ = Text(a[1]);
      // An application file's content stands for its "VERSION" when asked to.
      if (status == 0 && md.versionFromFile) {
        std::ifstream in(loadedFile_, std::ios::binary);
        // A missing file turns a load that would have succeeded into -11.
        if (!in) return Variant::FromInt16(-11);
        std::getline(in, fileVersion_);
      }
      return Variant::FromInt16(status);
    }
    if (m == "SetPostString") {
      md.postString = Text(a[0]);
    } else if (m == "GetPostString") {
      // The engine's post string is always empty.
      if (st == 0) SetText(a[0], "");
    } else if (m == "Run") {
      // The reply is recorded before onRun is called, so the callback finds the current action as
      // the last entry of replies. A scripted status does not hold back the stop: it is written in
      // either case.
      md.replies.push_back(Text(a[0]));
      std::string stop = "END,1";
      if (md.onRun) {
        stop = md.onRun(md, Text(a[0]));
      } else if (!md.stops.empty()) {
        stop = md.stops.front();
        md.stops.pop_front();
      }
      SetText(a[1], stop);
    } else if (m == "GetValue") {
      lookup(md.values, Text(a[0]), a[1]);
    } else if (m == "SetValue") {
      if (st == 0) {
        // The value is stored before the callback runs, so onSetValue sees it in the model and may
        // change it again.
        md.values[Text(a[0])] = Text(a[1]);
        if (md.onSetValue) md.onSetValue(md, Text(a[0]), Text(a[1]));
      }
    } else if (m == "GetAttributeValues") {
      lookup(md.attributeValues, Text(a[0]), a[2]);
    } else if (m == "GetAttributeParam") {
      auto it = md.pauseItems.find(Text(a[0]));
      // An item without an entry is answered with "NO" and not with an error.
      if (st == 0) SetText(a[2], it == md.pauseItems.end() ? "NO" : it->second);
    } else if (m == "GetItemType") {
      auto it = md.itemTypes.find(Text(a[0]));
      if (it == md.itemTypes.end()) {
        if (st == 0) st = -20;
      } else if (st == 0) {
        SetInt(a[1], it->second);
        auto extra = md.itemExtras.find(Text(a[0]));
        // Without an extra the argument is not written, so the caller keeps its own starting
        // value.
        if (extra != md.itemExtras.end()) SetInt(a[2], extra->second);
      }
    } else if (m == "GetValidState") {
      auto it = md.validStates.find(Text(a[0]));
      // An item that is not listed counts as valid, so tests need to list only the invalid ones.
      if (st == 0) AssignByRef(*a[1], Variant::FromBool(it == md.validStates.end() || it->second));
    } else if (m == "GetPrecisionType") {
      return Variant::FromBool(md.precisionType);
    } else if (m == "GetDialogKQA") {
      return Variant::FromString(md.dialogKqa);
    } else if (m == "GetSystemItem") {
      auto it = md.systemItems.find(Text(a[0]));
      // With versionFromFile set, the loaded file's version hides any "VERSION" entry in
      // systemItems. Other items that are missing read as an empty text with status 0.
      if (st == 0 && md.versionFromFile && Text(a[0]) == "VERSION")
        SetText(a[1], fileVersion_);
      else if (st == 0)
        SetText(a[1], it == md.systemItems.end() ? "" : it->second);
    } else if (m == "GetRuntimeMenu") {
      if (st == 0) SetText(a[0], md.runtimeMenu);
    } else if (m == "GetConfigReport") {
      if (st == 0) SetText(a[0], md.configReport);
    } else if (m == "GetDictionaryItem") {
      int32_t entry = Int(a[0]);
      // With three entries, 1 to 3 are answered from positions 0 to 2, while 0 and 4 give -16.
      if (entry < 1 || entry > static_cast<int32_t>(md.dictionary.size())) {
        if (st == 0) st = -16;
      } else if (st == 0) {
        SetText(a[1], md.dictionary[entry - 1]);
      }
    } else if (m == "GetHowText") {
      if (st == 0) SetText(a[0], Bool(a[1]) ? md.howBrief : md.howFull);
    } else if (m == "GetCUDstring") {
      if (st == 0) SetText(a[0], md.cud);
    } else if (m == "ExpandEmbeddedString") {
      // The fake has no embedded expressions: scripted texts only.
      auto it = md.expansions.find(Text(a[0]));
      // The same argument is input and output, so a text without a scripted expansion comes back
      // unchanged.
      if (st == 0 && it != md.expansions.end()) SetText(a[0], it->second);
    } else if (m == "CheckForDisplay") {
      // The result is a Boolean and not a status, so a scripted status has no effect here. The
      // decimals are written only when the answer is true.
      auto it = md.displayDecimals.find(Text(a[0]));
      if (it == md.displayDecimals.end()) return Variant::FromBool(false);
      SetInt(a[1], it->second);
      return Variant::FromBool(true);
    } else if (m == "MaterializeDialogImages") {
      if (st == 0) {
        for (const auto& [name, bytes] : md.dialogImages) {
          // The folder must already exist, because opening a stream creates the file but no
          // directories.
          std::ofstream out(Text(a[1]) + "/" + name, std::ios::binary);
          out << bytes;
        }
      }
    } else if (m == "GetConfigLines") {
      // The flag chooses between the scripted count of selected lines and the number of all lines.
      if (st == 0)
        SetInt(a[1],
               Bool(a[0]) ? md.selectedConfigLines : static_cast<int32_t>(md.configLines.size()));
    } else if (m == "GetConfigLineIndent" || m == "GetConfigLineType" || m == "GetConfigLineName") {
      int32_t line = Int(a[1]);
      // Lines count from 0, unlike dictionary entries: with two lines, 0 and 1 are answered and 2
      // gives -1.
      if (line < 0 || line >= static_cast<int32_t>(md.configLines.size())) {
        if (st == 0) st = -1;
      } else if (st == 0) {
        if (m == "GetConfigLineName")
          SetText(a[2], md.configLines[line]);
        else
          SetInt(a[2], line);
      }
    } else if (m == "GetReportInfo") {
      auto it = md.reports.find(Text(a[0]));
      if (it == md.reports.end()) {
        if (st == 0) st = -20;
      } else if (st == 0) {
        SetText(a[1], it->second.text);
        SetText(a[2], it->second.title);
        SetText(a[3], it->second.params);
      }
    } else if (m == "GetDialogInfo" || m == "GetDialogInfo2") {
      auto it = md.dialogs.find(Text(a[0]));
      // The third argument is read as a flag only for GetDialogInfo2; the test of the name must
      // come first, because in GetDialogInfo that position has no such meaning.
      bool changedOnly = m == "GetDialogInfo2" && Bool(a[2]);
      if (it == md.dialogs.end()) {
        if (st == 0) st = -20;
      } else if (st == 0) {
        // Both members return the text in their last argument, whatever their argument count.
        SetText(a.back(), changedOnly ? it->second.changed : it->second.description);
      }
    } else if (m == "SetTabInfo") {
      return {};
    } else if (m == "GetLogicalInfo") {
      std::string item = Text(a[0]);
      auto it = md.logicalValues.find(item);
      if (it == md.logicalValues.end()) {
        if (st == 0) st = -20;
      } else if (st == 0) {
        SetText(a[1], it->second);
        SetText(a[2], md.validValues[item]);
        // As the engine: an item without a value has its values and valid
        // values written, an empty quoted value and -1.
        auto value = md.values.find(item);
        SetText(a[3], value == md.values.end() ? "\"\"" : value->second);
        if (value == md.values.end()) st = -1;
      }
    } else if (m == "GetValidValues") {
      lookup(md.validValues, Text(a[0]), a[1]);
    } else if (m == "EvaluateAttribute") {
      // Nothing is evaluated: the call succeeds when the item has a value in the model and
      // otherwise gives -20.
      if (st == 0 && !md.values.count(Text(a[0]))) st = -20;
    } else if (m == "GetUSCdata" || m == "GetUSClink") {
      const auto& map = m == "GetUSCdata" ? md.uscData : md.uscLinks;
      // The key is the item with the selector or row number. In uscData, selector 1 holds the
      // selection that the two selection setters write.
      auto it = map.find({Text(a[0]), Int(a[1])});
      if (it == map.end()) {
        if (st == 0) st = -20;
      } else if (st == 0) {
        SetText(a[2], it->second);
      }
    } else if (m == "GetUSCprop") {
      auto it = md.uscProps.find({Text(a[0]), Text(a[1])});
      // A property the object lacks reads as an empty text, as the engine answers.
      if (st == 0) SetText(a[2], it == md.uscProps.end() ? "" : it->second);
    } else if (m == "GetUSCValueFromIndex") {
      auto it = md.uscValueNames.find({Text(a[0]), Int(a[1])});
      if (st == 0) SetText(a[2], it == md.uscValueNames.end() ? "" : it->second);
    } else if (m == "SetUSCselections" || m == "SetUSCselection") {
      // Both setters replace the whole selection. SetUSCselection stores its number as given,
      // while SetUSCselections takes numbers from 1 and stores them from 0: "1,3" becomes "0,2",
      // and an empty list becomes "-1".
      if (st == 0) {
        std::string rows;
        if (m == "SetUSCselection") {
          rows = std::to_string(Int(a[1]));
        } else {
          std::string rest = Text(a[1]);
          while (!rest.empty()) {
            size_t comma = rest.find(',');
            std::string field = rest.substr(0, comma);
            rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
            if (!rows.empty()) rows += ',';
            // A field that is not a number makes stoi throw, which Invoke reports as a failure.
            // The old selection survives, as the model is written only after the loop.
            rows += std::to_string(std::stoi(field) - 1);
          }
          if (rows.empty()) rows = "-1";
        }
        md.uscData[{Text(a[0]), 1}] = rows;
      }
    } else if (m == "DoProcedure") {
      // The key joins both arguments, so item "X" with mode 2 is looked up as "X,2".
      auto it = md.procedureResults.find(Text(a[0]) + "," + std::to_string(Int(a[1])));
      if (it == md.procedureResults.end()) {
        if (st == 0) st = -17;
      } else if (st == 0) {
        AssignByRef(*a[2], Variant::FromDouble(it->second));
      }
    } else if (m == "SetSelectionStatusData") {
      md.selectionStatus.push_back(Text(a[0]));
      return {};
    } else if (m == "IsDlgControlVisible") {
      auto it = md.visibleControls.find(Text(a[0]));
      auto multi = md.multiLineControls.find(Text(a[0]));
      // The multi-line flag is written for hidden and unknown controls too; the visibility is the
      // return value.
      AssignByRef(*a[1], Variant::FromBool(multi != md.multiLineControls.end() && multi->second));
      return Variant::FromBool(it != md.visibleControls.end() && it->second);
    } else if (m == "GetInvalidOutcomeExplanation") {
      // Explanations are found by the second argument; the three texts go out from the fourth
      // argument on.
      auto it = md.explanations.find(Text(a[1]));
      if (it == md.explanations.end()) {
        if (st == 0) st = -1;
      } else if (st == 0) {
        SetText(a[3], it->second.suggested);
        SetText(a[4], it->second.selected);
        SetText(a[5], it->second.description);
      }
    }
    return Variant::FromInt16(st);
  }

  std::shared_ptr<FakeModel> model_;
};

// Creates a new object for each request, all on the same model. Aggregation is refused, and
// LockServer succeeds without keeping a count.
class FakeFactory : public RefCounted<IClassFactory> {
 public:
  explicit FakeFactory(std::shared_ptr<FakeModel> model) : model_(std::move(model)) {}
  HRESULT CreateInstance(IUnknown* outer, Ref<IDispatch>& object) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    object = Ref<IDispatch>(new FakeServerObject(model_));
    return S_OK;
  }
  HRESULT LockServer(bool) override { return S_OK; }

 private:
  std::shared_ptr<FakeModel> model_;
};

}  // namespace

std::vector<std::string> FakeModel::CallsOf(const std::string& member) const {
  std::vector<std::string> out;
  // The opening bracket is part of the comparison, so asking for "GetDialogInfo" does not also
  // return calls of "GetDialogInfo2". Case matters: calls are logged with the spelling of the
  // description.
  for (const auto& c : calls)
    if (c.compare(0, member.size() + 1, member + "(") == 0) out.push_back(c);
  return out;
}

// The factory gets its own share of the model, so the model must exist before registration.
// Construction throws if the interface description cannot be read.
FakeKqServer::FakeKqServer() : model_(std::make_shared<FakeModel>()) {
  RegisterClassObject(Interface().clsid, "korvane.server2k", new FakeFactory(model_), "Free");
}

// Ends only the registration. Objects that the client still holds keep working, because each has
// its own share of the model.
FakeKqServer::~FakeKqServer() {
  RevokeClassObject(Interface().clsid);
}

}  // namespace bremox::testing
