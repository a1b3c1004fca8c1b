// The run against the real engine as a person holds it: at every stop one
// window is on screen, the one the engine asked for, however the answers
// and the OK that follows them arrive; and the engine's texts outside ASCII
// (an item, a macro, a value) reach it as the engine wrote them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "client/control/base/server_link.h"
#include "client/control/dialog/x_dialog.h"
#include "client/control/run/active_kq_client.h"
#include "client/control/run/inference.h"
#include "client/control/run/run_dialog.h"
#include "client/control/windows/report_forms.h"
#include "client/widgets/x_array_value.h"
#include "client/widgets/x_button.h"
#include "client/widgets/x_combo_box.h"
#include "client/widgets/x_date_edit.h"
#include "client/widgets/x_hot_spot.h"
#include "client/widgets/x_list_box.h"
#include "client/widgets/x_logical.h"
#include "client/widgets/x_numeric.h"
#include "client/widgets/x_radio_button.h"
#include "client/widgets/x_usc.h"
#include "server/dialogs/control_kinds.h"
#include "server/dialogs/dialog_info.h"
#include "server/dialogs/dialog_props.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_events.h"
#include "server/kb/model/usc_values.h"
#include "tests/client/client_test_env.h"
#include "tests/client/end_to_end/engine_test.h"
#include "tests/client/end_to_end/recording_engine.h"
#include "tests/support/block_writer.h"
#include "tests/support/dialog_writer.h"
#include "tests/support/example_app.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/object_writer.h"

namespace bremox::control {
namespace {

namespace kp = kq::platform;
using namespace bremox::widgets;

// The field of a stop after its verb: "DIALOG,3,Frame,..." gives "Frame" for 2.
std::string StopField(const std::string& stop, int n) {
  size_t at = 0;
  for (int i = 0; i < n && at != std::string::npos; ++i) {
    at = stop.find(',', at);
    if (at != std::string::npos) ++at;
  }
  if (at == std::string::npos) return {};
  return stop.substr(at, stop.find(',', at) - at);
}

class OneWindowEngineTest : public RecordingEngineTest {
 protected:
  void TearDown() override {
    notifier.onMessage = nullptr;
    RecordingEngineTest::TearDown();
  }

  void Start(TActiveKqClient& control, const std::string& file) {
    control.resize(800, 600);
    control.SetFileName(file);
    control.show();
    control.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&control));
  }
  // The run waits for the person: a dialog or a report is up.
  bool Waiting(TActiveKqClient& control) {
    TInference* run = control.runObject();
    return run && run->awaitingAnswer() && !runs.empty();
  }
  std::vector<TXDialog*> VisibleDialogs(TActiveKqClient& control) {
    std::vector<TXDialog*> shown;
    for (TXDialog* d : control.page()->findChildren<TXDialog*>())
      if (d->isVisible()) shown.push_back(d);
    return shown;
  }
  // Waits for the next stop that the person answers, and checks that the one
  // window on screen is the one the engine asked for. Gives the dialog (none
  // for a report).
  TXDialog* AtStop(TActiveKqClient& control, const std::string& where) {
    SCOPED_TRACE(where);
    // A step of the engine, then whatever the windows still had queued.
    EXPECT_TRUE(ProcessUntil([&] { return runs.size() > seen && Waiting(control); }));
    ProcessUntil([] { return false; }, 150);
    EXPECT_TRUE(ProcessUntil([&] { return Waiting(control); }));
    seen = runs.size();
    const std::string& stop = runs.back().stop;
    std::vector<TXDialog*> shown = VisibleDialogs(control);
    TReportWindow* report = control.runObject()->runner()->reportWindow();
    if (stop.rfind("REPORT,", 0) == 0) {
      EXPECT_TRUE(shown.empty()) << shown.front()->name() << " is still on screen";
      EXPECT_TRUE(report && report->isVisible());
      return nullptr;
    }
    EXPECT_EQ(stop.rfind("DIALOG,", 0), 0u) << stop;
    EXPECT_FALSE(report && report->isVisible());
    std::string names;
    for (TXDialog* d : shown) names += d->name() + " ";
    EXPECT_EQ(shown.size(), 1u) << names;
    if (shown.size() != 1) return nullptr;
    EXPECT_EQ(shown[0]->name(), StopField(stop, 2));
    EXPECT_TRUE(shown[0]->isEnabled());
    return shown[0];
  }
  template <typename T>
  static T* Widget(TXDialog* dialog, const std::function<bool(T*)>& which = nullptr) {
    for (const auto& c : dialog->controls())
      if (auto* w = qobject_cast<T*>(c.widget); w && (!which || which(w))) return w;
    return nullptr;
  }
  static TXLogical* Logical(TXDialog* dialog, const std::string& item) {
    return Widget<TXLogical>(dialog, [&](TXLogical* l) { return l->tiedItem() == item; });
  }

