// The dialog definition of a dialog item as the item table and the value
// operations see it: the dialog's property list, whose "Controls" property
// holds the controls, each with its own property list; a tab control's
// "TabSheets" property holds pages with controls of their own. Types only:
// the item table holds these, so this header includes nothing above kb.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/kb/items/item_id.h"

namespace kq::dialogs {

// Property types.
enum : uint8_t {
  kDlgPropInteger = 0,
  kDlgPropReal = 1,
  kDlgPropString = 2,
  kDlgPropBoolean = 3,
  kDlgPropColour = 4,
  kDlgPropChoice = 6,
  kDlgPropControlList = 8,
  kDlgPropTiedItem = 9,
  kDlgPropValue = 10,
  kDlgPropTabPages = 11,
};

// Property keys the engine core uses.
enum : uint8_t {
  kKeyVisible = 25,
  kKeyValue = 47,
  kKeyControls = 56,
  kKeyTabSheets = 59,
  kKeyMultiLine = 69,
};

inline constexpr uint8_t kControlKindTab = 13;

struct TDialogControl;
struct TDialogTabPage;

struct TDialogProp {
  std::string name;
  uint8_t key = 0;
  uint8_t type = kDlgPropInteger;
  int32_t integer = 0;  // integer, colour, value number
  double real = 0;
  std::string text;  // string, value text
  bool boolean = false;
  std::vector<std::string> choices;      // choice
  int32_t selectedChoice = 0;            // 1-based; 0 none
  kb::TItemId tiedItem;                  // tied item
  std::vector<TDialogControl> controls;  // control list
  std::vector<TDialogTabPage> pages;     // tab-page list
};

using TDialogPropList = std::vector<TDialogProp>;

struct TDialogControl {
  int32_t id = 0;
  std::string name;  // at most 40
  uint8_t kind = 0;
  TDialogPropList props;
  bool changed = false;
};

struct TDialogTabPage {
  std::string caption;  // at most 255
  bool visible = true;
  bool allowBlank = false;
  bool allowInvalid = false;
  std::vector<TDialogControl> controls;
  TDialogPropList props;
};

struct TDialogDef {
  TDialogPropList props;  // the dialog's own properties
  bool changed = false;   // set right after reading and when a control property changes
};

}  // namespace kq::dialogs
