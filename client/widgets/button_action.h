// The settings of a dialog action that a push button or a click area
// carries; the dialog performs the action when the button reports a press.
#pragma once

#include <cstdint>
#include <string>

namespace bremox::widgets {

enum TButtonType : int32_t {
  kButtonOk = 0,
  kButtonBack = 1,
  kButtonExit = 2,
  kButtonAgain = 3,
  kButtonHelp = 4,
  kButtonMacro = 5,
  kButtonSave = 6,
  kButtonHow = 7,
  kButtonPrint = 8,
};

struct TButtonAction {
  int32_t buttonType = kButtonOk;
  bool exitCheck = false;
  int32_t fkeyCode = 0;
  bool isHelpAttOrLit = false;
  std::string helpAttribute;
  int32_t helpLiteral = 0;
  std::string macroProcedure;
  bool macroAutoOk = false;
  bool briefHowText = false;
  std::string invalidAtt, incompleteAtt;
};

}  // namespace bremox::widgets
