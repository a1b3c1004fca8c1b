#include "client/control/windows/bom_form.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPaintEngine>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <limits>

#include "client/control/dialog/x_dialog.h"
#include "client/control/run/active_kq_client.h"
#include "client/control/run/inference.h"
#include "client/control/run/run_dialog.h"
#include "client/control/windows/configuration_print.h"
#include "client/control/windows/x_debug_form.h"
#include "tests/client/client_test_env.h"
#include "tests/client/control/control_fixture.h"

namespace bremox::control {
namespace {

using bremox::testing::ControlTest;

// One record of a configuration text; `children` are records written after it.
std::string Record(int id, const std::vector<std::string>& lines,
                   const std::string& collapse = "FALSE", const std::string& reconfigure = "FALSE",
                   const std::vector<std::string>& children = {}, int picture = 1) {
  std::string text = std::to_string(id) + "\t" + std::to_string(children.size()) + "\t" +
                     std::to_string(lines.size()) + "\t" + std::to_string(picture) + "\t" +
                     reconfigure + "\tFALSE\t" + collapse + "\t";
  for (const auto& line : lines) text += line + "\r\n";
  for (const auto& child : children) text += child;
  return text;
}

std::vector<std::string> NodeTexts(QTreeWidget* tree) {
  std::vector<std::string> texts;
  for (QTreeWidgetItemIterator it(tree); *it; ++it) {
    int depth = 0;
    for (auto* p = (*it)->parent(); p; p = p->parent()) ++depth;
    texts.push_back(std::string(depth * 2, ' ') + (*it)->text(0).toStdString());
  }
  return texts;
}

class BomFormTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    host.resize(640, 480);
    host.show();
  }
  QWidget host;
};

TEST_F(BomFormTest, RecordsBecomeNodes) {
  // Three lines and two children: three sibling nodes, the children's nodes
  // under the third; a line's fields are joined by " , ".
  const std::string text =
      Record(1, {"Bicycle", "Frame\tSteel", "Wheels"}, "FALSE", "TRUE",
             {Record(2, {"Front wheel"}), Record(3, {"Rear wheel"}, "TRUE", "FALSE", {}, 2)}) +
      Record(4, {"\tSaddle"}, "FALSE", "FALSE", {}, 7);
  TBOMForm form(&host, ServerLink(), text, "Bikes");
  form.ShowConfiguration();
  EXPECT_EQ(NodeTexts(form.tree()),
            (std::vector<std::string>{"Bicycle", "Frame , Steel", "Wheels", "  Front wheel",
                                      "  Rear wheel", "Saddle"}));
  EXPECT_EQ(form.tree()->topLevelItem(2)->childCount(), 2);
  EXPECT_TRUE(form.tree()->topLevelItem(2)->isExpanded());
  EXPECT_TRUE(form.tree()->rootIsDecorated());
  EXPECT_EQ(form.RecordOf(form.tree()->topLevelItem(2)->child(1))->id, 3);
  EXPECT_EQ(form.RecordOf(form.tree()->topLevelItem(3))->picture, 7);
  EXPECT_EQ(form.tree()->currentItem(), form.tree()->topLevelItem(0));  // first node selected
  EXPECT_EQ(form.windowTitle(), "Hierarchy");
  EXPECT_TRUE(form.reconfigButton()->isVisible());
  bremox::testing::SaveScreenshot(&form, "configuration_window");

  // Reconfigure is offered only for a record that allows it.
  form.SelectNode(form.tree()->topLevelItem(2)->child(0));
  EXPECT_FALSE(form.reconfigButton()->isEnabled());
  form.SelectNode(form.tree()->topLevelItem(1));
  EXPECT_TRUE(form.reconfigButton()->isEnabled());
}

