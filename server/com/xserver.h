// The server object: owns its engine record from construction to
// destruction. A typed C++ class: the dispatch adapter (dispatch_adapter.h)
// converts the automation arguments at the boundary and calls these members.
// Statuses follow one rule: -2 while no application is loaded, -1 once one is
// and the work fails, 0 at success.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/variant.h"
#include "server/engine/instance.h"

namespace kq::com {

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
  // The file is only read: its permissions are never touched.
  int16_t LoadApplication(const std::string& clientKind, const std::string& kqaFileName,
                          bool singleStep);
  // Ends the engine thread (cooperatively), frees the application and deletes
  // its unwrapped copy. -2 when nothing is loaded.
  int16_t UnloadApplication();
  // Clears the items' values and readies the modules for a fresh run; a pass
  // in progress is ended with "ACTION=EXIT".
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
  // object item; -17 for another kind of item, -20 for an unknown name.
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
  // The full path of the library that holds the engine.
  std::string ModuleFileName() const;
  // The client's protocol version: the stop and description writers and the
  // reply parser read it. Any value is stored.
  int32_t ClientVersion() const;
  void SetClientVersion(int32_t version);

 private:
  // Ends a chained run from outside it: the engine thread unwinds every
  // chain, which makes the first record current again.
  void EndChainedRuns();

  std::unique_ptr<tKqinstance> kq_;
  std::vector<std::unique_ptr<tKqinstance>> retired_;  // popped chained records
  // Loading: the unwrapped copy of a wrapped application file, owned by this
  // object until its unload.
  std::string unwrappedCopy_;
};

}  // namespace kq::com
