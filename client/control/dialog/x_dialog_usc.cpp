// The host through which an object grid reaches the server and the dialog
// window (explanations, help links).
#include <QCursor>
#include <QDesktopServices>
#include <QPointer>
#include <memory>

#include "client/control/dialog/x_dialog.h"
#include "client/control/windows/why_invalid_form.h"
#include "client/widgets/x_usc.h"

namespace bremox::control {

using namespace bremox::widgets;

namespace {

// A grid's way to the server and the window. Its server calls go through the
// dialog's seam; the grid calls from its own handlers, so its link tells a
// failure once and reads it as a failed status.
class DialogUSCHost : public TUSCHost {
 public:
  DialogUSCHost(ServerLink server, TXDialog* dialog)
      : link_(std::move(server), TDialogServerLink::Failure::kTellOnce), dialog_(dialog) {}

  int16_t GetUSCprop(const std::string& item, const std::string& property,
                     std::string& data) override {
    return Guarded([&] { return link_.link().GetUSCprop(item, property, data); });
  }
  int16_t GetUSCdata(const std::string& item, int16_t selector, std::string& data) override {
    return link_.GetUSCdata(item, selector, data);
  }
  int16_t SetUSCselections(const std::string& item, const std::string& rows) override {
    return Guarded([&] { return link_.link().SetUSCselections(item, rows); });
  }
  int16_t SetUSCselection(const std::string& item, int32_t row) override {
    return Guarded([&] { return link_.link().SetUSCselection(item, row); });
  }
  int16_t GetUSClink(const std::string& item, int32_t row, std::string& link) override {
    return Guarded([&] { return link_.link().GetUSClink(item, row, link); });
  }
  int16_t GetUSCValueFromIndex(const std::string& item, int16_t index, std::string& name) override {
    return Guarded([&] { return link_.link().GetUSCValueFromIndex(item, index, name); });
  }
  int16_t GetInvalidOutcomeExplanation(const std::string& item, const std::string& value,
                                       std::string& suggested, std::string& selected,
                                       std::string& description) override {
    std::string dialogName = dialog_ ? dialog_->name() : std::string();
    return Guarded([&] {
      return link_.link().GetInvalidOutcomeExplanation(dialogName, item, value, suggested, selected,
                                                       description);
    });
  }
  void ShowWhyInvalid(const std::string& suggested, const std::string& selected,
                      const std::string& title) override {
    TFrmWhyInvalid form(dialog_, suggested, selected, title);
    form.setObjectName("FrmWhyInvalid");
    form.move(QCursor::pos() + QPoint(10, 15));
    form.exec();
  }
  void OpenLink(const std::string& link) override {
    QUrl url = OpenableLink(link);
    if (!url.isEmpty()) QDesktopServices::openUrl(url);
  }

 private:
  // The grid's own members of the server, through the same guard.
  template <typename Call>
  int16_t Guarded(Call call) {
    return link_.Guard<int16_t>(-1, call);
  }

  TDialogServerLink link_;
  QPointer<TXDialog> dialog_;
};

}  // namespace

std::unique_ptr<TUSCHost> TXDialog::MakeUSCHost() {
  return std::make_unique<DialogUSCHost>(link_->link(), this);
}

}  // namespace bremox::control
