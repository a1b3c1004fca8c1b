/*
 * Turns a dialog definition into the comma-separated text from which a client builds its window.
 * BuildDialogInfo2 flattens the dialog, writes the dialog record, then hands the nodes to
 * WriteControlInfo2, which picks a writer by runtime type. A writer collects its pairs in a
 * Record, because the pair count stands before the pairs and is known only once they have all been
 * added. The client version, read from the instance, decides which pairs, ids and visibility
 * markers appear, so a new pair needs a version test if older clients do not expect it.
 */
#include "server/dialogs/dialog_description.h"

#include "server/dialogs/description_names.h"
#include "server/dialogs/dialog_def.h"
#include "server/dialogs/stops.h"
#include "server/dialogs/upcalls.h"
#include "server/kb/items/item_ref.h"
#include "server/kb/items/item_table.h"
#include "server/proclang/embedded_text.h"

namespace kq::dialogs {
namespace {

// The client versions from which pairs and markers are written.
enum : int32_t {
  kVersionMacroAllowPairs = 2,  // 44 and 45 of macro buttons
  kVersionIds = 3,
  kVersionMarkers = 5,  // "V"/"I" and invisible controls
  kVersionPageState = 6,
  kVersionCanExit = 7,
  kVersionCheckBoxFlag = 8,
  kVersionMultiLine = 9,
  kVersionPageEvents = 10,  // 78, 79 and 80 of tab pages
};

// Only the second integer of the identity is tested, the one that records keep as the item id.
// Zero counts as untied and makes the writers of tied controls decline before they append
// anything.
bool IsTied(const kb::TItemId& id) {
  return id.b != 0;
}

// One record: the pairs are collected and counted, then written after the
// kind, the id and the count.
class Record {
 public:
  // Each pair starts with its own comma, so text_ can follow the count directly. Text and count_
  // must change together: a reader finds the end of a record by the count.
  void Pair(int32_t code, std::string_view value) {
    text_ += ',';
    text_ += std::to_string(code);
    text_ += ',';
    text_ += value;
    ++count_;
  }
  // The temporary string lives until the end of the full expression, long enough for the other
  // overload to copy the view into text_.
  void Pair(int32_t code, int64_t value) { Pair(code, std::string_view(std::to_string(value))); }
  // Without this deletion a bool would convert to int64_t and be written as 1 or 0. It also makes
  // a plain int32_t argument ambiguous, which is why callers widen with int64_t{...}, and it
  // rejects a string literal, whose pointer would convert to bool before string_view.
  void Pair(int32_t code, bool value) = delete;  // yes/no pairs say so
  void YesNo(int32_t code, bool value) { Pair(code, YesNoText(value)); }
  void Colour(int32_t code, uint32_t colour) { Pair(code, ColourText(colour)); }
  void Font(const TDialogFont& font) { Pair(13, FontPairText(font)); }
  void Bounds(const TDialogRecordHead& h) {
    WriteBoundsPairs(h.left, h.top, h.right, h.bottom, text_);
    // WriteBoundsPairs appends straight to text_ and bypasses Pair, so its four pairs are counted
    // here.
    count_ += 4;
  }
  void TabAndTag(const TDialogRecordHead& h) {
    Pair(7, int64_t{h.tabNo});
    // TagPairText already holds the code 43 along with the value, so only the separating comma and
    // the count are added by hand.
    text_ += ',';
    text_ += TagPairText(h.pageTag);
    ++count_;
  }

  // `uncounted` pairs are written but left out of the declared count.
  void WriteTo(std::string& out, int32_t kind, int32_t id, int32_t version,
               int32_t uncounted = 0) const {
    // With id 12 and 14 pairs, a label goes out as "1,12,14,0,..." from client version 3 and as
    // "1,14,0,..." before it. No comma follows the count because text_ begins with one.
    out += std::to_string(kind);
    out += ',';
    if (version >= kVersionIds) {
      out += std::to_string(id);
      out += ',';
    }
    out += std::to_string(count_ - uncounted);
    out += text_;
  }

 private:
  std::string text_;
  int32_t count_ = 0;
};

// What the control writers share during one call. WriteControlInfo2 fills it by position, so the
// order of the first three members matters.
struct Writer {
  tKqinstance& kq;
  int32_t version;
  bool returnHandles;

