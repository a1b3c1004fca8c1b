// The dialog window over the fake engine: descriptions to widgets, the event
// queue, the entry check and its status text, and the ways a dialog ends.
#include "client/control/dialog/x_dialog.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QPaintEngine>
#include <QPlainTextEdit>
#include <QPrintEngine>
#include <QPrinter>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <climits>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "client/control/dialog/new_page_control.h"
#include "client/control/windows/report_forms.h"
#include "client/control/windows/why_invalid_form.h"
#include "client/widgets/i_button.h"
#include "client/widgets/system_colours.h"
#include "client/widgets/x_array_list.h"
#include "client/widgets/x_array_value.h"
#include "client/widgets/x_button.h"
#include "client/widgets/x_check_box.h"
#include "client/widgets/x_date_edit.h"
#include "client/widgets/x_list_box.h"
#include "client/widgets/x_logical.h"
#include "client/widgets/x_numeric.h"
#include "client/widgets/x_radio_button.h"
#include "tests/client/client_test_env.h"
#include "tests/client/control/control_fixture.h"
#include "tests/client/control/description_records.h"

namespace bremox::testing {
namespace {

using namespace bremox::control;
using namespace bremox::widgets;

const std::string kDialogRecord =
    Record(0, 0, {{0, "10"}, {1, "10"}, {2, "410"}, {3, "310"}, {4, "1"}, {5, "\"Choose\""}});

std::string List(int id, const std::string& item, int left, int top, int tab = 0,
                 const Pairs& more = {}) {
  Pairs p = {{0, std::to_string(left)},       {1, std::to_string(top)},
             {2, std::to_string(left + 149)}, {3, std::to_string(top + 79)},
             {7, std::to_string(tab)},        {18, "\"" + item + "\""}};
  p.insert(p.end(), more.begin(), more.end());
  return Record(3, id, p);
}

std::string Button(int id, int type, const std::string& caption, int top, const Pairs& more = {}) {
  Pairs p = {{0, "300"},
             {1, std::to_string(top)},
             {2, "369"},
             {3, std::to_string(top + 23)},
             {5, "\"" + caption + "\""},
             {20, std::to_string(type)}};
  p.insert(p.end(), more.begin(), more.end());
  return Record(6, id, p);
}

std::string Radio(int id, const std::string& item, const std::string& value, int top,
                  const Pairs& more = {}) {
  Pairs p = {{0, "180"},
             {1, std::to_string(top)},
             {2, "279"},
             {3, std::to_string(top + 19)},
             {5, "\"" + value + "\""},
             {18, "\"" + item + "\""},
             {26, "\"" + value + "\""}};
  p.insert(p.end(), more.begin(), more.end());
  return Record(10, id, p);
}

class DialogTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    host.resize(640, 480);
    host.show();
    FakeModel& m = model();
    m.itemTypes = {{"Colour", 1}, {"Size", 1}, {"Extras", 2}, {"Incomplete", 1}, {"Invalid", 1}};
    m.logicalValues["Colour"] = "Red,Red,Green,Green,Blue,Blue";
    m.validValues["Colour"] = "\"Red\",\"Green\"";
    m.values["Colour"] = "\"Red\"";
    m.logicalValues["Size"] = "S,Small,M,Medium,L,Large";
    m.validValues["Size"] = "\"S\",\"M\",\"L\"";
    m.values["Size"] = "";
    m.attributeValues["Incomplete"] = "\"Yes\",\"No\"";
    m.attributeValues["Invalid"] = "\"Yes\",\"No\"";
  }
  void TearDown() override {
    delete dialog;
    ControlTest::TearDown();
  }

  TXDialog* Open(const std::string& description, uint8_t mode = kModeNormal,
                 const std::string& asked = "") {
    model().dialogs["D"] = {description, ""};
    dialog = new TXDialog(&host, false, Path("plan.kqa"), asked, mode, "D1", "D",
                          ServerLink::CreateByProgId());
    RecordReplies(*dialog, handOvers);
    ProcessEvents();
    return dialog;
  }
  template <typename T>
  T* Find(int id) {
    return qobject_cast<T*>(dialog->FindControlById(id));
  }
  std::vector<std::string> Selected(TXLogical* l) {
    std::vector<std::string> out;
    for (const TListEntry& e : l->list()->entries())
      if (e.selected) out.push_back(e.name);
    return out;
  }

  QWidget host;
  TXDialog* dialog = nullptr;
  std::vector<std::string> handOvers;  // "exit code:pending action" at each hand-over
};

// A record's pair count is checked against what is left of the description:
// a count the text cannot hold stops the reading there, one it can is read.
TEST_F(DialogTest, APairCountTheDescriptionCannotHoldStopsTheReading) {
  struct Case {
    int claimed;
    bool refused;
  };
  for (const Case& c : {Case{2, false}, Case{3, false}, Case{4, true}, Case{100000, true}}) {
    SCOPED_TRACE(c.claimed);
    // The label's two pairs are the description's last four fields.
    const std::string label = "V,1,9," + std::to_string(c.claimed) + ",5,\"a label\",10,0";
    Open(Join({kDialogRecord, List(6, "Colour", 20, 120, 1), label}));
    EXPECT_NE(Find<TXLogical>(6), nullptr);
    EXPECT_EQ(dialog->descriptionError().empty(), !c.refused) << dialog->descriptionError();
    delete dialog;
    dialog = nullptr;
  }
}

TEST_F(DialogTest, DescriptionToWidgets) {
  Open(
      Join({kDialogRecord,
            Record(3, 5, {{0, "5"}, {1, "20"}, {2, "10"}, {3, "40"}, {7, "3"}, {18, "\"Colour\""}}),
            List(6, "Colour", 20, 120, 1), List(7, "Size", 200, 120, -1),
            Record(99, 8, {{13, "-11,1,0,0,0,\"Arial\""}, {6, "1,2,3"}, {500, "x"}}),
            Record(1, 9, {{5, "\"a label\""}, {11, "0,0,0"}}), Button(10, 0, "OK", 250)}));
  EXPECT_EQ(dialog->descriptionError(), "");
  EXPECT_EQ(dialog->width(), 398);
  EXPECT_EQ(dialog->height(), 300);
  EXPECT_EQ(Find<TXLogical>(5)->geometry().width(), 6);
  EXPECT_EQ(Find<TXLogical>(5)->geometry().height(), 21);
  // One tied item named twice is registered once; both widgets share its entry.
  EXPECT_EQ(dialog->itemList().size(), 3u);
  EXPECT_EQ(Find<TXLogical>(5)->tag(), Find<TXLogical>(6)->tag());
  // Tab orders 1, 3 in that order; -1 is no tab stop. Unknown kinds are passed over.
  ASSERT_NE(Find<TXButton>(10), nullptr);
  EXPECT_EQ(dialog->controls().front().widget, Find<TXLogical>(7));  // -1 sorts first
  EXPECT_EQ(Find<TXLogical>(7)->list()->focusPolicy(), Qt::ClickFocus);
  EXPECT_EQ(dialog->firstFocusControl(), Find<TXLogical>(6)->list());
  auto position = [&](int id) {
    const auto& c = dialog->controls();
    return std::find_if(c.begin(), c.end(),
                        [&](const auto& e) { return e.widget == Find<QObject>(id); }) -
           c.begin();
  };
  EXPECT_LT(position(6), position(5));
  EXPECT_EQ(Selected(Find<TXLogical>(6)), (std::vector<std::string>{"Red"}));
  SaveScreenshot(dialog, "dialog_description");
}

TEST_F(DialogTest, TabControlPagesAndHiddenTabs) {
  auto tabs = [](int id, int active, const std::vector<int>& visible) {
    Pairs p = {{0, "10"},  {1, "10"}, {2, "300"},
               {3, "200"}, {66, "3"}, {70, std::to_string(active)}};
    for (int i = 0; i < 3; ++i) {
      p.push_back({67, std::to_string(i + 1)});
      p.push_back({68, "\"Page " + std::to_string(i + 1) + "\""});
    }
    for (int v : visible) p.push_back({78, std::to_string(v)});
    // Each page brings two pairs the count does not include.
    Pairs counted(p.begin(), p.end() - 6);
    std::string r = Record(16, id, counted);
    for (auto it = p.end() - 6; it != p.end(); ++it)
      r += "," + std::to_string(it->first) + "," + it->second;
    return r;
  };
  struct Case {
    std::vector<int> visible;
    int shown;  // -1: the control is hidden
  };
  const Case cases[] = {{{1, 0, 1}, 2}, {{1, 0, 0}, 0}, {{0, 0, 0}, -1}};
  for (const Case& c : cases) {
    delete dialog;
    dialog = nullptr;
    Open(Join({kDialogRecord, tabs(20, 2, c.visible)}));
    ASSERT_EQ(dialog->descriptionError(), "");
    TNewPageControl* control = dialog->pageControls().at(0);
    if (c.shown < 0) {
      EXPECT_TRUE(control->isHidden());
    } else {
      EXPECT_EQ(control->currentIndex(), c.shown);
    }
  }
}

TEST_F(DialogTest, DamagedDescriptionsShowWhatWasReadWithOneMessage) {
  std::string whole = Join({kDialogRecord, List(5, "Colour", 10, 10), Radio(6, "Size", "S", 10),
                            Button(7, 0, "OK", 250)});
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    if (whole[cut] != ',') continue;
    delete dialog;
    dialog = nullptr;
    notifier.messages.clear();
    Open(whole.substr(0, cut));
    EXPECT_LE(notifier.messages.size(), 1u) << whole.substr(0, cut);
  }
  // Counts larger than what remains are refused, not trusted.
  delete dialog;
  dialog = nullptr;
  Open(kDialogRecord + ",V,3,5,99999,0,1");
  EXPECT_NE(dialog->descriptionError(), "");
}

TEST_F(DialogTest, RefreshUpdatesByControlIdWithoutMovingTheDialog) {
  model().logicalValues["Extras"] = "A,A,B,B,C,C";
  model().validValues["Extras"] = "\"A\",\"B\",\"C\"";
  Open(Join(
      {kDialogRecord, List(5, "Colour", 10, 10, 1), List(6, "Extras", 200, 10, 2, {{22, "2"}})}));
  QRect before = dialog->geometry();
  model().dialogs["D"].changed =
      Record(0, 0, {{0, "0"}, {1, "0"}, {2, "50"}, {3, "50"}, {5, "\"Again\""}}) + "," +
      Record(3, 5, {{0, "40"}, {7, "3"}}) + "," + Record(3, 6, {{0, "220"}});
  dialog->RefreshControls();
  EXPECT_EQ(dialog->geometry(), before);
  EXPECT_EQ(dialog->caption(), "Again");
  EXPECT_EQ(Find<TXLogical>(5)->geometry().x(), 40);
  ASSERT_EQ(dialog->controls().size(), 2u);
  // A tab order in a refresh belongs to its own control, not the last one made.
  for (const auto& c : dialog->controls())
    EXPECT_EQ(c.tabOrder, c.widget == Find<TXLogical>(5) ? 3 : 2);
  EXPECT_EQ(Find<TXLogical>(6)->list()->max(), 2);  // still a multi-selection list
}

TEST_F(DialogTest, SingleModeEnablesOnlyTheAskedItem) {
  model().validValues["Colour"] = "\"Green\"";  // Red, chosen, is invalid
  Open(Join({kDialogRecord, List(5, "Colour", 10, 10), List(6, "Size", 200, 10, 0, {{19, "1"}})}),
       kModeSingle, "Size");
  EXPECT_FALSE(Find<TXLogical>(5)->list()->isEnabled());
  EXPECT_TRUE(Find<TXLogical>(6)->list()->isEnabled());
  Find<TXLogical>(6)->list()->ClickRow(0);
  // The list that is not asked shows what it holds.
  EXPECT_EQ(Find<TXLogical>(5)->list()->GetSelectedValue(), "\"Red\"");
  SaveScreenshot(dialog, "dialog_single_mode");
  int32_t reason = 0;
  EXPECT_TRUE(dialog->CheckDialogEntries(true, reason));  // the asked item alone decides
}

