// The server object: owns its engine record from construction to
// destruction. A typed C++ class: the dispatch adapter (dispatch_adapter.h)
// converts the automation arguments at the boundary and calls these members.
// Statuses follow one rule: -2 while no application is loaded, -1 once one is
// and the work fails, 0 at success.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/held_folder.h"
#include "platform/variant.h"
#include "server/com/session_store.h"
#include "server/com/state_log.h"
#include "server/com/thin_client_texts.h"
#include "server/engine/instance.h"

namespace kq::com {

// How many stops RunXML and ValidateConfig take from emb_Go before they give
// up on a run that never ends (an application that asks the same dialog
// again after every OK, for instance).
inline constexpr int32_t kDefaultXmlRunStopLimit = 100000;

class XServer {
 public:
  XServer();
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  tKqinstance& engine() { return *kq_; }

  // Chaining (chaining.cpp): the record of a chained application becomes
  // the current one and holds the one current until now as its previous
  // record; popping makes that one current again. A popped record is kept
  // (unloaded) until the next Run, since the caller's thread may still be
  // inside a Run that began on it.
  void PushChainedRecord(std::unique_ptr<tKqinstance> record);
  void PopChainedRecord();

  // --- Loading, unloading and configuration ---

  // Loads the application file for the client kind `clientKind` (see
  // client_kind.h); `singleStep` starts the run with the step debugger on.
  // Reads the host's trace switches first, reads a wrapped file from an
  // unwrapped copy, and unloads the application loaded before. Statuses: 0,
  // -10 the name names no file (or a folder), -11 empty name (or a wrapped
  // file that cannot be copied), -12 not an application file, -13 error in
  // it, -19 "ACTIVEX" and an application not marked for internet use, -1 other.
  // The file is only read: its permissions are never touched. A file named
  // through a descriptor folder ("/proc/<pid>/fd/<n>/", a folder whose name
  // engine text cannot hold, see CallFrame::LoadPath), or in a folder whose
  // name holds "\", is loaded through a hold of the folder of this object's
  // own, which KQApath and MapPath name (and the state log, for a descriptor
  // folder); it lasts until a load from another folder or the object's end,
  // so that a reset or a restore loads by the same name.
  int16_t LoadApplication(const std::string& clientKind, const std::string& kqaFileName,
                          bool singleStep);
  // Ends the engine thread (cooperatively), frees the application and deletes
  // its unwrapped copy. -2 when nothing is loaded. The values a finished run
  // keeps for the next load stay with the object: the next load applies them.
  int16_t UnloadApplication();
  // Clears the items' values and readies the modules for a fresh run; a pass
  // in progress is ended whatever stop it waits at.
  int16_t ResetApplication();
  // Clears every item's value and forgets the configuration file name.
  int16_t InitConfig();
  // Both only remember the name as the configuration file name.
  int16_t LoadConfig(const std::string& savFileName);
  int16_t SaveConfig(const std::string& savFileName);
  // Does nothing: -1 with an application, -2 without.
  int16_t DoConfig(int32_t configNode);
  // Empties `postStr`.
  int16_t GetPostString(std::string& postStr);
  // Accepts the text and ignores it.
  int16_t SetPostString(const std::string& postStr);
  // The unwrapped copy the loaded application is read from; empty when none.
  const std::string& UnwrappedCopy() const { return unwrappedCopy_; }
  // The loaded application's file as the file system names it now (UTF-8;
  // a file in a held folder under that folder's own name), for a person and
  // for the host.
  std::string ApplicationFileWhere() const;

  // --- Run hand-off and procedure calls ---

  // The client's reply in, the next stop out (or the run's END form). 0 once
  // the engine was reached; -1 with "ERROR,Application not loaded" before a
  // load.
  int16_t Run(const std::string& parameters, std::string& returnParams);
  // Runs a procedure item, or an event of an object item (event 2 for run
  // mode 3, else 3), outside a run; a numeric result goes to returnVal
  // (0, or 1.0 for run mode 999, otherwise). -20 for an unknown name.
  int16_t DoProcedure(const std::string& itemName, int32_t runMode, double& returnVal);
  // One command line as the DO statement runs it (at most 1,024 characters);
  // -1 when it fails or is longer.
  int16_t DoProcedure2(const std::string& command);
  // DoProcedure and CallProcedure with `callBack` as the current client
  // callback object: dialog, debug and error stops become its RunCallBack.
  // Refused (an exception) while state logging is on.
  int16_t DoProcedure3(const std::string& itemName, int32_t runMode, double& returnVal,
                       const platform::Variant& callBack);
  int16_t CallProcedure2(const std::string& command, const platform::Variant& callBack);
  // (System items and server properties' family, built here for
  // CallProcedure2.) Runs a procedure item, or the OnUpdate event of an
  // object item; -17 for another kind of item, -20 for an unknown name, -1
  // for a name longer than any item's.
  int16_t CallProcedure(const std::string& command);
  // Runs the text as the command procedure "AutomationProc"; 0 when it ends
  // normally or with a rerun code.
  int16_t Execute(const std::string& aStr);

