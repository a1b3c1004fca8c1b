// The client's cost per run step: a WATCHDOG stop through the run object (the
// queued event that starts the step, the dispatch by name, the reply's
// handling) against a bare ServerLink::Run to the same fake engine in the
// same run. The difference is what the control adds to each round trip.
//
// With the engine: a whole consultation of the example answered through the
// run object (its dialog and report windows built, the obligatory entries
// answered, the answer's events run, then each left with OK), against its
// peer: the same consultation done bare. The peer sends the calls that change
// the engine exactly as the control sent them (the same answers, the same
// Run steps), and at each window the control showed it builds the same
// widgets with plain Qt classes, reads their items' values once and fills in
// the texts the control's widgets showed. Both are rates by the clock: the
// engine does part of its work on a thread of its own.
#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateTimeEdit>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTreeView>
#include <QTreeWidget>
#include <QWidget>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench/qt_bench_main.h"
#include "client/control/base/server_link.h"
#include "client/control/dialog/x_dialog.h"
#include "client/control/run/inference.h"
#include "client/control/run/run_dialog.h"
#include "client/control/windows/report_forms.h"
#include "client/widgets/dialog_widget.h"
#include "client/widgets/qt_text.h"
#include "client/widgets/x_hot_spot.h"
#include "client/widgets/x_image.h"
#include "client/widgets/x_radio_button.h"
#include "client/widgets/x_usc.h"
#include "platform/class_registry.h"
#include "platform/dispatch.h"
#include "platform/notifier.h"
#include "platform/text_encoding.h"
#include "tests/support/example_app.h"
#include "tests/support/fake_kq_server.h"