// A refresh reads each item's values and object flags once, however many
// widgets show the item: a radio group is one item.
TEST_F(DialogTest, ARefreshReadsEachItemOnce) {
  Open(Join({kDialogRecord, List(5, "Colour", 10, 10), Radio(6, "Size", "S", 10),
             Radio(7, "Size", "M", 30), Radio(8, "Size", "L", 50)}));
  model().calls.clear();
  dialog->RefreshControlValues();
  auto reads = [this](const std::string& call) {
    int n = 0;
    for (const std::string& c : model().calls) n += c.rfind(call, 0) == 0;
    return n;
  };
  for (const std::string item : {"Colour", "Size"}) {
    EXPECT_EQ(reads("GetLogicalInfo(" + item + ","), 1) << item;
    EXPECT_EQ(reads("GetUSCdata(" + item + ", 8,"), 1) << item;
  }
}

TEST_F(DialogTest, AChangeGoesToTheServerAsADialogEvent) {
  Open(Join({kDialogRecord, List(5, "Colour", 10, 10)}));
  model().calls.clear();
  TXLogical* colour = Find<TXLogical>(5);
  colour->list()->ClickRow(1);  // Green
  EXPECT_EQ(model().CallsOf("SetValue"), (std::vector<std::string>{"SetValue(Colour, \"Green\")"}));
  EXPECT_EQ(handOvers, (std::vector<std::string>{"99:ACTION=DLGEVENT,Colour,3"}));
  // The server now says Blue is valid too: the refresh shows it.
  model().validValues["Colour"] = "\"Red\",\"Green\",\"Blue\"";
  dialog->RecheckDialog();
  for (const TListEntry& e : colour->list()->entries()) EXPECT_TRUE(e.status.Valid) << e.name;
}

// A click on the value the engine chose keeps it; a double click on the
// chosen value keeps it and completes the dialog, from the mouse as the
// window system sends it (press, release, double click).
TEST_F(DialogTest, ClicksOnTheChosenValueKeepIt) {
  const struct {
    const char* what;
    std::vector<std::string> clicks;
    bool doubleClick;
    std::string value;  // Colour as the engine holds it after
    std::vector<std::string> handOvers;
  } cases[] = {
      {"one click on the engine's choice", {"Red"}, false, "\"Red\"", {}},
      {"a double click on the engine's choice", {}, true, "\"Red\"", {"0:"}},
      {"a double click on the user's choice", {"Green"}, true, "\"Green\"", {"0:"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    delete dialog;
    dialog = nullptr;
    model().values["Colour"] = "\"Red\"";
    Open(Join({kDialogRecord, List(5, "Colour", 10, 10), Button(8, 0, "OK", 250)}));
    TXListBox* list = Find<TXLogical>(5)->list();
    auto at = [&](const std::string& name) {
      for (int row = 0; row < list->count(); ++row)
        if (list->entries()[row].name == name) return list->RowRect(row).center();
      return QPoint();
    };
    for (const std::string& click : c.clicks)
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at(click));
    handOvers.clear();
    if (c.doubleClick) {
      const std::string name = c.value.substr(1, c.value.size() - 2);
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at(name));
      QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at(name));
    }
    EXPECT_EQ(model().values["Colour"], c.value);
    std::vector<std::string> exits;  // the exit codes, the changes' own hand-overs aside
    for (const std::string& h : handOvers)
      if (h.rfind("99:", 0) != 0) exits.push_back(h.substr(0, h.find(':') + 1));
    EXPECT_EQ(exits, c.handOvers);
  }
}

// The engine answers GetLogicalInfo of an item that has no value yet with -1,
// its values and valid values written: the list and the radio buttons still
// offer them, with nothing chosen.
TEST_F(DialogTest, AnItemWithoutAValueStillOffersItsValues) {
  model().values.erase("Size");
  model().validValues["Size"] = "\"S\",\"M\"";
  Open(Join({kDialogRecord, List(5, "Size", 10, 10), Radio(6, "Size", "M", 10),
             Radio(7, "Size", "L", 40)}));
  TXLogical* sizes = Find<TXLogical>(5);
  ASSERT_EQ(sizes->list()->entries().size(), 3u);
  EXPECT_TRUE(Selected(sizes).empty());
  EXPECT_TRUE(Find<TXRadioButton>(6)->isEnabled());
  EXPECT_FALSE(Find<TXRadioButton>(7)->isEnabled());
  EXPECT_FALSE(Find<TXRadioButton>(6)->isChecked());
  // An item the engine does not know stays empty.
  model().logicalValues.erase("Size");
  delete dialog;
  dialog = nullptr;
  Open(Join({kDialogRecord, List(5, "Size", 10, 10)}));
  EXPECT_TRUE(Find<TXLogical>(5)->list()->entries().empty());
}

TEST_F(DialogTest, AFailedSetValueIsReported) {
  Open(Join({kDialogRecord, List(5, "Colour", 10, 10)}));
  model().status["SetValue"] = -20;
  Find<TXLogical>(5)->list()->ClickRow(1);
  ASSERT_FALSE(notifier.messages.empty());
  EXPECT_EQ(notifier.messages.back().text, "Error: Setting Attribute!");
}

TEST_F(DialogTest, ElevenEventsDuringAnExchangeAreAllHandled) {
  std::vector<std::string> records = {kDialogRecord};
  for (int i = 0; i < 12; ++i)
    records.push_back(Radio(100 + i, "Size", i < 3 ? std::string(1, "SML"[i]) : "S", 10 + i * 20));
  Open(Join(records));
  std::vector<TXRadioButton*> radios;
  for (int i = 0; i < 12; ++i) radios.push_back(Find<TXRadioButton>(100 + i));
  bool reported = false;
  model().onSetValue = [&](FakeModel&, const std::string&, const std::string&) {
    if (reported) return;
    reported = true;
    // Eleven different widgets report while the first change is on its way.
    for (int i = 1; i < 12; ++i) dialog->HandleControlEvent(radios[i], true);
    dialog->HandleControlEvent(radios[1], true);  // the same again folds
  };
  model().calls.clear();
  dialog->HandleControlEvent(radios[0], true);
  EXPECT_EQ(model().CallsOf("SetValue").size(), 12u);
}

TEST_F(DialogTest, AChangeMovesAheadOfAButtonPress) {
  Open(Join({kDialogRecord, List(5, "Colour", 10, 10),
             Button(7, 5, "Macro", 250, {{34, "\"Recalc\""}})}));
  TXLogical* colour = Find<TXLogical>(5);
  TXButton* macro = Find<TXButton>(7);
  bool reported = false;
  model().onSetValue = [&](FakeModel&, const std::string&, const std::string&) {
    if (reported) return;
    reported = true;
    dialog->HandleControlEvent(macro, false);
    dialog->HandleControlEvent(colour, true);  // the list widget reports itself
  };
  handOvers.clear();
  colour->list()->ClickRow(1);
  EXPECT_EQ(handOvers,
            (std::vector<std::string>{"99:ACTION=DLGEVENT,Colour,3", "99:ACTION=DLGEVENT,Colour,3",
                                      "5:ACTION=MACRO,Recalc"}));
}

TEST_F(DialogTest, ReasonsCombineOverListsAndObligatoryRadioGroups) {
  model().validValues["Colour"] = "\"Green\"";  // Red, chosen, is invalid
  Open(Join({kDialogRecord, List(5, "Colour", 10, 10), Radio(6, "Size", "S", 10, {{19, "1"}}),
             Radio(7, "Size", "M", 30, {{19, "1"}}),
             Button(8, 0, "OK", 250, {{44, "\"Invalid\""}, {45, "\"Incomplete\""}})}));
  model().calls.clear();
  int32_t reason = 0;
  EXPECT_FALSE(dialog->CheckDialogEntries(false, reason));
  EXPECT_EQ(reason, 3);
  EXPECT_EQ(model().values["Invalid"], "\"Yes\"");
  EXPECT_EQ(model().values["Incomplete"], "\"Yes\"");
  ASSERT_FALSE(model().selectionStatus.empty());
  const std::string& status = model().selectionStatus.back();
  EXPECT_EQ(status.substr(0, status.find("TabSheet")),
            "Size\t0\t1\r\nSize\t0\t1\r\nColour\t1\t0\r\n");
  EXPECT_EQ(status.substr(status.rfind("\r\n") + 2), "D\t0\t0");
}