  size_t seen = 0;  // the runs that an earlier stop accounted for
};

// How the OK follows the answer.
enum class Then { kOkInTheSamePass, kEnter, kClickOk };

// Types into an edit as a person does, over what it holds.
void TypeOver(QWidget* part, const char* text) {
  part->setFocus(Qt::TabFocusReason);
  if (auto* edit = qobject_cast<QLineEdit*>(part)) edit->selectAll();
  QTest::keyClicks(part, text);
}

void TypeDate(TXDateEdit* date) {
  date->setFocus(Qt::TabFocusReason);
  QTest::keyClicks(date, "24/07/2096");
}

// The OK after the answer; `entry` is the answered widget, whose own report
// comes first in the same pass for kOkInTheSamePass.
void Confirm(TXDialog* dialog, QObject* entry, Then then) {
  switch (then) {
    case Then::kOkInTheSamePass:
      if (entry) dialog->HandleControlEvent(entry, true);
      dialog->okButton()->click();
      break;
    case Then::kEnter:
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
      break;
    case Then::kClickOk:
      QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
      break;
  }
}

// One consultation of the example: at each dialog an answer of one entry
// kind, then OK in one of the three ways; at the report BACK, then the
// consultation to its end.
struct Plan {
  const char* name;
  Then frame;              // after an answer in the Frame dialog (see `frameEntry`)
  const char* frameEntry;  // "size" (a number), "type" (the list), "wheels" (the drop-down)
  Then delivery;           // after an answer in the Delivery dialog
  bool cell;               // the array cell rather than the distance
  Then when;               // after the date typed in the When dialog
};