TEST_F(BomFormTest, TextEdgeCases) {
  // A line of 251 characters is cut to 250.
  auto records = ParseConfigurationText(Record(1, {std::string(251, 'x')}));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].lines[0].size(), 250u);

  // NA everywhere: no expand buttons, and nodes cannot be collapsed.
  TBOMForm flat(&host, ServerLink(),
                Record(1, {"Top"}, "NA", "FALSE", {Record(2, {"Child"}, "NA")}), "x");
  EXPECT_FALSE(flat.tree()->rootIsDecorated());
  EXPECT_FALSE(flat.tree()->itemsExpandable());
  EXPECT_FALSE(flat.reconfigButton()->isVisible());

  // Damaged texts keep what was read before the damage, and never read past the end.
  struct Case {
    const char* name;
    std::string text;
    size_t records;
  };
  std::string deep;
  for (int i = 0; i < 100; ++i) deep += "1\t1\t1\t1\tFALSE\tFALSE\tFALSE\tLevel\r\n";
  const Case cases[] = {
      {"huge child count", Record(1, {"A"}) + "2\t99999\t1\t1\tFALSE\tFALSE\tFALSE\tB\r\n", 1},
      {"negative line count", Record(1, {"A"}) + "2\t0\t-3\t1\tFALSE\tFALSE\tFALSE\t", 1},
      {"not a number", Record(1, {"A"}) + "x\t0\t1\t1\tFALSE\tFALSE\tFALSE\tB\r\n", 1},
      {"lines missing", "1\t0\t5\t1\tTRUE\tFALSE\tFALSE\tOnly one\r\n", 1},
      {"deep nesting", deep, 1},
      {"empty", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = ParseConfigurationText(c.text);
    EXPECT_EQ(parsed.size(), c.records);
    int depth = 0;
    for (const ConfigRecord* r = parsed.empty() ? nullptr : &parsed[0]; r && !r->children.empty();
         r = &r->children[0])
      ++depth;
    EXPECT_LT(depth, kMaxConfigNesting);
  }
}

TEST_F(BomFormTest, RuntimeMenuParser) {
  // Entries as "kind:name=id" (p: popup), submenus with their entries in [].
  std::function<std::string(const std::vector<TRuntimeMenuNode>&)> show =
      [&](const std::vector<TRuntimeMenuNode>& nodes) {
        std::string out;
        for (const auto& n : nodes) {
          if (!out.empty()) out += ";";
          if (n.kind == kMenuSeparator)
            out += "-" + n.name;
          else if (n.kind == kMenuSubmenu)
            out += n.name + "[" + show(n.children) + "]";
          else
            out += n.name + "=" + std::to_string(n.id) + (n.popup ? "p" : "");
        }
        return out;
      };
  struct Row {
    const char* name;
    std::string text, entries;
    int32_t defaultId;
  };
  std::string deep;
  for (int i = 0; i < 200; ++i) deep += "1,S,";
  const Row rows[] = {
      {"one command", "0, Open ,3,true,FALSE,999,", "Open=3p", kNoDefaultCommand},
      {"missing last comma", "0,Open,3,TRUE,FALSE,0,Save,4,FALSE,TRUE", "Open=3p",
       kNoDefaultCommand},
      {"nesting",
       "1,File,0,Load,2,FALSE,FALSE,2,0,Quit,9,FALSE,FALSE,999,0,About,7,TRUE,FALSE,999,",
       "File[Load=2;-Load;Quit=9];About=7p", kNoDefaultCommand},
      {"999 ends the menu", "0,A,1,FALSE,FALSE,999,0,B,2,FALSE,FALSE,", "A=1", kNoDefaultCommand},
      {"default entry, last wins", "0,A,1,FALSE,TRUE,0,B,2,FALSE,TRUE,999,", "A=1;B=2", 2},
      {"id not a number", "0,A,1,FALSE,FALSE,0,B,x,FALSE,TRUE,", "A=1", kNoDefaultCommand},
      {"unknown kind", "0,A,1,FALSE,FALSE,7,B,", "A=1", kNoDefaultCommand},
      {"blank", "", "", kNoDefaultCommand},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    RuntimeMenu menu = ParseRuntimeMenu(row.text);
    EXPECT_EQ(show(menu.entries), row.entries);
    EXPECT_EQ(menu.defaultId, row.defaultId);
  }
  RuntimeMenu nested = ParseRuntimeMenu(deep);
  int depth = 0;
  for (auto* n = &nested.entries; !n->empty(); n = &(*n)[0].children) ++depth;
  EXPECT_LE(depth, kMaxMenuNesting);
}

class BomRunTest : public BomFormTest {
 protected:
  TInference* NewRun() {
    run = std::make_unique<TInference>(nullptr, &host, "/apps/plan.kqa",
                                       ServerLink::CreateByProgId(), false, false);
    QObject::connect(run.get(), &TInference::stepDone, run.get(), &TInference::RunLoop,
                     Qt::QueuedConnection);
    QObject::connect(run.get(), &TInference::runEnded, run.get(), [this] { ended = true; });
    return run.get();
  }
  std::unique_ptr<TInference> run;
  bool ended = false;
};

