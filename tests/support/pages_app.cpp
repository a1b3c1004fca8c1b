/*
 * Puts together a small application in memory for tests to run. PagesApplication fills the header
 * with the opening command text, then adds a block for each object and procedure, and last the
 * dialog that PlannerDialog builds. The dialog reaches objects and procedures by item id, while
 * the command texts use names, so an id or a name changed at one end has to change at the other.
 */
#include "tests/support/pages_app.h"

#include <string>
#include <vector>

#include "server/dialogs/control_kinds.h"
#include "server/dialogs/dialog_def.h"
#include "server/dialogs/dialog_info.h"
#include "server/dialogs/dialog_props.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_events.h"
#include "server/kb/model/usc_values.h"
#include "tests/support/block_writer.h"
#include "tests/support/dialog_writer.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/object_writer.h"

namespace kq::testing {

using namespace dialogs;

namespace {

// The ids go on after the objects' 20 to 25 and must not collide with them.
constexpr int32_t kEnterAlphaId = 30, kLeaveAlphaId = 31, kEnterBetaId = 32, kLeaveBetaId = 33,
                  kGoId = 34, kPlannerId = 40;
// Object-level system properties of the display flags.
constexpr int32_t kIsEnabled = -204, kIsVisible = -205, kAllowBlank = -206;

// The record's bytes are made during the call, so properties and events have to be set on `obj`
// before it. `kind` must be the value kind given to NewObject, since the block's sub-kind is
// worked out from it and not from the object.
void AddObject(ApplicationWriter& app, int32_t id, kb::TUSCObject& obj, uint8_t kind) {
  app.AddBlock(id, kb::kBlockObject, obj.name, ObjectRecordBytes(obj), ObjectSubKind(kind));
}

// Relies on CreateControl appending to `list`, and names the control at its end. The returned
// reference points into that vector: the next control added to the same list may move it, so set
// the properties at once.
TDialogPropList& Add(TDialogDef& def, TDialogPropList& parent, std::vector<TDialogControl>& list,
                     uint8_t kind, const char* name, int32_t left, int32_t top, int32_t width,
                     int32_t height, int32_t style = 0) {
  CreateControl(def.props, parent, list, kind, style, left, top, width, height);
  list.back().name = name;
  return list.back().props;
}

TDialogDef PlannerDialog() {
  TDialogDef def;
  InitDialogDefinition(def);
  def.name = "Planner";
  TDialogPropList& d = def.props;
  SetStringProp(d, kKeyCaption, "Planner");
  SetIntegerProp(d, kKeyWidth, 420);
  SetIntegerProp(d, kKeyHeight, 300);
  std::vector<TDialogControl>& top = *GetControlListProp(d, kKeyControls);

  SetStringProp(Add(def, d, top, kControlKindLabel, "TrailLabel", 10, 10, 180, 20), kKeyCaption,
                "Trail: {Trail}");
  SetStringProp(Add(def, d, top, kControlKindLabel, "ChangesLabel", 200, 10, 180, 20), kKeyCaption,
                "Width changes: {Changes}");
  SetStringProp(Add(def, d, top, kControlKindLabel, "WidthLabel", 10, 40, 80, 20), kKeyCaption,
                "Width");
  SetTiedItemProp(
      Add(def, d, top, kControlKindNumeric, "Width", 100, 38, 80, 24, kNumericStyleEditBox),
      kKeyNumericTiedItem, {0, kPagesWidthId, 0});

  // `tab` and `pages` reach into the last element of `top`, so the work on the pages is finished
  // before SizeLabel goes into `top`, which may move the elements.
  TDialogPropList& tab = Add(def, d, top, kControlKindTab, "Pages", 10, 72, 280, 110);
  std::vector<TDialogTabPage>& pages = *GetTabSheetsProp(tab, kKeyTabSheets);
  // A new tab control is expected to bring its first page along; AddTabPage makes the second,
  // pages[1].
  pages[0].caption = "Alpha";
  AddTabPage(pages, "Beta");
  SetTiedItemProp(pages[0].props, kKeyPageOnEnter, {0, kEnterAlphaId, 0});
  SetTiedItemProp(pages[0].props, kKeyPageOnExit, {0, kLeaveAlphaId, 0});
  SetTiedItemProp(pages[1].props, kKeyPageOnEnter, {0, kEnterBetaId, 0});
  SetTiedItemProp(pages[1].props, kKeyPageOnExit, {0, kLeaveBetaId, 0});
  SetStringProp(Add(def, tab, pages[0].controls, kControlKindLabel, "LengthLabel", 8, 10, 80, 20),
                kKeyCaption, "Length");
  SetTiedItemProp(Add(def, tab, pages[0].controls, kControlKindNumeric, "Length", 96, 8, 80, 24,
                      kNumericStyleEditBox),
                  kKeyNumericTiedItem, {0, kPagesLengthId, 0});
  TDialogPropList& gift =
      Add(def, tab, pages[1].controls, kControlKindCheckBox, "Gift", 8, 8, 140, 20);
  SetStringProp(gift, kKeyCaption, "Gift wrap");
  SetTiedItemProp(gift, kKeyTiedItem, {0, kPagesGiftId, 0});

  SetStringProp(Add(def, d, top, kControlKindLabel, "SizeLabel", 10, 196, 80, 20), kKeyCaption,
                "Size:");
  SetTiedItemProp(Add(def, d, top, kControlKindDate, "Size", 100, 194, 120, 24), kKeyDateTiedItem,
                  {0, kPagesSizeId, 0});

  const struct {
    const char* name;
    uint32_t type;
    int32_t top;
  } buttons[] = {{"OK", kButtonOk, 80}, {"Go", kButtonMacro, 110}, {"Exit", kButtonExit, 140}};
  for (const auto& b : buttons) {
    TDialogPropList& button = Add(def, d, top, kControlKindButton, b.name, 320, b.top, 80, 24);
    SetStringProp(button, kKeyCaption, b.name);
    SetChoiceIndex(button, kKeyButtonType, b.type);
    if (b.type == kButtonMacro) SetTiedItemProp(button, kKeyMacro, {0, kGoId, 0});
  }
  return def;
}

}  // namespace

AppFileWriter PagesApplication() {
  ApplicationWriter app;
  app.store().SetModules({{"Pages", {0, 100, 0}}});
  kb::tAppHeader& h = app.header();
  h.title = "Page planner";
  // Changes gets its 0 before Width gets a value, so Width's update event, which adds 1 to
  // Changes, has a number to start from.
  h.mainAgendaText =
      "@ASSIGN Trail = 0\r\n"
      "@ASSIGN Changes = 0\r\n"
      "@ASSIGN Width = 10\r\n"
      "@ASSIGN Length = 5\r\n"
      "@DO Planner\r\n"
      "@MESSAGE 'Trail ' + Trail + ', changes ' + Changes\r\n";
  h.mainAgendaKind = kb::kProcedureCommands;
  h.modules = {{0, 100, 0}};

  kb::TUSCObject trail = NewObject("Trail", kb::kValueNumeric);
  AddObject(app, kPagesTrailId, trail, kb::kValueNumeric);
  kb::TUSCObject width = NewObject("Width", kb::kValueNumeric);
  SetObjectBool(width, kb::kPropHasEvents, true);
  // The event goes in with empty code, and SetUSCEventCode then names it by its kind, so the order
  // matters.
  kb::AddUSCEvent(width, "OnUpdate", kb::kEventOnUpdate, "");
  kb::SetUSCEventCode(width, kb::kEventOnUpdate,
                      "FUNCTION ():N\r\n"
                      "@ASSIGN Changes = Changes + 1\r\n"
                      "@RETURN 1\r\n");
  AddObject(app, kPagesWidthId, width, kb::kValueNumeric);
  kb::TUSCObject changes = NewObject("Changes", kb::kValueNumeric);
  AddObject(app, kPagesChangesId, changes, kb::kValueNumeric);
  kb::TUSCObject length = NewObject("Length", kb::kValueNumeric);
  AddObject(app, kPagesLengthId, length, kb::kValueNumeric);
  kb::TUSCObject gift = NewObject("Gift", kb::kValueBoolean);
  AddObject(app, kPagesGiftId, gift, kb::kValueBoolean);
  // Hidden, yet no blank allowed: nothing the person could complete.
  kb::TUSCObject size = NewObject("Size", kb::kValueDate);
  SetObjectBool(size, kIsVisible, false);
  SetObjectBool(size, kIsEnabled, true);
  SetObjectBool(size, kAllowBlank, false);
  AddObject(app, kPagesSizeId, size, kb::kValueDate);

  // Each run shifts the digits one place to the left, so Trail read from left to right is the
  // order of the runs: digits 1, 2 and 3 take it from 0 to 1, 12 and 123.
  const auto appendDigit = [](int digit) {
    return "@ASSIGN Trail = Trail * 10 + " + std::to_string(digit) + "\r\n";
  };
  AddCommandProcedure(app, kEnterAlphaId, "EnterAlpha", appendDigit(1));
  AddCommandProcedure(app, kLeaveAlphaId, "LeaveAlpha", appendDigit(2));
  AddCommandProcedure(app, kEnterBetaId, "EnterBeta", appendDigit(3));
  AddCommandProcedure(app, kLeaveBetaId, "LeaveBeta", appendDigit(4));
  // The 5 is written before the focus moves, so digits from page procedures that the move sets off
  // stand after it.
  AddCommandProcedure(app, kGoId, "Go", appendDigit(5) + "@SETFOCUS Planner.Length\r\n");
  AddDialogBlock(app, kPlannerId, PlannerDialog());
  return app.Build();
}

}  // namespace kq::testing
