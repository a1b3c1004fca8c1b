// The client's one way to the engine: the server object created by its ProgID
// and called late-bound by member name, as every client calls it. One typed
// method per server member; each returns the member's 16-bit status (0
// success) and writes its in-out arguments back. A failed HRESULT raises
// kq::platform::OleException, which the Qt-facing code catches and reports.
//
// Copies share one server object, its cached dispatch ids and its call
// counts: the control, the run object and every window hold a copy, as they
// held a copy of the server Variant.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dispatch.h"

namespace bremox::control {

// The private temporary folder the engine writes a dialog's pictures to.
class PictureFolder;

inline constexpr char kServerProgId[] = "korvane.server2k";

class ServerLink {
 public:
  ServerLink() = default;
  explicit ServerLink(kq::platform::Ref<kq::platform::IDispatch> server);

  // Creates the engine by its ProgID; raises OleException when it cannot.
  static ServerLink CreateByProgId();

  bool IsAssigned() const { return shared_ && shared_->server; }
  kq::platform::IDispatch* object() const { return shared_ ? shared_->server.get() : nullptr; }
  // Drops this copy's hold on the server object (others keep theirs).
  void Reset() { shared_.reset(); }

  int32_t InterfaceVersion();
  int32_t ClientVersion();
  void SetClientVersion(int32_t version);

  int16_t LoadApplication(const std::string& clientKind, const std::string& fileName,
                          bool singleStep);
  int16_t UnloadApplication();
  int16_t SetPostString(const std::string& post);
  int16_t GetPostString(std::string& post);
  int16_t LoadConfig(const std::string& name);
  int16_t SaveConfig(const std::string& name);
  int16_t DoProcedure2(const std::string& command);
  int16_t Run(const std::string& parameters, std::string& returnParams);

  int16_t GetValue(const std::string& name, std::string& value);
  int16_t SetValue(const std::string& name, const std::string& value);
  int16_t GetAttributeValues(const std::string& attribute, bool descriptions, std::string& values);
  int16_t GetAttributeParam(const std::string& item, int32_t param, std::string& value);
  int16_t GetItemType(const std::string& name, int32_t& type, int32_t& extra);
  std::string GetDialogKQA();

  int16_t GetSystemItem(const std::string& name, std::string& value);
  int16_t GetRuntimeMenu(std::string& menu);
  int16_t GetConfigReport(std::string& report);
  int16_t GetDictionaryItem(int32_t entry, std::string& name);
  int16_t AddBreakpoint(const std::string& item);
  int16_t GetHowText(std::string& text, bool brief);
  int16_t GetCUDstring(std::string& cud, bool shortCud);
  int16_t ExpandEmbeddedString(std::string& text);

  int16_t GetConfigLines(bool onlySelected, int32_t& count);
  int16_t GetConfigLineIndent(bool onlySelected, int32_t line, int32_t& indent);
  int16_t GetConfigLineType(bool onlySelected, int32_t line, int32_t& type);
  int16_t GetConfigLineName(bool onlySelected, int32_t line, std::string& name);

  int16_t GetReportInfo(const std::string& name, std::string& text, std::string& title,
                        std::string& params);
  int16_t GetDialogInfo(const std::string& name, bool returnHandles, std::string& design);
  int16_t GetDialogInfo2(const std::string& name, bool returnHandles, bool onlyDirty,
                         std::string& design);
  void SetTabInfo(const std::string& dialogName, int32_t value);
  // Members of the dialog window and its widgets.
  int16_t GetLogicalInfo(const std::string& name, std::string& values, std::string& valids,
                         std::string& selection);
  int16_t GetValidValues(const std::string& attribute, std::string& validValues);
  int16_t GetValidState(const std::string& name, bool& isValid);
  int16_t EvaluateAttribute(const std::string& attribute);
  int16_t GetUSCdata(const std::string& name, int16_t selector, std::string& data);
  int16_t GetUSClink(const std::string& name, int32_t valueId, std::string& data);
  // The object grid's members.
  int16_t GetUSCprop(const std::string& name, const std::string& property, std::string& data);
  int16_t SetUSCselections(const std::string& name, const std::string& indexes);
  int16_t SetUSCselection(const std::string& name, int32_t index);
  int16_t GetUSCValueFromIndex(const std::string& name, int16_t index, std::string& valueName);
  int16_t DoProcedure(const std::string& item, int32_t runMode, double& returnValue);
  void SetSelectionStatusData(const std::string& status);
  bool IsDlgControlVisible(const std::string& controlName, bool& multiLine);
  int16_t GetInvalidOutcomeExplanation(const std::string& dialog, const std::string& item,
                                       const std::string& value, std::string& suggested,
                                       std::string& selected, std::string& description);

  // Members of pictures and text boxes.
  bool GetPrecisionType();
  bool CheckForDisplay(const std::string& item, int32_t& decimals);
  int16_t MaterializeDialogImages(const std::string& dialogName, const std::string& basePath);
  // The private folder that dialogs have the engine write their own pictures
  // to: one for the loaded application, shared by every copy, and removed
  // when the application is loaded or unloaded again or the last copy goes.
  // One that a killed control left is removed when the next one is made.
  // Empty when it cannot be made.
  std::string DialogPictureFolder();

  // Calls made through any copy: all members, or one member by its name.
  uint64_t CallCount() const;
  uint64_t CallCount(std::string_view member) const;

 private:
  struct Shared {
    kq::platform::Ref<kq::platform::IDispatch> server;
    // Each member called: its dispatch id and how often it was called.
    struct Member {
      kq::platform::DISPID id;
      uint64_t calls;
    };
    std::map<std::string, Member, std::less<>> members;
    // By where a member's name text stands: the entry that text found last.
    struct Seen {
      const char* text = nullptr;
      std::string_view name;  // the entry's own key
      Member* member = nullptr;
    };
    std::array<Seen, 64> seen{};
    uint64_t total = 0;
    // The argument list of the last call, kept for its room.
    std::vector<kq::platform::Variant> spareArgs;
    std::shared_ptr<PictureFolder> pictures;
    // The calls under way through this record. A member may end the last
    // hold of the record (and so of the server object) while it runs: the
    // record then goes when the outermost call returns. Counted here, not by
    // holding the record for every call, whose count the processor would
    // have to keep in step across cores; a link, like the engine's
    // interface, is used from one thread.
    int callsUnderWay = 0;
    bool lastHoldEnded = false;
    static void Drop(Shared* s);
  };

  // Arguments in written order: Variants, or what converts to one, which is
  // then made where the call's list keeps it.
  template <class... Args>
  kq::platform::Variant Call(std::string_view member, uint16_t flags, Args&&... args);
  // The call itself, one body for every argument list (a refresh makes
  // calls of several shapes for every control), with `params.args` made.
  kq::platform::Variant Dispatch(Shared& s, std::string_view member, uint16_t flags,
                                 kq::platform::DispParams& params);
  template <class... Args>
  int16_t Status(std::string_view member, Args&&... args);
  Shared& shared();

  std::shared_ptr<Shared> shared_;
};

}  // namespace bremox::control