namespace {

namespace kp = kq::platform;
using bremox::control::ServerLink;
using bremox::control::TInference;

constexpr int kSteps = 1000;

// The fake records every call; a batch starts from an empty record.
void Refill(bremox::testing::FakeModel& model, int watchdogs) {
  model.calls.clear();
  model.replies.clear();
  model.stops.assign(watchdogs, "WATCHDOG");
  model.stops.push_back("END,1");
}

void BM_BareRun(benchmark::State& state) {
  bremox::testing::FakeKqServer fake;
  ServerLink link = ServerLink::CreateByProgId();
  std::string reply;
  for (auto _ : state) {
    state.PauseTiming();
    Refill(fake.model(), kSteps);
    state.ResumeTiming();
    for (int i = 0; i < kSteps; ++i) link.Run("ACTION=OK", reply);
  }
  state.SetItemsProcessed(state.iterations() * kSteps);
}
BENCHMARK(BM_BareRun)->Unit(benchmark::kMillisecond)->UseRealTime();

// One consultation of WATCHDOG stops through the run object. Stops that open
// no window share a step while it is young, so the figure is per Run.
void BM_ControlStep(benchmark::State& state) {
  bremox::testing::FakeKqServer fake;
  ServerLink link = ServerLink::CreateByProgId();
  QWidget host;
  for (auto _ : state) {
    state.PauseTiming();
    Refill(fake.model(), kSteps - 1);
    TInference run(nullptr, &host, "/bench/plan.kqa", link, false, false);
    bool ended = false;
    QObject::connect(&run, &TInference::stepDone, &run, &TInference::RunLoop, Qt::QueuedConnection);
    QObject::connect(&run, &TInference::runEnded, &run, [&] { ended = true; });
    state.ResumeTiming();
    run.RunLoop();
    while (!ended) QApplication::processEvents();
  }
  state.SetItemsProcessed(state.iterations() * kSteps);
}
BENCHMARK(BM_ControlStep)->Unit(benchmark::kMillisecond)->UseRealTime();

// The engine, registered in a registry file of the benchmark's own, and the
// example written beside it.
struct Engine {
  Engine() {
    setenv("KQ_REGISTRY", (dir.path().toStdString() + "/registry.ini").c_str(), 1);
    kp::RegisterServerLibrary(KQ_SERVER_LIBRARY);
    app = dir.path().toStdString() + "/example.kqa";
    kq::testing::ExampleApplication().WriteFile(app);
  }
  // The application loaded in a new server object, reached through `server`
  // (the engine itself, or a recorder in front of it).
  ServerLink Load(kp::Ref<kp::IDispatch> server = {}) {
    ServerLink link = server ? ServerLink(std::move(server)) : ServerLink::CreateByProgId();
    link.SetClientVersion(10);
    link.LoadApplication("BREMO", app, false);
    // The distance and the date are typed by a person; here they are known.
    // The date lies ahead, as a delivery date must.
    link.SetValue("Distance", "12");
    link.SetValue("DeliveryDate", bremox::widgets::FromQString(
                                      QDate::currentDate().addDays(60).toString("yyyy/MM/dd")));
    return link;
  }
  QTemporaryDir dir;
  std::string app;
};

Engine& TheEngine() {
  static Engine engine;
  return engine;
}

// The example's answers, by the item a dialog ties them to: what a person
// chooses where the dialog waits for an answer before OK (the brakes, the
// upgraded component, the frame colour). Each is given through the widget
// that offers the value by name, never by its place, so a dialog laid out
// anew is still answered; a value no widget offers fails the bench aloud.
const std::map<std::string, QString> kAnswers = {
    {"Brakes", "Rim brakes"}, {"Components", "Chain"}, {"FrameColour", "Red"}};

// Answers every entry of `dialog` the table knows that is not answered yet.
// Returns what could not be answered, naming the dialog; empty when done.
std::string AnswerDialog(bremox::control::TXDialog* dialog) {
  using bremox::widgets::TXHotSpot;
  using bremox::widgets::TXRadioButton;
  using bremox::widgets::TXUSC;
  std::set<std::string> answered, offered;
  // The items already holding their answer.
  for (const auto& c : dialog->controls()) {
    if (!c.dialogWidget) continue;
    const std::string& item = c.dialogWidget->tiedItem();
    auto answer = kAnswers.find(item);
    if (answer == kAnswers.end()) continue;
    if (auto* radio = qobject_cast<TXRadioButton*>(c.widget)) {
      if (radio->isChecked() && bremox::widgets::ToQString(radio->value) == answer->second)
        answered.insert(item);
    } else if (auto* spot = qobject_cast<TXHotSpot*>(c.widget)) {
      if (spot->selected() && bremox::widgets::ToQString(spot->logicalValue) == answer->second)
        answered.insert(item);
    } else if (auto* grid = qobject_cast<TXUSC*>(c.widget)) {
      if (grid->CheckEntry()) answered.insert(item);
    }
  }
  for (const auto& c : dialog->controls()) {
    if (!c.dialogWidget) continue;
    const std::string& item = c.dialogWidget->tiedItem();
    auto answer = kAnswers.find(item);
    if (answer == kAnswers.end() || answered.count(item)) continue;
    if (auto* radio = qobject_cast<TXRadioButton*>(c.widget)) {
      if (bremox::widgets::ToQString(radio->value) != answer->second) continue;
      offered.insert(item);
      if (!radio->isEnabled()) continue;
      radio->click();
      answered.insert(item);
    } else if (auto* spot = qobject_cast<TXHotSpot*>(c.widget)) {
      if (bremox::widgets::ToQString(spot->logicalValue) != answer->second) continue;
      offered.insert(item);
      if (!spot->isEnabled() || !spot->CanChoose()) continue;
      QTest::mouseClick(spot, Qt::LeftButton);
      answered.insert(item);
    } else if (auto* grid = qobject_cast<TXUSC*>(c.widget)) {
      for (int row = 0; row < grid->RowCountShown(); ++row) {
        if (grid->RowText(row, 0) != answer->second) continue;
        offered.insert(item);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->RowRect(row).center());
        answered.insert(item);
        break;
      }
    }
  }
  std::string missing;
  for (const auto& c : dialog->controls()) {
    if (!c.dialogWidget) continue;
    const std::string& item = c.dialogWidget->tiedItem();
    if (!kAnswers.count(item) || answered.count(item)) continue;
    missing += (missing.empty() ? "" : "; ") + item + " (" +
               bremox::widgets::FromQString(kAnswers.at(item)) +
               (offered.count(item) ? " is offered but cannot be chosen)" : " is not offered)");
    answered.insert(item);  // named once
  }
  if (missing.empty()) return {};
  return "the dialog \"" + dialog->name() + "\" could not be answered: " + missing;
}

