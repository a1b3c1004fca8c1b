/*
 * Builds a trip planner application whose dialogs use many kinds of controls. KindsApplication
 * fills one ApplicationWriter: the Add...Items functions add the objects and arrays, the ...Dialog
 * functions return dialogs whose controls are tied to those items by id, and a report prints the
 * answers. The main agenda then fills Places and runs the dialogs and the report by name. An
 * item's id must therefore match in its block, in the trees and in the controls, and its name must
 * match in the agendas and the report.
 */
#include "tests/support/kinds_app.h"

#include <string>
#include <utility>
#include <vector>

#include "server/dialogs/control_kinds.h"
#include "server/dialogs/dialog_def.h"
#include "server/dialogs/dialog_props.h"
#include "server/kb/model/decision_tree.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_events.h"
#include "server/kb/model/usc_property.h"
#include "server/kb/model/usc_values.h"
#include "tests/support/block_writer.h"
#include "tests/support/dialog_writer.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/object_writer.h"

namespace kq::testing {

using namespace dialogs;

namespace {

// The display flags the lists and the grid read (object-level system
// properties): a value that is not shown is hidden, not greyed.
constexpr int32_t kAllowBlank = -206, kAllowInvalid = -207, kShowInvalid = -209;
// Season's value ids; Region's.
constexpr int32_t kSummer = 1, kWinter = 2;
// StayDialog's radio buttons count 1 and 2 in this same order, so these ids cannot change alone.
constexpr int32_t kMountains = 1, kLakes = 2;

// A list object whose valid values follow `node`: each branch names the
// values of `node` and the values that fit them. The tree only constrains
// (the person chooses), and what it rules out is hidden.
kb::TUSCObject FollowingList(const char* name, const char* question,
                             const std::vector<const char*>& values, kb::TItemId node,
                             const std::vector<std::pair<int32_t, std::vector<int32_t>>>& branches,
                             uint8_t valueKind = kb::kValueList) {
  kb::TUSCObject obj = NewObject(name, valueKind);
  // The result of the lookup is used unchecked: an object from NewObject must already have the
  // description property.
  kb::SetUSCString(kb::ObjectBlock(obj), *kb::FindUSCProperty(obj, kb::kPropDescription), question);
  // Value ids count from 1 in the order of `values`, and the branches name values by these ids, so
  // reordering the names changes what each branch allows. With no names, as for Guide, nothing is
  // added and the boolean kind supplies its own two values.
  for (size_t n = 0; n < values.size(); ++n)
    kb::AddUSCValue(obj, values[n], static_cast<int32_t>(n + 1));
  obj.tree.outcomeKind = 0;
  obj.tree.nodeItem = node;
  for (const auto& [when, fits] : branches) {
    kb::TTreeBranch& b = kb::AddTreeBranch(obj.tree, 3);
    // `when` is a value id of the node item, while `fits` holds value ids of this object.
    kb::AddBranchValue(b, when);
    for (int32_t value : fits) b.child->outcomes.push_back({value, 0});
  }
  // AddHutsItems makes these same settings for Huts and switches off kAllowBlank as well; keep the
  // two in step.
  SetObjectBool(obj, kb::kPropHasTree, true);
  SetObjectEnum(obj, kb::kPropKnowledgeMode, 1);
  SetObjectEnum(obj, kb::kPropConstraintMode, 2);
  SetObjectBool(obj, kShowInvalid, false);
  SetObjectBool(obj, kAllowInvalid, false);
  return obj;
}

// The sub-kind comes from the object's own value kind, so the two cannot differ. Multiple choice
// is known only from the argument.
void AddObject(ApplicationWriter& app, int32_t id, const kb::TUSCObject& obj,
               bool multiSelect = false) {
  app.AddBlock(id, kb::kBlockObject, obj.name, ObjectRecordBytes(obj),
               ObjectSubKind(obj.valueKind, multiSelect));
}

// Season is the one free choice here; the other four objects each have a tree over it, and so need
// its ids.
void AddTripItems(ApplicationWriter& app) {
  const kb::TItemId season{0, kKindsSeasonId, 0};
  kb::TUSCObject seasons = NewObject("Season", kb::kValueList);
  kb::AddUSCValue(seasons, "Summer", kSummer);
  kb::AddUSCValue(seasons, "Winter", kWinter);
  // A multiple-choice list is no constraint the valid values follow: its
  // invalid values are worked out again whenever the season is answered.
  kb::SetUSCEventCode(seasons, kb::kEventOnUpdate, "@DOCBR Equipment\r\n");
  // The object is turned into record bytes in this call, so its values and event code have to be
  // set before it.
  AddObject(app, kKindsSeasonId, seasons);
  // Summer leaves Hiking and Sailing (1, 2); winter leaves Hiking, Skiing and Skating (1, 3, 4).
  AddObject(
      app, kKindsActivityId,
      FollowingList("Activity", "What will you do?", {"Hiking", "Sailing", "Skiing", "Skating"},
                    season, {{kSummer, {1, 2}}, {kWinter, {1, 3, 4}}}));
  // The only multiple-choice object here, marked by the last argument. Its name is the one
  // Season's update event gives, so renaming it means changing that code too. Boots fit both
  // seasons; the tent and life jacket are for summer, the skis and skates for winter.
  AddObject(app, kKindsEquipmentId,
            FollowingList("Equipment", "What do you take along?",
                          {"Boots", "Tent", "Life jacket", "Skis", "Skates"}, season,
                          {{kSummer, {1, 2, 3}}, {kWinter, {1, 4, 5}}}),
            true);
  // Car and Train fit both seasons, Ferry only summer and Snow coach only winter.
  AddObject(
      app, kKindsTransportId,
      FollowingList("Transport", "How do you travel?", {"Car", "Train", "Ferry", "Snow coach"},
                    season, {{kSummer, {1, 2, 3}}, {kWinter, {1, 2, 4}}}));
  // Yes is value 1, No value 2.
  AddObject(app, kKindsGuideId,
            FollowingList("Guide", "Do you want a guide?", {}, season,
                          {{kSummer, {1, 2}}, {kWinter, {1}}}, kb::kValueBoolean));
}

// Places holds four names; the list's and the drop-down's row numbers go to
// numbers, the multiple-choice list's marks to an array of a row per place.
void AddPlacesItems(ApplicationWriter& app) {
  // Only the size is set here. The agendas assign the four names, so the lists have nothing to
  // offer until those lines have run.
  AddArrayBlock(app, kKindsPlacesId, "Places", 4, 1, 2, 0, 20);
  // Numeric, because they take the number of the chosen row and not the name in it.
  for (const auto& [id, name] :
       {std::pair{kKindsFirstPlaceId, "FirstPlace"}, std::pair{kKindsLastPlaceId, "LastPlace"}})
    AddObject(app, id, NewObject(name, kb::kValueNumeric));
  // Four rows to match Places; a place added there needs a row here, and a cell in the summary
  // report.
  AddArrayBlock(app, kKindsVisitsId, "Visits", 4, 1, 1);
}

void AddWhenItems(ApplicationWriter& app) {
  AddObject(app, kKindsStartDateId, NewObject("StartDate", kb::kValueDate));
  // No decimal places: a whole number.
  AddObject(app, kKindsNightsId, NewObject("Nights", kb::kValueNumeric));
}

// Huts: each in a region (one fits both); the tree over Region is a
// constraint, so the huts of the other region are invalid, and hidden.
void AddHutsItems(ApplicationWriter& app) {
  // Must carry the ids that the hut table and the tree below use for the regions.
  kb::TUSCObject regions = NewObject("Region", kb::kValueList);
  kb::AddUSCValue(regions, "Mountains", kMountains);
  kb::AddUSCValue(regions, "Lakes", kLakes);
  AddObject(app, kKindsRegionId, regions);

  // `region` is only the text shown in the Area column; `regions` holds the ids the tree is built
  // from. Nothing links the two, so both must be changed together.
  struct Hut {
    const char* name;
    const char* region;
    double beds, price;
    std::vector<int32_t> regions;
  };
  // The order sets the value ids: Eagle hut is 1, Forest lodge is 6.
  const Hut huts[] = {
      {"Eagle hut", "Mountains", 12, 45, {kMountains}},
      {"Glacier lodge", "Mountains", 30, 80, {kMountains}},
      {"Pine cabin", "Mountains", 6, 60, {kMountains}},
      {"Reed house", "Lakes", 8, 55, {kLakes}},
      {"Harbour inn", "Lakes", 20, 70, {kLakes}},
      {"Forest lodge", "Both", 16, 50, {kMountains, kLakes}},
  };
  kb::TUSCObject obj = NewObject("Huts", kb::kValueList);
  kb::SetUSCString(kb::ObjectBlock(obj), *kb::FindUSCProperty(obj, kb::kPropDescription), "Huts");
  // Changes the description of the built-in value name property, which is separate from the
  // object's own description above.
  kb::FindUSCValueProperty(obj, kb::kPropValueName)->description = "Hut";
  // Returns the new property's id, not a pointer to it; the loop below looks each property up
  // again by that id.
  auto add = [&obj](const char* name, uint8_t type, const kb::TPropertyTypeInfo& detail) {
    return kb::AddUSCValueProperty(obj, name, name, 0, 0, 0, 0, type, detail, 0, 0, false, 1).id;
  };
  const int32_t region = add("Area", kb::kPropString, kb::StringType(20));
  const int32_t beds = add("Beds", kb::kPropFloat, kb::FloatType(0));
  const int32_t price = add("Price", kb::kPropFloat, kb::FloatType(2));
  int32_t id = 1;
  for (const Hut& h : huts) {
    // Ids run from 1 in table order. The record to fill is fetched with the number AddUSCValue
    // returns, not with the id passed in.
    const int32_t n = kb::AddUSCValue(obj, h.name, id++);
    kb::TValueBlock record = kb::GetUSCValueRecord(obj, n);
    kb::SetUSCString(record, *kb::FindUSCValueProperty(obj, region), h.region);
    kb::SetUSCFloat(record, *kb::FindUSCValueProperty(obj, beds), h.beds);
    kb::SetUSCFloat(record, *kb::FindUSCValueProperty(obj, price), h.price);
  }
  obj.tree.outcomeKind = 0;
  obj.tree.nodeItem = {0, kKindsRegionId, 0};
  // One branch for each region, with the huts that fit it as outcomes: Mountains gets 1, 2, 3 and
  // 6, Lakes gets 4, 5 and 6. Forest lodge is in both.
  for (int32_t r : {kMountains, kLakes}) {
    kb::TTreeBranch& b = kb::AddTreeBranch(obj.tree, 3);
    kb::AddBranchValue(b, r);
    // Starts again at 1 for each region, to follow the ids given out in the loop over the huts
    // above.
    int32_t value = 1;
    for (const Hut& h : huts) {
      for (int32_t fit : h.regions)
        if (fit == r) b.child->outcomes.push_back({value, 0});
      // Counts huts that do not fit as well; otherwise Reed house would be taken for value 1 in
      // the Lakes branch instead of 4.
      ++value;
    }
  }
  SetObjectBool(obj, kb::kPropHasTree, true);
  SetObjectEnum(obj, kb::kPropKnowledgeMode, 1);
  SetObjectEnum(obj, kb::kPropConstraintMode, 2);
  SetObjectBool(obj, kAllowInvalid, false);
  SetObjectBool(obj, kShowInvalid, false);
  SetObjectBool(obj, kAllowBlank, false);
  AddObject(app, kKindsHutsId, obj);
}

// The pace to walk at, and the hours a day at each pace.
void AddPaceItems(ApplicationWriter& app) {
  kb::TUSCObject pace = NewObject("Pace", kb::kValueList);
  // Passes -1 in place of an id of its own: nothing here refers to a pace by id, and the table
  // agenda chooses one by its text.
  for (const char* name : {"Easy", "Steady", "Brisk"}) kb::AddUSCValue(pace, name, -1);
  AddObject(app, kKindsPaceId, pace);
  // Three rows, one for each pace in the order above; the report prints them as Hours[1,1] to
  // Hours[3,1].
  AddArrayBlock(app, kKindsHoursId, "Hours", 3, 1, 1, 1);
}

// A dialog under construction: its controls are added top-level.
class DialogBuilder {
 public:
  // The definition is initialised before anything is set on it, and Add relies on the control list
  // being there afterwards. The name serves as the caption too, and it is what the agendas give
  // after @DO.
  DialogBuilder(const char* name, const char* description, int32_t width, int32_t height) {
    InitDialogDefinition(def_);
    def_.name = name;
    def_.description = description;
    SetStringProp(def_.props, kKeyCaption, name);
    SetIntegerProp(def_.props, kKeyWidth, width);
    SetIntegerProp(def_.props, kKeyHeight, height);
  }
  // Returns the properties of the control just added, which live inside the dialog's vector of
  // controls. The next Add can move that vector, so finish with the reference before adding
  // another control.
  TDialogPropList& Add(uint8_t kind, const char* name, int32_t left, int32_t top, int32_t width,
                       int32_t height, int32_t style = 0) {
    std::vector<TDialogControl>& top_ = *GetControlListProp(def_.props, kKeyControls);
    // The new control is expected at the end of the list, where the next two lines pick it up.
    CreateControl(def_.props, def_.props, top_, kind, style, left, top, width, height);
    top_.back().name = name;
    return top_.back().props;
  }
  // Sets the caption on the reference straight away and does not hand it out; the height is fixed
  // at 20.
  void Label(const char* name, const char* text, int32_t left, int32_t top, int32_t width) {
    SetStringProp(Add(kControlKindLabel, name, left, top, width, 20), kKeyCaption, text);
  }
  // A list or drop-down of a list item that hides the values it rules out.
  void HidingList(const char* name, int32_t item, int32_t left, int32_t top, int32_t width,
                  int32_t height, int32_t style) {
    TDialogPropList& list = Add(kControlKindList, name, left, top, width, height, style);
    SetTiedItemProp(list, kKeyTiedItem, {0, item, 0});
    SetChoiceIndex(list, kKeyExcludeMode, 2);  // HideInvalid
  }
  // ButtonType choices: 1 Ok, 2 Back, 3 Exit.
  void Button(const char* caption, uint32_t type, int32_t left, int32_t top) {
    // The caption is also the control's name, and the size is the same for each button.
    TDialogPropList& button = Add(kControlKindButton, caption, left, top, 70, 24);
    SetStringProp(button, kKeyCaption, caption);
    SetChoiceIndex(button, kKeyButtonType, type);
  }
  // Refers into the builder, so the dialog functions return a copy before their local builder goes
  // away.
  const TDialogDef& def() const { return def_; }