TEST_F(BomRunTest, ReconfigureAndOkAnswerTheStop) {
  const std::string text =
      Record(1, {"Plan"}, "FALSE", "FALSE", {Record(42, {"Room"}, "FALSE", "TRUE")});
  struct Case {
    bool reconfigure;
    std::string reply;
  };
  for (const Case& c : {Case{true, "ACTION=RECONFIG,42"}, Case{false, "ACTION=OK"}}) {
    SCOPED_TRACE(c.reply);
    model().replies.clear();
    ended = false;
    model().systemItems["APP_DESC"] = "Planner";
    model().stops = {"DISPCONFIG," + text, "END,1"};
    NewRun()->RunLoop();
    ASSERT_TRUE(ProcessUntil([&] { return run->configurationWindow() != nullptr; }));
    TBOMForm* form = run->configurationWindow();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->parentWidget(), &host);
    EXPECT_EQ(form->RecordOf(form->tree()->topLevelItem(0)->child(0))->id, 42);
    if (c.reconfigure) {
      form->SelectNode(form->tree()->topLevelItem(0)->child(0));
      form->reconfigButton()->click();
    } else {
      form->okButton()->click();
    }
    ASSERT_TRUE(ProcessUntil([&] { return ended; }));
    EXPECT_EQ(model().replies, (std::vector<std::string>{"", c.reply}));
  }
}

TEST_F(BomRunTest, TheWindowGoesWithItsRun) {
  model().stops = {"DISPEXPOSED," + Record(1, {"Colour=Red"})};
  NewRun()->RunLoop();
  ASSERT_TRUE(ProcessUntil([&] { return run->configurationWindow() != nullptr; }));
  QPointer<TBOMForm> form = run->configurationWindow();
  EXPECT_EQ(form->windowTitle(), "Exposed");
  run.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(form.isNull());
}

TEST_F(BomRunTest, MenuCommandShowsAnEngineDialogAndResumesBySignal) {
  model().runtimeMenu = "1,File,0,Save,3,FALSE,FALSE,999,0,Edit part,12,TRUE,TRUE,999,";
  model().dialogs["Part"] = {"V,0,0,7,0,10,1,10,2,410,3,250,4,1,5,\"Part\",6,255,255,224", ""};
  model().systemItems["APP_DESC"] = "Planner";
  model().systemItems["BKGND_BOM"] = "YES";
  const std::string first = Record(5, {"Plan"});
  const std::string changed = Record(5, {"Plan, edited"});
  model().configReport = first;
  model().stops = {"DISPCONFIG," + first, "DIALOG,1,Part,,NORMAL", "WATCHDOG", "DONEMENUIO",
                   "END,1"};
  NewRun()->RunLoop();
  ASSERT_TRUE(ProcessUntil([&] { return run->configurationWindow() != nullptr; }));
  TBOMForm* form = run->configurationWindow();
  ASSERT_TRUE(form->menuPresent());
  EXPECT_EQ(form->windowTitle(), "Planner - Untitled");
  EXPECT_EQ(form->defaultCommand(), 12);
  EXPECT_EQ(form->contextMenu()->actions().size(), 1);
  bremox::testing::SaveScreenshot(form, "configuration_window_menu");

  // The default command, as a double click gives it: the engine shows a dialog.
  form->MenuCommand(form->defaultCommand());
  EXPECT_TRUE(form->waitingForDialog());
  EXPECT_FALSE(form->isEnabled());
  EXPECT_TRUE(run->waiting());
  form->MenuCommand(12);  // no second command while one runs
  TXDialog* dialog = run->runner()->FindDialog("Part1");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(model().replies, (std::vector<std::string>{"", "ACTION=12,5"}));

  // The dialog's reply resumes the command: WATCHDOG is answered at once,
  // DONEMENUIO goes through the dispatcher, and the run reaches its end.
  model().configReport = changed;
  std::string finalText, finalReply;
  QObject::connect(form, &TBOMForm::closed, [&](TBOMForm* f) {
    finalText = f->configurationText();
    finalReply = f->reply();
  });
  run->DialogReply(*dialog, TDialogExit::kOk);
  ASSERT_TRUE(ProcessUntil([&] { return ended; }));
  EXPECT_EQ(model().replies,
            (std::vector<std::string>{"", "ACTION=12,5", "ACTION=OK", "ACTION=OK", "ACTION=OK"}));
  // The run ended inside the command: the window closed with the last stop,
  // after taking the changed configuration.
  EXPECT_EQ(finalText, changed);
  EXPECT_EQ(finalReply, "END,1");
  EXPECT_FALSE(run->notOK());
}