// Why the OK of `dialog` was refused: its obligatory entries, named.
std::string Refused(bremox::control::TXDialog* dialog) {
  std::set<std::string> obligatory;
  for (const auto& c : dialog->controls())
    if (c.dialogWidget && c.dialogWidget->IsObligatory() && !c.dialogWidget->tiedItem().empty())
      obligatory.insert(c.dialogWidget->tiedItem());
  std::string names;
  for (const std::string& item : obligatory)
    names +=
        (names.empty() ? "" : ", ") + item + (kAnswers.count(item) ? "" : " (no answer known)");
  return "the dialog \"" + dialog->name() + "\" refused OK after the bench's answers" +
         (names.empty() ? std::string() : "; its obligatory entries: " + names);
}

// Message boxes (the close question) answer by default, silently.
class QuietNotifier : public kp::Notifier {
 public:
  int MessageBox(std::string_view, std::string_view, uint32_t flags) override {
    return kp::DefaultAnswer(flags);
  }
};

// ---- the peer's record of a consultation ----

// A call that changes the engine, with its arguments as written.
struct Call {
  std::string member;
  std::vector<std::string> args;
};

// Members whose calls the peer sends again: the steps and the answers.
bool ChangesTheEngine(const std::string& member) {
  static const std::set<std::string> members = {
      "RUN",         "SETVALUE",     "SETUSCSELECTION", "SETUSCSELECTIONS",
      "DOPROCEDURE", "DOPROCEDURE2", "SETTABINFO",      "EVALUATEATTRIBUTE"};
  return members.count(member) != 0;
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// In front of the engine: passes every call on and writes down those that
// change it.
class Recorder : public kp::RefCounted<kp::IDispatch> {
 public:
  explicit Recorder(kp::Ref<kp::IDispatch> engine) : engine_(std::move(engine)) {}

  kp::HRESULT GetIDsOfNames(const std::u16string* names, uint32_t count, uint32_t lcid,
                            kp::DISPID* ids) override {
    kp::HRESULT hr = engine_->GetIDsOfNames(names, count, lcid, ids);
    if (!kp::Failed(hr) && count > 0) names_[ids[0]] = Upper(kp::WideToString(names[0]));
    return hr;
  }
  kp::HRESULT Invoke(kp::DISPID id, uint32_t lcid, uint16_t flags, kp::DispParams& params,
                     kp::Variant* result, kp::ExcepInfo* excep, uint32_t* argErr) override {
    const std::string& member = names_[id];
    if (ChangesTheEngine(member)) {
      Call call{member, {}};
      // The arguments come last to first.
      for (auto a = params.args.rbegin(); a != params.args.rend(); ++a) {
        kp::Variant value, text;
        kp::VariantCopyInd(value, *a);
        if (kp::Failed(kp::VariantChangeType(text, value, kp::VARIANT_ALPHABOOL, kp::VT_BSTR)))
          call.args.emplace_back();
        else
          call.args.push_back(kp::WideToString(text.text()));
      }
      calls.push_back(std::move(call));
    }
    return engine_->Invoke(id, lcid, flags, params, result, excep, argErr);
  }

  std::vector<Call> calls;

 private:
  kp::Ref<kp::IDispatch> engine_;
  std::map<kp::DISPID, std::string> names_;
};

// A widget as plain Qt builds it: its kind, place, texts and tied item.
struct Node {
  enum Kind {
    Container,
    Tabs,
    Tree,
    Table,
    List,
    Combo,
    Radio,
    Check,
    Button,
    Label,
    Line,
    DateTime,
    Text,
    Picture
  };
  Kind kind = Container;
  QRect geometry;
  QStringList texts;  // items, tab titles, a button's caption...
  QList<QStringList> rows;
  bool checked = false;
  std::string item;  // the engine item whose value it shows
  std::vector<Node> children;
};

// The window the control showed after the Run call numbered `afterRun`.
struct Window {
  size_t afterRun = 0;
  Node root;
};

QStringList ModelRow(const QAbstractItemModel* m, int row) {
  QStringList texts;
  for (int c = 0; c < m->columnCount(); ++c) texts << m->index(row, c).data().toString();
  return texts;
}

Node Describe(QWidget* w, QWidget* window);

void DescribeChildren(QWidget* w, QWidget* window, Node& node) {
  for (QObject* o : w->children()) {
    auto* child = qobject_cast<QWidget*>(o);
    if (child && !child->isWindow() && child->isVisibleTo(window))
      node.children.push_back(Describe(child, window));
  }
}

Node Describe(QWidget* w, QWidget* window) {
  Node n;
  n.geometry = w->geometry();
  if (auto* tied = dynamic_cast<bremox::widgets::TDialogWidget*>(w)) n.item = tied->tiedItem();
  if (qobject_cast<bremox::widgets::TXImage*>(w)) {
    n.kind = Node::Picture;
  } else if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
    n.kind = Node::Tabs;
    for (int i = 0; i < tabs->count(); ++i) {
      n.texts << tabs->tabText(i);
      Node page;
      page.geometry = tabs->widget(i)->geometry();
      DescribeChildren(tabs->widget(i), tabs->widget(i), page);
      n.children.push_back(std::move(page));
    }
  } else if (auto* tree = qobject_cast<QTreeView*>(w)) {
    n.kind = Node::Tree;
    const QAbstractItemModel* m = tree->model();
    for (int c = 0; c < m->columnCount(); ++c)
      n.texts << m->headerData(c, Qt::Horizontal).toString();
    for (int r = 0; r < m->rowCount(); ++r)
      if (!tree->isRowHidden(r, {})) n.rows << ModelRow(m, r);
  } else if (auto* table = qobject_cast<QTableView*>(w)) {
    n.kind = Node::Table;
    for (int r = 0; r < table->model()->rowCount(); ++r) n.rows << ModelRow(table->model(), r);
  } else if (auto* list = qobject_cast<QListView*>(w)) {
    n.kind = Node::List;
    for (int r = 0; r < list->model()->rowCount(); ++r)
      if (!list->isRowHidden(r)) n.texts << list->model()->index(r, 0).data().toString();
  } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
    n.kind = Node::Combo;
    for (int i = 0; i < combo->count(); ++i) n.texts << combo->itemText(i);
  } else if (auto* radio = qobject_cast<QRadioButton*>(w)) {
    n.kind = Node::Radio;
    n.texts << radio->text();
    n.checked = radio->isChecked();
  } else if (auto* check = qobject_cast<QCheckBox*>(w)) {
    n.kind = Node::Check;
    n.texts << check->text();
    n.checked = check->isChecked();
  } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    n.kind = Node::Button;
    n.texts << button->text();
  } else if (auto* label = qobject_cast<QLabel*>(w)) {
    n.kind = Node::Label;
    n.texts << label->text();
  } else if (auto* line = qobject_cast<QLineEdit*>(w)) {
    n.kind = Node::Line;
    n.texts << line->text();
  } else if (auto* date = qobject_cast<QDateTimeEdit*>(w)) {
    n.kind = Node::DateTime;
    n.texts << date->text();
  } else if (auto* text = qobject_cast<QTextEdit*>(w)) {
    n.kind = Node::Text;
    n.texts << text->toHtml();
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
    n.kind = Node::Text;
    n.texts << plain->toPlainText();
  } else {
    DescribeChildren(w, window, n);
  }
  return n;
}