 private:
  TDialogDef def_;
};

// Season comes first, since the four controls after it offer only what the chosen season allows.
TDialogDef TripDialog() {
  DialogBuilder d("Trip", "The season and what it allows", 520, 290);
  d.Label("SeasonLabel", "Season", 10, 10, 120);
  // Added directly and not through HidingList: Season has no tree, so there is nothing to hide.
  TDialogPropList& season = d.Add(kControlKindList, "Seasons", 10, 32, 120, 50, kListStyleListBox);
  SetTiedItemProp(season, kKeyTiedItem, {0, kKindsSeasonId, 0});
  d.Label("ActivityLabel", "Activity", 140, 10, 120);
  d.HidingList("Activities", kKindsActivityId, 140, 32, 120, 90, kListStyleListBox);
  d.Label("EquipmentLabel", "Equipment", 270, 10, 130);
  d.HidingList("Equipment", kKindsEquipmentId, 270, 32, 130, 110, kListStyleListBox);
  d.Label("TransportLabel", "Transport", 10, 156, 80);
  d.HidingList("Transports", kKindsTransportId, 90, 154, 140, 24, kListStyleDropDownList);
  d.Label("GuideLabel", "Guide", 10, 190, 80);
  d.HidingList("Guides", kKindsGuideId, 90, 188, 80, 24, kListStyleDropDownList);
  d.Button("OK", 1, 430, 180);
  d.Button("Exit", 3, 430, 212);
  return d.def();
}

// Three controls list the same Places array and differ in where the choice goes: two store a row
// number in a numeric object, the third marks rows in Visits.
TDialogDef WhereDialog() {
  DialogBuilder d("Where", "Where the trip goes", 440, 220);
  // `target` must suit `multi`: a numeric object for a single choice, an array with a row per
  // place for several.
  struct ArrayList {
    const char* label;
    const char* name;
    int32_t target, left, height, style;
    bool multi;
  };
  const ArrayList lists[] = {
      {"First place", "First", kKindsFirstPlaceId, 10, 90, kListStyleListBox, false},
      {"Last place", "Last", kKindsLastPlaceId, 150, 24, kListStyleDropDownList, false},
      {"Places to visit", "Visit", kKindsVisitsId, 290, 90, kListStyleListBox, true},
  };
  for (const ArrayList& l : lists) {
    d.Label((std::string(l.name) + "Label").c_str(), l.label, l.left, 10, 130);
    TDialogPropList& list =
        d.Add(kControlKindArrayList, l.name, l.left, 32, 130, l.height, l.style);
    // Two ties with different roles: the first item supplies the rows to show, the second receives
    // the choice.
    SetTiedItemProp(list, kKeyArrayTiedItem, {0, kKindsPlacesId, 0});
    SetTiedItemProp(list, kKeyIndexVariable, {0, l.target, 0});
    SetBooleanProp(list, kKeyMultiSel, l.multi);
  }
  d.Button("OK", 1, 350, 140);
  d.Button("Back", 2, 350, 172);
  return d.def();
}

// Each input is tied through the key of its own control kind, not the kKeyTiedItem that the lists
// use.
TDialogDef WhenDialog() {
  DialogBuilder d("When", "When and how long", 300, 170);
  d.Label("DateLabel", "Start", 10, 14, 90);
  TDialogPropList& date = d.Add(kControlKindDate, "Start", 100, 10, 110, 24);
  SetTiedItemProp(date, kKeyDateTiedItem, {0, kKindsStartDateId, 0});
  SetChoiceIndex(date, kKeyDateMode, 0);  // up and down buttons
  d.Label("NightsLabel", "Nights", 10, 48, 90);
  SetTiedItemProp(d.Add(kControlKindNumeric, "Nights", 100, 44, 60, 24, kNumericStyleEditBox),
                  kKeyNumericTiedItem, {0, kKindsNightsId, 0});
  d.Button("OK", 1, 210, 80);
  d.Button("Back", 2, 210, 110);
  return d.def();
}

TDialogDef StayDialog() {
  DialogBuilder d("Stay", "Where to stay", 480, 270);
  const char* regions[] = {"Mountains", "Lakes"};
  // n is both the value id and the position: button 1 starts at 10, button 2 at 10 + 1 * 110 =
  // 120.
  for (int32_t n = 1; n <= 2; ++n) {
    TDialogPropList& radio =
        d.Add(kControlKindRadio, regions[n - 1], 10 + (n - 1) * 110, 10, 100, 20);
    SetStringProp(radio, kKeyCaption, regions[n - 1]);
    // Both buttons are tied to Region, which makes them one choice between its two values.
    SetTiedItemProp(radio, kKeyTiedItem, {0, kKindsRegionId, 0});
    // Text and id must match the values AddHutsItems gives Region.
    SetValueProp(radio, kKeyValue, regions[n - 1], n);
  }
  // Shows Huts, whose tree follows Region, so the radio buttons above decide which huts the grid
  // may offer.
  TDialogPropList& grid = d.Add(kControlKindUSCList, "HutGrid", 10, 40, 450, 150);
  SetTiedItemProp(grid, kKeyGridTiedItem, {0, kKindsHutsId, 0});
  SetBooleanProp(grid, kKeyHasCaption, true);
  SetBooleanProp(grid, kKeyDynamicVals, true);
  d.Button("OK", 1, 310, 200);
  d.Button("Back", 2, 390, 200);
  return d.def();
}

// Has only a heading and a button: no control here is tied to Pace or Hours. Of the two agendas,
// only kKindsTableAgenda runs it.
TDialogDef WalkingDialog() {
  DialogBuilder d("Walking", "How fast and how long a day", 340, 200);
  d.Label("Heading", "The pace, and the hours a day at each pace", 10, 10, 300);
  d.Button("OK", 1, 250, 140);
  return d.def();
}

}  // namespace

// Two columns: the paces, one to choose, and the hours of each, edited.
const char kKindsPaceTable[] =
    "V,12,910,6,0,10,1,36,2,300,3,130,"
    "18,2,,0,Pace,0,120,\"Pace\",1,Hours,0,100,\"Hours a day\",7,1";

// The assignments come before @DO Where, whose lists read Places. Walking is left out, so this
// agenda sets neither Pace nor Hours, though the report prints both.
const char kKindsMainAgenda[] =
    "@REM Main agenda: the trip and where to stay\r\n"
    "@ASSIGN Places[1,1] = 'Alps'\r\n"
    "@ASSIGN Places[2,1] = 'Lakes'\r\n"
    "@ASSIGN Places[3,1] = 'Coast'\r\n"
    "@ASSIGN Places[4,1] = 'Forest'\r\n"
    "@DO Trip\r\n"
    "@DO Where\r\n"
    "@DO When\r\n"
    "@DO Stay\r\n"
    "@DO Summary\r\n";

// The same course as the main agenda, with Walking before the report. Pace is set to 'Steady'
// first, so the dialog opens with a pace already chosen.
const char kKindsTableAgenda[] =
    "@ASSIGN Places[1,1] = 'Alps'\r\n"
    "@ASSIGN Places[2,1] = 'Lakes'\r\n"
    "@ASSIGN Places[3,1] = 'Coast'\r\n"
    "@ASSIGN Places[4,1] = 'Forest'\r\n"
    "@DO Trip\r\n"
    "@DO Where\r\n"
    "@DO When\r\n"
    "@DO Stay\r\n"
    "@ASSIGN Pace = 'Steady'\r\n"
    "@DO Walking\r\n"
    "@DO Summary\r\n";

AppFileWriter KindsApplication() {
  return KindsApplication(kKindsMainAgenda);
}

// The agenda text is the only thing that varies; the items, dialogs and report are the same for
// each caller.
AppFileWriter KindsApplication(const char* mainAgenda) {
  ApplicationWriter app;
  // The header's module list below repeats the same three numbers; keep the two equal.
  app.store().SetModules({{"Planner", {0, 100, 0}}});
  kb::tAppHeader& h = app.header();
  h.title = "Trip planner";
  h.mainAgendaText = mainAgenda;
  // Marks the agenda text as commands, the form both agendas are written in.
  h.mainAgendaKind = kb::kProcedureCommands;
  h.modules = {{0, 100, 0}};

  AddTripItems(app);
  AddPlacesItems(app);
  AddWhenItems(app);
  AddHutsItems(app);
  AddPaceItems(app);
  // The dialogs take ids 60 to 63 and 65, because the report has 64. A new block needs an id that
  // neither these nor the kKinds items use.
  AddDialogBlock(app, 60, TripDialog());
  AddDialogBlock(app, 61, WhereDialog());
  AddDialogBlock(app, 62, WhenDialog());
  AddDialogBlock(app, 63, StayDialog());
  AddDialogBlock(app, 65, WalkingDialog());

  kb::TReportBlock summary;
  // Both agendas end with @DO Summary, which finds the report by this name.
  summary.name = "Summary";
  summary.reportText =
      "<HTML><h3>Your trip</h3>\r\n<table>\r\n"
      "<tr><td>Season:</td><td>{Season}</td></tr>\r\n"
      "<tr><td>Activity:</td><td>{Activity}</td></tr>\r\n"
      "<tr><td>Equipment:</td><td>{Equipment}</td></tr>\r\n"
      "<tr><td>Transport:</td><td>{Transport}</td></tr>\r\n"
      "<tr><td>Guide:</td><td>{Guide}</td></tr>\r\n"
      "<tr><td>First place:</td><td>{FirstPlace}</td></tr>\r\n"
      "<tr><td>Last place:</td><td>{LastPlace}</td></tr>\r\n"
      "<tr><td>Visits:</td><td>{Visits[1,1]} {Visits[2,1]} {Visits[3,1]} "
      "{Visits[4,1]}</td></tr>\r\n"
      "<tr><td>Start:</td><td>{StartDate}</td></tr>\r\n"
      "<tr><td>Nights:</td><td>{Nights}</td></tr>\r\n"
      "<tr><td>Region:</td><td>{Region}</td></tr>\r\n"
      "<tr><td>Hut:</td><td>{Huts}</td></tr>\r\n"
      "<tr><td>Pace:</td><td>{Pace}, {Hours[1,1]} {Hours[2,1]} {Hours[3,1]} hours</td></tr>\r\n"
      "</table></HTML>\r\n";
  app.AddBlock(64, kb::kBlockReport, summary.name, ReportBytes(summary));
  return app.Build();
}

}  // namespace kq::testing