TEST_F(BomRunTest, AConfigurationWindowAnswersItsOwnStopAfterItsMenuCommands) {
  // A command of the configuration window shows an engine dialog, whose OK
  // the engine answers with MENU (the command is over); the window still
  // answers its own stop: its OK goes out and the run ends.
  model().runtimeMenu = "0,Edit part,12,TRUE,TRUE,999,";
  model().dialogs["Part"] = {"V,0,0,7,0,10,1,10,2,410,3,250,4,1,5,\"Part\",6,255,255,224", ""};
  model().stops = {"DISPCONFIG," + Record(5, {"Plan"}), "DIALOG,1,Part,,NORMAL", "MENU", "END,1"};
  NewRun()->RunLoop();
  ASSERT_TRUE(ProcessUntil([&] { return run->configurationWindow() != nullptr; }));
  TBOMForm* form = run->configurationWindow();
  form->MenuCommand(12);
  TXDialog* dialog = run->runner()->FindDialog("Part1");
  ASSERT_NE(dialog, nullptr);
  run->DialogReply(*dialog, TDialogExit::kOk);
  ASSERT_TRUE(ProcessUntil([&] { return !form->menuRunning(); }));
  ProcessEvents();
  EXPECT_FALSE(ended);
  form->okButton()->click();
  ASSERT_TRUE(ProcessUntil([&] { return ended; }));
  EXPECT_EQ(model().replies,
            (std::vector<std::string>{"", "ACTION=12,5", "ACTION=OK", "ACTION=OK"}));
}

TEST_F(BomRunTest, ADebugRunsMenuCommandBringsTheDebuggerUpInStepMode) {
  // Each server step of a menu command in a debug run shows the debugger in
  // single-step mode; a run without debugging has no debugger.
  for (bool debug : {true, false}) {
    SCOPED_TRACE(debug);
    model().runtimeMenu = "0,Edit,12,TRUE,FALSE,999,";
    model().stops = {"MENU", "WATCHDOG", "MENU"};
    model().replies.clear();
    run = std::make_unique<TInference>(nullptr, &host, "/apps/plan.kqa",
                                       ServerLink::CreateByProgId(), false, debug);
    run->RunLoop();
    ASSERT_NE(run->configurationWindow(), nullptr);
    EXPECT_EQ(run->debugger(), nullptr);
    run->configurationWindow()->MenuCommand(12);
    EXPECT_EQ(model().replies, (std::vector<std::string>{"", "ACTION=12,0", "ACTION=OK"}));
    TXDebugForm* debugger = run->debugger();
    if (!debug) {
      EXPECT_EQ(debugger, nullptr);
      continue;
    }
    ASSERT_NE(debugger, nullptr);
    EXPECT_TRUE(debugger->isVisible());
    EXPECT_TRUE(debugger->stepMode());
    EXPECT_EQ(debugger->status(), "Executing (Single Step Mode)");
    EXPECT_FALSE(debugger->waiting());
  }
}