  // --- Embedded entry points ---

  // For a host that shows no dialogs itself: a text answer each (see
  // xserver_embedded.h). The client kind word is kEmbeddedClientKind.
  platform::Variant emb_Load(const std::string& aFileName);
  // Runs with "ACTION=OK" until a stop the host must see.
  platform::Variant emb_Go();
  platform::Variant emb_UnLoad();

  // --- Thin-client entry points (xserver_thin_client.cpp) ---
  // For an HTML front end that renders each dialog as a form from the item
  // data it asks for and posts the fields back. A run step answers "!OK"
  // (the same page again), a dialog name (a new page), "!PAUSE,", "!REPORT,"
  // or "!ERROR," with a text, "!DONE" or "!DONE_ERROR". Malformed numbers in
  // posted texts raise.

  // Loads with the client kind kThinClientKind at client version 4 and runs
  // the first step. A load failure: "!ERROR", TAB, "Error loading : " with
  // the name and status, TAB and LoadResultText.
  std::string Start(const std::string& KQAname);
  // Start with configuration data applied to the exposed items as data (as
  // proposals) before the first step; a text holding a line break, or one
  // that cannot be read to its end, gives "!ERROR", TAB and a message.
  std::string StartWithCUD(const std::string& KQAname, const std::string& aCUD);
  // "ok" and "back" in any case of letters answer OK and BACK; any other
  // word EXIT. Clears the labels.
  std::string Continue(const std::string& mode);
  // The posted fields: a count, then names and values, TAB-separated.
  // Answers empty when every field was applied, the name of a report or
  // dialog the run stopped in with TAB and "REPORT" or "SUBDLG", or "0", TAB
  // and a message: an error stop, a field name that is not an item
  // reference, or a "!MACRO" field naming no button macro of the page shown.
  std::string Request(const std::string& RequestStr);
  // A count, then label names and values, TAB-separated.
  void RegisterLabels(const std::string& aCommand);
  // The report's text as HTML: an HTML report without its <HTML> tags, any
  // other escaped, line breaks as "<BR>".
  std::string GetReport(const std::string& aReport);
  // The value unquoted, after inferring the attribute (GetValue1) or as it
  // stands (GetValue2).
  std::string GetValue1(const std::string& aAtt);
  std::string GetValue2(const std::string& aAtt);
  // One TAB-separated line describing a posted field's item for a form.
  std::string GetItemData(const std::string& sItem);
  std::string GetAttValues(const std::string& sAtt, bool bDesc);
  // The page the thin client was last sent to, and its setting (replayed from
  // the state log).
  const std::string& ThinClientPage() const { return thinPage_; }
  void SetThinClientPage(const std::string& name);
  // --- State log (xserver_state_log.cpp) ---

  // Whether the calls that change the application's state are recorded.
  // Switching it off keeps the log; switching it on again appends to it.
  bool StateLogging() const;
  void SetStateLogging(bool on);
  // The log as text (state_log.h); -1 and aState untouched while logging is
  // off.
  int16_t GetStateLog(std::string& aState);
  // Rebuilds the state the text records, on any object as on a fresh one:
  // the loaded application is reset when the text loads the same one first,
  // otherwise unloaded; the back stack, the values carried to the next load,
  // the client version and the log are emptied; then the calls are replayed
  // (each records itself again). A replayed call that raises fails alone, as
  // it did live. The whole text is decoded and checked first, so a damaged
  // one (an exception) or a call that does not match its kind (-1) leaves
  // everything as it was, and so does a load of a file that cannot be loaded
  // (the load's status, -10 to -19). -1 while logging is off; 0 without doing
  // anything for the text of the log itself while the log tells everything
  // the object did (StateLog::incomplete).
  int16_t RestoreStateLog(const std::string& aState);