// A failing entry on a page that does not enforce its kind of failure
// passes; elsewhere it fails, and its page wears the marker.
TEST_F(DialogTest, PagesThatDoNotEnforceLetTheirFailingEntriesPass) {
  struct Case {
    const char* name;
    bool invalidList;   // else an obligatory radio group with nothing chosen
    int page;           // 0: the body
    Pairs notEnforced;  // the tab control's 72 (obligatory) and 74 (invalid) pairs
    bool passes;
    int32_t reason;
    int32_t marker1, marker2;
  };
  const Case cases[] = {
      {"invalid, its page lets it", true, 2, {{74, "0"}, {74, "1"}}, true, 0, 0, 0},
      {"invalid, the other page lets", true, 2, {{74, "1"}, {74, "0"}}, false, 1, 0, 1},
      {"invalid, only incomplete let", true, 2, {{72, "0"}, {72, "1"}}, false, 1, 0, 1},
      {"invalid on the body", true, 0, {{74, "1"}, {74, "1"}}, false, 1, 0, 0},
      {"incomplete, its page lets it", false, 1, {{72, "1"}, {72, "0"}}, true, 0, 0, 0},
      {"incomplete, the other page lets", false, 1, {{72, "0"}, {72, "1"}}, false, 2, 2, 0},
      {"incomplete, only invalid let", false, 1, {{74, "1"}, {74, "1"}}, false, 2, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    delete dialog;
    dialog = nullptr;
    model().validValues["Colour"] = "\"Green\"";  // Red, chosen, is invalid
    const std::string tabs = Record(
        16, 20, With({{0, "10"}, {1, "10"}, {2, "300"}, {3, "200"}, {66, "2"}}, c.notEnforced),
        {{67, "1"}, {68, "\"One\""}, {67, "2"}, {68, "\"Two\""}});
    const std::string page = std::to_string(c.page);
    const std::string entry = c.invalidList ? List(5, "Colour", 10, 40, 0, {{43, page}})
                                            : Radio(6, "Size", "S", 40, {{19, "1"}, {43, page}});
    Open(Join({kDialogRecord, tabs, entry}));
    int32_t reason = -1;
    EXPECT_EQ(dialog->CheckDialogEntries(false, reason), c.passes);
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(dialog->tabMarker(1), c.marker1);
    EXPECT_EQ(dialog->tabMarker(2), c.marker2);
    // The entry's own line tells how it stands whatever its page lets pass
    // (a group's line, the reason as it stood after the group).
    const std::string& status = model().selectionStatus.back();
    EXPECT_EQ(status.substr(0, status.find("TabSheet")),
              c.invalidList ? "Colour\t1\t0\r\n" : "Size\t0\t1\r\n");
  }
}

// Controls inside a control the person cannot see (a hidden tab control) hold
// no one up and have no line, each of them, wherever they stand among the
// controls around them; shown again, each counts.
TEST_F(DialogTest, ControlsInsideAHiddenControlHoldNoOneUp) {
  model().validValues["Colour"] = "\"Green\"";  // Red, chosen, is invalid
  const std::string tabs =
      Record(16, 20, {{0, "10"}, {1, "200"}, {2, "300"}, {3, "400"}, {66, "2"}},
             {{67, "1"}, {68, "\"One\""}, {67, "2"}, {68, "\"Two\""}});
  Open(Join({kDialogRecord, tabs, List(5, "Colour", 10, 40, 0, {{43, "1"}}),
             List(6, "Colour", 10, 10), List(7, "Colour", 10, 40, 0, {{43, "2"}}),
             List(8, "Colour", 10, 130, 0, {{43, "1"}})}));
  const auto lines = [this] {
    const std::string& status = model().selectionStatus.back();
    return status.substr(0, status.find("TabSheet"));
  };
  for (const bool hidden : {true, false, true}) {
    SCOPED_TRACE(hidden ? "hidden" : "shown");
    dialog->pageControls().at(0)->setVisible(!hidden);
    int32_t reason = -1;
    EXPECT_FALSE(dialog->CheckDialogEntries(false, reason));
    EXPECT_EQ(reason, 1);
    std::string expected = "Colour\t1\t0\r\n";
    if (!hidden) expected += expected + expected + expected;
    EXPECT_EQ(lines(), expected);
  }
}

// Which controls the person can see is looked at again after whatever
// hides or shows one between two checks, by every route: the control hidden
// itself, its list hidden within it, its frame hidden, the control moved
// onto a hidden frame, its object flags at a refresh. Each route hides it,
// then shows it again, with a check after each step.
TEST_F(DialogTest, EachCheckSeesWhatHidesOrShowsAControlSinceTheLast) {
  model().validValues["Colour"] = "\"Green\"";  // Red, chosen, is invalid
  Open(Join({kDialogRecord, List(5, "Colour", 10, 10)}));
  auto* list = qobject_cast<TXLogical*>(dialog->FindControlById(5));
  ASSERT_NE(list, nullptr);
  QWidget* page = list->parentWidget();
  auto* frame = new QWidget(page);
  const auto onto = [list](QWidget* parent) {
    list->setParent(parent);
    list->show();
  };
  struct Route {
    const char* what;
    std::function<void()> before, hide, show, after;
  };
  const auto none = [] {};
  const Route routes[] = {
      {"the control itself", none, [&] { list->hide(); }, [&] { list->show(); }, none},
      {"its list", none, [&] { list->list()->hide(); }, [&] { list->list()->show(); }, none},
      {"its frame", [&] { frame->show(), onto(frame); }, [&] { frame->hide(); },
       [&] { frame->show(); }, [&] { onto(page); }},
      {"moved onto a hidden frame", [&] { frame->hide(); }, [&] { onto(frame); },
       [&] { onto(page); }, none},
      {"its object flags", none,
       [&] {
         model().uscData[{"Colour", 8}] = "F,T,T,T,T,T";
         dialog->RecheckDialog();
       },
       [&] {
         model().uscData[{"Colour", 8}] = "T,T,T,T,T,T";
         dialog->RecheckDialog();
       },
       none},
  };
  const auto check = [this] {
    int32_t reason = -1;
    dialog->CheckDialogEntries(false, reason);
    return reason;
  };
  for (const Route& r : routes) {
    SCOPED_TRACE(r.what);
    r.before();
    EXPECT_EQ(check(), 1);  // the invalid choice holds the dialog up
    r.hide();
    EXPECT_EQ(check(), 0);
    r.show();
    EXPECT_EQ(check(), 1);
    r.after();
  }
}

TEST_F(DialogTest, StatusTextWithTwoTabControls) {
  auto tabs = [](int id, int top) {
    // The two pairs of each page are not in the record's count.
    return Record(16, id,
                  {{0, "10"},
                   {1, std::to_string(top)},
                   {2, "300"},
                   {3, std::to_string(top + 80)},
                   {66, "2"}}) +
           ",67,1,68,\"One\",67,2,68,\"Two\"";
  };
  model().validValues["Colour"] = "\"Green\"";
  model().systemItems["SHOWMARKERS"] = "true";
  Open(Join(
      {kDialogRecord, tabs(20, 10), tabs(21, 100), List(5, "Colour", 10, 10, 0, {{43, "2"}})}));
  int32_t reason = 0;
  dialog->CheckDialogEntries(false, reason);
  const std::string& status = model().selectionStatus.back();
  std::string tabLines = status.substr(status.find("TabSheet"));
  EXPECT_EQ(tabLines.substr(0, tabLines.rfind("D\t")),
            "TabSheet\t1\t0\r\n"
            "D.20.TabSheets[1]\t1\t1\r\n\r\n"
            "D.21.TabSheets[1]\t1\t1\r\n\r\n"
            "D.20.TabSheets[2]\t1\t0\r\n\r\n"
            "D.21.TabSheets[2]\t1\t0\r\n\r\n");
  EXPECT_EQ(dialog->tabMarker(2), 1);
  TNewPageControl* first = dialog->pageControls().at(0);
  EXPECT_EQ(first->marker(1), 1);
  EXPECT_FALSE(first->tabIcon(1).isNull());  // the invalid marker shows
  EXPECT_TRUE(first->tabIcon(0).isNull());
  SaveScreenshot(dialog, "dialog_tab_markers");
  // A hidden tab's line says neither, with -1 for each flag; the dialog's
  // line ends the text.
  dialog->pageControls().at(1)->setTabVisible(1, false);
  dialog->CheckDialogEntries(false, reason);
  const std::string& again = model().selectionStatus.back();
  EXPECT_EQ(again.substr(again.find("TabSheet")),
            "TabSheet\t1\t0\r\n"
            "D.20.TabSheets[1]\t1\t1\r\n\r\n"
            "D.21.TabSheets[1]\t1\t1\r\n\r\n"
            "D.20.TabSheets[2]\t1\t0\r\n\r\n"
            "D.21.TabSheets[2]\t-1\t-1\r\n\r\n"
            "D\t1\t0");

  // The next check finds the same markers: the tabs are not laid out or
  // painted again.
  ProcessEvents();
  struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint || e->type() == QEvent::LayoutRequest) ++paints;
      return false;
    }
  } counter;
  for (TNewPageControl* pages : dialog->pageControls())
    pages->tabBar()->installEventFilter(&counter);
  dialog->CheckDialogEntries(false, reason);
  ProcessEvents();
  EXPECT_EQ(first->marker(1), 1);
  EXPECT_EQ(counter.paints, 0);
}

