// What the dialog window opens for its widgets: the why-invalid window of a
// list value, a number or a check box, and a value's help link.
#include <QCursor>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>
#include <optional>

#include "client/control/dialog/x_dialog.h"
#include "client/control/windows/why_invalid_form.h"
#include "client/widgets/qt_text.h"
#include "client/widgets/wait_cursor.h"
#include "client/widgets/x_logical.h"

namespace bremox::control {

using namespace bremox::widgets;
namespace kp = kq::platform;

void TXDialog::ShowEntryWhyInvalid(const std::string& item, const std::string& value,
                                   const std::string& title) {
  std::string suggested, selected, description;
  int16_t status = -1;
  {
    WaitCursor wait;
    if (!GuardServerCall([&] {
          status = link_->GetInvalidOutcomeExplanation(name_, item, value, suggested, selected,
                                                       description);
        }))
      return;
  }
  if (status != 0) return;
  // Without a title of its own the entry is named by the item's question
  // and the value, as a list's value is.
  TFrmWhyInvalid form(this, suggested, selected,
                      title.empty() ? description + " - " + value : title);
  form.setObjectName("FrmWhyInvalid");
  form.move(QCursor::pos() + QPoint(10, 15));
  form.exec();
}

void TXDialog::ShowWhyInvalid(TXLogical* w, const QString& name, const QString& title) {
  std::string suggested, selected, description;
  int16_t status = -1;
  {
    WaitCursor wait;
    if (!GuardServerCall([&] {
          status = link_->GetInvalidOutcomeExplanation(name_, w->tiedItem(), FromQString(name),
                                                       suggested, selected, description);
        }))
      return;
  }
  if (status != 0) return;
  TFrmWhyInvalid form(this, suggested, selected, description + " - " + FromQString(title));
  form.setObjectName("FrmWhyInvalid");
  form.move(QCursor::pos() + QPoint(10, 15));
  form.exec();
}

QUrl OpenableLink(const std::string& link) {
  // Only web and mail links and existing local files: never a program.
  QString q = ToQString(link);
  QUrl url(q);
  QString scheme = url.scheme().toLower();
  if (scheme == "http" || scheme == "https" || scheme == "mailto") return url;
  if (!q.isEmpty() && QFileInfo(q).isFile()) return QUrl::fromLocalFile(q);
  return {};
}

void TXDialog::OpenValueLink(TXLogical* w, int32_t index) {
  std::string link;
  if (link_->GetUSClink(w->tiedItem(), index, link) != 0 || link.empty()) return;
  QUrl url = OpenableLink(link);
  if (!url.isEmpty()) QDesktopServices::openUrl(url);
}

}  // namespace bremox::control
