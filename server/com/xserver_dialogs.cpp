// Dialog and report queries of the server object: which definition a name
// stands for, objects asked through a dialog built for them, change marks,
// the tab-page memory, web pages, pictures and report texts.
#include <string>
#include <vector>

#include "server/com/report_info.h"
#include "server/com/server_state.h"
#include "server/com/xserver.h"
#include "server/dialogs/dialog_def.h"
#include "server/dialogs/dialog_description.h"
#include "server/dialogs/dialog_images.h"
#include "server/dialogs/dialog_preparation.h"
#include "server/dialogs/dialog_props.h"
#include "server/dialogs/old_dialog_info.h"
#include "server/inference/back_stack.h"
#include "server/kb/items/item_table.h"
#include "server/kb/items/text_scan.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_property.h"
#include "server/kb/store/report_block.h"
#include "server/proclang/embedded_text.h"
#include "server/proclang/name_resolution.h"
#include "server/proclang/proc_context.h"

namespace kq::com {
namespace {

// Status codes returned to the client; 0 means success. The same cause can give different codes: a
// name that does not resolve is kFailed in GetDialogInfo2, kNoWebPage in GetDialogPage and
// kItemNotFound in GetReportInfo.
enum : int16_t {
  kNotLoaded = -2,
  kFailed = -1,
  kItemNotFound = -20,
  kNoWebPage = -26,
};

// A dialog or object item that a client names, as a procedure would name it.
struct NamedItem {
  kb::TItemRef ref;
  kb::TItemId id;  // the item's own identity
  uint32_t flags = 0;
};

// Resolves the name in a fresh procedure context, then takes id and flags from the item table. On
// false, item.ref may already be filled while id and flags are not, so callers must not use the
// item.
bool ResolveClientName(tKqinstance& kq, const std::string& name, NamedItem& item) {
  // The resolver takes a 16-bit length. Without this test a name of 65536 characters would be
  // passed with length 0, and one of 65537 with length 1, so another name would be looked up.
  if (name.size() > UINT16_MAX) return false;
  proclang::tProcContext context;
  proclang::InitProcContext(context, kb::TItemId{}, proclang::kPlainCallEvent);
  if (!proclang::ResolveItemName(kq, name.c_str(), static_cast<uint16_t>(name.size()), context,
                                 item.ref))
    return false;
  // Variables have no entry of their own.
  const kb::TItemEntry* entry =
      item.ref.kind == kb::kRefVariable ? nullptr : kb::GetItemEntry(kq, item.ref.item);
  if (!entry) return false;
  item.id = entry->id;
  item.flags = kb::GetItemTypeFlags(kq, item.ref);
  return true;
}

// Reference kind and type flag must both agree; an item that satisfies one test alone is treated
// as no dialog.
bool IsDialogItem(const NamedItem& item) {
  return item.ref.kind == kb::kRefDialog && (item.flags & kb::kTypeDialog);
}

bool IsObjectItem(const NamedItem& item) {
  return item.ref.kind == kb::kRefObject && (item.flags & kb::kTypeObject);
}

// The loaded definition of a named dialog item, or nullptr.
dialogs::TDialogDef* NamedDialog(tKqinstance& kq, const std::string& name) {
  NamedItem item;
  if (!ResolveClientName(kq, name, item) || !IsDialogItem(item)) return nullptr;
  return kb::GetDialogById(kq, item.id);
}

// The dialog built for an object, freed with the scope however it is left.
class TemporaryDialog {
 public:
  // Runs after a failed Prepare as well, so callers can return at once without freeing anything.
  ~TemporaryDialog() { dialogs::FreeDialogDefinition(def_); }
  bool Prepare(tKqinstance& kq, const kb::TItemId& object) {
    return dialogs::PrepareDialogState(kq, object, def_);
  }
  // The reference is valid only while this TemporaryDialog lives; the description must be built
  // before the scope ends.
  dialogs::TDialogDef& def() { return def_; }

