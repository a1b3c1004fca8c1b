#include "server/dialogs/single_step_stop.h"

#include <string>

#include "server/dialogs/description_names.h"
#include "server/dialogs/stops.h"

namespace kq::dialogs {

void SendSingleStepStop(tKqinstance& kq, const kb::TItemId& task, const kb::TItemId& attribute,
                        const kb::TItemId& object, std::string_view line, size_t length,
                        bool& singleStep) {
  std::string stop = "SINGLESTEP,";
  for (const kb::TItemId* id : {&task, &attribute, &object}) stop += ItemNameOf(kq, *id) + ',';
  // The caller's length may run past the line; never past its end.
  if (length > 0 && !line.empty()) stop += QuoteText(line.substr(0, length));
  singleStep = ParseClientAction(kq, HandStop(kq, stop)) == kActionStep;
}

}  // namespace kq::dialogs
