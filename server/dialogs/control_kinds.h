// The definition kinds of dialog controls, the default property set
// (template) of each kind and of a new dialog, and the creation of a control
// from its template inside its parent.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "server/kb/items/dialog_definition_model.h"

namespace kq::dialogs {

// Definition kinds (`TDialogControl::kind`); 0 stands for the dialog itself.
enum : uint8_t {
  kControlKindLabel = 1,
  kControlKindList = 2,
  kControlKindButton = 3,
  kControlKindImage = 4,
  kControlKindNumeric = 5,
  kControlKindDate = 6,
  kControlKindCheckBox = 7,
  kControlKindRadio = 8,
  kControlKindHotSpot = 9,
  kControlKindUSCList = 10,
  kControlKindArray = 11,
  kControlKindArrayList = 12,
  // 13 is kControlKindTab (dialog_definition_model.h).
};

// Style variants of CreateControl: lists (kinds 2 and 12) take 0 or 1,
// numeric entries (kind 5) 0 to 2; other variants keep the first style.
enum : int32_t {
  kListStyleListBox = 0,
  kListStyleDropDownList = 1,
  kNumericStyleEditBox = 0,
  kNumericStyleHorzScroll = 1,
  kNumericStyleVertScroll = 2,
};

// Page captions given to InitTabControlProps keep this many characters.
inline constexpr size_t kTabCaptionArgMax = 59;

// Empties the definition and gives it the dialog's template (200 x 100 at
// 0, 0, centred, with a caption and an empty control list).
void InitDialogDefinition(TDialogDef& def);

// Each appends its kind's template to an empty property list.
void InitLabelProps(TDialogPropList& list);
void InitListProps(TDialogPropList& list);
void InitButtonProps(TDialogPropList& list);
void InitImageProps(TDialogPropList& list);
void InitNumericProps(TDialogPropList& list);
void InitDateProps(TDialogPropList& list);
void InitCheckBoxProps(TDialogPropList& list);
void InitRadioProps(TDialogPropList& list);
void InitHotSpotProps(TDialogPropList& list);
void InitUSCListProps(TDialogPropList& list);
void InitArrayProps(TDialogPropList& list);
void InitArrayListProps(TDialogPropList& list);
// One page per caption; ActiveSheet is 1 when there is a page, else 0.
void InitTabControlProps(TDialogPropList& list, std::span<const std::string> captions);

// Adds a control of `kind` to `list` with the lowest free id of the dialog
// and a generated name, fills it with its template and style, sizes it (a
// zero width or height takes the kind's default size) and moves it left and
// up so that it fits into `parent` (the dialog or the container that bounds
// it). Returns the id, or -1 when `root` (the dialog's own list) has no
// control list; nothing is added then. An unknown kind gets an empty
// property list.
int32_t CreateControl(TDialogPropList& root, TDialogPropList& parent,
                      std::vector<TDialogControl>& list, uint8_t kind, int32_t variant,
                      int32_t left, int32_t top, int32_t width, int32_t height);

}  // namespace kq::dialogs