 private:
  dialogs::TDialogDef def_;
};

// The object's tiedWebPage, trimmed; false when the object has no such text
// property.
bool ObjectWebPage(tKqinstance& kq, const kb::TItemId& object, std::string& page,
                   kb::TItemId& baseClass) {
  kb::TItemRef ref;
  if (!kb::FindItemById(kq, object, ref) || ref.kind != kb::kRefObject) return false;
  kb::ScopedObjectData obj(kq, ref);
  if (!obj) return false;
  const kb::TUSCProperty* p = kb::FindUSCProperty(*obj.get(), kb::kPropTiedWebPage);
  // A missing or non-string property gives false, which ends the caller's search. An existing but
  // blank one gives true with an empty page, which sends the caller on to the base class.
  if (!p || p->propType != kb::kPropString) return false;
  // Copied into a string of its own because the object data is held only until this function
  // returns.
  page = std::string(kb::TrimBlanks(kb::GetUSCString(kb::ObjectBlock(*obj.get()), *p)));
  baseClass = obj->baseClass;
  return true;
}

}  // namespace

int16_t XServer::GetDialogInfo(const std::string& dialogName, bool returnHandles,
                               std::string& design) {
  return GetDialogInfo2(dialogName, returnHandles, false, design);
}

// The design is cleared before any check, so a failing call never leaves the caller with an
// earlier text. A dialog item is described from its loaded definition, an object item through a
// dialog built just for this call.
int16_t XServer::GetDialogInfo2(const std::string& dialogName, bool returnHandles, bool onlyDirty,
                                std::string& design) {
  design.clear();
  tKqinstance& kq = *kq_;
  if (!IsApplicationLoaded(kq)) return kNotLoaded;
  NamedItem item;
  if (!ResolveClientName(kq, dialogName, item)) return kFailed;
  if (IsDialogItem(item)) {
    dialogs::TDialogDef* def = kb::GetDialogById(kq, item.id);
    if (!def) return kFailed;
    // Must come before the marks are cleared below, or an only-changed description would find
    // nothing marked. The marks are cleared after a full description too.
    design = dialogs::BuildDialogInfo2(kq, *def, returnHandles, onlyDirty);
    // The client has it now: later only-changed descriptions start from here.
    def->changed = false;
    dialogs::ClearDialogChangedMarks(*def);
    return 0;
  }
  // returnHandles is not passed on here: the definition is freed on return. For the same reason
  // there are no change marks to reset.
  if (IsObjectItem(item)) {
    TemporaryDialog temporary;
    if (!temporary.Prepare(kq, item.id)) return kFailed;
    design = dialogs::BuildDialogInfo2(kq, temporary.def(), false, onlyDirty);
    return 0;
  }
  return kFailed;
}

// Takes the same two routes as GetDialogInfo2, but does not itself reset the change marks of a
// loaded dialog.
int16_t XServer::GetOldDialogInfo(const std::string& dialogName, std::string& design) {
  design.clear();
  tKqinstance& kq = *kq_;
  if (!IsApplicationLoaded(kq)) return kNotLoaded;
  NamedItem item;
  if (!ResolveClientName(kq, dialogName, item)) return kFailed;
  if (IsDialogItem(item)) {
    dialogs::TDialogDef* def = kb::GetDialogById(kq, item.id);
    // The condition groups as (def && build) ? 0 : kFailed, so the builder is not called for a
    // null definition.
    return def && dialogs::BuildOldDialogInfo(kq, def, design) ? 0 : kFailed;
  }
  if (IsObjectItem(item)) {
    TemporaryDialog temporary;
    if (!temporary.Prepare(kq, item.id)) return kFailed;
    return dialogs::BuildOldDialogInfo(kq, &temporary.def(), design) ? 0 : kFailed;
  }
  return kFailed;
}

// Works on dialog items only and returns silently for anything else. Each tab control in the
// dialog's own control list gets the same value, so several tab controls cannot be set apart.
void XServer::SetTabInfo(const std::string& dialogName, int32_t value) {
  tKqinstance& kq = *kq_;
  if (!IsApplicationLoaded(kq)) return;
  dialogs::TDialogDef* def = NamedDialog(kq, dialogName);
  if (!def) return;
  std::vector<dialogs::TDialogControl>* controls =
      dialogs::GetControlListProp(def->props, dialogs::kKeyControls);
  if (!controls) return;
  for (dialogs::TDialogControl& control : *controls)
    if (control.kind == dialogs::kControlKindTab)
      dialogs::SetIntegerProp(control.props, dialogs::kKeyActiveSheet, value);
}

// For a dialog item the result is 0 even if its page is empty. For an object an empty page is
// never a success: the search climbs the base classes and ends in a non-empty page or kNoWebPage.
int16_t XServer::GetDialogPage(const std::string& aDlg, std::string& aPage) {
  aPage.clear();
  tKqinstance& kq = *kq_;
  if (!IsApplicationLoaded(kq)) return kNotLoaded;
  NamedItem item;
  if (!ResolveClientName(kq, aDlg, item)) return kNoWebPage;
  if (IsDialogItem(item)) {
    dialogs::TDialogDef* def = kb::GetDialogById(kq, item.id);
    if (!def) return kNoWebPage;
    dialogs::GetStringProp(def->props, dialogs::kKeyWebPage, aPage);
    return 0;
  }
  if (!IsObjectItem(item)) return kNoWebPage;
  // Each step goes to another item, so a chain longer than the table is a
  // cycle that a damaged file made.
  kb::TItemId object = item.id;
  // With 3 items in the table the loop makes up to 4 visits, one more than there are different
  // items, so a chain without a cycle always ends inside the loop.
  for (int32_t step = 0; step <= kb::GetItemCount(kq); ++step) {
    std::string page;
    kb::TItemId baseClass;
    if (!ObjectWebPage(kq, object, page, baseClass)) return kNoWebPage;
    if (!page.empty()) {
      aPage = page;
      return 0;
    }
    if (kb::IsEmptyItemId(baseClass)) return kNoWebPage;
    // Only the b part of the base class id is carried over; the other two parts are zero in the
    // next lookup.
    object = {0, baseClass.b, 0};
  }
  return kNoWebPage;
}

int16_t XServer::MaterializeDialogImages(const std::string& dialogName,
                                         const std::string& basePath) {
  tKqinstance& kq = *kq_;
  if (!IsApplicationLoaded(kq)) return kNotLoaded;
  // An object item gives nullptr here and so kFailed; no temporary dialog is built for pictures.
  const dialogs::TDialogDef* def = NamedDialog(kq, dialogName);
  // The writer refuses a name that would place a file outside basePath.
  return def && dialogs::SaveDialogImagesAsJpeg(*def, dialogName, basePath) ? 0 : kFailed;
}

// Looks the name up directly, not through ResolveClientName. An object is described by its value,
// a report by its expanded text, and any other item is kFailed.
int16_t XServer::GetReportInfo(const std::string& reportName, std::string& reportText,
                               std::string& title, std::string& params) {
  reportText.clear();
  title.clear();
  params.clear();
  tKqinstance& kq = *kq_;
  if (!IsApplicationLoaded(kq)) return kNotLoaded;
  kb::TItemRef ref;
  if (!kb::FindItemByName(kq, nullptr, reportName, ref)) return kItemNotFound;
  // Set once the name is found, so the title stays filled even when a later step returns kFailed.
  title = "Report";
  const kb::TItemEntry* entry = kb::GetItemEntry(kq, ref.item);
  if (!entry) return kFailed;
  const uint32_t flags = kb::GetItemTypeFlags(kq, ref);
  if (ref.kind == kb::kRefObject && (flags & kb::kTypeObject)) {
    // Filled apart from reportText, which therefore stays empty when the description fails.
    std::string text;
    if (!DescribeObjectValue(kq, ref, text)) return kFailed;
    reportText = std::move(text);
    // BACK is offered only when the back stack holds something to return to.
    params = inference::IsBackStackEmpty(kq) ? "OK,EXIT" : "OK,BACK,EXIT";
    return 0;
  }
  // Decided by the type flag alone, whatever the reference kind; objects have already been handled
  // above.
  if (flags & kb::kTypeReport) {
    const kb::TReportBlock* report = kb::GetDefinitionBlockById(kq, entry->id);
    if (!report) return kFailed;
    reportText = proclang::ExpandReportText(kq, report->reportText);
    params = BuildReportButtonList(ReportButtonsOf(*report));
    return 0;
  }
  return kFailed;
}

}  // namespace kq::com