TEST_F(BomFormTest, AMenuStopHoldsTheRunUntilItsWindowCloses) {
  model().runtimeMenu = "0,Edit,12,TRUE,FALSE,999,";
  model().stops = {"MENU"};
  TActiveKqClient control;
  control.resize(640, 480);
  QSignalSpy done(&control, &TActiveKqClient::OnDone);
  control.SetFileName("/apps/plan.kqa");
  control.show();
  auto window = [&]() -> TBOMForm* {
    return control.runObject() ? control.runObject()->configurationWindow() : nullptr;
  };
  ASSERT_TRUE(ProcessUntil([&] { return window() != nullptr; }));
  EXPECT_TRUE(window()->menuPresent());
  EXPECT_TRUE(window()->menuBar()->isVisible());
  EXPECT_FALSE(window()->okButton()->isVisible());
  // The host cannot step the run while the window holds it: Continue and
  // DoMenu answer -1, and each says why.
  EXPECT_EQ(control.ContinueRun(), -1);
  EXPECT_EQ(control.LastError().toStdString(),
            "Continue: a window of the application holds the run");
  EXPECT_EQ(control.DoMenu(3), -1);
  EXPECT_EQ(control.LastError().toStdString(), "DoMenu: a window of the application holds the run");
  ProcessEvents();
  EXPECT_EQ(model().CallsOf("Run").size(), 1u);
  EXPECT_EQ(control.StateText(), "BUSY");
  // The window's closing ends the run: a menu command the host gives from
  // OnDone starts nothing again.
  std::vector<int> fromDone;
  QObject::connect(&control, &TActiveKqClient::OnDone, &control, [&] {
    fromDone.push_back(control.DoMenu(3));
    fromDone.push_back(control.ContinueRun());
  });
  window()->close();
  ASSERT_TRUE(ProcessUntil([&] { return done.count() > 0; }));
  ProcessEvents();
  EXPECT_TRUE(done.at(0).at(0).toBool());
  EXPECT_EQ(fromDone, (std::vector<int>{-1, -1}));
  EXPECT_EQ(done.count(), 1);
  EXPECT_EQ(model().CallsOf("Run").size(), 1u);
  EXPECT_TRUE(notifier.messages.empty()) << notifier.messages.front().text;
}

TEST_F(BomFormTest, AConfigurationWindowGoesWhenTheHostAnswersItsStop) {
  // A configuration stop is on screen; the host answers it with a menu
  // command, which the engine answers with the Entry dialog. The window
  // leaves the screen with its stop, and however it is closed, OK or the
  // window's close, it answers nothing: Entry waits for the person.
  enum class Close { kOk, kWindow };
  for (Close how : {Close::kOk, Close::kWindow}) {
    SCOPED_TRACE(how == Close::kOk ? "OK" : "close");
    model().replies.clear();
    model().systemItems["APP_DESC"] = "Planner";
    model().dialogs["Entry"] = {"V,0,0,7,0,10,1,10,2,410,3,250,4,1,5,\"Entry\",6,255,255,224", ""};
    model().onRun = [](bremox::testing::FakeModel&, const std::string& action) -> std::string {
      if (action.empty()) return "DISPCONFIG," + Record(21, {"Frame"}, "FALSE", "TRUE");
      if (action == "ACTION=3") return "DIALOG,1,Entry,,NORMAL";
      return "END,1";
    };
    TActiveKqClient control;
    control.resize(640, 480);
    control.SetFileName("/apps/plan.kqa");
    control.show();
    auto window = [&]() -> TBOMForm* {
      return control.runObject() ? control.runObject()->configurationWindow() : nullptr;
    };
    ASSERT_TRUE(ProcessUntil([&] { return window() != nullptr; }));
    QPointer<TBOMForm> form = window();
    ASSERT_TRUE(form->isVisible());
    EXPECT_EQ(control.DoMenu(3), 0);
    ASSERT_TRUE(ProcessUntil([&] { return control.runObject()->awaitingAnswer(); }));
    ProcessEvents();
    QPointer<TXDialog> entry = control.runObject()->runner()->FindDialog("Entry1");
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->isVisible());
    EXPECT_TRUE(form.isNull() || !form->isVisible());
    EXPECT_EQ(window(), nullptr);
    // What a person could still reach of the window answers nothing.
    if (form) {
      if (how == Close::kOk)
        form->okButton()->click();
      else
        form->close();
    }
    ProcessEvents();
    EXPECT_EQ(model().replies, (std::vector<std::string>{"", "ACTION=3"}));
    EXPECT_TRUE(control.runObject() && control.runObject()->awaitingAnswer());
    EXPECT_TRUE(entry && entry->isVisible());
  }
}

TEST_F(BomFormTest, TheNodeMenuOpensWhereTheMouseIs) {
  model().runtimeMenu = "0,Edit part,12,TRUE,FALSE,999,";
  ServerLink server = ServerLink::CreateByProgId();
  TBOMForm form(&host, server, Record(1, {"A wide node text"}, "FALSE", "TRUE"), "Planner");
  form.resize(500, 300);
  form.show();
  ASSERT_TRUE(form.menuPresent());
  QTreeWidget* tree = form.tree();
  QTreeWidgetItem* node = tree->topLevelItem(0);
  ASSERT_NE(node, nullptr);
  tree->setCurrentItem(nullptr);
  const QRect rect = tree->visualItemRect(node);
  // Away from the node's centre, as a right click near its picture is.
  const QPoint at(rect.left() + 3, rect.top() + 2);
  ASSERT_NE(at, rect.center());
  emit tree->customContextMenuRequested(at);
  QMenu* menu = form.contextMenu();
  EXPECT_TRUE(menu->isVisible());
  EXPECT_EQ(menu->pos(), tree->viewport()->mapToGlobal(at));
  // The click selected the node it was on.
  EXPECT_EQ(tree->currentItem(), node);
  menu->close();
}