TEST_F(OneWindowEngineTest, EachStopShowsOneWindowTheOneTheEngineAskedFor) {
  const Plan plans[] = {
      {"Enter", Then::kEnter, "size", Then::kEnter, false, Then::kEnter},
      {"click OK", Then::kClickOk, "size", Then::kClickOk, true, Then::kClickOk},
      {"same pass", Then::kOkInTheSamePass, "type", Then::kOkInTheSamePass, false,
       Then::kOkInTheSamePass},
      {"drop-down", Then::kClickOk, "wheels", Then::kEnter, true, Then::kOkInTheSamePass},
  };
  for (const Plan& plan : plans) {
    SCOPED_TRACE(plan.name);
    runs.clear();
    seen = 0;
    std::string file = dir.path().toStdString() + "/example.kqa";
    ASSERT_TRUE(kq::testing::ExampleApplication().WriteFile(file));
    TActiveKqClient control;
    QSignalSpy done(&control, &TActiveKqClient::OnDone);
    // The closing price message stands alone: the dialog that was answered
    // has gone from the screen.
    std::vector<std::string> besideThePrice;
    notifier.onMessage = [&](std::string_view text) {
      if (text.rfind("Price of the", 0) != 0) return;
      besideThePrice.emplace_back("message");
      for (TXDialog* d : VisibleDialogs(control)) besideThePrice.push_back(d->name());
    };
    Start(control, file);

    TXDialog* frame = AtStop(control, "Frame");
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->name(), "Frame");
    // The brakes are obligatory: chosen first, each choice sent and answered.
    Widget<TXRadioButton>(frame, [](TXRadioButton* r) {
      return r->value == "Rim brakes";
    })->click();
    frame = AtStop(control, "Frame after the brakes");
    ASSERT_NE(frame, nullptr);
    QObject* entry = nullptr;
    if (std::string(plan.frameEntry) == "size") {
      auto* size = Widget<TXNumeric>(frame);
      TypeOver(size->edit(), "56");
      entry = size;
    } else if (std::string(plan.frameEntry) == "type") {
      TXListBox* list = Logical(frame, "BikeType")->list();
      list->setFocus(Qt::TabFocusReason);
      const QModelIndex city =
          list->model()
              ->match(list->model()->index(0, 0), Qt::DisplayRole, "City", 1, Qt::MatchStartsWith)
              .value(0);
      ASSERT_TRUE(city.isValid());
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(city).center());
    } else {
      TXComboBox* wheels = Logical(frame, "WheelSize")->combo();
      wheels->setFocus(Qt::TabFocusReason);
      QTest::keyClicks(wheels, "28");
    }
    Confirm(frame, entry, plan.frame);
    const std::string frameItem = std::string(plan.frameEntry) == "size"   ? "FrameSize"
                                  : std::string(plan.frameEntry) == "type" ? "BikeType"
                                                                           : "WheelSize";

    // A chain fits every bicycle: chosen in the grid, then OK.
    TXDialog* parts = AtStop(control, "Parts");
    ASSERT_NE(parts, nullptr);
    ASSERT_EQ(parts->name(), "Parts");
    auto* grid = Widget<TXUSC>(parts);
    ASSERT_TRUE(ProcessUntil([&] { return grid->RowCountShown() > 0; }));
    int row = 0;
    while (row < grid->RowCountShown() && grid->RowText(row, 0) != "Chain") ++row;
    ASSERT_LT(row, grid->RowCountShown());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->RowRect(row).center());
    parts = AtStop(control, "Parts with a chain");
    ASSERT_NE(parts, nullptr);
    parts->okButton()->click();
    TXDialog* look = AtStop(control, "Look");
    ASSERT_NE(look, nullptr);
    ASSERT_EQ(look->name(), "Look");
    // A colour is asked for: chosen, sent and answered, then OK.
    QTest::mouseClick(
        Widget<TXHotSpot>(look, [](TXHotSpot* h) { return h->logicalValue == "Red"; }),
        Qt::LeftButton);
    look = AtStop(control, "Look with a colour");
    ASSERT_NE(look, nullptr);
    look->okButton()->click();

    TXDialog* delivery = AtStop(control, "Delivery");
    ASSERT_NE(delivery, nullptr);
    ASSERT_EQ(delivery->name(), "Delivery");
    auto* distance = Widget<TXNumeric>(delivery);
    if (plan.cell) {
      // The distance is obligatory: typed and left first, the engine holds it.
      TypeOver(distance->edit(), "125");
      auto* cell = Widget<TXArrayValue>(delivery);
      cell->edit()->setFocus(Qt::TabFocusReason);
      delivery = AtStop(control, "Delivery with a distance");
      ASSERT_NE(delivery, nullptr);
      cell = Widget<TXArrayValue>(delivery);
      TypeOver(cell->edit(), "52");
      entry = cell;
    } else {
      TypeOver(distance->edit(), "125");
      entry = distance;
    }
    Confirm(delivery, entry, plan.delivery);

    TXDialog* when = AtStop(control, "When");
    ASSERT_NE(when, nullptr);
    ASSERT_EQ(when->name(), "When");
    auto* date = Widget<TXDateEdit>(when);
    TypeDate(date);
    Confirm(when, date, plan.when);

    ASSERT_EQ(AtStop(control, "the parts list"), nullptr);
    EXPECT_EQ(besideThePrice, std::vector<std::string>{"message"});
    // The Frame answer went to the engine before the OK that followed it.
    size_t event = 0, ok = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
      if (runs[i].action == "ACTION=DLGEVENT," + frameItem + ",3" && !event) event = i;
      if (runs[i].action == "ACTION=OK" && !ok) ok = i;
    }
    if (plan.frame != Then::kClickOk || frameItem != "FrameSize") {
      EXPECT_GT(event, 0u) << frameItem;
      EXPECT_LT(event, ok) << frameItem;
    }
    std::string typed;
    control.server().GetValue("Distance", typed);
    EXPECT_EQ(typed, "\"125\"");
    if (plan.cell) {
      control.server().GetValue("FrameSizes[2;1]", typed);
      EXPECT_EQ(typed, "\"52.0\"");
    }
    std::string delivered;
    control.server().GetValue("DeliveryDate", delivered);
    EXPECT_EQ(delivered, "\"2096-07-24\"");
    bremox::testing::SaveScreenshot(&control, std::string("e2e_one_window_report_") + plan.name);

    // BACK from the parts list: the engine asks again, and only that dialog shows.
    TReportWindow* report = control.runObject()->runner()->reportWindow();
    TReportButton* back = nullptr;
    for (TReportButton* b : report->reportButtons())
      if (b->code() == 1) back = b;
    ASSERT_NE(back, nullptr);
    back->click();
    TXDialog* again = AtStop(control, "after BACK");
    ASSERT_NE(again, nullptr);
    bremox::testing::SaveScreenshot(&control, std::string("e2e_one_window_back_") + plan.name);
    // On to the end from there.
    for (int step = 0; step < 8 && again; ++step) {
      again->okButton()->click();
      again = AtStop(control, "on to the end");
    }
    TReportWindow* last = control.runObject()->runner()->reportWindow();
    ASSERT_NE(last, nullptr);
    last->defaultButton()->click();
    ASSERT_TRUE(ProcessUntil([&] { return done.count() > 0; }, 20000));
    notifier.onMessage = nullptr;
    EXPECT_TRUE(done.at(0).at(0).toBool());
    for (const RunRecord& r : runs)
      EXPECT_EQ(r.action.rfind("ACTION=EXIT", 0), std::string::npos) << r.action;
  }
}