QWidget* Build(const Node& n, QWidget* parent) {
  QWidget* w = nullptr;
  switch (n.kind) {
    case Node::Container:
      w = new QWidget(parent);
      for (const Node& c : n.children) Build(c, w);
      break;
    case Node::Tabs: {
      auto* tabs = new QTabWidget(parent);
      for (int i = 0; i < n.texts.size(); ++i) {
        auto* page = new QWidget;
        tabs->addTab(page, n.texts[i]);
        for (const Node& c : n.children[static_cast<size_t>(i)].children) Build(c, page);
      }
      w = tabs;
      break;
    }
    case Node::Tree: {
      auto* tree = new QTreeWidget(parent);
      tree->setColumnCount(static_cast<int>(n.texts.size()));
      tree->setHeaderLabels(n.texts);
      tree->setRootIsDecorated(false);
      QList<QTreeWidgetItem*> items;
      for (const QStringList& row : n.rows) items << new QTreeWidgetItem(row);
      tree->addTopLevelItems(items);
      w = tree;
      break;
    }
    case Node::Table: {
      auto* table =
          new QTableWidget(static_cast<int>(n.rows.size()),
                           n.rows.isEmpty() ? 0 : static_cast<int>(n.rows[0].size()), parent);
      for (int r = 0; r < n.rows.size(); ++r)
        for (int c = 0; c < n.rows[r].size(); ++c)
          table->setItem(r, c, new QTableWidgetItem(n.rows[r][c]));
      w = table;
      break;
    }
    case Node::List: {
      auto* list = new QListWidget(parent);
      list->addItems(n.texts);
      w = list;
      break;
    }
    case Node::Combo: {
      auto* combo = new QComboBox(parent);
      combo->addItems(n.texts);
      w = combo;
      break;
    }
    case Node::Radio: {
      auto* radio = new QRadioButton(n.texts.value(0), parent);
      radio->setChecked(n.checked);
      w = radio;
      break;
    }
    case Node::Check: {
      auto* check = new QCheckBox(n.texts.value(0), parent);
      check->setChecked(n.checked);
      w = check;
      break;
    }
    case Node::Button:
      w = new QPushButton(n.texts.value(0), parent);
      break;
    case Node::Label:
      w = new QLabel(n.texts.value(0), parent);
      break;
    case Node::Line:
      w = new QLineEdit(n.texts.value(0), parent);
      break;
    case Node::DateTime: {
      auto* date = new QDateTimeEdit(parent);
      date->setDisplayFormat("yyyy/MM/dd");
      w = date;
      break;
    }
    case Node::Text: {
      auto* text = new QTextEdit(parent);
      text->setHtml(n.texts.value(0));
      w = text;
      break;
    }
    case Node::Picture:
      w = new QLabel(parent);
      break;
  }
  w->setGeometry(n.geometry);
  return w;
}

