// A fake engine for the client's tests: a dispatch object registered in
// process under the engine's ProgID, so the control creates it exactly as it
// creates the engine. Every call is checked against interfaces/kqserver.json
// (member name, argument count and kinds, in-out arguments by reference): a
// call that the real engine would refuse is recorded as a violation, which
// the fixture turns into a test failure. Calls are recorded and answered from
// a small model that the test fills.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/hresult.h"

namespace bremox::testing {

struct FakeReport {
  std::string text;
  std::string title;
  std::string params;  // the button words
};

struct FakeDialog {
  std::string description;  // what GetDialogInfo answers
  std::string changed;      // what GetDialogInfo2 with onlyDirty answers
};

struct FakeModel {
  int32_t interfaceVersion = 10;
  int32_t clientVersion = 0;
  int16_t loadStatus = 0;
  std::string postString;                              // what SetPostString stored
  std::map<std::string, std::string> values;           // item name -> value text (GetValue)
  std::map<std::string, int32_t> itemTypes;            // GetItemType
  std::map<std::string, int32_t> itemExtras;           // GetItemType's extra (0 when none)
  std::map<std::string, bool> validStates;             // GetValidState (true when none)
  bool precisionType = false;                          // GetPrecisionType
  std::map<std::string, std::string> attributeValues;  // GetAttributeValues
  std::map<std::string, std::string> pauseItems;       // GetAttributeParam(item, 1)
  std::map<std::string, std::string> systemItems;      // GetSystemItem
  // "VERSION" is the first line of the loaded application file (a missing
  // file does not load), so each file carries its own version.
  bool versionFromFile = false;
  std::map<std::string, FakeDialog> dialogs;
  // The dialog widgets' model. GetLogicalInfo answers the (name, text) pairs
  // of logicalValues, the valid values and the value of the item.
  std::map<std::string, std::string> logicalValues;
  std::map<std::string, std::string> validValues;               // GetValidValues, GetLogicalInfo
  std::map<std::pair<std::string, int>, std::string> uscData;   // GetUSCdata(item, selector)
  std::map<std::pair<std::string, int>, std::string> uscLinks;  // GetUSClink(item, row)
  // The object grid's model: GetUSCprop(item, property) and
  // GetUSCValueFromIndex(item, 1-based index). SetUSCselections and
  // SetUSCselection write the selection as GetUSCdata(item, 1) answers it.
  std::map<std::pair<std::string, std::string>, std::string> uscProps;
  std::map<std::pair<std::string, int>, std::string> uscValueNames;
  std::map<std::string, double> procedureResults;  // DoProcedure: "item,mode"
  std::map<std::string, bool> visibleControls;     // IsDlgControlVisible
  std::map<std::string, bool> multiLineControls;   // its MultiLine (false when none)
  struct Explanation {
    std::string suggested, selected, description;
  };
  std::map<std::string, Explanation> explanations;  // GetInvalidOutcomeExplanation by item
  std::vector<std::string> selectionStatus;         // each SetSelectionStatusData text
  // Runs after a successful SetValue, so a test can let answers change what
  // is valid, as the engine does.
  std::function<void(FakeModel&, const std::string& item, const std::string& value)> onSetValue;
  // Pictures and text boxes. ExpandEmbeddedString answers the expansion of a
  // text found here and leaves others as they are; CheckForDisplay is true
  // for the items of displayDecimals; MaterializeDialogImages writes the
  // files of dialogImages (name -> bytes) into the folder it is given.
  std::map<std::string, std::string> expansions;
  std::map<std::string, int32_t> displayDecimals;
  std::map<std::string, std::string> dialogImages;
  std::map<std::string, FakeReport> reports;
  std::string howFull, howBrief, cud, dialogKqa;
  std::vector<std::string> configLines;  // names; indent and type are the line's index
  int32_t selectedConfigLines = 0;
  std::string runtimeMenu;              // GetRuntimeMenu
  std::string configReport;             // GetConfigReport
  std::vector<std::string> dictionary;  // GetDictionaryItem, entries from 1
  // The stops that Run answers, in order; "END,1" when they run out.
  std::deque<std::string> stops;
  // When set, Run answers what this gives for the action sent (an engine
  // that follows its dialogs), and the stops are not read.
  std::function<std::string(FakeModel&, const std::string& action)> onRun;
  // Scripted statuses and failures, by member name (any case).
  std::map<std::string, int16_t> status;
  std::map<std::string, kq::platform::HRESULT> failure;

  // What was called: "Member(arg, arg)" with texts bare, Booleans true/false.
  std::vector<std::string> calls;
  std::vector<std::string> replies;     // the parameters of each Run
  std::vector<std::string> violations;  // calls the interface refuses
  int liveObjects = 0;

  // The recorded calls of one member.
  std::vector<std::string> CallsOf(const std::string& member) const;
};

// Registers the fake for its lifetime; the objects it creates share one model.
class FakeKqServer {
 public:
  FakeKqServer();
  ~FakeKqServer();
  FakeKqServer(const FakeKqServer&) = delete;
  FakeKqServer& operator=(const FakeKqServer&) = delete;

  FakeModel& model() { return *model_; }

 private:
  std::shared_ptr<FakeModel> model_;
};

}  // namespace bremox::testing