  // --- Session store (xserver_sessions.cpp, session_store.h) ---
  // A consultation kept across requests as its state log in a database row.
  // Each switches state logging on once its settings are complete. A
  // failure (missing settings included) raises an error naming the method
  // and the step; the object context has then heard SetAbort (not from
  // StartTransaction, which leaves it alone) and never SetComplete.

  // Creates the session's row; aData_ is written only on success, and the
  // object then holds what a fresh one does, as the new row's empty log says.
  void StartSession(int32_t& aData_);
  void EndSession(int32_t sessionID);
  // Replays the session's stored log into this object. An id without a row
  // (never started, or ended), or a log that does not restore, is an error
  // that leaves the object as a fresh one.
  void StartTransaction(int32_t sessionID);
  // Stores this object's log, with the settings an earlier session method
  // read, over the state this object's StartTransaction (or StartSession, or
  // last EndTransaction) of that id found. Raises an error, storing nothing,
  // when there was none, when the row is gone, or when another request has
  // stored the session since: of two racing requests the first to end wins.
  void EndTransaction(int32_t sessionID);
  void DoSetComplete();
  // The answer to a transaction host asking whether the object can be pooled.
  bool CanBePooled() const { return poolable_; }
  // --- XML entry points (xserver_xml.cpp) ---
  // Both succeed (0) and answer in their output: a reply, or an error reply
  // that carries the message. They load the named application (or reset it
  // when it is loaded under exactly that name) and run it with emb_Go,
  // giving up after the stop limit.

  // Sets the inputs, runs to the end answering every dialog, pause, debug
  // and error stop with OK, and replies with the outputs' values. The
  // application stays loaded only when the request says LAZYRELEASE.
  int16_t RunXML(const std::string& inputXML, std::string& outputXML);
  // Applies the configuration (FileType "XML" or "TXT", any letter case),
  // runs to the first stop that needs an answer and reports the configured
  // items when any is not valid; empty when all are. Always unloads.
  int16_t ValidateConfig(const std::string& inputXML, const std::string& AppName,
                         const std::string& FileType, std::string& outputXML);
  // Stops of emb_Go the two take before giving up (kDefaultXmlRunStopLimit).
  void SetXmlRunStopLimit(int32_t limit);

  // --- Dialog and report queries ---
  // Dialog names are item references as procedures write them; report names
  // plain item names. Outputs are emptied before the name is looked at.

  // GetDialogInfo2 with onlyDirty false.
  int16_t GetDialogInfo(const std::string& dialogName, bool returnHandles, std::string& design);
  // The description of a dialog item, or of the dialog built for an object
  // item. Describing a dialog item clears its change marks, so a later call
  // with onlyDirty describes only the controls changed since.
  int16_t GetDialogInfo2(const std::string& dialogName, bool returnHandles, bool onlyDirty,
                         std::string& design);
  // The older line description; change marks stay.
  int16_t GetOldDialogInfo(const std::string& dialogName, std::string& design);
  // The page the client shows in the dialog's tab controls, kept in the
  // loaded definition. Unknown names are ignored.
  void SetTabInfo(const std::string& dialogName, int32_t value);
  // The web page of a dialog, or of an object (up its base classes); -26 for
  // every failure once an application is loaded.
  int16_t GetDialogPage(const std::string& aDlg, std::string& aPage);
  // The dialog's pictures as JPEG files directly in basePath.
  int16_t MaterializeDialogImages(const std::string& dialogName, const std::string& basePath);
  // Text, title and buttons of a report item or of an object's outcome; -20
  // for an unknown name.
  int16_t GetReportInfo(const std::string& reportName, std::string& reportText, std::string& title,
                        std::string& params);

  // --- System items and texts the engine composes ---
  // Outputs are written only at status 0 unless a member says otherwise.