TEST_F(BomFormTest, MenuFileOperations) {
  model().runtimeMenu = "0,Save,3,FALSE,FALSE,999,";
  ServerLink server = ServerLink::CreateByProgId();
  TBOMForm form(&host, server, Record(1, {"A"}, "FALSE"), "Planner");
  struct Row {
    std::string stop, answer, action, title;
  };
  const std::string chosen = "/saved/kitchen.sav";
  const Row rows[] = {
      {"DEFMENUIO,3", "", "ACTION=EXIT", "Untitled"},  // untitled: save dialog, cancelled
      {"DEFMENUIO,4", chosen, "ACTION=DEFMENUINFO," + chosen, "kitchen.sav"},
      {"DEFMENUIO,3", "", "ACTION=DEFMENUINFO,kitchen.sav", "kitchen.sav"},  // known title
      {"DEFMENUIO,5", "", "ACTION=DEFMENUINFO", "Untitled"},
      {"DEFMENUIO,2", chosen, "ACTION=DEFMENUINFO," + chosen, "kitchen.sav"},
      {"DEFMENUIO,8", "", "ACTION=DEFMENUINFO", "kitchen.sav"},
      {"DEFMENUIO,7", "", "ACTION=DEFMENUINFO", "kitchen.sav"},  // printer setup
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.stop);
    files.answer = row.answer;
    EXPECT_EQ(form.HandleMenuIO(row.stop), row.action);
    EXPECT_EQ(form.title(), row.title);
  }
  ASSERT_EQ(files.requests.size(), 3u);
  // Printer setup is the setup dialog, not a print job.
  EXPECT_EQ(print.setups, 1);
  EXPECT_EQ(print.requests, 0);
  EXPECT_EQ(files.requests[0].title, "Save Configuration");
  EXPECT_TRUE(files.requests[0].save);
  EXPECT_EQ(files.requests[1].title, "Save Configuration As");
  EXPECT_EQ(files.requests[2].title, "Load Saved Configuration");
  EXPECT_FALSE(files.requests[2].save);
  EXPECT_EQ(files.requests[2].folder, "C:\\kq3_cnfg");
  EXPECT_EQ(files.requests[2].filter, "Saved Configurations|*.sav");
  EXPECT_EQ(files.requests[2].defaultExtension, "sav");
  EXPECT_EQ(form.windowTitle(), "Planner - kitchen.sav");

  // A file name longer than 40 characters is kept whole: Save sends it back
  // as it was chosen, never a shortened name of another file.
  const std::string longName = std::string(50, 'k') + ".sav";
  files.answer = "/saved/" + longName;
  EXPECT_EQ(form.HandleMenuIO("DEFMENUIO,4"), "ACTION=DEFMENUINFO,/saved/" + longName);
  EXPECT_EQ(form.HandleMenuIO("DEFMENUIO,3"), "ACTION=DEFMENUINFO," + longName);
}

TEST_F(BomFormTest, TheToggleCommandExpandsAndCollapsesTheNodeItself) {
  // Command 11 turns the selected node's children in or out without the
  // engine; it is offered only for a record whose collapse word is not NA.
  model().runtimeMenu = "0,Toggle,11,TRUE,FALSE,999,";
  TBOMForm form(&host, ServerLink::CreateByProgId(),
                Record(1, {"Plan"}, "FALSE", "FALSE", {Record(2, {"Room"}, "NA")}) +
                    Record(3, {"Garden"}, "NA"),
                "Planner");
  form.ShowConfiguration();
  QTreeWidgetItem* plan = form.tree()->topLevelItem(0);
  ASSERT_TRUE(plan->isExpanded());
  form.SelectNode(plan);
  form.MenuCommand(11);
  EXPECT_FALSE(plan->isExpanded());
  EXPECT_EQ(form.tree()->currentItem(), plan);
  form.MenuCommand(11);
  EXPECT_TRUE(plan->isExpanded());
  EXPECT_TRUE(model().CallsOf("Run").empty());
  form.SelectNode(form.tree()->topLevelItem(1));
  EXPECT_FALSE(form.menuBar()->actions()[0]->isEnabled());
}