// How the OK button ends a dialog with an empty obligatory list.
TEST_F(DialogTest, ExitTable) {
  struct Case {
    const char* what;
    bool incompleteAtt;
    std::vector<int> answers;
    int32_t exitCode;
    int beeps;
    std::string incomplete;  // the IncompleteAtt item's value afterwards
  };
  const Case cases[] = {
      {"Yes sets the first value and exits", true, {kq::platform::IDYES}, 0, 0, "\"Yes\""},
      {"No stays", true, {kq::platform::IDNO}, -666, 0, "\"Yes\""},  // the check's record
      {"no item to set: refused, saying why", false, {}, -666, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    delete dialog;
    dialog = nullptr;
    model().values.erase("Incomplete");
    notifier.beeps = 0;
    notifier.messages.clear();
    notifier.answers.assign(c.answers.begin(), c.answers.end());
    Pairs ok;
    if (c.incompleteAtt) ok.push_back({45, "\"Incomplete\""});
    Open(Join(
        {kDialogRecord, List(5, "Size", 10, 10, 0, {{19, "1"}}), Button(8, 0, "OK", 250, ok)}));
    Find<TXButton>(8)->click();
    EXPECT_EQ(dialog->exitCode(), c.exitCode);
    EXPECT_EQ(notifier.beeps, c.beeps);
    EXPECT_EQ(model().values["Incomplete"], c.incomplete);
    if (!c.incompleteAtt) {
      ASSERT_EQ(notifier.messages.size(), 1u);
      EXPECT_EQ(notifier.messages[0].text, "Please complete \"Size\" before you go on.");
    }
  }
}

// OK refused without an IncompleteAtt to set: the dialog stays, says which
// entry stops it, and the page that holds the empty obligatory entry is
// marked and brought up.
// SHOWMARKERS is the lists' setting: the tab wears its marker either way.
TEST_F(DialogTest, RefusedOkMarksThePageOfTheEmptyObligatoryEntry) {
  for (const char* showMarkers : {"true", "", "FALSE"}) {
    SCOPED_TRACE(std::string("SHOWMARKERS ") + showMarkers);
    delete dialog;
    dialog = nullptr;
    model().systemItems["SHOWMARKERS"] = showMarkers;
    std::string tabs = Record(16, 20, {{0, "10"}, {1, "10"}, {2, "300"}, {3, "90"}, {66, "2"}}) +
                       ",67,1,68,\"One\",67,2,68,\"Two\"";
    Open(Join({kDialogRecord, tabs, List(5, "Size", 10, 10, 0, {{19, "1"}, {43, "2"}}),
               Button(8, 0, "OK", 250, {})}));
    TNewPageControl* pages = dialog->pageControls().at(0);
    pages->setCurrentIndex(0);
    notifier.beeps = 0;
    notifier.messages.clear();
    Find<TXButton>(8)->click();
    EXPECT_EQ(dialog->exitCode(), -666);
    EXPECT_EQ(notifier.messages.size(), 1u);
    EXPECT_EQ(dialog->tabMarker(2), 2);
    EXPECT_EQ(pages->marker(1), 2);
    EXPECT_FALSE(pages->tabIcon(1).isNull());  // the incomplete marker shows
    EXPECT_TRUE(pages->tabIcon(0).isNull());
    EXPECT_EQ(pages->currentIndex(), 1);
    SaveScreenshot(
        dialog, std::string("dialog_refused_ok_marker_") + (*showMarkers ? showMarkers : "empty"));
  }
}

// A refused OK names the entry that stops it, in the application's words
// where it gives them ("$1" the entry), and leaves the focus on that entry on
// its page.
TEST_F(DialogTest, RefusedOkSaysWhatIsMissingOrInvalid) {
  const struct {
    const char* what;
    bool invalid;  // Colour holds an invalid choice; else Size is empty
    const char* incompleteMessage;
    const char* invalidMessage;
    std::string text;
  } cases[] = {
      {"missing, default words", false, "", "", "Please complete \"Size\" before you go on."},
      {"missing, the application's words", false, "Choose a $1 first.", "unused",
       "Choose a Size first."},
      {"invalid, default words", true, "", "",
       "\"Colour\" holds a value that is not valid here. Change it before you go on; a right "
       "click on a grey entry asks why."},
      {"invalid, the application's words", true, "unused", "$1: $1 does not fit.",
       "Colour: Colour does not fit."},
      {"blank words count as none", false, "  ", "", "Please complete \"Size\" before you go on."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    delete dialog;
    dialog = nullptr;
    model().systemItems["INCOMPLETE_MESSAGE"] = c.incompleteMessage;
    model().systemItems["INVALID_MESSAGE"] = c.invalidMessage;
    model().validValues.erase("Colour");
    model().values.erase("Colour");
    if (c.invalid) {
      model().validValues["Colour"] = "\"Green\"";  // Red, chosen, is invalid
      model().values["Colour"] = "\"Red\"";
    }
    std::string tabs = Record(16, 20, {{0, "10"}, {1, "10"}, {2, "300"}, {3, "90"}, {66, "2"}}) +
                       ",67,1,68,\"One\",67,2,68,\"Two\"";
    Open(Join({kDialogRecord, tabs,
               List(5, c.invalid ? "Colour" : "Size", 10, 10, 0, {{19, "1"}, {43, "2"}}),
               Button(8, 0, "OK", 250, {})}));
    dialog->activateWindow();
    TNewPageControl* pages = dialog->pageControls().at(0);
    pages->setCurrentIndex(0);
    notifier.messages.clear();
    notifier.beeps = 0;
    Find<TXButton>(8)->click();
    EXPECT_EQ(dialog->exitCode(), -666);
    ASSERT_EQ(notifier.messages.size(), 1u);
    EXPECT_EQ(notifier.messages[0].text, c.text);
    EXPECT_EQ(notifier.messages[0].caption, "Choose");
    EXPECT_EQ(notifier.beeps, 0);
    EXPECT_EQ(pages->currentIndex(), 1);
    EXPECT_EQ(QApplication::focusWidget(), Find<TXLogical>(5)->list());
  }
}

// A refused OK names the entry as its label does, without the label's
// colon, and says too many choices as such, not as something to complete.
TEST_F(DialogTest, ARefusedOkNamesTheLabelAndSaysTooManyChoicesAsSuch) {
  auto label = [](int id, int top, const std::string& text) {
    return Record(1, id, Bounds(10, top, 120, 20, {{5, "\"" + text + "\""}}));
  };
  const struct {
    const char* what;
    std::string entries;
    std::string text;
  } cases[] = {
      {"a label with a colon",
       Join({label(4, 10, "Size:"), List(5, "Size", 140, 10, 0, {{19, "1"}})}),
       "Please complete \"Size\" before you go on."},
      {"three chosen where two are taken",
       Join({label(4, 10, "Choose your extras (one or two)"),
             List(5, "Extras", 140, 10, 0, {{19, "1"}, {21, "1"}, {22, "2"}})}),
       "\"Choose your extras (one or two)\" takes at most 2 choices, and 3 are chosen. Take one "
       "away before you go on."},
  };
  model().logicalValues["Extras"] = "A,Bell,B,Lamp,C,Rack";
  model().validValues["Extras"] = "\"A\",\"B\",\"C\"";
  model().values["Extras"] = "\"A\",\"B\",\"C\"";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    delete dialog;
    dialog = nullptr;
    Open(Join({kDialogRecord, c.entries, Button(8, 0, "OK", 250, {})}));
    notifier.messages.clear();
    Find<TXButton>(8)->click();
    EXPECT_EQ(dialog->exitCode(), -666);
    ASSERT_EQ(notifier.messages.size(), 1u);
    EXPECT_EQ(notifier.messages[0].text, c.text);
  }
}

TEST_F(DialogTest, ExitProcedureAnswers) {
  model().systemItems["DLGEXITPROC"] = "CheckAll";
  struct Case {
    int32_t answer;
    int32_t exitCode;
  };
  for (const Case& c : {Case{1, 0}, Case{2, 0}, Case{0, -666}}) {
    delete dialog;
    dialog = nullptr;
    handOvers.clear();
    Open(Join({kDialogRecord, List(5, "Colour", 10, 10), Button(8, 0, "OK", 250)}));
    Find<TXButton>(8)->click();
    EXPECT_EQ(handOvers, (std::vector<std::string>{"99:ACTION=EXITPROC"}));
    dialog->ExitProcAnswer(c.answer);
    EXPECT_EQ(dialog->exitCode(), c.exitCode) << c.answer;
  }
}

TEST_F(DialogTest, ExitButtonConfirmation) {
  struct Case {
    const char* confirm;
    size_t questions;
  };
  for (const Case& c : {Case{"false", 0}, Case{"", 1}, Case{"TRUE", 1}}) {
    delete dialog;
    dialog = nullptr;
    notifier.messages.clear();
    notifier.answers = {kq::platform::IDYES};
    model().systemItems["EXITCONFIRM"] = c.confirm;
    model().systemItems["EXITTEXT"] = "Leave?";
    Open(Join({kDialogRecord, Button(8, 2, "Exit", 250, {{30, "1"}})}));
    Find<TXButton>(8)->click();
    EXPECT_EQ(notifier.messages.size(), c.questions) << c.confirm;
    if (c.questions) {
      EXPECT_EQ(notifier.messages[0].text, "Leave?");
    }
    EXPECT_EQ(dialog->exitCode(), 2);
    EXPECT_TRUE(dialog->isHidden());
  }
}

TEST_F(DialogTest, AgainAnsweredNo) {
  notifier.answers = {kq::platform::IDNO};
  Open(Join({kDialogRecord, Button(8, 3, "Again", 250)}));
  Find<TXButton>(8)->click();
  EXPECT_EQ(dialog->exitCode(), -3);
  EXPECT_EQ(notifier.messages.at(0).text, "Run again with defaults?");
}

TEST_F(DialogTest, FunctionKeysClickOnlyEnabledButtonsThatShow) {
  // Push buttons and click areas alike: F5 presses the enabled ones of 116
  // that show; hidden ones (an Exit button among them) take no key.
  auto area = [](int id, int top, const Pairs& more, bool visible = true) {
    Pairs p = {
        {0, "10"}, {1, std::to_string(top)}, {2, "60"}, {3, std::to_string(top + 20)}, {20, "5"}};
    p.insert(p.end(), more.begin(), more.end());
    return Record(14, id, p, visible);
  };
  auto hidden = [](std::string record) { return "I" + record.substr(1); };
  Open(Join({kDialogRecord, List(5, "Colour", 10, 10),
             Button(7, 5, "On", 200, {{29, "116"}, {34, "\"A\""}, {39, "1"}}),
             Button(8, 5, "Off", 250, {{29, "116"}, {34, "\"B\""}, {39, "0"}}),
             area(9, 100, {{29, "116"}, {34, "\"C\""}, {39, "1"}}),
             area(10, 130, {{29, "116"}, {34, "\"D\""}, {39, "0"}}),
             area(11, 160, {{29, "117"}, {34, "\"E\""}, {39, "1"}}),
             hidden(Button(12, 2, "Exit", 150, {{29, "116"}, {39, "1"}})),
             hidden(Button(13, 5, "Hid", 100, {{29, "116"}, {34, "\"F\""}, {39, "1"}})),
             area(14, 190, {{29, "116"}, {34, "\"G\""}, {39, "1"}}, false)}));
  ASSERT_FALSE(Find<TIButton>(10)->isEnabled());
  ASSERT_TRUE(Find<TXButton>(12)->isHidden());
  ASSERT_TRUE(Find<TIButton>(14)->isHidden());
  Find<TXLogical>(5)->list()->setFocus();
  handOvers.clear();
  QTest::keyClick(Find<TXLogical>(5)->list(), Qt::Key_F5);
  EXPECT_EQ(handOvers, (std::vector<std::string>{"5:ACTION=MACRO,A", "5:ACTION=MACRO,C"}));
  EXPECT_NE(dialog->exitCode(), 2);
  // A disabled click area stays still however its click arrives.
  handOvers.clear();
  Find<TIButton>(10)->PerformClick();
  EXPECT_TRUE(handOvers.empty());
}

TEST_F(DialogTest, EnterPressesTheDefaultOkButton) {
  Open(Join({kDialogRecord, Radio(6, "Size", "S", 10), Button(8, 0, "OK", 250)}));
  EXPECT_TRUE(Find<TXButton>(8)->isDefault());
  Find<TXRadioButton>(6)->setFocus();
  QTest::keyClick(Find<TXRadioButton>(6), Qt::Key_Return);
  EXPECT_EQ(dialog->exitCode(), 0);
}

TEST_F(DialogTest, AccessWord) {
  Open(Join({kDialogRecord, List(5, "Colour", 10, 10)}));
  QWidget* list = Find<TXLogical>(5)->list();
  auto type = [&](const char* letters) {
    for (const char* p = letters; *p; ++p)
      QTest::keyClick(list, static_cast<Qt::Key>(Qt::Key_A + (*p - 'A')),
                      Qt::ControlModifier | Qt::ShiftModifier);
  };
  type("PLOX");  // a wrong letter starts again
  EXPECT_EQ(dialog->game(), nullptr);
  type("PPLOVEK");  // the second P starts the word
  ASSERT_NE(dialog->game(), nullptr);
  EXPECT_TRUE(dialog->game()->isVisible());
  QWidget* game = dialog->game();
  type("PLOVEK");  // typed again while it is open: no second game
  EXPECT_EQ(dialog->game(), game);
  game->close();
}

TEST_F(DialogTest, FocusRequests) {
  Open(Join(
      {kDialogRecord, List(5, "Colour", 10, 10),
       Record(3, 7, {{0, "200"}, {1, "10"}, {2, "300"}, {3, "90"}, {18, "\"Size\""}}, false)}));
  model().uscData[{"Size", 4096}] = "True";
  dialog->FocusControlPath("x,7");
  EXPECT_TRUE(Find<TXLogical>(7)->IsShowing());
  EXPECT_EQ(QApplication::focusWidget(), Find<TXLogical>(7)->list());
  notifier.messages.clear();
  dialog->FocusControlPath("Nothing");
  ASSERT_EQ(notifier.messages.size(), 1u);
  EXPECT_EQ(notifier.messages[0].text, "Can not focus a disabled or invisible control");
}

// A focus request for a control on a page of a tab control that itself lies
// on a page not shown turns every page on the way, and the focus is in the
// control; so does a refused OK for the entry that holds it up.
TEST_F(DialogTest, FocusRequestsTurnEveryPageOnTheWay) {
  const std::string outer =
      Record(16, 20, {{0, "10"}, {1, "10"}, {2, "390"}, {3, "230"}, {66, "2"}},
             {{67, "1"},
              {68,
               "\"Au\xdf"
               "en\""},
              {67, "2"},
              {68, "\"Zw\xf6lf\""}});
  const std::string inner =
      Record(16, 21, {{0, "10"}, {1, "10"}, {2, "350"}, {3, "190"}, {43, "2"}, {66, "2"}},
             {{67, "3"}, {68, "\"\xc9t\xe9\""}, {67, "4"}, {68, "\"Hiver\""}});
  model().uscData[{"Size", 4096}] = "True";
  struct Case {
    const char* what;
    std::function<void()> act;
  };
  const Case cases[] = {
      {"SETFOCUS", [&] { dialog->FocusControlPath("Size"); }},
      {"refused OK",
       [&] {
         int32_t reason = 0;
         dialog->CheckDialogEntries(true, reason);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    delete dialog;
    dialog = nullptr;
    Open(Join({kDialogRecord, outer, inner, List(5, "Size", 10, 10, 0, {{19, "1"}, {43, "4"}})}));
    ASSERT_EQ(dialog->pageControls().size(), 2u);
    TNewPageControl* outside = dialog->pageControls().at(0);
    TNewPageControl* inside = dialog->pageControls().at(1);
    outside->setCurrentIndex(0);
    inside->setCurrentIndex(0);
    QWidget* part = Find<TXLogical>(5)->FocusPart();
    ASSERT_NE(part, nullptr);
    ASSERT_FALSE(part->isVisible());
    notifier.messages.clear();
    c.act();
    if (std::string(c.what) == "SETFOCUS") EXPECT_TRUE(notifier.messages.empty());
    EXPECT_EQ(outside->currentIndex(), 1);
    EXPECT_EQ(inside->currentIndex(), 1);
    EXPECT_TRUE(part->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), part);
  }
}

// A control described hidden that the server says shows: the focus request
// shows it, whatever holds its focus part (a list in its widget, a number's
// edit in its own).
TEST_F(DialogTest, FocusRequestsShowAHiddenControlTheServerShows) {
  model().itemTypes["Weight"] = 3;
  model().values["Weight"] = "\"12\"";
  model().uscData[{"Size", 4096}] = "True";
  model().uscData[{"Weight", 4096}] = "True";
  Open(Join(
      {kDialogRecord,
       Record(3, 7, {{0, "200"}, {1, "10"}, {2, "300"}, {3, "90"}, {18, "\"Size\""}}, false),
       Record(4, 8, {{0, "200"}, {1, "100"}, {2, "260"}, {3, "124"}, {18, "\"Weight\""}, {20, "0"}},
              false)}));
  struct Case {
    const char* target;
    std::function<QWidget*()> part;
  };
  const Case cases[] = {
      {"x,7", [&] { return Find<TXLogical>(7)->FocusPart(); }},
      {"Weight", [&] { return Find<TXNumeric>(8)->FocusPart(); }},
      {"x,8", [&] { return Find<TXNumeric>(8)->FocusPart(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    notifier.messages.clear();
    ASSERT_NE(c.part(), nullptr);
    dialog->FocusControlPath(c.target);
    EXPECT_TRUE(notifier.messages.empty());
    EXPECT_TRUE(c.part()->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), c.part());
  }
}

// A refresh that turns the focused list into a drop-down (or back) leaves
// the focus with the control, in the part it now shows.
TEST_F(DialogTest, ARefreshThatTurnsTheFocusedListKeepsTheFocusOnIt) {
  Open(Join({kDialogRecord, List(5, "Colour", 10, 10, 1), Button(8, 0, "OK", 250, {{7, "2"}})}));
  host.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
  TXLogical* list = Find<TXLogical>(5);
  list->FocusPart()->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), list->list());
  model().dialogs["D"].changed = Record(3, 5, {{20, "1"}});
  dialog->RefreshControls();
  ASSERT_NE(list->combo(), nullptr);
  EXPECT_TRUE(list->combo()->isVisible());
  EXPECT_EQ(QApplication::focusWidget(), list->combo());
  model().dialogs["D"].changed = Record(3, 5, {{20, "0"}});
  dialog->RefreshControls();
  EXPECT_EQ(QApplication::focusWidget(), list->list());
  // A refresh with the focus elsewhere does not take it.
  Find<TXButton>(8)->setFocus();
  model().dialogs["D"].changed = Record(3, 5, {{20, "1"}});
  dialog->RefreshControls();
  EXPECT_EQ(QApplication::focusWidget(), Find<TXButton>(8));
}

// A hidden array list or array cell is the dialog's own control: the server
// says by its name whether it shows, and in which part (the list or the
// drop-down, the memo or the one-line edit).
TEST_F(DialogTest, FocusRequestsForHiddenArrayControlsAskByTheControlsName) {
  model().itemTypes["Rows"] = 12;
  model().itemTypes["Names"] = 12;
  const std::string rows = Record(11, 11,
                                  {{0, "10"},
                                   {1, "10"},
                                   {2, "150"},
                                   {3, "90"},
                                   {18, "\"Rows\""},
                                   {20, "0"},
                                   {82, "\"RowList\""}},
                                  false);
  const std::string names = Record(7, 12,
                                   {{0, "200"},
                                    {1, "10"},
                                    {2, "350"},
                                    {3, "90"},
                                    {18, "\"Names\""},
                                    {24, "1"},
                                    {25, "1"},
                                    {82, "\"NameCell\""}},
                                   false);
  struct Case {
    const char* target;
    const char* control;  // the name the server is asked by
    bool visible, multiLine;
    bool listOrMemo;  // the part expected to show: the list / memo, else the one-line part
  };
  const Case cases[] = {
      {"x,11", "D.RowList", true, false, false}, {"Rows", "D.RowList", true, true, true},
      {"x,12", "D.NameCell", true, true, true},  {"Names", "D.NameCell", true, false, false},
      {"x,11", "D.RowList", false, true, true},  {"x,12", "D.NameCell", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target) + (c.visible ? " shown" : " hidden") +
                 (c.multiLine ? ", multi-line" : ""));
    delete dialog;
    dialog = nullptr;
    model().visibleControls = {{c.control, c.visible}};
    model().multiLineControls = {{c.control, c.multiLine}};
    // Were the item asked instead, it would say "shown".
    model().uscData[{"Rows", 4096}] = "True";
    model().uscData[{"Names", 4096}] = "True";
    model().calls.clear();
    notifier.messages.clear();
    Open(Join({kDialogRecord, rows, names}));
    dialog->FocusControlPath(c.target);
    EXPECT_EQ(model().CallsOf("IsDlgControlVisible").size(), 1u);
    for (const std::string& call : model().CallsOf("GetUSCdata"))
      EXPECT_EQ(call.find("4096"), std::string::npos) << call;
    QWidget *many, *one;
    const bool rowList = std::string(c.control) == "D.RowList";
    if (auto* a = Find<TXArrayList>(11); rowList) {
      many = a->list();
      one = a->combo();
    } else {
      many = Find<TXArrayValue>(12)->memo();
      one = Find<TXArrayValue>(12)->edit();
    }
    QWidget* shown = c.listOrMemo ? many : one;
    QWidget* other = c.listOrMemo ? one : many;
    ASSERT_NE(shown, nullptr);
    // The part described first (the list, the one-line edit) is made; the
    // other only when the server turns the control to it.
    const bool turned = rowList ? !c.listOrMemo : c.listOrMemo;
    EXPECT_EQ(other != nullptr, turned);
    if (other) EXPECT_FALSE(other->isVisible());
    if (c.visible) {
      EXPECT_TRUE(shown->isVisible());
      EXPECT_EQ(QApplication::focusWidget(), shown);
      // Named as its item, however late it was made.
      EXPECT_EQ(shown->accessibleName(), rowList ? "Rows" : "Names");
      EXPECT_TRUE(notifier.messages.empty());
    } else {
      EXPECT_FALSE(shown->isVisible());
      ASSERT_EQ(notifier.messages.size(), 1u);
      EXPECT_EQ(notifier.messages[0].text, "Can not focus a disabled or invisible control");
    }
  }
}

TEST_F(DialogTest, SaveWritesBesideTheApplication) {
  model().cud = "Colour=\"Red\"";
  Open(Join({kDialogRecord, Button(8, 6, "Save", 250)}));
  Find<TXButton>(8)->click();
  QFile file(QString::fromStdString(Path("plan.sav")));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().startsWith("Colour=\"Red\""));
}