  // A presentation setting of the loaded application by key (upper-cased,
  // then trimmed; "APP_TYPE" before trimming and also with nothing loaded).
  // Value is emptied first; -1 for an unknown key.
  int16_t GetSystemItem(const std::string& aName, std::string& Value);
  // The HOW explanation of what inference recorded, lines joined by CR LF.
  int16_t GetHowText(std::string& howText, bool isBrief);
  // The answers recorded so far as configuration-data text; shortCUD leaves
  // out the OK markers of confirmed dialogs.
  int16_t GetCUDstring(std::string& cudString, bool shortCUD);
  // A breakpoint of the step debugger at the named item; a name longer than
  // a breakpoint name holds is refused with -1 rather than cut.
  int16_t AddBreakpoint(const std::string& item);
  // The text with its "{...}" parts expanded, under the same bounds as any
  // embedded text (loop repeats, call depth).
  int16_t ExpandEmbeddedString(std::string& txt);
  int16_t ExpandEmbeddedString2(const std::string& inStr, std::string& outStr);
  // The expansion, or an empty text on any status but 0.
  platform::Variant ExpandEmbeddedString3(const std::string& aStr);
  // Bytes of the picture as 24-bit rows padded to 4 bytes. Raises for a
  // handle that names no picture.
  int16_t GetBitmapSizeNT(int32_t Handle, int32_t& values);
  // Always raises: the pixels would go to an address the caller passes as a
  // 32-bit integer, which a 64-bit process cannot take and must not write.
  int16_t GetBitmapNT(int32_t Handle, int32_t PalHandle, int32_t Row, int32_t& values,
                      int32_t& Height, int32_t& Width);
  // Empties `menu`: this engine has no run-time menu.
  int16_t GetRuntimeMenu(std::string& menu);
  // The configuration lines have no data behind them in this engine; the
  // rich client calls these and gets these fixed answers: GetConfigLines 0
  // (numLines untouched), GetConfigLineType 0 with type 0, the others -1
  // with nothing written, GetConfigReport -1.
  int16_t GetConfigLines(bool onlySelected, int32_t& numLines);
  int16_t GetConfigLineType(bool onlySelected, int32_t lineNo, int32_t& aType);
  int16_t GetConfigLineName(bool onlySelected, int32_t lineNo, std::string& aName);
  int16_t GetConfigSubTreeItems(bool onlySelected, int32_t lineNo, std::string& items);
  int16_t GetConfigLineIndent(bool onlySelected, int32_t lineNo, int32_t& indent);
  int16_t GetConfigLineListCount(bool onlySelected, int32_t lineNo, int32_t& count);
  int16_t GetConfigLineParentName(bool onlySelected, int32_t lineNo, std::string& parentName);
  int16_t GetConfigReport(std::string& aReport);

  // --- Procedure and decision-tree texts ---
  // Names resolve as procedures write them; a name longer than
  // kClientNameMax (client_names.h) is refused with -1.

  // The procedure's or object event's text (kb::ProcedureText); -24 for an
  // item that is neither. aData is left as it was on failure.
  int16_t GetProcedure(const std::string& procName, std::string& aData);
  // The decision tree of a value-list object (kb::TreeText), emptied first;
  // -21 for another item, -1 without a "hasTree" property.
  int16_t GetTree(const std::string& USCname, std::string& aData);
  // Rows and columns of an array; both 1 for every failure, -25 not an array.
  int16_t GetArrayDims(const std::string& arrayName, int32_t& dim1, int32_t& dim2);

  // --- Object (USC) queries and selections ---
  // Rows are 0-based in GetUSCdata, GetUSClink and SetUSCselection, value
  // numbers 1-based in SetUSCselections and GetUSCValueFromIndex. -21 is an
  // item of the wrong kind. None of them runs inference: validity is what
  // the last inference left.

  // The sections the selector bits ask for (kUSC* in xserver_objects.cpp),
  // joined by ","; aData is only written at success.
  int16_t GetUSCdata(const std::string& USCname, int16_t aParams, std::string& aData);
  // An object-level property by name in any case of letters, as text; a
  // missing one gives an empty text and 0.
  int16_t GetUSCprop(const std::string& USCname, const std::string& aPropName, std::string& aData);
  // The help link of the value at a row; -1 for a row out of range.
  int16_t GetUSClink(const std::string& USCname, int32_t aValueID, std::string& aData);
  // Column names, type letters and one line of quoted texts per value.
  int16_t GetUSCinstances(const std::string& USCname, std::string& aData);
  // The case table without the rows that name an invalid value of the object.
  int16_t GetUSCcases(const std::string& USCname, std::string& aData);
  // Selects the value at a row, or clears the selection for -1; a row out of
  // range gives -1 and changes nothing.
  int16_t SetUSCselection(const std::string& USCname, int32_t aIndex);
  // Selects exactly the listed value numbers; malformed, repeated and
  // out-of-range fields are ignored, and nothing left clears the selection.
  int16_t SetUSCselections(const std::string& USCname, const std::string& aIndexs);
  // Whether the object has code of its own for its OnUpdate event.
  int16_t DoesUSChaveUpdateProc(const std::string& aUSC, bool& hasUpdate);
  // The name of a value by number; empty out of range, status 0.
  int16_t GetUSCValueFromIndex(const std::string& USCname, int16_t index, std::string& valueName);
  // --- Item values ---
  // Names are item references as procedures write them (ResolveVariable),
  // except where a member says plain item name (exact, at most 40
  // characters; a longer name is not found). Statuses: -2 nothing loaded,
  // -1 failure, -20 no such item.