bool HasPicture(const Node& n) {
  if (n.kind == Node::Picture) return true;
  for (const Node& c : n.children)
    if (HasPicture(c)) return true;
  return false;
}

// The pictures of a dialog as the engine writes them, read into its picture
// labels in turn.
void LoadPictures(QWidget* window, const std::string& dialog, ServerLink& link) {
  QTemporaryDir folder;
  link.MaterializeDialogImages(dialog, bremox::widgets::FromQString(folder.path()));
  QList<QLabel*> labels;
  for (QLabel* l : window->findChildren<QLabel*>())
    if (l->text().isEmpty()) labels << l;
  const QStringList files = QDir(folder.path()).entryList(QDir::Files, QDir::Name);
  for (int i = 0; i < files.size() && i < labels.size(); ++i)
    labels[i]->setPixmap(QPixmap::fromImage(QImage(folder.path() + "/" + files[i])));
}

// The items a window shows, each read once as the bare way reads its kind.
void ReadValues(const Node& n, ServerLink& link, std::set<std::string>& read) {
  if (!n.item.empty() && read.insert(n.item).second) {
    std::string a, b, c;
    switch (n.kind) {
      case Node::Tree:
        link.GetUSCdata(n.item, 38, a);
        break;
      case Node::List:
      case Node::Combo:
      case Node::Radio:
        link.GetLogicalInfo(n.item, a, b, c);
        break;
      default:
        link.GetValue(n.item, a);
        break;
    }
    // Converted as a widget converts what it shows.
    benchmark::DoNotOptimize(bremox::widgets::ToQString(a + b + c));
  }
  for (const Node& child : n.children) ReadValues(child, link, read);
}

