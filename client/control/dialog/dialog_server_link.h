// The one seam between a dialog window with its widgets and the engine: the
// widgets' server face (TDialogServer) over the client's ServerLink, and the
// one guard that turns a failed call into one message.
#pragma once

#include <QObject>
#include <functional>
#include <map>
#include <string>

#include "client/control/base/server_link.h"
#include "client/control/base/services.h"
#include "client/widgets/dialog_server.h"

namespace bremox::control {

// Each member is the engine's member of the same name. Unguarded, a failed
// call raises, for the dialog's loops to report once at their edge; guarded
// (for widgets that call the server from their own event handlers), it reads
// as a failed status and is told once for the life of the link.
class TDialogServerLink : public QObject, public bremox::widgets::TDialogServer {
 public:
  enum class Failure { kRaise, kTellOnce };

  TDialogServerLink(ServerLink link, Failure failure, QObject* owner = nullptr);

  ServerLink& link() { return link_; }

  int16_t GetValue(const std::string& name, std::string& value) override;
  int16_t SetValue(const std::string& name, const std::string& value) override;
  int16_t GetItemType(const std::string& name, int32_t& type, int32_t& extra) override;
  int16_t GetAttributeValues(const std::string& item, bool descriptions,
                             std::string& values) override;
  int16_t ExpandEmbeddedString(std::string& text) override;
  int16_t GetLogicalInfo(const std::string& item, std::string& values, std::string& valids,
                         std::string& selection) override;
  int16_t GetValidValues(const std::string& attribute, std::string& valids) override;
  int16_t GetValidState(const std::string& item, bool& valid) override;
  int16_t EvaluateAttribute(const std::string& attribute) override;
  int16_t GetUSCdata(const std::string& item, int16_t selector, std::string& data) override;
  int16_t DoProcedure(const std::string& item, int32_t runMode, double& value) override;
  bool IsDlgControlVisible(const std::string& controlName, bool& multiLine) override;
  bool GetPrecisionType() override;
  bool CheckForDisplay(const std::string& item, int32_t& decimals) override;

  // The dialog window's own members, which its widgets do not call.
  bool IsAssigned() const { return link_.IsAssigned(); }
  int16_t GetSystemItem(const std::string& name, std::string& value);
  int16_t GetDialogInfo(const std::string& name, bool returnHandles, std::string& design);
  int16_t GetDialogInfo2(const std::string& name, bool returnHandles, bool onlyDirty,
                         std::string& design);
  void SetTabInfo(const std::string& dialogName, int32_t value);
  void SetSelectionStatusData(const std::string& status);
  int16_t GetCUDstring(std::string& cud, bool shortCud);
  int16_t GetUSCprop(const std::string& item, const std::string& property, std::string& data);
  int16_t GetUSClink(const std::string& item, int32_t valueId, std::string& data);
  int16_t GetInvalidOutcomeExplanation(const std::string& dialog, const std::string& item,
                                       const std::string& value, std::string& suggested,
                                       std::string& selected, std::string& description);
  std::string DialogPictureFolder();
  int16_t MaterializeDialogImages(const std::string& dialogName, const std::string& basePath);

  // While a description is read nothing reaches the engine that changes an
  // object's display flags (GetUSCdata selector 8): while one of these lives,
  // each object's flags are asked for once and the answer is kept. A call
  // through the seam that may change the engine forgets what was kept.
  class KeptFlags {
   public:
    explicit KeptFlags(TDialogServerLink& link) : link_(link), outer_(link.keepFlags_) {
      link_.keepFlags_ = true;
    }
    ~KeptFlags() {
      link_.keepFlags_ = outer_;
      if (!outer_) link_.keptFlags_.clear();
    }
    KeptFlags(const KeptFlags&) = delete;
    KeptFlags& operator=(const KeptFlags&) = delete;

   private:
    TDialogServerLink& link_;
    bool outer_;
  };

  // Any call through the link (the object grid's own members), under the
  // link's rule for failures.
  template <typename Result, typename Call>
  Result Guard(Result failed, Call call) {
    if (failure_ == Failure::kRaise) return call();
    try {
      return call();
    } catch (const std::exception& e) {
      TellOnce(e);
      return failed;
    }
  }

 private:
  void TellOnce(const std::exception& e);

  ServerLink link_;
  Failure failure_;
  bool told_ = false;
  struct Flags {
    int16_t status;
    std::string words;
  };
  bool keepFlags_ = false;
  std::map<std::string, Flags> keptFlags_;
};

}  // namespace bremox::control