// A printer as a print system shows it: it reports the copies asked for and
// whether it makes them itself (CUPS does), and counts the pages it is sent.
class CountingPrintEngine : public QPaintEngine, public QPrintEngine {
 public:
  CountingPrintEngine(int copies, bool copiesItself)
      : QPaintEngine(QPaintEngine::AllFeatures), copies_(copies), copiesItself_(copiesItself) {}
  bool begin(QPaintDevice*) override {
    pages = 1;
    state_ = QPrinter::Active;
    return true;
  }
  bool end() override {
    state_ = QPrinter::Idle;
    return true;
  }
  void updateState(const QPaintEngineState&) override {}
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  void drawPath(const QPainterPath&) override {}
  void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
  void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
  Type type() const override { return QPaintEngine::User; }
  void setProperty(PrintEnginePropertyKey key, const QVariant& value) override {
    properties_[key] = value;
  }
  QVariant property(PrintEnginePropertyKey key) const override {
    if (key == PPK_SupportsMultipleCopies) return copiesItself_;
    if (key == PPK_CopyCount) return copies_;
    auto found = properties_.find(key);
    return found == properties_.end() ? QVariant() : found->second;
  }
  bool newPage() override {
    ++pages;
    return true;
  }
  bool abort() override { return false; }
  int metric(QPaintDevice::PaintDeviceMetric metric) const override {
    switch (metric) {
      case QPaintDevice::PdmWidth:
        return 800;
      case QPaintDevice::PdmHeight:
        return 1100;
      case QPaintDevice::PdmWidthMM:
        return 210;
      case QPaintDevice::PdmHeightMM:
        return 297;
      case QPaintDevice::PdmDepth:
        return 32;
      case QPaintDevice::PdmNumColors:
        return INT_MAX;
      case QPaintDevice::PdmDevicePixelRatio:
        return 1;
      case QPaintDevice::PdmDevicePixelRatioScaled:
        return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
      default:
        return 96;
    }
  }
  QPrinter::PrinterState printerState() const override { return state_; }

  int pages = 0;

 private:
  int copies_;
  bool copiesItself_;
  QPrinter::PrinterState state_ = QPrinter::Idle;
  std::map<PrintEnginePropertyKey, QVariant> properties_;
};

class CountingPrinter : public QPrinter {
 public:
  explicit CountingPrinter(CountingPrintEngine* engine) { setEngines(engine, engine); }
};

class CountingPrint : public control::PrintService {
 public:
  std::unique_ptr<QPrinter> GetPrinter(QWidget*, const std::string&) override {
    return std::make_unique<CountingPrinter>(engine);
  }
  bool SetupPrinter(QWidget*) override { return true; }
  CountingPrintEngine* engine = nullptr;
};

TEST_F(DialogTest, PrintPassesFollowWhoMakesTheCopies) {
  struct Case {
    int copies;
    bool copiesItself;
    int pages;
  } cases[] = {{3, true, 1}, {2, false, 2}, {1, false, 1}};
  Open(Join({kDialogRecord, List(5, "Colour", 10, 10), Button(8, 8, "Print", 250)}));
  CountingPrint counting;
  control::SetPrintService(&counting);
  for (const Case& c : cases) {
    CountingPrintEngine engine(c.copies, c.copiesItself);
    counting.engine = &engine;
    Find<TXButton>(8)->click();
    EXPECT_EQ(engine.pages, c.pages) << c.copies << " copies, printer copies " << c.copiesItself;
  }
  control::SetPrintService(&print);
}

TEST_F(DialogTest, PrintWritesAPdf) {
  Open(Join({kDialogRecord, List(5, "Colour", 10, 10), Button(8, 8, "Print", 250)}));
  Find<TXButton>(8)->click();
  EXPECT_EQ(print.requests, 1);
  EXPECT_GT(QFile(QString::fromStdString(print.file)).size(), 0);
}

TEST_F(DialogTest, RadioButtonsAcrossPages) {
  Open(Join({kDialogRecord,
             Record(16, 20, {{0, "10"}, {1, "10"}, {2, "300"}, {3, "200"}, {66, "2"}}) +
                 ",67,1,68,\"One\",67,2,68,\"Two\"",
             Radio(6, "Size", "S", 10, {{43, "1"}}), Radio(7, "Size", "M", 10, {{43, "2"}}),
             Radio(8, "Size", "L", 40, {{43, "2"}})}));
  model().values["Size"] = "\"M\"";
  dialog->RecheckDialog();
  EXPECT_FALSE(Find<TXRadioButton>(6)->isChecked());
  EXPECT_TRUE(Find<TXRadioButton>(7)->isChecked());
  model().calls.clear();
  Find<TXRadioButton>(7)->click();  // already checked, and on a hidden page
  Find<TXRadioButton>(8)->click();  // on a hidden page
  Find<TXRadioButton>(6)->click();
  EXPECT_EQ(model().CallsOf("SetValue"), (std::vector<std::string>{"SetValue(Size, \"S\")"}));
  // Its page shown, the button takes clicks; the one on the page now hidden
  // no longer does.
  auto* pages = Find<QTabWidget>(20);
  ASSERT_NE(pages, nullptr);
  pages->setCurrentIndex(1);
  model().calls.clear();
  Find<TXRadioButton>(6)->setChecked(false);
  Find<TXRadioButton>(6)->click();
  Find<TXRadioButton>(8)->click();
  EXPECT_EQ(model().CallsOf("SetValue"), (std::vector<std::string>{"SetValue(Size, \"L\")"}));
}

TEST_F(DialogTest, ArrayListValues) {
  model().values["Rows[1,1]"] = "\"a\"";
  model().values["Rows[2,1]"] = "\"b\"";
  model().values["Rows[3,1]"] = "\"c\"";
  model().values["Rows[4,1]"] = "\"\"";
  model().values["Picked"] = "\"0\",\"1\",\"0\"";
  Open(Join({kDialogRecord, Record(11, 9,
                                   {{0, "10"},
                                    {1, "10"},
                                    {2, "100"},
                                    {3, "100"},
                                    {18, "\"Rows\""},
                                    {27, "\"Picked\""},
                                    {28, "1"}})}));
  TXArrayList* list = Find<TXArrayList>(9);
  EXPECT_EQ(list->GetItemCount(), 3);
  EXPECT_EQ(list->GetValue(), "\"0\",\"1\",\"0\"");
}