// Engine texts in Windows-1252: an item, its values, a macro and a caption
// with letters outside ASCII.
const std::string kSizeItem =
    "Gr\xf6\xdf"
    "e";  // Größe
const std::string kGreen =
    "Gr\xfc"
    "n";                               // Grün
const std::string kWhite = "Wei\xdf";  // Weiß
const std::string kCheckMacro =
    "Pr\xfc"
    "fe";  // Prüfe
const std::string kCaption =
    "Gr\xf6\xdf"
    "e w\xe4hlen";  // Größe wählen

// One dialog "Choice": a list over the item Größe (whose update event
// answers 5, so the engine's re-send tells that it found the item), a macro
// button running Prüfe (which sets Count to 7) and OK.
kq::testing::AppFileWriter AccentedApplication() {
  namespace kb = kq::kb;
  namespace dl = kq::dialogs;
  using namespace kq::testing;
  constexpr int32_t kSizeId = 20, kCountId = 21, kMacroId = 22, kChoiceId = 23;
  ApplicationWriter app;
  app.store().SetModules({{"Accents", {0, 100, 0}}});
  kb::tAppHeader& h = app.header();
  h.title = "Accents";
  h.mainAgendaText = "@DO Choice\r\n";
  h.mainAgendaKind = kb::kProcedureCommands;
  h.modules = {{0, 100, 0}};

  kb::TUSCObject size = NewObject(kSizeItem, kb::kValueList);
  kb::AddUSCValue(size, kGreen, 1);
  kb::AddUSCValue(size, kWhite, 2);
  kb::AddUSCValue(size, "Blau", 3);
  SetObjectBool(size, kb::kPropHasEvents, true);
  kb::AddUSCEvent(size, "OnUpdate", kb::kEventOnUpdate, "");
  kb::SetUSCEventCode(size, kb::kEventOnUpdate, "FUNCTION ():N\r\n@RETURN 5\r\n");
  app.AddBlock(kSizeId, kb::kBlockObject, size.name, ObjectRecordBytes(size),
               ObjectSubKind(kb::kValueList));
  kb::TUSCObject count = NewObject("Count", kb::kValueNumeric);
  app.AddBlock(kCountId, kb::kBlockObject, count.name, ObjectRecordBytes(count),
               ObjectSubKind(kb::kValueNumeric));
  AddCommandProcedure(app, kMacroId, kCheckMacro, "@ASSIGN Count = 7\r\n");

  dl::TDialogDef def;
  dl::InitDialogDefinition(def);
  def.name = "Choice";
  dl::SetStringProp(def.props, dl::kKeyCaption, kCaption);
  dl::SetIntegerProp(def.props, dl::kKeyWidth, 340);
  dl::SetIntegerProp(def.props, dl::kKeyHeight, 200);
  std::vector<dl::TDialogControl>& top = *dl::GetControlListProp(def.props, dl::kKeyControls);
  auto add = [&](uint8_t kind, int32_t left, int32_t top_, int32_t w, int32_t hgt,
                 int32_t style = 0) -> dl::TDialogPropList& {
    dl::CreateControl(def.props, def.props, top, kind, style, left, top_, w, hgt);
    return top.back().props;
  };
  dl::SetTiedItemProp(add(dl::kControlKindList, 10, 10, 150, 80, dl::kListStyleListBox),
                      dl::kKeyTiedItem, {0, kSizeId, 0});
  dl::TDialogPropList& check = add(dl::kControlKindButton, 200, 10, 90, 24);
  dl::SetStringProp(check, dl::kKeyCaption, kCheckMacro);
  dl::SetChoiceIndex(check, dl::kKeyButtonType, dl::kButtonMacro);
  dl::SetTiedItemProp(check, dl::kKeyMacro, {0, kMacroId, 0});
  dl::TDialogPropList& ok = add(dl::kControlKindButton, 200, 130, 90, 24);
  dl::SetStringProp(ok, dl::kKeyCaption, "OK");
  dl::SetChoiceIndex(ok, dl::kKeyButtonType, dl::kButtonOk);
  AddDialogBlock(app, kChoiceId, def);
  return app.Build();
}