// The whole consultation through the run object; with `windows` the record
// of each window shown. Returns why it did not end, empty when it did: a
// dialog the bench cannot answer, or whose OK stays refused, is named.
std::string Consult(Engine& engine, ServerLink& link, QWidget& host, std::vector<Window>* windows,
                    const Recorder* recorder) {
  TInference run(nullptr, &host, engine.app, link, false, false);
  bool ended = false;
  QObject::connect(&run, &TInference::stepDone, &run, &TInference::RunLoop, Qt::QueuedConnection);
  QObject::connect(&run, &TInference::runEnded, &run, [&] { ended = true; });
  run.RunLoop();
  QWidget* described = nullptr;
  QPointer<bremox::control::TXDialog> answered, confirmed;
  uint64_t runsAtOk = 0;
  for (int guard = 0; !ended; ++guard) {
    if (guard == 100000) return "the consultation did not end";
    QApplication::processEvents();
    if (!run.awaitingAnswer()) continue;
    QWidget* shown = run.runner()->reportWindow();
    if (!shown) shown = run.runner()->currentDialog();
    if (windows && shown && shown != described) {
      // Each window as it first waits for the person.
      described = shown;
      size_t runs = 0;
      for (const Call& c : recorder->calls) runs += c.member == "RUN";
      windows->push_back({runs, Describe(shown, shown)});
      windows->back().root.geometry = shown->geometry();
    }
    // Leave the window that waits with OK.
    if (auto* report = run.runner()->reportWindow()) {
      if (report->defaultButton()) {
        report->defaultButton()->click();
      } else {
        report->hide();  // a report without OK: closed with its closing action, OK
        emit report->reportClosed();
      }
    } else if (auto* dialog = run.runner()->currentDialog()) {
      // OK pressed and no step run since: the dialog refused it.
      if (confirmed == dialog && link.CallCount("Run") == runsAtOk) return Refused(dialog);
      confirmed = nullptr;
      // The answer first; its queued events run before OK is pressed.
      if (answered != dialog) {
        std::string failed = AnswerDialog(dialog);
        if (!failed.empty()) return failed;
        answered = dialog;
      } else {
        answered = nullptr;
        confirmed = dialog;
        runsAtOk = link.CallCount("Run");
        dialog->CheckDialogExit();
      }
    }
  }
  return {};
}

// Windows the run object left on the host once its deferred deletions ran.
int LeftOverWindows(QWidget& host) {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  int n = 0;
  for (QObject* o : host.children())
    if (o->isWidgetType()) ++n;
  return n;
}

struct Script {
  std::vector<Call> calls;
  std::vector<Window> windows;
  std::string failed;  // why the recorded consultation did not end
};

// One consultation through the control with a recorder in front of the
// engine: the peer's script.
const Script& RecordedScript(QWidget& host) {
  static Script script = [&] {
    Engine& engine = TheEngine();
    kp::Ref<Recorder> recorder(new Recorder(ServerLink::CreateByProgId().object()));
    ServerLink link = engine.Load(recorder);
    recorder->calls.clear();  // the loading and the typed values are not the consultation's
    Script s;
    s.failed = Consult(engine, link, host, &s.windows, recorder.get());
    s.calls = recorder->calls;
    link.UnloadApplication();
    LeftOverWindows(host);
    return s;
  }();
  return script;
}

QWidget& Host() {
  static QWidget* host = [] {
    auto* w = new QWidget;
    w->resize(800, 600);
    w->show();
    return w;
  }();
  return *host;
}

void BM_EngineControlSteps(benchmark::State& state) {
  Engine& engine = TheEngine();
  QuietNotifier quiet;
  kp::SetNotifier(&quiet);
  QWidget& host = Host();
  int64_t steps = 0;
  uint64_t calls = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ServerLink link = engine.Load();
    uint64_t before = link.CallCount("Run"), callsBefore = link.CallCount();
    state.ResumeTiming();
    const std::string failed = Consult(engine, link, host, nullptr, nullptr);
    int leftOver = LeftOverWindows(host);
    steps += static_cast<int64_t>(link.CallCount("Run") - before);
    calls += link.CallCount() - callsBefore;
    state.PauseTiming();
    link.UnloadApplication();
    state.ResumeTiming();
    if (!failed.empty()) {
      state.SkipWithError(failed.c_str());
      break;
    }
    if (leftOver != 0) {
      state.SkipWithError("windows outlived the run object");
      break;
    }
  }
  kp::SetNotifier(nullptr);
  state.SetItemsProcessed(steps);
  state.counters["server_calls"] =
      static_cast<double>(calls) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_EngineControlSteps)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: the recorded consultation done bare.