// An array list shows exactly the array's rows and the engine's choice: rows
// the array lost go, and a target the engine set back to none (or to a row
// that went) chooses none, in the list and in the drop-down.
TEST_F(DialogTest, AnArrayListFollowsItsArrayAsItShrinks) {
  struct Case {
    const char* what;
    const char* style;   // code 20
    const char* multi;   // code 28
    const char* before;  // the target, five rows
    const char* after;   // the target, three rows
    const char* value;   // what the list gives then
  };
  const Case cases[] = {
      {"list, row 5 chosen, then none", "0", "0", "\"5\"", "\"0\"", "0"},
      {"list, row 5 chosen, still 5", "0", "0", "\"5\"", "\"5\"", "0"},
      {"list, row 2 chosen, then 3", "0", "0", "\"2\"", "\"3\"", "3"},
      {"list, row 5, then no number", "0", "0", "\"5\"", "\"\"", "0"},
      {"drop-down, row 5 chosen, then none", "1", "0", "\"5\"", "\"0\"", "0"},
      {"drop-down, row 4 chosen, then 1", "1", "0", "\"4\"", "\"1\"", "1"},
      {"several, lost rows marked", "0", "1", "\"0\",\"1\",\"0\",\"1\",\"1\"", "\"1\",\"0\",\"0\"",
       "\"1\",\"0\",\"0\""},
      {"several, fewer marks than rows", "0", "1", "\"1\",\"1\",\"1\",\"1\",\"1\"", "\"0\",\"1\"",
       "\"0\",\"1\",\"0\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    delete dialog;
    dialog = nullptr;
    for (int row = 1; row <= 5; ++row)
      model().values["Rows[" + std::to_string(row) + ",1]"] =
          "\"" + std::string(1, 'a' + row - 1) + "\"";
    model().values["Rows[6,1]"] = "\"\"";
    model().values["Picked"] = c.before;
    Open(Join({kDialogRecord, Record(11, 9,
                                     {{0, "10"},
                                      {1, "10"},
                                      {2, "100"},
                                      {3, "100"},
                                      {18, "\"Rows\""},
                                      {20, c.style},
                                      {27, "\"Picked\""},
                                      {28, c.multi}})}));
    TXArrayList* list = Find<TXArrayList>(9);
    ASSERT_EQ(list->GetItemCount(), 5);
    // The array's last cells emptied: an empty cell between two texts would
    // be a row still.
    model().values["Rows[4,1]"] = "\"\"";
    model().values["Rows[5,1]"] = "\"\"";
    model().values["Picked"] = c.after;
    dialog->RecheckDialog();
    EXPECT_EQ(list->GetItemCount(), 3);
    EXPECT_EQ(list->GetValue(), c.value);
    if (list->combo()) {
      EXPECT_EQ(list->combo()->count(), 3);
      EXPECT_EQ(list->combo()->currentIndex(), std::stoi(c.value) - 1);
    }
  }
}

// A row chosen by key in an array list's list goes to the target item and
// to the server as a dialog event, as a click does.
TEST_F(DialogTest, AnArrayListsKeysChangeTheTargetAsAClickDoes) {
  host.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
  model().values["Rows[1,1]"] = "\"a\"";
  model().values["Rows[2,1]"] = "\"b\"";
  model().values["Rows[3,1]"] = "\"c\"";
  model().values["Rows[4,1]"] = "\"\"";
  model().values["Picked"] = "\"1\"";
  Open(Join(
      {kDialogRecord,
       Record(
           11, 9,
           {{0, "10"}, {1, "10"}, {2, "100"}, {3, "100"}, {18, "\"Rows\""}, {27, "\"Picked\""}})}));
  TXArrayList* list = Find<TXArrayList>(9);
  ASSERT_EQ(list->GetValue(), "1");
  list->FocusPart()->setFocus();
  model().calls.clear();
  handOvers.clear();
  QTest::keyClick(list->list(), Qt::Key_Down);
  EXPECT_EQ(model().CallsOf("SetValue"), (std::vector<std::string>{"SetValue(Picked, 2)"}));
  EXPECT_EQ(handOvers, (std::vector<std::string>{"99:ACTION=DLGEVENT,Rows,3"}));
  EXPECT_EQ(list->GetValue(), "2");
}

TEST_F(DialogTest, WhyInvalidGrid) {
  // The wheels and the brakes already hold a value suggested for them: no
  // reason, no row. The size and the saddle hold one that is not.
  std::string suggested =
      "Colour\",\"Red or Green\n\rWheels\",\"28 inch\n\rSize\",\"S or M\n\r"
      "Brakes\",\"Rim brakes,Disc brakes\n\rSaddle\",\"Gel,Leather\n\r";
  std::string selected =
      "Wheels\",\"28 inch\n\rSize\",\"L\n\rBrakes\",\"Disc brakes\n\rSaddle\",\"Gel,Wood\n\r";
  TFrmWhyInvalid form(nullptr, suggested, selected, "The colour - Blue");
  QTableWidget* grid = form.grid();
  ASSERT_EQ(grid->rowCount(), 3);
  auto cell = [&](int r, int c) {
    return grid->item(r, c) ? grid->item(r, c)->text().toStdString() : std::string();
  };
  // The headings are the fixed row, shown with the row numbers so that the
  // user can size columns and rows.
  std::vector<std::string> headings;
  for (int c = 0; c < grid->columnCount(); ++c)
    headings.push_back(grid->horizontalHeaderItem(c)->text().toStdString());
  EXPECT_EQ(headings,
            (std::vector<std::string>{"Item Description", "Selected Value", "Suggested Values"}));
  EXPECT_EQ(cell(0, 0), "Colour");
  EXPECT_EQ(cell(0, 1), "");
  EXPECT_EQ(cell(1, 0), "Size");
  EXPECT_EQ(cell(1, 1), "L");
  EXPECT_EQ(cell(2, 0), "Saddle");  // one of its two values is not suggested
  EXPECT_EQ(cell(1, 2), "S or M");
  EXPECT_EQ(form.windowTitle().toStdString(), "Why Invalid: The colour - Blue");
  // A last line without its end is shown too.
  TFrmWhyInvalid cut(nullptr, "Colour\",\"Red", "", "x");
  EXPECT_EQ(cut.grid()->rowCount(), 1);
  form.show();
  // The keys start on the item whose selected value stands in the way.
  EXPECT_EQ(grid->currentRow(), 1);
  EXPECT_EQ(grid->currentColumn(), 0);
  for (QHeaderView* header : {grid->horizontalHeader(), grid->verticalHeader()}) {
    EXPECT_TRUE(header->isVisible());
    EXPECT_EQ(header->sectionResizeMode(0), QHeaderView::Interactive);
  }
  // Every column is still seen whole beside the row numbers.
  int total = 0;
  for (int c = 0; c < 3; ++c) total += grid->columnWidth(c);
  EXPECT_GE(grid->viewport()->width(), total);
  SaveScreenshot(&form, "why_invalid");
}

TEST_F(DialogTest, WhyInvalidFromAListOnATabPage) {
  model().validValues["Colour"] = "\"Green\"";
  model().explanations["Colour"] = {"Colour\",\"Green\n\rSize\",\"S\n\r", "Colour\",\"Red\n\r",
                                    "The colour"};
  Open(Join({kDialogRecord,
             Record(16, 20, {{0, "10"}, {1, "10"}, {2, "300"}, {3, "200"}, {66, "2"}}) +
                 ",67,1,68,\"One\",67,2,68,\"Two\"",
             List(5, "Colour", 10, 10, 0, {{43, "2"}})}));
  TXListBox* list = Find<TXLogical>(5)->list();
  int windows = 0;
  std::string title;
  int rows = 0;
  auto answerWindow = [&] {
    QTimer::singleShot(0, [&] {
      if (auto* form = qobject_cast<TFrmWhyInvalid*>(QApplication::activeModalWidget())) {
        ++windows;
        title = form->windowTitle().toStdString();
        rows = form->grid()->rowCount();
        SaveScreenshot(form, "why_invalid_from_list");
        form->reject();
      }
    });
  };
  answerWindow();
  emit list->whyInvalidRequested("Red", "Red");
  EXPECT_EQ(windows, 1);
  EXPECT_EQ(title, "Why Invalid: The colour - Red");
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(model().CallsOf("GetInvalidOutcomeExplanation").at(0).substr(0, 48),
            "GetInvalidOutcomeExplanation(D, Colour, Red, , ,");
  model().status["GetInvalidOutcomeExplanation"] = -1;
  answerWindow();
  emit list->whyInvalidRequested("Red", "Red");
  ProcessEvents();
  EXPECT_EQ(windows, 1);  // no explanation, no window
}

TEST_F(DialogTest, F1OpensOnlyWebMailAndFileLinks) {
  std::string local = Path("colours.txt");
  QFile(QString::fromStdString(local)).open(QIODevice::WriteOnly);
  const struct {
    std::string link;
    std::string opened;  // empty: nothing is opened
  } cases[] = {
      {"https://example.org/red", "https://example.org/red"},
      {"mailto:shop@example.org", "mailto:shop@example.org"},
      {local, "file://" + local},
      {"javascript:alert(1)", ""},
      {"smb://server/share", ""},
      {Path("missing.txt"), ""},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(OpenableLink(c.link).toString().toStdString(), c.opened) << c.link;
}

TEST_F(DialogTest, ObjectFlagsOfALogicalWidget) {
  model().uscData[{"Size", 8}] = "F,T,T,F,F,F";
  Open(Join({kDialogRecord, List(5, "Colour", 10, 10), List(6, "Size", 200, 10)}));
  EXPECT_TRUE(Find<TXLogical>(5)->IsShowing());  // -20: as the description set it
  EXPECT_FALSE(Find<TXLogical>(6)->IsShowing());
}

// An item that is no object (GetUSCdata answers -20) leaves every widget kind
// as its description set it, through the first show and a refresh; the flags
// "hidden" reach only the kinds that read them.
TEST_F(DialogTest, EachWidgetKindKeepsItsDescribedStateWhenTheItemIsNoObject) {
  model().values["Rows[1,1]"] = "\"a\"";
  model().values["Picked"] = "\"1\"";
  // What a widget shows of its state: visible, enabled and its obligatory and
  // exclusion settings where it has them.
  using State = std::string;
  const struct {
    const char* kind;
    std::string record;
    bool readsFlags;
    std::function<State()> state;
  } cases[] = {
      {"list box", List(5, "Colour", 10, 10, 0, {{19, "1"}, {40, "2"}}), true,
       [this] {
         TXLogical* w = Find<TXLogical>(5);
         return State(w->list()->isVisible() ? "V" : "-") + (w->list()->isEnabled() ? "E" : "-") +
                (w->obligatory() ? "O" : "-") + std::to_string(w->excludeMode());
       }},
      {"drop-down", List(5, "Colour", 10, 10, 0, {{20, "1"}, {19, "0"}, {40, "0"}}), true,
       [this] {
         TXLogical* w = Find<TXLogical>(5);
         return State(w->combo()->isVisible() ? "V" : "-") + (w->combo()->isEnabled() ? "E" : "-") +
                (w->obligatory() ? "O" : "-") + std::to_string(w->excludeMode());
       }},
      {"radio button", Radio(6, "Colour", "Red", 10, {{19, "1"}}), true,
       [this] {
         TXRadioButton* w = Find<TXRadioButton>(6);
         return State(w->isVisible() ? "V" : "-") + (w->isEnabled() ? "E" : "-") +
                (w->obligatory ? "O" : "-");
       }},
      {"button", Button(8, 5, "Run", 250, {{34, "\"M\""}, {39, "0"}}), false,
       [this] {
         TXButton* w = Find<TXButton>(8);
         return State(w->isVisible() ? "V" : "-") + (w->isEnabled() ? "E" : "-");
       }},
      {"array list",
       Record(11, 9,
              {{0, "10"},
               {1, "10"},
               {2, "100"},
               {3, "100"},
               {18, "\"Rows\""},
               {19, "1"},
               {27, "\"Picked\""}}),
       false,
       [this] {
         TXArrayList* w = Find<TXArrayList>(9);
         return State(w->IsShowing() ? "V" : "-") + (w->inUse()->isEnabled() ? "E" : "-") +
                (w->CheckEntry() ? "C" : "-");
       }},
  };
  const std::map<std::string, State> described = {{"list box", "VEO2"},
                                                  {"drop-down", "VE-0"},
                                                  {"radio button", "VEO"},
                                                  {"button", "V-"},
                                                  {"array list", "VEC"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    delete dialog;
    dialog = nullptr;
    model().uscData.clear();
    Open(Join({kDialogRecord, c.record}));
    EXPECT_EQ(c.state(), described.at(c.kind));
    dialog->RecheckDialog();
    EXPECT_EQ(c.state(), described.at(c.kind));
    // The same items as objects that are hidden.
    model().uscData[{"Colour", 8}] = "F,T,T,F,F,F";
    model().uscData[{"Rows", 8}] = "F,T,T,F,F,F";
    dialog->RecheckDialog();
    EXPECT_EQ(c.state()[0] == 'V', !c.readsFlags);
  }
}

// Each value kind reads its own codes into its widget: a code that went to
// the wrong setter, or to none, shows as a state other than the described one.
TEST_F(DialogTest, EachValueKindReadsItsOwnCodes) {
  FakeModel& m = model();
  m.itemTypes["Length"] = 3;
  m.itemTypes["Day"] = 5;
  m.itemTypes["Grid"] = 9;
  m.itemTypes["Express"] = 5;
  m.values["Rows[1,1]"] = "\"a\"";
  m.values["Picked"] = "\"1\"";
  auto rgb = [](const QColor& c) {
    return std::to_string(c.red()) + "," + std::to_string(c.green()) + "," +
           std::to_string(c.blue());
  };
  const struct {
    const char* kind;
    std::string record;
    std::function<std::string()> state;
    std::string described;
  } cases[] = {
      {"list",
       List(5, "Extras", 10, 10, 0,
            {{20, "1"}, {23, "1"}, {40, "2"}, {46, "\"Must\""}, {47, "\"May\""}}),
       [this] {
         TXLogical* w = Find<TXLogical>(5);
         return std::string(w->listMode() ? "list" : "drop-down") + " " + w->obligatoryAtt() + " " +
                w->selectableAtt() + " " + std::to_string(w->excludeMode());
       },
       "drop-down Must May 2"},
      {"number on a bar",
       Record(4, 1,
              Bounds(10, 10, 100, 24,
                     {{18, "\"Length\""}, {20, "1"}, {21, "-5"}, {22, "50"}, {75, "0"}})),
       [this] {
         TXNumeric* w = Find<TXNumeric>(1);
         if (!w->bar()) return std::string("no bar");
         return std::to_string(w->bar()->minimum()) + ".." + std::to_string(w->bar()->maximum()) +
                (w->bar()->orientation() == Qt::Horizontal ? " across" : " upright");
       },
       "-5..50 across"},
      {"date", Record(5, 2, Bounds(10, 40, 100, 24, {{18, "\"Day\""}, {81, "1"}})),
       [this] { return std::string(Find<TXDateEdit>(2)->calendarMode() ? "calendar" : "spin"); },
       "calendar"},
      {"array cell",
       Record(
           7, 3,
           Bounds(
               10, 70, 100, 24,
               {{18, "\"Grid\""}, {24, "2"}, {25, "3"}, {69, "1"}, {77, "0"}, {82, "\"Cell\""}})),
       [this] {
         TXArrayValue* w = Find<TXArrayValue>(3);
         return std::to_string(w->dim1) + "x" + std::to_string(w->dim2) + " " + w->controlName +
                (w->edit() && w->edit()->echoMode() == QLineEdit::Password ? " masked" : " plain");
       },
       "2x3 Cell masked"},
      {"check box",
       Record(9, 4,
              Bounds(10, 100, 150, 20,
                     {{5, "\"Express\""},
                      {18, "\"Express\""},
                      {11, "200,0,0"},
                      {26, "\"Yes\""},
                      {60, "1"},
                      {76, "1"}})),
       [&] {
         TXCheckBox* w = Find<TXCheckBox>(4);
         return w->captionTemplate + " " + w->logicalValue + (w->selectableGrey ? " grey" : "") +
                (w->isTristate() ? " three" : "") + " " +
                rgb(bremox::widgets::ToQColor(w->normalTextColour()));
       },
       "Express Yes grey three 200,0,0"},
      {"radio button", Radio(6, "Colour", "Red", 130, {{6, "0,0,200"}, {11, "0,150,0"}}),
       [&] {
         TXRadioButton* w = Find<TXRadioButton>(6);
         return w->captionTemplate + " " + w->value + " " +
                rgb(w->palette().color(QPalette::Window)) + " " +
                rgb(w->palette().color(QPalette::Active, QPalette::WindowText));
       },
       "Red Red 0,0,200 0,150,0"},
      {"array list",
       Record(11, 9,
              {{0, "10"},
               {1, "160"},
               {2, "100"},
               {3, "250"},
               {18, "\"Rows\""},
               {20, "1"},
               {27, "\"Picked\""},
               {28, "1"},
               {82, "\"Rows list\""}}),
       [this] {
         TXArrayList* w = Find<TXArrayList>(9);
         return std::string(w->listMode() ? "list " : "drop-down ") + w->targetItem + " " +
                std::to_string(w->multiSelect()) + " " + w->controlName;
       },
       "drop-down Picked 1 Rows list"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    delete dialog;
    dialog = nullptr;
    Open(Join({kDialogRecord, c.record}));
    EXPECT_EQ(c.state(), c.described);
  }
}

// A radio button stands for a value the server may refuse: it is disabled
// while that value is invalid, and a button locked by SINGLE mode stays
// disabled even when its value is valid.
TEST_F(DialogTest, RadioButtonDisabledWhenItsValueIsInvalidOrLocked) {
  model().validValues["Size"] = "\"S\",\"L\"";
  Open(Join({kDialogRecord, Radio(6, "Size", "S", 10), Radio(7, "Size", "M", 40),
             Radio(8, "Colour", "Red", 70)}),
       kModeSingle, "Size");
  EXPECT_TRUE(Find<TXRadioButton>(6)->isEnabled());
  EXPECT_FALSE(Find<TXRadioButton>(7)->isEnabled());  // M is not valid
  EXPECT_FALSE(Find<TXRadioButton>(8)->isEnabled());  // locked: Colour is not asked
  // A refused value looks refused: the text of a disabled button is not the
  // enabled one's colour.
  const QPalette& colours = Find<TXRadioButton>(7)->palette();
  EXPECT_NE(colours.color(QPalette::Disabled, QPalette::WindowText),
            colours.color(QPalette::Active, QPalette::WindowText));
  // An answer makes M valid and S invalid; Red stays valid and locked.
  model().validValues["Size"] = "\"M\",\"L\"";
  dialog->RecheckDialog();
  EXPECT_FALSE(Find<TXRadioButton>(6)->isEnabled());
  EXPECT_TRUE(Find<TXRadioButton>(7)->isEnabled());
  EXPECT_FALSE(Find<TXRadioButton>(8)->isEnabled());
  // A click on a disabled button changes nothing.
  model().calls.clear();
  QTest::mouseClick(Find<TXRadioButton>(6), Qt::LeftButton);
  EXPECT_TRUE(model().CallsOf("SetValue").empty());
  EXPECT_FALSE(Find<TXRadioButton>(6)->isChecked());
  // A refresh while the page around the buttons is disabled still disables
  // a refused value's button itself, and enables an answerable one: each
  // shows so when the page is enabled again.
  QWidget* page = Find<TXRadioButton>(6)->parentWidget();
  for (const char* valid : {"\"L\"", "\"M\",\"L\""}) {
    SCOPED_TRACE(valid);
    page->setEnabled(false);
    model().validValues["Size"] = valid;
    dialog->RecheckDialog();
    page->setEnabled(true);
    EXPECT_FALSE(Find<TXRadioButton>(6)->isEnabled());
    EXPECT_EQ(Find<TXRadioButton>(7)->isEnabled(),
              std::string(valid).find('M') != std::string::npos);
  }
}

// A radio button's text takes the colour its record names; one that names
// none keeps following the dialog's colours, as its other widgets do, when
// they change after it was made (a new colour scheme reaches it that way).
TEST_F(DialogTest, RadioButtonTextFollowsTheDialogUnlessItsRecordNamesAColour) {
  Open(Join({kDialogRecord, Radio(6, "Colour", "Red", 10),
             Radio(7, "Colour", "Blue", 40, {{11, "0,150,0"}})}));
  QPalette scheme = dialog->palette();
  const QColor ink(10, 20, 30);
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
    scheme.setColor(g, QPalette::WindowText, ink);
  dialog->setPalette(scheme);
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
    SCOPED_TRACE(g);
    EXPECT_EQ(Find<TXRadioButton>(6)->palette().color(g, QPalette::WindowText), ink);
    EXPECT_EQ(Find<TXRadioButton>(7)->palette().color(g, QPalette::WindowText), QColor(0, 150, 0));
  }
}

// HELP names the application's help file and a context: the literal, or the
// first field of an attribute's value; no file, or a file that cannot be
// shown, is said.
TEST_F(DialogTest, HelpButton) {
  model().values["Topic"] = "\"17\"";
  model().values["NoTopic"] = "\"\"";
  const struct {
    const char* helpFile;
    Pairs pairs;
    bool helpOpens;
    std::vector<std::pair<std::string, int32_t>> shown;
    std::string message;
  } cases[] = {
      {"", {{33, "42"}}, true, {}, "Cannot find the <blank> help file."},
      {"bikes.hlp", {{31, "0"}, {33, "42"}}, true, {{"bikes.hlp", 42}}, ""},
      {"bikes.hlp", {{31, "1"}, {32, "\"Topic\""}}, true, {{"bikes.hlp", 17}}, ""},
      {"bikes.hlp", {{31, "1"}, {32, "\"NoTopic\""}}, true, {}, ""},
      {"bikes.hlp",
       {{33, "42"}},
       false,
       {{"bikes.hlp", 42}},
       "Cannot find the bikes.hlp help file."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.helpFile) + " " + std::to_string(c.pairs.size()));
    delete dialog;
    dialog = nullptr;
    handOvers.clear();
    notifier.messages.clear();
    help.shown.clear();
    help.succeed = c.helpOpens;
    model().systemItems["HELP"] = c.helpFile;
    Open(Join({kDialogRecord, Button(8, 4, "Help", 250, c.pairs)}));
    Find<TXButton>(8)->click();
    EXPECT_EQ(help.shown, c.shown);
    if (c.message.empty()) {
      EXPECT_TRUE(notifier.messages.empty());
    } else {
      ASSERT_EQ(notifier.messages.size(), 1u);
      EXPECT_EQ(notifier.messages[0].text, c.message);
      EXPECT_EQ(notifier.messages[0].caption, "Korvane Quenvari");
    }
    // Help leaves the dialog open and hands nothing over.
    EXPECT_TRUE(handOvers.empty());
    EXPECT_EQ(dialog->exitCode(), -666);
    EXPECT_TRUE(dialog->isVisible());
  }
}

// HOW shows the engine's explanation, brief or full as the button says, in a
// modal window; the dialog stays open.
TEST_F(DialogTest, HowButton) {
  model().howFull = "BikeType was chosen in the Frame dialog, and more";
  model().howBrief = "BikeType was chosen";
  for (const char* brief : {"0", "1"}) {
    SCOPED_TRACE(brief);
    delete dialog;
    dialog = nullptr;
    handOvers.clear();
    Open(Join({kDialogRecord, Button(8, 7, "How?", 250, {{36, brief}})}));
    std::string shown;
    QTimer::singleShot(0, [&] {
      if (auto* how = qobject_cast<TXHowDlg*>(QApplication::activeModalWidget())) {
        shown = how->memo()->toPlainText().toStdString();
        SaveScreenshot(how, "how_from_dialog");
        how->reject();
      }
    });
    Find<TXButton>(8)->click();
    EXPECT_EQ(shown, std::string(brief) == "1" ? model().howBrief : model().howFull);
    EXPECT_TRUE(handOvers.empty());
    EXPECT_TRUE(dialog->isVisible());
  }
}

// BACK leaves with exit code 1, once; in SINGLE mode the window stays for the
// run object to close.
TEST_F(DialogTest, BackButton) {
  for (uint8_t mode : {kModeNormal, kModeSingle}) {
    SCOPED_TRACE(static_cast<int>(mode));
    delete dialog;
    dialog = nullptr;
    handOvers.clear();
    Open(Join({kDialogRecord, List(5, "Colour", 10, 10), Button(8, 1, "Back", 250)}), mode,
         "Colour");
    model().calls.clear();
    Find<TXButton>(8)->click();
    EXPECT_EQ(handOvers, (std::vector<std::string>{"1:"}));
    EXPECT_EQ(dialog->exitCode(), 1);
    EXPECT_EQ(dialog->isVisible(), mode == kModeSingle);
    // Going back writes no value.
    EXPECT_TRUE(model().CallsOf("SetValue").empty());
  }
}

// The keyboard: Tab and Shift+Tab go round the stops of the dialog, and only
// those. A radio group is one stop: its checked button, else its first that
// can be used. A page control's tab bar stands where its pages' controls
// stand in the tab order, followed by the controls of the shown page; a
// negative tab order, a hidden control and a disabled one are no stops.
TEST_F(DialogTest, TabStopsGoRoundTheDialogWithOneStopForARadioGroup) {
  host.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
  const std::string tabs =
      Record(16, 20, {{0, "10"}, {1, "150"}, {2, "170"}, {3, "240"}, {66, "2"}}) +
      ",67,1,68,\"One\",67,2,68,\"Two\"";
  Open(Join(
      {kDialogRecord, List(5, "Colour", 10, 10, 1), Radio(6, "Size", "S", 10, {{7, "2"}}),
       Radio(7, "Size", "M", 30, {{7, "3"}}), Radio(8, "Size", "L", 50, {{7, "4"}}), tabs,
       List(9, "Extras", 5, 5, 6, {{43, "1"}}),
       Button(10, 5, "Apply", 5, {{7, "7"}, {34, "\"A\""}, {43, "2"}}),
       Button(11, 0, "OK", 250, {{7, "8"}}), Button(12, 1, "Back", 280, {{7, "9"}, {39, "0"}}),
       List(13, "Size", 200, 200, -1),
       Record(3, 14, {{0, "200"}, {1, "100"}, {2, "300"}, {3, "140"}, {7, "5"}, {18, "\"Colour\""}},
              false)}));
  ASSERT_EQ(dialog->descriptionError(), "");
  QWidget* colour = Find<TXLogical>(5)->list();
  QWidget* bar = dialog->pageControls().at(0)->tabBar();
  QWidget* extras = Find<TXLogical>(9)->list();
  QWidget* ok = Find<TXButton>(11);
  const std::string all = "\"S\",\"M\",\"L\"";
  const struct {
    std::string value, valids;
    int stop;  // the group's stop
  } cases[] = {
      {"", all, 6}, {"\"L\"", all, 8}, {"", "\"M\",\"L\"", 7}, {"\"S\"", "\"M\",\"L\"", 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value + " of " + c.valids);
    model().values["Size"] = c.value;
    model().validValues["Size"] = c.valids;
    dialog->RecheckDialog();
    QWidget* group = Find<TXRadioButton>(c.stop);
    EXPECT_EQ(dialog->TabStops(), (std::vector<QWidget*>{colour, group, bar, extras, ok}));
  }
  // The keys go round exactly those, either way; Tab from a button of the
  // group that is not its stop goes on from the group.
  std::vector<QWidget*> stops = dialog->TabStops();
  colour->setFocus();
  for (size_t i = 1; i <= stops.size(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), stops[i % stops.size()]) << i;
  }
  for (size_t i = stops.size(); i-- > 0;) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), stops[i]) << i;
  }
  Find<TXRadioButton>(8)->setFocus(Qt::MouseFocusReason);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), bar);
  // The other page shows its own controls after the tab bar.
  dialog->pageControls().at(0)->setCurrentIndex(1);
  EXPECT_EQ(dialog->TabStops(),
            (std::vector<QWidget*>{colour, Find<TXRadioButton>(7), bar, Find<TXButton>(10), ok}));
}