TEST_F(OneWindowEngineTest, TextsOutsideAsciiReachTheEngineAsItWroteThem) {
  std::string file = dir.path().toStdString() + "/accents.kqa";
  ASSERT_TRUE(AccentedApplication().WriteFile(file));
  TActiveKqClient control;
  QSignalSpy done(&control, &TActiveKqClient::OnDone);
  Start(control, file);
  TXDialog* choice = AtStop(control, "Choice");
  ASSERT_NE(choice, nullptr);
  EXPECT_EQ(choice->caption(), kCaption);
  EXPECT_EQ(choice->accessibleName(), QString::fromUtf8("Gr\u00f6\u00dfe w\u00e4hlen"));

  // The value, chosen in the list, shown and sent as the engine has it; the
  // dialog event names the item so that the engine finds it (its update
  // event answers 5 in the re-send).
  TXListBox* list = Logical(choice, kSizeItem)->list();
  const QModelIndex green = list->model()
                                ->match(list->model()->index(0, 0), Qt::DisplayRole,
                                        QString::fromUtf8("Gr\u00fcn"), 1, Qt::MatchStartsWith)
                                .value(0);
  ASSERT_TRUE(green.isValid());
  list->setFocus(Qt::TabFocusReason);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(green).center());
  choice = AtStop(control, "Choice after the choice");
  ASSERT_NE(choice, nullptr);
  EXPECT_EQ(runs.back().action, "ACTION=DLGEVENT," + kSizeItem + ",3");
  EXPECT_EQ(StopField(runs.back().stop, 6), "5") << runs.back().stop;
  std::string value;
  EXPECT_EQ(control.server().GetValue(kSizeItem, value), 0);
  EXPECT_EQ(value, "\"" + kGreen + "\"");
  bremox::testing::SaveScreenshot(&control, "e2e_accented_choice");

  // The macro, by its name: the engine runs it and sends the dialog again.
  Widget<TXButton>(choice, [](TXButton* b) {
    return b->action.buttonType == kButtonMacro;
  })->click();
  choice = AtStop(control, "Choice after the macro");
  ASSERT_NE(choice, nullptr);
  EXPECT_EQ(runs.back().action, "ACTION=MACRO," + kCheckMacro);
  EXPECT_EQ(StopField(runs.back().stop, 6), "1") << runs.back().stop;
  EXPECT_EQ(control.server().GetValue("Count", value), 0);
  EXPECT_EQ(value, "\"7\"");

  choice->okButton()->click();
  ASSERT_TRUE(ProcessUntil([&] { return done.count() > 0; }, 20000));
  EXPECT_TRUE(done.at(0).at(0).toBool());
}

}  // namespace
}  // namespace bremox::control