void BM_EngineBarePeer(benchmark::State& state) {
  Engine& engine = TheEngine();
  QuietNotifier quiet;
  kp::SetNotifier(&quiet);
  QWidget& host = Host();
  const Script& script = RecordedScript(host);
  if (!script.failed.empty()) {
    kp::SetNotifier(nullptr);
    state.SkipWithError(("recording the consultation: " + script.failed).c_str());
    return;
  }
  int64_t steps = 0;
  uint64_t calls = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ServerLink link = engine.Load();
    uint64_t callsBefore = link.CallCount();
    state.ResumeTiming();
    size_t runs = 0, next = 0;
    std::unique_ptr<QWidget> shown;
    for (const Call& c : script.calls) {
      const auto& a = c.args;
      if (c.member == "RUN") {
        std::string reply;
        link.Run(a.at(0), reply);
        ++runs;
        ++steps;
        if (next < script.windows.size() && script.windows[next].afterRun == runs) {
          const Window& window = script.windows[next++];
          std::set<std::string> read;
          shown.reset();  // one window at a time, as the control shows them
          shown.reset(Build(window.root, &host));
          ReadValues(window.root, link, read);
          if (HasPicture(window.root)) {
            // The dialog's name is the third field of its stop.
            std::string name = reply.substr(reply.find(',', reply.find(',') + 1) + 1);
            LoadPictures(shown.get(), name.substr(0, name.find(',')), link);
          }
          shown->show();
          QApplication::processEvents();  // shown and painted
        }
      } else if (c.member == "SETVALUE") {
        link.SetValue(a.at(0), a.at(1));
      } else if (c.member == "SETUSCSELECTION") {
        link.SetUSCselection(a.at(0), std::atoi(a.at(1).c_str()));
      } else if (c.member == "SETUSCSELECTIONS") {
        link.SetUSCselections(a.at(0), a.at(1));
      } else if (c.member == "DOPROCEDURE2") {
        link.DoProcedure2(a.at(0));
      } else if (c.member == "DOPROCEDURE") {
        double result = 0;
        link.DoProcedure(a.at(0), std::atoi(a.at(1).c_str()), result);
      } else if (c.member == "SETTABINFO") {
        link.SetTabInfo(a.at(0), std::atoi(a.at(1).c_str()));
      } else if (c.member == "EVALUATEATTRIBUTE") {
        link.EvaluateAttribute(a.at(0));
      }
    }
    shown.reset();
    calls += link.CallCount() - callsBefore;
    state.PauseTiming();
    link.UnloadApplication();
    state.ResumeTiming();
  }
  kp::SetNotifier(nullptr);
  state.SetItemsProcessed(steps);
  state.counters["windows"] = static_cast<double>(script.windows.size());
  state.counters["server_calls"] =
      static_cast<double>(calls) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_EngineBarePeer)->Unit(benchmark::kMillisecond)->UseRealTime();

// Bare Run round trips answered OK throughout: no windows, and a different
// consultation (nothing is answered); for comparison with earlier figures.
void BM_EngineBareSteps(benchmark::State& state) {
  Engine& engine = TheEngine();
  int64_t steps = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ServerLink link = engine.Load();
    state.ResumeTiming();
    std::string reply;
    std::string action;
    for (int i = 0; i < 100; ++i) {
      link.Run(action, reply);
      ++steps;
      if (reply.rfind("END", 0) == 0) break;
      action = "ACTION=OK";
    }
    state.PauseTiming();
    link.UnloadApplication();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(steps);
}
BENCHMARK(BM_EngineBareSteps)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

KQ_QT_BENCHMARK_MAIN()
