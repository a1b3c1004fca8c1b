// The order in which a dialog answers its widgets' reports: one answer at a
// time, reports that arrive meanwhile folded or moved as the queue says, and
// a failing answer that does not stop the ones behind it.
#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "client/control/dialog/x_dialog_events.h"
#include "tests/client/control/control_fixture.h"

namespace bremox::testing {
namespace {

using bremox::control::TDialogEventQueue;
using bremox::widgets::TEventFlags;

// A widget as the queue sees it: the flags of its next report, and whether
// its report waits behind changes (as a text button's press does).
class Reporter : public QObject, public bremox::widgets::TDialogWidget {
 public:
  explicit Reporter(const char* name, bool waits = false) : waits_(waits) { setObjectName(name); }
  TEventFlags TakeEventFlags() override { return std::exchange(next, {}); }
  bool WaitsBehindChanges() const override { return waits_; }
  TEventFlags next;

 private:
  bool waits_;
};

// One report: who, with which commit and flags.
struct Report {
  std::string sender;  // a reporter's name, "none" (re-read all) or "check"
  bool commit = true;
  bool accept = false;
};

class DialogEventQueueTest : public ControlTest {
 protected:
  // Posts `reports` while the queue answers a first report of A, and gives
  // back every answer in its order as "sender/commit[/accept]".
  std::vector<std::string> AnswersAround(const std::vector<Report>& reports) {
    std::vector<std::string> answered;
    int depth = 0, deepest = 0;
    bool first = true;
    TDialogEventQueue queue([&](const TDialogEventQueue::Event& e) {
      deepest = std::max(deepest, ++depth);
      answered.push_back(Name(e));
      if (std::exchange(first, false))
        for (const Report& r : reports) Post(queue, r);
      --depth;
    });
    queue.Post(&a_, true);
    EXPECT_EQ(deepest, 1) << "an answer ran inside another";
    return answered;
  }

  void Post(TDialogEventQueue& queue, const Report& r) {
    if (r.sender == "none") return queue.Post(nullptr, r.commit);
    if (r.sender == "check") return queue.Post(control::TEventKind::kEntryCheck, r.commit);
    Reporter* w = reporters_.at(r.sender);
    w->next.accept = r.accept;
    queue.Post(w, r.commit);
  }

  static std::string Name(const TDialogEventQueue::Event& e) {
    std::string name = e.kind == control::TEventKind::kEntryCheck   ? "check"
                       : e.kind == control::TEventKind::kRefreshAll ? "none"
                       : e.sender ? e.sender->objectName().toStdString()
                                  : "gone";
    name += e.commit ? "/commit" : "/no-commit";
    if (e.flags.accept) name += "/accept";
    return name;
  }

  Reporter a_{"A"}, b_{"B"}, c_{"C"}, ok_{"OK", true};
  std::map<std::string, Reporter*> reporters_{{"A", &a_}, {"B", &b_}, {"C", &c_}, {"OK", &ok_}};
};

TEST_F(DialogEventQueueTest, ReportsArrivingDuringAnAnswerWaitTheirTurn) {
  struct Case {
    const char* what;
    std::vector<Report> posted;
    std::vector<std::string> answered;
  };
  const std::vector<Case> cases = {
      {"in the order they came", {{"B"}, {"C"}}, {"A/commit", "B/commit", "C/commit"}},
      {"a report equal to a waiting one folds into it",
       {{"B"}, {"C"}, {"B"}},
       {"A/commit", "B/commit", "C/commit"}},
      {"a report of the same widget with another commit stays",
       {{"B", true}, {"B", false}},
       {"A/commit", "B/commit", "B/no-commit"}},
      {"a request to complete the dialog never folds",
       {{"B", true, true}, {"B", true, true}},
       {"A/commit", "B/commit/accept", "B/commit/accept"}},
      {"a change moves ahead of a waiting button press",
       {{"OK", false}, {"B"}},
       {"A/commit", "B/commit", "OK/no-commit"}},
      {"a change behind another change keeps its place",
       {{"C"}, {"B"}},
       {"A/commit", "C/commit", "B/commit"}},
      {"re-reading and the entry check fold like any sender",
       {{"none"}, {"check"}, {"none"}, {"check"}},
       {"A/commit", "none/commit", "check/commit"}},
  };
  for (const Case& c : cases) EXPECT_EQ(AnswersAround(c.posted), c.answered) << c.what;
}

TEST_F(DialogEventQueueTest, AFailingAnswerIsToldOnceAndTheNextReportIsStillAnswered) {
  std::vector<std::string> answered;
  TDialogEventQueue* self = nullptr;
  TDialogEventQueue queue([&](const TDialogEventQueue::Event& e) {
    const std::string name = e.sender->objectName().toStdString();
    answered.push_back(name);
    if (name != "A") return;
    self->Post(&b_, true);
    throw std::runtime_error("the engine went away");
  });
  self = &queue;
  queue.Post(&a_, true);
  EXPECT_EQ(answered, (std::vector<std::string>{"A", "B"}));
  ASSERT_EQ(notifier.messages.size(), 1u);
  EXPECT_EQ(notifier.messages[0].text, "the engine went away");
  // The queue takes reports again once it is empty.
  queue.Post(&c_, true);
  EXPECT_EQ(answered.back(), "C");
}

TEST_F(DialogEventQueueTest, AWaitingReportKeepsTheFlagsItCameWith) {
  // A widget's flags stand only while it reports: Enter pressed in a list
  // while another answer runs still completes the dialog when its turn comes.
  std::vector<std::string> answered;
  bool first = true;
  TDialogEventQueue* self = nullptr;
  TDialogEventQueue queue([&](const TDialogEventQueue::Event& e) {
    answered.push_back(Name(e));
    if (!std::exchange(first, false)) return;
    b_.next.accept = true;
    self->Post(&b_, true);
    b_.next = {};  // the report is over
  });
  self = &queue;
  queue.Post(&a_, true);
  EXPECT_EQ(answered, (std::vector<std::string>{"A/commit", "B/commit/accept"}));
}

}  // namespace
}  // namespace bremox::testing
