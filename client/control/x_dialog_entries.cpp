// The dialog window's typed entries: numbers, check boxes and array cells.
// Their creators read the description's pairs; the refresh reads the server
// for them; the entry check and the value written follow each widget's rules.
#include <QApplication>
#include <QCursor>
#include <optional>

#include "client/control/description_pairs.h"
#include "client/control/entry_status.h"
#include "client/control/new_page_control.h"
#include "client/control/services.h"
#include "client/control/why_invalid_form.h"
#include "client/control/x_dialog.h"
#include "client/widgets/fonts.h"
#include "client/widgets/qt_text.h"
#include "client/widgets/reply_fields.h"
#include "client/widgets/system_colours.h"
#include "client/widgets/wait_cursor.h"
#include "client/widgets/x_array_value.h"
#include "client/widgets/x_check_box.h"
#include "client/widgets/x_numeric.h"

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
          status = server_.GetInvalidOutcomeExplanation(name_, item, value, suggested, selected,
                                                        description);
        }))
      return;
  }
  if (status != 0) return;
  TFrmWhyInvalid form(this, suggested, selected, title);
  form.setObjectName("FrmWhyInvalid");
  form.move(QCursor::pos() + QPoint(10, 15));
  form.exec();
}

}  // namespace bremox::control