// The arrow keys move within a radio group, round its ends and past buttons
// that cannot be used or belong to another item, and choose the button they
// reach (the focused one itself when it is the only one that can be used):
// its value goes to the server as a click's does.
TEST_F(DialogTest, ArrowKeysChooseWithinARadioGroup) {
  host.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
  const std::string all = "\"S\",\"M\",\"L\"";
  const struct {
    std::string selected, valids;
    int from;
    Qt::Key key;
    int to;
    std::string chosen;
  } cases[] = {
      {"\"M\"", all, 7, Qt::Key_Down, 9, "L"},           {"\"M\"", all, 7, Qt::Key_Up, 6, "S"},
      {"\"L\"", all, 9, Qt::Key_Right, 6, "S"},          {"\"S\"", all, 6, Qt::Key_Left, 9, "L"},
      {"\"M\"", "\"S\",\"M\"", 7, Qt::Key_Down, 6, "S"}, {"", "\"M\"", 7, Qt::Key_Down, 7, "M"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " key " + std::to_string(c.key));
    delete dialog;
    dialog = nullptr;
    model().values["Size"] = c.selected;
    model().validValues["Size"] = c.valids;
    Open(Join({kDialogRecord, Radio(6, "Size", "S", 10), Radio(7, "Size", "M", 30),
               Radio(8, "Colour", "Red", 50), Radio(9, "Size", "L", 70)}));
    Find<TXRadioButton>(c.from)->setFocus();
    model().calls.clear();
    handOvers.clear();
    QTest::keyClick(QApplication::focusWidget(), c.key);
    EXPECT_EQ(QApplication::focusWidget(), Find<TXRadioButton>(c.to));
    EXPECT_TRUE(Find<TXRadioButton>(c.to)->isChecked());
    EXPECT_EQ(model().CallsOf("SetValue"),
              (std::vector<std::string>{"SetValue(Size, \"" + c.chosen + "\")"}));
    EXPECT_EQ(handOvers, (std::vector<std::string>{"99:ACTION=DLGEVENT,Size,3"}));
  }
}