  // The value as text: a multi-selection or a whole array as quoted values
  // joined by ",", a text item quoted, anything else evaluated as a text
  // expression whose dates read "YYYY-MM-DD" whatever the locale. An
  // expression that fails gives two double quotes and -1.
  int16_t GetValue(const std::string& aName, std::string& Value);
  // Writes a value given as text (see ApplyValueText). -1 for a blank or
  // unknown name, an item that takes no text, or a malformed date.
  int16_t SetValue(const std::string& itemName, const std::string& Value);
  // GetValue's text, or "ERROR:Unknown item"; the write is SetValue.
  std::string items(const std::string& aName);
  void SetItems(const std::string& aName, const std::string& value);
  // The values of a logical attribute, with their descriptions when asked.
  int16_t GetAttributeValues(const std::string& logicalAttribute, bool getDescriptions,
                             std::string& values);
  int16_t GetValidValues(const std::string& logicalAttribute, std::string& validValues);
  // The values with descriptions, the valid values and the selection.
  int16_t GetLogicalInfo(const std::string& USCname, std::string& aValues, std::string& aValids,
                         std::string& aSel);
  // Whether a single numeric or date value is marked invalid.
  int16_t GetValidState(const std::string& numericAttribute, bool& isValid);
  // Recomputes the valid values of one plain item name or of several joined
  // by ","; the first unknown name gives -20 and nothing is computed.
  int16_t CalcValidValues(const std::string& logicalAttribute);
  // Infers the attribute's value (asking a dynamic one again).
  int16_t EvaluateAttribute(const std::string& attName);
  int16_t MakeValid(const std::string& attName);
  // Type number and extra number: 1 list, 2 multi-select, 3 number (its
  // decimal places), 4 date, 5 boolean, 6 procedure or object event, 7
  // dialog, 8 report, 11 numeric array (decimal places), 12 text array (its
  // longest text); both 0 before anything else.
  int16_t GetItemType(const std::string& aName, int32_t& aType, int32_t& aExtra);
  // Entry entryNo (1-based) of the item dictionary; -16 past its end.
  int16_t GetDictionaryItem(int32_t entryNo, std::string& name);
  // Param 1: "YES" for a pause item, else "NO".
  int16_t GetAttributeParam(const std::string& itemName, int32_t param, std::string& Value);
  // Whether the client must round the number to DecPlace for display.
  bool CheckForDisplay(const std::string& ObjectName, int32_t& DecPlace);
  // The option "Use decimal precision for" is "Display Only".
  bool GetPrecisionType();
  // The application file most recently started by chaining, as named.
  std::string GetDialogKQA();
  // The lines CHECKSELECTIONSTATUS reads.
  void SetSelectionStatusData(const std::string& CheckStatus);
  // The dialog control's Visible property, and its MultiLine property.
  bool IsDlgControlVisible(const std::string& ControlName, bool& MultiLine);

  // --- Why a value is invalid (xserver_why_invalid.cpp) ---
  // A trial run answers: the questioned value is imposed on a fresh run and,
  // for each object related to it through the constraint network that has a
  // selection, the selection is set beside the values still valid then.
  // Lines are the label, "\",\"", the names joined by "," and LF CR.