  std::string Name(const kb::TItemId& id) { return ItemNameText(kq, id); }
  std::string Name(uint32_t id) { return ItemNameText(kq, id); }
  void Finish(const Record& r, std::string& out, int32_t kind, const TDialogRecordHead& h,
              int32_t uncounted = 0) {
    r.WriteTo(out, kind, h.id, version, uncounted);
  }
};

// A label needs no tied item and therefore never declines. It has 14 pairs: four bounds, the tab
// number and tag, and eight of its own.
bool WriteLabelInfo(Writer& w, const TDialog_Text& c, std::string& out) {
  Record r;
  r.Bounds(c.head);
  r.Pair(5, QuoteText(c.caption));
  r.Colour(6, c.colour);
  r.Colour(11, c.textColour);
  r.Colour(12, c.borderColour);
  r.TabAndTag(c.head);
  r.Pair(8, int64_t{c.borderStyle});
  r.Pair(9, int64_t{c.bkgndStyle});
  r.Pair(10, int64_t{c.justification});
  r.Font(c.font);
  w.Finish(r, out, kClientKindLabel, c.head);
  return true;
}

bool WriteImageInfo(Writer& w, const TDialog_Bitmap& c, std::string& out) {
  Record r;
  r.Bounds(c.head);
  r.TabAndTag(c.head);
  r.YesNo(14, c.hasPicture);
  r.Pair(15, QuoteText(c.imagePath));
  r.YesNo(16, c.isTransparent);
  r.Colour(17, c.transparentColour);
  r.Pair(20, int64_t{c.drawMode});
  // Handles go out only on request and only when set, so an image record has 11, 12 or 13 pairs.
  // Having no picture does not drop the record: pair 14 then says NO and the path is still
  // written.
  if (w.returnHandles) {
    if (c.bitmapHandle != 0) r.Pair(37, int64_t{c.bitmapHandle});
    if (c.paletteHandle != 0) r.Pair(38, int64_t{c.paletteHandle});
  }
  w.Finish(r, out, kClientKindImage, c.head);
  return true;
}

// The client's codes for the exclude modes (1 show, 2 allow, 3 hide invalid
// values); a mode out of range shows invalid values, as a list without the
// property does.
int32_t ExcludeCode(uint32_t mode) {
  switch (mode) {
    case 2:
      return 0;
    case 3:
      return 2;
    default:
      return 1;
  }
}

bool WriteListInfo(Writer& w, const TDialog_List& c, std::string& out) {
  // The test comes before any output, so declining leaves `out` untouched. The other writers of
  // tied controls follow the same pattern.
  if (!IsTied(c.tiedItem)) return false;
  Record r;
  r.Bounds(c.head);
  r.TabAndTag(c.head);
  r.Font(c.font);
  r.Pair(18, w.Name(c.tiedItem));
  r.YesNo(19, c.obligatory);
  // Code 20 is shared between kinds: a style here, the draw mode of an image, the type of a
  // button. A code has a meaning only together with the kind of its record.
  r.Pair(20, int64_t{c.style});
  r.Pair(21, int64_t{c.multiSelMin});
  r.Pair(22, int64_t{c.multiSelMax});
  r.YesNo(23, c.flags == 1);
  // The flattener stores the choice index plus one, so the choices 0, 1 and 2 arrive as modes 1, 2
  // and 3 and are written as 1, 0 and 2.
  r.Pair(40, int64_t{ExcludeCode(c.excludeMode)});
  w.Finish(r, out, kClientKindList, c.head);
  return true;
}

bool WriteNumericInfo(Writer& w, const TDialog_Numeric& c, std::string& out) {
  if (!IsTied(c.tiedItem)) return false;
  // A vertical scroll bar is described standing: width and height exchange.
  TDialogRecordHead bounds = c.head;
  // Both lines read the untouched c.head, so the new right edge cannot disturb the new bottom.
  // Bounds 10, 20, 30, 120 (20 wide, 100 high) become 10, 20, 110, 40 (100 wide, 20 high). The
  // sums run in 64 bits and are saturated afterwards.
  if (c.style == 2) {
    bounds.right = SaturateToInt32(int64_t{bounds.left} + c.head.bottom - c.head.top);
    bounds.bottom = SaturateToInt32(int64_t{bounds.top} + c.head.right - c.head.left);
  }
  Record r;
  r.Bounds(bounds);
  r.TabAndTag(c.head);
  r.Font(c.font);
  r.Pair(18, w.Name(c.tiedItem));
  r.YesNo(19, c.obligatory);
  r.Pair(20, int64_t{c.style});
  r.Pair(21, int64_t{c.scrollMin});
  r.Pair(22, int64_t{c.scrollMax});
  r.YesNo(75, c.hasBorder);
  r.Colour(6, c.colour);
  r.Colour(11, c.textColour);
  w.Finish(r, out, kClientKindNumeric, c.head);
  return true;
}

bool WriteDateInfo(Writer& w, const TDialog_Date& c, std::string& out) {
  if (!IsTied(c.tiedItem)) return false;
  Record r;
  r.Bounds(c.head);
  r.TabAndTag(c.head);
  r.Font(c.font);
  r.Pair(18, w.Name(c.tiedItem));
  r.YesNo(19, c.obligatory);
  r.Pair(81, int64_t{c.dateMode});
  w.Finish(r, out, kClientKindDate, c.head);
  return true;
}

bool WriteButtonInfo(Writer& w, const TDialog_Button& c, std::string& out) {
  Record r;
  r.Bounds(c.head);
  r.Pair(5, QuoteText(c.caption));
  r.Colour(6, 0);  // the button record holds no colour
  r.TabAndTag(c.head);
  // Pair 39 is NO only for a Back button while the back stack is empty; for other button types the
  // stack is not consulted. The answer holds for the moment the description is built.
  r.YesNo(39, !(c.buttonType == kButtonBack && inference::IsBackStackEmpty(w.kq)));
  r.Font(c.font);
  // The client counts button types from one lower. The subtraction runs in signed 64 bits, so type
  // 0 is written as -1 instead of wrapping round.
  r.Pair(20, int64_t{c.buttonType} - 1);
  r.Pair(29, int64_t{c.keyCode});
  switch (c.buttonType) {
    case kButtonOk:
      // In an OK button the two allow items sit in a and b; in a macro button they sit in b and c,
      // because a names the macro. Both forms end up as pairs 44 and 45, and an item id of 0
      // leaves its pair out.
      if (c.a != 0) r.Pair(44, w.Name(c.a));
      if (c.b != 0) r.Pair(45, w.Name(c.b));
      break;
    case kButtonExit:
      r.YesNo(30, c.flags == 1);
      break;
    case kButtonHelp:
      // A help number wins over a help item (flags 3).
      if (c.flags == 1) {
        r.YesNo(31, true);
        r.Pair(32, w.Name(c.a));
      } else {
        // Flags 2 and 3 land here, and so does 0, when the button has neither a help item nor a
        // help number.
        r.YesNo(31, false);
        r.Pair(33, int64_t{c.a});
      }
      break;
    case kButtonMacro:
      r.Pair(34, w.Name(c.a));
      r.YesNo(35, c.flags == 1);
      if (w.version >= kVersionMacroAllowPairs) {
        if (c.b != 0) r.Pair(44, w.Name(c.b));
        if (c.c != 0) r.Pair(45, w.Name(c.c));
      }
      break;
    case kButtonHow:
      r.YesNo(36, c.flags == 1);
      break;
    default:
      break;
  }
  // An area differs from a button only in its kind code; the pairs are the same.
  w.Finish(r, out, c.isArea ? kClientKindArea : kClientKindButton, c.head);
  return true;
}

bool IsTextItem(tKqinstance& kq, const kb::TItemId& id) {
  kb::TItemRef ref;
  // An item that is not found counts as not text. The && keeps the type flags from being asked for
  // a reference that was never resolved.
  return kb::FindItemById(kq, id, ref) && (kb::GetItemTypeFlags(kq, ref) & kb::kTypeTextKind) != 0;
}

bool WriteArrayValueInfo(Writer& w, const TDialog_Arr& c, std::string& out) {
  if (!IsTied(c.tiedItem)) return false;
  Record r;
  r.Bounds(c.head);
  r.TabAndTag(c.head);
  r.Font(c.font);
  r.Pair(18, w.Name(c.tiedItem));
  r.YesNo(19, c.obligatory);
  r.Pair(24, int64_t{c.dim1});
  r.Pair(25, int64_t{c.dim2});
  r.YesNo(69, c.isPassword);
  r.Pair(82, RawNameText(c.name));
  // The version is tested first, so no item lookup is made for clients that would not get the
  // pair.
  if (w.version >= kVersionMultiLine && IsTextItem(w.kq, c.tiedItem)) r.YesNo(77, c.multiLine);
  w.Finish(r, out, kClientKindArray, c.head);
  return true;
}

bool WriteHotSpotInfo(Writer& w, const TDialog_HotSpot& c, std::string& out) {
  if (!IsTied(c.tiedItem)) return false;
  Record r;
  r.Bounds(c.head);
  r.TabAndTag(c.head);
  r.Pair(18, w.Name(c.tiedItem));
  r.YesNo(19, c.obligatory);
  // The flattener sets bit 1 for the border and bit 2 for the outline, which gives a number from 0
  // to 3.
  r.Pair(20, int64_t{c.flags});
  r.Pair(26, ValueNameText(w.kq, c.tiedItem, c.valueNumber));
  w.Finish(r, out, kClientKindHotSpot, c.head);
  return true;
}

bool WriteCheckBoxInfo(Writer& w, const TDialog_CheckBox& c, std::string& out) {
  if (!IsTied(c.tiedItem)) return false;
  Record r;
  r.Bounds(c.head);
  r.Pair(5, QuoteText(c.caption));
  r.Colour(6, c.colour);
  r.TabAndTag(c.head);
  r.Colour(11, c.textColour);
  r.Font(c.font);
  r.Pair(18, w.Name(c.tiedItem));
  r.YesNo(60, c.selectableGrey);
  // The flattener sets the number to 0 when the tied object has no value list, and the pair is
  // then left out. Radio buttons and hot spots always write pair 26, with an empty field if the
  // value has no name.
  if (c.valueNumber != 0) r.Pair(26, ValueNameText(w.kq, c.tiedItem, c.valueNumber));
  if (w.version >= kVersionCheckBoxFlag) r.YesNo(76, c.flag68);
  w.Finish(r, out, kClientKindCheckBox, c.head);
  return true;
}

bool WriteRadioInfo(Writer& w, const TDialog_Radio& c, std::string& out) {
  if (!IsTied(c.tiedItem)) return false;
  Record r;
  r.Bounds(c.head);
  r.Pair(5, QuoteText(c.caption));
  r.Colour(6, c.colour);
  r.TabAndTag(c.head);
  r.Colour(11, c.textColour);
  r.Font(c.font);
  r.Pair(18, w.Name(c.tiedItem));
  r.YesNo(19, c.obligatory);
  r.Pair(26, ValueNameText(w.kq, c.tiedItem, c.valueNumber));
  w.Finish(r, out, kClientKindRadio, c.head);
  return true;
}

bool WriteArrayListInfo(Writer& w, const TDialog_ArrLst& c, std::string& out) {
  if (!IsTied(c.tiedItem)) return false;
  Record r;
  r.Bounds(c.head);
  r.TabAndTag(c.head);
  r.Font(c.font);
  r.Pair(18, w.Name(c.tiedItem));
  r.YesNo(19, c.obligatory);
  r.Pair(20, int64_t{c.style});
  r.Pair(27, w.Name(c.indexVariable));
  r.YesNo(28, c.multiSel);
  r.Pair(82, RawNameText(c.name));
  w.Finish(r, out, kClientKindArrayList, c.head);
  return true;
}

bool WriteUSCListInfo(Writer& w, const TDialog_USCList& c, std::string& out) {
  if (!IsTied(c.tiedItem)) return false;
  Record r;
  r.Bounds(c.head);
  r.Colour(6, c.colour);
  r.TabAndTag(c.head);
  r.Font(c.font);
  r.Pair(18, w.Name(c.tiedItem));
  // Pairs 61, 62 and 64 are constants that do not come from the record, but they are counted like
  // the others.
  r.Pair(61, std::string_view());
  r.Pair(62, QuoteText(""));
  r.YesNo(63, c.hasCaption);
  r.YesNo(64, true);
  r.YesNo(71, c.dynamicVals);
  w.Finish(r, out, kClientKindUSCList, c.head);
  return true;
}

// The pairs 79 and 80 of each page are not counted: a reader adds two pairs
// per page when it reads the page count.
bool WriteTabControlInfo(Writer& w, const TDialog_TabCtl& c, std::string& out) {
  Record r;
  r.Bounds(c.head);
  r.Pair(66, static_cast<int64_t>(c.pages.size()));
  r.Pair(70, int64_t{c.activeSheet});
  for (const TDialogTabEntry& page : c.pages) {
    // On this path the flattener numbers the pages from 1 and gives the same number to the
    // controls on a page as their tag. Pairs 67 and 43 therefore link a control to its page.
    r.Pair(67, int64_t{page.a});
    std::string caption;
    // The flattener keeps the caption unexpanded. Expansion has to come before quoting, so that a
    // comma in the expanded text stays inside the quotes.
    proclang::ExpandEmbeddedShortString(w.kq, page.name, caption);
    r.Pair(68, QuoteText(caption));
    if (w.version >= kVersionPageState) {
      r.YesNo(72, page.c != 0);
      r.YesNo(74, page.d != 0);
    }
    if (w.version >= kVersionPageEvents) {
      r.YesNo(78, page.e != 0);
      r.Pair(79, w.Name(page.f));
      r.Pair(80, w.Name(page.g));
    }
  }
  // Two pages at version 10 give 6 pairs for the control and 7 for each page, 20 in all. Four of
  // them are uncounted, so the record declares 16.
  const int32_t uncounted =
      w.version >= kVersionPageEvents ? 2 * static_cast<int32_t>(c.pages.size()) : 0;
  w.Finish(r, out, kClientKindTabControl, c.head, uncounted);
  return true;
}

template <class R>
bool Write(Writer& w, const TDialogRecord& record, std::string& out,
           bool (*writer)(Writer&, const R&, std::string&)) {
  // get_if gives null when the record holds another type than the writer takes, and the control is
  // then declined like an untied one. R is deduced from the writer's signature.
  const R* r = std::get_if<R>(&record);
  return r && writer(w, *r, out);
}

}  // namespace

std::string YesNoText(bool value) {
  return value ? "YES" : "NO";
}

std::string ColourText(uint32_t colour) {
  std::string text = "$";
  // The lowest byte goes first: 0x00FF8040 becomes "$64:128:255:0".
  for (int shift = 0; shift < 32; shift += 8) {
    if (shift > 0) text += ':';
    text += std::to_string((colour >> shift) & 0xFF);
  }
  return text;
}

// The face name comes last and loses its separators: height -12, weight 700, no other style and
// the face "Sans, Serif" give "-12:YES:NO:NO:NO:Sans Serif". Weights below 700 are not bold.
std::string FontPairText(const TDialogFont& font) {
  std::string face;
  for (char ch : font.faceName)
    if (ch != ',' && ch != ':') face += ch;
  return std::to_string(font.height) + ':' + YesNoText(font.weight >= 700) + ':' +
         YesNoText(font.italic != 0) + ':' + YesNoText(font.underline != 0) + ':' +
         YesNoText(font.strikeOut != 0) + ':' + face;
}

void WriteBoundsPairs(int32_t left, int32_t top, int32_t right, int32_t bottom, std::string& out) {
  // The position in the array is the pair's code, so the order must stay left, top, right, bottom.
  // Unlike TagPairText, the result starts with a comma.
  const int32_t values[] = {left, top, right, bottom};
  for (int code = 0; code < 4; ++code) {
    out += ',';
    out += std::to_string(code);
    out += ',';
    out += std::to_string(values[code]);
  }
}

std::string TagPairText(uint32_t pageTag) {
  return "43," + std::to_string(pageTag);
}

std::string RawNameText(std::string_view name) {
  if (name.find_first_of(",:") == std::string_view::npos) return std::string(name);
  return QuoteText(name);
}

std::string ItemNameText(tKqinstance& kq, const kb::TItemId& id) {
  return RawNameText(ItemNameOf(kq, id));
}

std::string ItemNameText(tKqinstance& kq, uint32_t itemId) {
  return RawNameText(ItemNameOf(kq, itemId));
}

std::string ValueNameText(tKqinstance& kq, const kb::TItemId& object, int32_t valueId) {
  const std::string name = TiedValueName(kq, object, valueId);
  // A missing name stays an empty field; quoting it would put a pair of quotes there.
  return name.empty() ? std::string() : QuoteText(name);
}

void WriteDialogPart(tKqinstance& kq, const TDialogInfoHeader& header, std::string& out) {
  const int32_t version = com::ClientVersion(kq);
  Record r;
  // The edges are copied into a record head only so that Record::Bounds can write them; its other
  // fields are not used.
  TDialogRecordHead bounds;
  bounds.left = header.left;
  bounds.top = header.top;
  bounds.right = header.right;
  bounds.bottom = header.bottom;
  r.Bounds(bounds);
  r.YesNo(4, header.hasCaption);
  r.Pair(5, QuoteText(header.caption));
  r.Colour(6, header.colour);
  r.YesNo(65, header.oldConstraints);
  r.YesNo(41, header.isTabbed);
  if (version >= kVersionCanExit) r.YesNo(73, header.hasCanExit);
  // The dialog is written with kind 0 and id 0. From version 7 there are ten pairs, so its record
  // begins "0,0,10,"; versions 3 to 6 declare nine.
  r.WriteTo(out, kClientKindDialog, 0, version);
}

bool WriteControlInfo2(tKqinstance& kq, uint16_t runtimeType, const TDialogRecord& record,
                       std::string& out, bool returnHandles) {
  // Visibility is not checked here; that is left to the caller. The runtime type and the type held
  // by the record must agree, or Write declines.
  Writer w{kq, com::ClientVersion(kq), returnHandles};
  switch (runtimeType) {
    case kRtText:
      return Write(w, record, out, WriteLabelInfo);
    case kRtBitmap:
      return Write(w, record, out, WriteImageInfo);
    case kRtList:
      return Write(w, record, out, WriteListInfo);
    case kRtButton:
      return Write(w, record, out, WriteButtonInfo);
    case kRtNumeric:
      return Write(w, record, out, WriteNumericInfo);
    case kRtDate:
      return Write(w, record, out, WriteDateInfo);
    case kRtArray:
      return Write(w, record, out, WriteArrayValueInfo);
    case kRtHotSpot:
      return Write(w, record, out, WriteHotSpotInfo);
    case kRtCheckBox:
      return Write(w, record, out, WriteCheckBoxInfo);
    case kRtRadio:
      return Write(w, record, out, WriteRadioInfo);
    case kRtArrayList:
      return Write(w, record, out, WriteArrayListInfo);
    case kRtUSCList:
      return Write(w, record, out, WriteUSCListInfo);
    case kRtTabControl:
      return Write(w, record, out, WriteTabControlInfo);
    default:
      return false;
  }
}

std::string BuildDialogInfo2(tKqinstance& kq, TDialogDef& def, bool returnHandles, bool onlyDirty) {
  TDialogInfoHeader header;
  // Passing false for `tabbed` makes tab controls records of their own, which the kRtTabControl
  // writer needs.
  FlattenDialogControls(kq, header, def, false, onlyDirty);
  const bool markers = com::ClientVersion(kq) >= kVersionMarkers;
  std::string out = "V,";
  WriteDialogPart(kq, header, out);
  for (const TDialogInfoNode& node : header.nodes) {
    const bool visible = IsRuntimeRecordVisible(node.type, &node.record);
    // Clients without markers cannot be told that a control is invisible, so they do not get it at
    // all.
    if (!markers && !visible) continue;
    // A declining writer leaves nothing behind, not even its separator.
    const size_t mark = out.size();
    out += markers ? (visible ? ",V," : ",I,") : ",";
    if (!WriteControlInfo2(kq, node.type, node.record, out, returnHandles)) out.resize(mark);
  }
  FreeDialogInfo(header);
  return out;
}

}  // namespace kq::dialogs