TEST_F(BomFormTest, FailedRuntimeMenuClosesTheWindow) {
  model().status["GetRuntimeMenu"] = -1;
  TBOMForm form(&host, ServerLink::CreateByProgId(), Record(1, {"A"}), "x");
  EXPECT_FALSE(form.isOpen());
}

int PdfPages(const std::string& file) {
  QFile f(QString::fromStdString(file));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  const QByteArray data = f.readAll();
  return static_cast<int>(data.count("/Type /Page\n") + data.count("/Type /Page ") +
                          data.count("/Type /Page/") + data.count("/Type /Page>"));
}

// A paint device that keeps the texts drawn on it, page by page, where the
// painter put them.
class TextRecorder : public QPaintDevice {
 public:
  struct Text {
    int page;
    QString text;
    QPointF at;  // the baseline's start, in device pixels
  };
  TextRecorder(int width, int height) : width_(width), height_(height) {}
  ~TextRecorder() override = default;
  QPaintEngine* paintEngine() const override { return &engine_; }
  void NewPage() { ++engine_.page; }
  const std::vector<Text>& texts() const { return engine_.texts; }

 protected:
  int metric(PaintDeviceMetric m) const override {
    switch (m) {
      case PdmWidth:
        return width_;
      case PdmHeight:
        return height_;
      case PdmWidthMM:
        return width_ * 254 / 960;
      case PdmHeightMM:
        return height_ * 254 / 960;
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY:
        return 96;
      case PdmDepth:
        return 32;
      case PdmNumColors:
        return std::numeric_limits<int>::max();
      case PdmDevicePixelRatio:
        return 1;
      case PdmDevicePixelRatioScaled:
        return static_cast<int>(devicePixelRatioFScale());
      default:
        return 0;
    }
  }

 private:
  class Engine : public QPaintEngine {
   public:
    Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState& state) override {
      if (state.state() & QPaintEngine::DirtyTransform) transform = state.transform();
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPath(const QPainterPath&) override {}
    void drawTextItem(const QPointF& at, const QTextItem& item) override {
      texts.push_back({page, item.text(), transform.map(at)});
    }
    Type type() const override { return QPaintEngine::User; }
    int page = 1;
    QTransform transform;
    std::vector<Text> texts;
  };
  int width_, height_;
  mutable Engine engine_;
};

TEST_F(BomFormTest, PrintedPagesAreHeadedWithTheirNumberAndCount) {
  // One line three and a half page widths wide and one page high: four page
  // columns, headed 1 of 4 to 4 of 4, centred at the top; two copies print
  // the four pages twice.
  const QFont font("Liberation Sans", 9);
  TextRecorder device(100, 400);
  const int widest =
      QFontMetrics(font, &device).horizontalAdvance(QString(kMaxConfigLine, QLatin1Char('W')));
  const int pageWidth = widest * 2 / 7;
  TextRecorder recorder(pageWidth, 400);
  const auto records = ParseConfigurationText(Record(1, {std::string(300, 'W')}));
  ConfigPrintTarget target;
  target.device = &recorder;
  target.page = QRect(0, 0, pageWidth, 400);
  target.copies = 2;
  target.newPage = [&] {
    recorder.NewPage();
    return true;
  };
  EXPECT_EQ(PrintConfigurationPages(records, target, font), 4);
  const int lineHeight = QFontMetrics(font, &recorder).height();
  std::vector<std::pair<int, std::string>> headers;
  for (const auto& t : recorder.texts()) {
    if (!t.text.contains(" of ")) continue;
    headers.emplace_back(t.page, t.text.toStdString());
    const double width = QFontMetricsF(font, &recorder).horizontalAdvance(t.text);
    EXPECT_NEAR(t.at.x() + width / 2, pageWidth / 2.0, 2.0) << t.text.toStdString();
    EXPECT_LE(t.at.y(), lineHeight);
  }
  EXPECT_EQ(headers, (std::vector<std::pair<int, std::string>>{{1, "1 of 4"},
                                                               {2, "2 of 4"},
                                                               {3, "3 of 4"},
                                                               {4, "4 of 4"},
                                                               {5, "1 of 4"},
                                                               {6, "2 of 4"},
                                                               {7, "3 of 4"},
                                                               {8, "4 of 4"}}));
  // Each page shows its part of the line: the line is drawn once per page,
  // shifted left by a page width each time.
  std::vector<double> starts;
  for (const auto& t : recorder.texts())
    if (t.page <= 4 && t.text.startsWith("WWW")) starts.push_back(t.at.x());
  ASSERT_EQ(starts.size(), 4u);
  for (size_t i = 1; i < starts.size(); ++i) EXPECT_NEAR(starts[i - 1] - starts[i], pageWidth, 1);

  // A tree too tall for one page goes on in page rows, left to right first.
  std::string tall;
  for (int i = 0; i < 30; ++i) tall += Record(i + 1, {"Part " + std::to_string(i)});
  TextRecorder rows(pageWidth, 120);
  target.device = &rows;
  target.page = QRect(0, 0, pageWidth, 120);
  target.copies = 1;
  target.newPage = [&] {
    rows.NewPage();
    return true;
  };
  const int32_t count = PrintConfigurationPages(ParseConfigurationText(tall), target, font);
  EXPECT_GT(count, 2);
  int pages = 0;
  for (const auto& t : rows.texts()) pages = std::max(pages, t.page);
  EXPECT_EQ(pages, count);
}