// A caption's "&" gives its Alt+letter: a button is pressed, a radio button
// chosen, wherever the focus is in the dialog.
TEST_F(DialogTest, MnemonicsPressButtonsAndChooseRadioButtons) {
  host.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
  Open(Join({kDialogRecord, List(5, "Colour", 10, 10),
             Radio(6, "Size", "M", 100, {{5, "\"&Medium\""}}), Button(8, 1, "&Back", 250)}));
  Find<TXLogical>(5)->list()->setFocus();
  model().calls.clear();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_M, Qt::AltModifier);
  ASSERT_TRUE(ProcessUntil([&] { return !model().CallsOf("SetValue").empty(); }));
  EXPECT_EQ(model().CallsOf("SetValue"), (std::vector<std::string>{"SetValue(Size, \"M\")"}));
  EXPECT_EQ(QApplication::focusWidget(), Find<TXRadioButton>(6));
  handOvers.clear();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_B, Qt::AltModifier);
  ASSERT_TRUE(ProcessUntil([&] { return !handOvers.empty(); }));
  EXPECT_EQ(dialog->exitCode(), 1);
}

// Space and Enter press the focused push button, whatever its action; Enter
// on a control that has no use for it presses the OK button. A list box takes
// Enter itself (it accepts its entry; here none is chosen); an array's list,
// which accepts nothing, and its drop-down do not.
TEST_F(DialogTest, SpaceAndEnterPressTheFocusedButtonElseOk) {
  host.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
  const struct {
    int focus;
    Qt::Key key;
    std::string handOver;
  } cases[] = {{8, Qt::Key_Return, "1:"}, {8, Qt::Key_Space, "1:"},   {7, Qt::Key_Enter, "0:"},
               {7, Qt::Key_Space, "0:"},  {5, Qt::Key_Return, "0:"},  {6, Qt::Key_Return, "0:"},
               {9, Qt::Key_Return, ""},   {10, Qt::Key_Return, "0:"}, {11, Qt::Key_Return, "0:"}};
  auto rows = [](int32_t id, int top, const char* style) {
    return Record(11, id,
                  {{0, "10"},
                   {1, std::to_string(top)},
                   {2, "100"},
                   {3, std::to_string(top + 40)},
                   {18, "\"Rows\""},
                   {20, style},
                   {27, "\"Picked\""}});
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.focus) + " key " + std::to_string(c.key));
    delete dialog;
    dialog = nullptr;
    handOvers.clear();
    // 5 a drop-down, 6 a radio button, 7 OK, 8 Back, 9 a list box, 10 an
    // array's list, 11 an array's drop-down.
    Open(Join({kDialogRecord, List(5, "Colour", 10, 10, 0, {{20, "1"}}), Radio(6, "Size", "M", 100),
               Button(7, 0, "OK", 220), Button(8, 1, "Back", 250), List(9, "Shape", 10, 130),
               rows(10, 180, "0"), rows(11, 230, "1")}));
    dynamic_cast<TDialogWidget*>(dialog->FindControlById(c.focus))->FocusPart()->setFocus();
    QTest::keyClick(QApplication::focusWidget(), c.key);
    EXPECT_EQ(handOvers, c.handOver.empty() ? std::vector<std::string>{}
                                            : std::vector<std::string>{c.handOver});
  }
}

// A tab control of two pages, "One" and `second` (quoted), whose first page
// has a leave procedure and whose second an enter procedure.
std::string TwoPages(const std::string& second) {
  return Record(16, 20,
                {{0, "10"},
                 {1, "150"},
                 {2, "170"},
                 {3, "240"},
                 {66, "2"},
                 {67, "1"},
                 {68, "\"One\""},
                 {67, "2"},
                 {68, second}}) +
         ",79,,80,\"Leave1\",79,\"Enter2\",80,";
}

// A page changed by a key runs the procedures of the page left and of the
// page shown, as a click on the tab does; a key that changes nothing runs none.
TEST_F(DialogTest, APageChangedByAKeyRunsItsLeaveAndEnterProcedures) {
  host.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
  // Each page's two procedure pairs are left out of the count.
  Open(Join({kDialogRecord, TwoPages("\"Two\"")}));
  TNewPageControl* pages = dialog->pageControls().at(0);
  pages->tabBar()->setFocus();
  handOvers.clear();
  QTest::keyClick(pages->tabBar(), Qt::Key_Right);
  EXPECT_EQ(pages->currentIndex(), 1);
  EXPECT_EQ(handOvers,
            (std::vector<std::string>{"5:ACTION=MACRO,Leave1", "5:ACTION=MACRO,Enter2"}));
  handOvers.clear();
  QTest::keyClick(pages->tabBar(), Qt::Key_Right);  // already the last page
  EXPECT_TRUE(handOvers.empty());
}

// Every way a person changes the page runs the page left's procedure first,
// then the shown page's.
TEST_F(DialogTest, EveryWayOfChangingThePageRunsTheLeaveProcedureFirst) {
  host.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
  struct Route {
    const char* what;
    std::function<void(TNewPageControl*)> change;
  };
  const Route routes[] = {
      {"a click on the tab",
       [](TNewPageControl* p) {
         QTest::mouseClick(p->tabBar(), Qt::LeftButton, {}, p->tabBar()->tabRect(1).center());
       }},
      {"the right arrow on the tabs",
       [](TNewPageControl* p) {
         p->tabBar()->setFocus();
         QTest::keyClick(p->tabBar(), Qt::Key_Right);
       }},
      {"Ctrl+Tab inside the page",
       [](TNewPageControl* p) {
         QWidget* inside = p->widget(0);
         inside->setFocusPolicy(Qt::StrongFocus);
         inside->setFocus();
         QTest::keyClick(inside, Qt::Key_Tab, Qt::ControlModifier);
       }},
      {"the wheel over the tabs",
       [](TNewPageControl* p) {
         QPoint at = p->tabBar()->tabRect(0).center();
         QWheelEvent wheel(at, p->tabBar()->mapToGlobal(at), QPoint(), QPoint(0, -120),
                           Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
         QApplication::sendEvent(p->tabBar(), &wheel);
       }},
      {"a screen reader's press on the tab",
       [](TNewPageControl* p) {
         QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(p->tabBar());
         ASSERT_NE(bar, nullptr);
         QAccessibleInterface* tab = bar->child(1);
         ASSERT_TRUE(tab && tab->actionInterface());
         tab->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
       }},
      {"the tab's mnemonic",
       [](TNewPageControl* p) {
         p->tabBar()->setFocus();
         QTest::keyClick(p->tabBar(), Qt::Key_T, Qt::AltModifier);
       }},
  };
  for (const Route& r : routes) {
    SCOPED_TRACE(r.what);
    delete dialog;
    dialog = nullptr;
    Open(Join({kDialogRecord, TwoPages("\"&Two\"")}));
    TNewPageControl* pages = dialog->pageControls().at(0);
    ASSERT_EQ(pages->currentIndex(), 0);
    handOvers.clear();
    model().calls.clear();
    r.change(pages);
    EXPECT_EQ(pages->currentIndex(), 1);
    EXPECT_EQ(handOvers,
              (std::vector<std::string>{"5:ACTION=MACRO,Leave1", "5:ACTION=MACRO,Enter2"}));
    EXPECT_EQ(model().CallsOf("SetTabInfo"), std::vector<std::string>{"SetTabInfo(D, 2)"});
  }
}

// A re-check shows every answer that changed, on the widget it belongs to,
// and puts back what a widget shows that the answers do not say; a re-check
// from the same answers leaves everything as it was. Each row starts from a
// re-checked dialog and changes one thing before the next re-check.
TEST_F(DialogTest, ARecheckShowsEachChangedAnswerAndNothingElse) {
  FakeModel& m = model();
  m.values["Size"] = "\"S\"";
  const struct {
    const char* change;
    std::function<void()> apply;
    std::string shown;  // list choice, enabled | S caption, checked, enabled | M checked, enabled
  } cases[] = {
      {"nothing", [] {}, "\"Red\"E|{S} CE|-E"},
      {"caption", [&m] { m.expansions["{S}"] = "Small"; }, "\"Red\"E|Small CE|-E"},
      {"valid values", [&m] { m.validValues["Size"] = "\"M\",\"L\""; }, "\"Red\"E|{S} C-|-E"},
      {"value",
       [&m] {
         m.values["Size"] = "\"M\"";
         m.values["Colour"] = "\"Green\"";
       },
       "\"Green\"E|{S} -E|CE"},
      {"enabled",
       [&m] {
         m.uscData[{"Size", 8}] = "T,F,T,T,T,T";
         m.uscData[{"Colour", 8}] = "T,F,T,T,T,T";
       },
       "\"Red\"-|{S} C-|--"},
      {"the widgets alone",
       [this] {
         Find<TXRadioButton>(6)->setChecked(false);
         Find<TXRadioButton>(7)->setChecked(true);
         Find<TXRadioButton>(7)->setEnabled(false);
         Find<TXLogical>(5)->SetSelectedValue("\"Green\"", nullptr);
       },
       "\"Red\"E|{S} CE|-E"},
  };
  auto shown = [this] {
    TXLogical* list = Find<TXLogical>(5);
    TXRadioButton* s = Find<TXRadioButton>(6);
    TXRadioButton* mid = Find<TXRadioButton>(7);
    return list->GetSelectedValue() + (list->list()->isEnabled() ? "E" : "-") + "|" +
           s->text().toStdString() + " " + (s->isChecked() ? "C" : "-") +
           (s->isEnabled() ? "E" : "-") + "|" + (mid->isChecked() ? "C" : "-") +
           (mid->isEnabled() ? "E" : "-");
  };
  const auto values = m.values, valids = m.validValues, expansions = m.expansions;
  const auto flags = m.uscData;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    delete dialog;
    dialog = nullptr;
    m.values = values;
    m.validValues = valids;
    m.uscData = flags;
    m.expansions = expansions;
    Open(Join({kDialogRecord, List(5, "Colour", 10, 10),
               Radio(6, "Size", "S", 10, {{5, "\"{S}\""}}), Radio(7, "Size", "M", 30)}));
    dialog->RecheckDialog();
    ASSERT_EQ(shown(), "\"Red\"E|{S} CE|-E");
    c.apply();
    dialog->RecheckDialog();
    EXPECT_EQ(shown(), c.shown);
  }
}

}  // namespace
}  // namespace bremox::testing