  // Collects the current selections of the related objects into selVal and
  // has a second server object, created by ProgID for the call and released
  // after it, run the trial on the application file this one holds; its
  // suggestions go to sugVal. 0 once done; raises when the trial fails.
  int16_t GetInvalidOutcomeExplanation(const std::string& dlgName, const std::string& attribName,
                                       const std::string& attribValue, std::string& sugVal,
                                       std::string& selVal, std::string& attribDescription);
  // The trial run in this object: resets the loaded application (or loads
  // AppFileName), sets the value, runs to the first stop that is no debug
  // message or pause, and appends a suggestion line for each related object
  // named in SelAttribs (names joined by ","). 0 once done (callers ignore
  // it); raises when the reset or the load fails.
  int32_t GetInvalidExplanation(const std::string& AppFileName, const std::string& dlgName,
                                const std::string& attribName, const std::string& attribValue,
                                const std::string& SelAttribs, std::string& sugVal,
                                std::string& selVal);
  // The explanation of a value of the loaded application as the WhyInvalid
  // XML document (mode "XML") or text lines (mode "TXT"); an unknown object,
  // value or mode gives its "Syantax error" text as the answer.
  void WhyInvalidIntermediate(const std::string& ObjectName, const std::string& ObjectyValue,
                              const std::string& mode, std::string& OutPutCUD);
  // The same for a caller without a consultation: loads KQAname, takes the
  // selections from configuration data (CUD text or XML) and runs the trial
  // in this object, which keeps the application loaded afterwards.
  void WhyInvalid(const std::string& InPutCUD, const std::string& KQAname,
                  const std::string& ObjectName, const std::string& Value, const std::string& mode,
                  std::string& OutPutCUD);

  // --- Properties ---
  // None of them needs a loaded application.

  // The folder of applications started from this one and of HTML reports,
  // and the folder application-relative files are found against. A
  // non-empty text gets a final separator; an empty one changes nothing.
  std::string KQApath() const;
  void SetKQApath(const std::string& path);
  std::string MapPath() const;
  void SetMapPath(const std::string& path);
  // Kept for the host only.
  std::string WebSessionID() const;
  void SetWebSessionID(const std::string& id);
  std::string GetCurrentKQA() const;
  int32_t InterfaceVersion() const;
  // The full path of the library that holds the engine, as engine text (a
  // character engine text cannot hold shows as '?'); ModuleFilePath gives
  // it native, for the files beside it.
  std::string ModuleFileName() const;
  static std::string ModuleFilePath();
  // The client's protocol version: the stop and description writers and the
  // reply parser read it. Any value is stored.
  int32_t ClientVersion() const;
  void SetClientVersion(int32_t version);

 private:
  // Ends a chained run from outside it: the engine thread unwinds every
  // chain, which makes the first record current again.
  void EndChainedRuns();
  std::string StartThinClient(const std::string& fileName, const std::string* cud);
  std::string ThinClientRun(std::string action);
  bool IsPageMacro(const std::string& procedureName);
  void ObjectListData(const std::string& name, std::string& line);
  // Replays one recorded call; a load's status, 0 for any other call.
  int16_t ReplayStateLogCall(const TStateLogCall& call);
  // How ResetApplication and InitConfig are recorded: as calls of kinds the
  // log has whose replay does what they did (xserver_state_log.cpp).
  void RecordResetApplication();
  void RecordInitConfig();
  // Brings the object to what a fresh one holds before a restore's replay:
  // no application (or the loaded one reset, when `keepApplication`), no
  // back stack, no carried values, client version 0, an empty log.
  void StartAfresh(bool keepApplication);
  // What LoadApplication would answer for the file (a wrapped one through a
  // copy of its own), without touching this object.
  int16_t ProbeLoad(const std::string& clientKind, const std::string& kqaFileName) const;

  // What the application loaded now was loaded with, as the caller gave it
  // (a wrapped file's name, not its copy's); a restore that loads the same
  // resets it instead.
  struct LoadArguments {
    std::string clientKind;
    std::string fileName;
    bool singleStep = false;
  };

  std::unique_ptr<tKqinstance> kq_;
  std::vector<std::unique_ptr<tKqinstance>> retired_;  // popped chained records
  // Loading: the unwrapped copy of a wrapped application file, owned by this
  // object until its unload.
  std::string unwrappedCopy_;
  // The folder the application was loaded through, when a descriptor names it.
  platform::HeldFolder heldFolder_;
  // Thin client: the page last sent and the registered labels.
  std::string thinPage_;
  ThinClientLabels labels_;
  LoadArguments loadedWith_;
  StateLog stateLog_;        // the engine records point at it
  SessionSettings session_;  // as the last session method read them
  // The session whose row this object last read or wrote, and the data the
  // row held then: EndTransaction stores only over that.
  struct SessionTransaction {
    int32_t id = 0;
    std::optional<StoredSessionLog> base;
  } transaction_;
  bool poolable_ = false;
  int32_t xmlRunStopLimit_ = kDefaultXmlRunStopLimit;
};

}  // namespace kq::com