TEST_F(BomFormTest, PrintingNamesThePrinterWhileTheJobRuns) {
  // The message window is up before the job starts (no output yet) and gone
  // when it has ended.
  struct Watch : QObject {
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::Show && o->objectName() == "PrintMessage") {
        if (auto* label = o->findChild<QLabel*>()) shown.push_back(label->text().toStdString());
        outputExisted = QFile::exists(file);
      }
      return false;
    }
    QString file;
    std::vector<std::string> shown;
    bool outputExisted = true;
  } watch;
  watch.file = QString::fromStdString(print.file);
  qApp->installEventFilter(&watch);
  TBOMForm form(&host, ServerLink(), Record(1, {"Plan"}, "FALSE", "FALSE", {Record(2, {"Room"})}),
                "x");
  form.ShowConfiguration();
  EXPECT_EQ(form.HandleMenuIO("DEFMENUIO,6"), "ACTION=DEFMENUINFO");
  qApp->removeEventFilter(&watch);
  EXPECT_EQ(watch.shown,
            (std::vector<std::string>{"Printing current Configuration on " + print.file}));
  EXPECT_FALSE(watch.outputExisted);
  EXPECT_EQ(PdfPages(print.file), 1);
  for (QWidget* w : QApplication::allWidgets()) EXPECT_NE(w->objectName(), "PrintMessage");
  EXPECT_TRUE(notifier.messages.empty());

  // Cancelled in the print dialog: no message window, no message, no output.
  print.cancel = true;
  QFile::remove(watch.file);
  qApp->installEventFilter(&watch);
  form.HandleMenuIO("DEFMENUIO,6");
  qApp->removeEventFilter(&watch);
  EXPECT_EQ(watch.shown.size(), 1u);
  EXPECT_FALSE(QFile::exists(watch.file));
  EXPECT_TRUE(notifier.messages.empty());
}

TEST_F(BomFormTest, PrintingAWideTreeUsesPageColumns) {
  // Nested deep enough to run over three page widths, but short enough for one page height.
  std::string text;
  for (int i = 60; i >= 1; --i)
    text = Record(i, {std::string(60, 'W')}, "FALSE", "FALSE",
                  text.empty() ? std::vector<std::string>{} : std::vector<std::string>{text});
  auto records = ParseConfigurationText(text);
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(print.file));
  printer.setPageSize(QPageSize(QPageSize::A4));
  printer.setPageOrientation(QPageLayout::Landscape);
  const int32_t pages = PrintConfiguration(records, &printer, QFont("Liberation Sans", 9), "Plan");
  EXPECT_GT(pages, 1);
  EXPECT_EQ(PdfPages(print.file), pages);

  // Through the window: an empty configuration is refused with the message.
  TBOMForm empty(&host, ServerLink(), "", "x");
  empty.HandleMenuIO("DEFMENUIO,6");
  ASSERT_EQ(notifier.messages.size(), 2u);
  EXPECT_EQ(notifier.messages[0].text, "No Configuration to print.");
  EXPECT_EQ(notifier.messages[1].text, "Could not Print Configuration view");
}

}  // namespace
}  // namespace bremox::control
