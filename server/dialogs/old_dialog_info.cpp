/*
 * Turns a dialog definition into name=value text for older clients. BuildOldDialogInfo flattens
 * the definition into a header with a node list, writes the header lines and the control count,
 * then passes each node that can have lines to WriteControlOldInfo. That function gives every
 * control its own prefixed LineWriter, writes the lines common to all controls and leaves the rest
 * to WriteTypeLines. All writers append to one shared string, so the order of the calls is the
 * order of the lines. HoldsRecordOf has to pass before WriteTypeLines runs, because std::get
 * throws on a record of another type.
 */
#include "server/dialogs/old_dialog_info.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <variant>

#include "platform/display_metrics.h"
#include "server/dialogs/description_names.h"
#include "server/kb/items/procedure_text.h"

namespace kq::dialogs {
namespace {

// Appends name=value lines, each name behind a fixed prefix ("Controls[3]."
// for a control, nothing for the dialog).
class LineWriter {
 public:
  // Keeps references to `kq` and `out`, so both must outlive the writer; only the prefix is its
  // own copy.
  LineWriter(tKqinstance& kq, std::string& out, std::string prefix)
      : kq_(kq), out_(out), prefix_(std::move(prefix)) {}

  void Raw(std::string_view name, std::string_view value) {
    Begin(name);
    out_ += value;
    End();
  }
  void Integer(std::string_view name, int64_t value) { Raw(name, std::to_string(value)); }
  // Fields the first clients held unsigned.
  void Unsigned(std::string_view name, int32_t value) {
    // The cast comes before the widening to 64 bits, so a negative value keeps its 32-bit pattern:
    // -1 is written as 4294967295.
    Integer(name, static_cast<uint32_t>(value));
  }
  void Boolean(std::string_view name, bool value) { Raw(name, value ? "TRUE" : "FALSE"); }
  void Colour(std::string_view name, uint32_t colour) {
    char hex[16];
    // The mask keeps the low 24 bits of the resolved colour, so the text always has six digits:
    // 0x020000FF comes out as 0x0000FF. That is eight characters and the terminator, well within
    // the buffer.
    std::snprintf(hex, sizeof hex, "0x%06X", platform::ResolveColour(colour) & 0xFFFFFFu);
    Raw(name, hex);
  }
  // Puts the text between quotes unchanged; text that needs the procedure-text escape goes through
  // Escaped instead.
  void Quoted(std::string_view name, std::string_view text) {
    Begin(name);
    out_ += '"';
    out_ += text;
    out_ += '"';
    End();
  }
  void Escaped(std::string_view name, std::string_view text) {
    Begin(name);
    // Relies on the escape appending to out_: replacing the string would lose the name just
    // written and every line before it.
    kb::EscapeProcedureText(text, out_);
    End();
  }
  void ItemName(std::string_view name, const kb::TItemId& id) { Quoted(name, ItemNameOf(kq_, id)); }
  void ItemName(std::string_view name, uint32_t itemId) { Quoted(name, ItemNameOf(kq_, itemId)); }
  // A value number has a meaning only together with its item, so both are needed to find the name.
  void ValueName(const kb::TItemId& object, int32_t valueId) {
    Quoted("LogicalValue", TiedValueName(kq_, object, valueId));
  }

  void Font(const TDialogFont& font) {
    // The face name as a LOGFONT holds it: up to its first zero byte, at most
    // 31 characters.
    std::string_view face = font.faceName;
    // Without a zero byte find gives npos and the minimum is 31; substr then stops at the end of a
    // shorter name. "Arial" followed by zero bytes is cut at 5.
    face = face.substr(0, std::min(face.find('\0'), size_t{31}));
    Integer("Font.Height", font.height);
    // Bold is a threshold on the weight, not a flag: 700 and above is TRUE, 600 is FALSE.
    Boolean("Font.IsBold", font.weight >= 700);
    Boolean("Font.IsItalic", font.italic != 0);
    Boolean("Font.IsUnderlined", font.underline != 0);
    Boolean("Font.IsStrikeout", font.strikeOut != 0);
    Quoted("Font.FaceName", face);
  }

 private:
  void Begin(std::string_view name) {
    out_ += prefix_;
    out_ += name;
    out_ += '=';
  }
  void End() { out_ += "\r\n"; }

  tKqinstance& kq_;
  std::string& out_;
  std::string prefix_;
};

// The default takes 3 and everything above it, so a style outside the known range still yields a
// word and the line is never left without a value.
const char* BorderStyleWord(uint32_t style) {
  switch (style) {
    case 0:
      return "BS_NONE";
    case 1:
      return "BS_PLAIN";
    case 2:
      return "BS_SUNK";
    default:
      return "BS_RAISED";
  }
}

const char* JustificationWord(uint32_t justification) {
  switch (justification) {
    case 0:
      return "LEFT";
    case 1:
      return "RIGHT";
    default:
      return "CENTRE";
  }
}

const char* NumericDisplayWord(uint32_t style) {
  switch (style) {
    case 0:
      return "DM_EDITBOX";
    case 1:
      return "DM_HSCROLL";
    default:
      return "DM_VSCROLL";
  }
}

// Mode 0 has no case of its own: it shares EX_DONTSHOW with every value above 2.
const char* ExcludeModeWord(uint32_t mode) {
  switch (mode) {
    case 1:
      return "EX_SHOW_NOTSELECT";
    case 2:
      return "EX_SHOW_SELECT";
    default:
      return "EX_DONTSHOW";
  }
}

const char* ButtonTypeWord(uint32_t type) {
  switch (type) {
    case kButtonOk:
      return "BTN_OK";
    case kButtonBack:
      return "BTN_BACK";
    case kButtonExit:
      return "BTN_EXIT";
    case kButtonAgain:
      return "BTN_AGAIN";
    case kButtonHelp:
      return "BTN_HELP";
    case kButtonMacro:
      return "BTN_MACRO";
    case kButtonSave:
      return "BTN_SAVE";
    case kButtonHow:
      return "BTN_HOW";
    default:  // None without a macro, and Print
      return "BTN_PRINT";
  }
}

const char* HotSpotWord(uint32_t flags) {
  static const char* const kWords[] = {"HS_INVERT_NOHINT", "HS_BORDER_NOHINT", "HS_INVERT_HINT",
                                       "HS_BORDER_HINT"};
  // The mask keeps the index within the four words whatever other bits are set. Bit 0 chooses
  // border over invert and bit 1 adds the hint: flags 6 gives index 2, HS_INVERT_HINT.
  return kWords[flags & 3];
}

// The same record fields mean different things for different button types, so they may only be
// read inside the case of their type. A `flags` of 1, for instance, is the exit check, the
// automatic OK, the brief how text or a help item, depending on the button.
void WriteButtonLines(LineWriter& w, const TDialog_Button& r) {
  switch (r.buttonType) {
    case kButtonExit:
      w.Boolean("ExitCheck", r.flags == 1);
      break;
    case kButtonOk:
      // An id of 0 means there is no such item and its line is left out, so an OK button can have
      // none, one or both of these lines.
      if (r.a != 0) w.ItemName("InvalidAtt", r.a);
      if (r.b != 0) w.ItemName("IncompleteAtt", r.b);
      break;
    case kButtonMacro:
      w.ItemName("MacroProcedure", r.a);
      w.Boolean("MacroAutoOK", r.flags == 1);
      break;
    case kButtonHow:
      w.Boolean("BriefHowText", r.flags == 1);
      break;
    case kButtonHelp:
      // Only a help item without a help number is named; a number wins.
      if (r.flags == 1) {
        w.Boolean("IsHelpAttOrLit", true);
        w.ItemName("HelpAttribute", r.a);
      } else {
        w.Boolean("IsHelpAttOrLit", false);
        w.Integer("HelpLiteral", r.a);
      }
      break;
    default:
      break;
  }
}

// Whether `record` is the record of runtime type `type`.
bool HoldsRecordOf(uint16_t type, const TDialogRecord& record) {
  // Each type belongs to exactly one alternative of the variant. A new control type needs a case
  // here as well as in ControlTypeWord and WriteTypeLines; if it is named there but missing here,
  // WriteControlOldInfo refuses the control.
  switch (type) {
    case kRtText:
      return std::holds_alternative<TDialog_Text>(record);
    case kRtBitmap:
      return std::holds_alternative<TDialog_Bitmap>(record);
    case kRtList:
      return std::holds_alternative<TDialog_List>(record);
    case kRtButton:
      return std::holds_alternative<TDialog_Button>(record);
    case kRtNumeric:
      return std::holds_alternative<TDialog_Numeric>(record);
    case kRtDate:
      return std::holds_alternative<TDialog_Date>(record);
    case kRtArray:
      return std::holds_alternative<TDialog_Arr>(record);
    case kRtHotSpot:
      return std::holds_alternative<TDialog_HotSpot>(record);
    case kRtCheckBox:
      return std::holds_alternative<TDialog_CheckBox>(record);
    case kRtRadio:
      return std::holds_alternative<TDialog_Radio>(record);
    case kRtArrayList:
      return std::holds_alternative<TDialog_ArrLst>(record);
    case kRtUSCList:
      return std::holds_alternative<TDialog_USCList>(record);
    default:
      return false;
  }
}

// The lines after the common ones, for a record checked by HoldsRecordOf.
void WriteTypeLines(LineWriter& w, uint16_t type, const TDialogRecord& record) {
  switch (type) {
    case kRtText: {
      const auto& r = std::get<TDialog_Text>(record);
      w.Escaped("Text", r.caption);
      w.Colour("BackColour", r.colour);
      w.Raw("BorderStyle", BorderStyleWord(r.borderStyle));
      w.Raw("BackStyle", r.bkgndStyle == 0 ? "BG_OPAQUE" : "BS_TRANSPARENT");
      w.Raw("Justification", JustificationWord(r.justification));
      w.Colour("TextColour", r.textColour);
      w.Colour("BorderColour", r.borderColour);
      w.Font(r.font);
      return;
    }
    case kRtBitmap: {
      const auto& r = std::get<TDialog_Bitmap>(record);
      w.Raw("BitmapStorageMode", r.hasPicture ? "EMBEDDED" : "LOADED");
      w.Quoted("PathName", r.imagePath);
      w.Boolean("IsTransparency", r.isTransparent);
      w.Colour("TransparencyColour", r.transparentColour);
      w.Raw("DisplayMode", r.drawMode != 0 ? "DM_STRETCHED" : "DM_CLIPPED");
      // The palette handle depends on the bitmap handle: without a bitmap neither line is written,
      // even if a palette is set.
      if (r.bitmapHandle != 0) {
        w.Integer("BitmapHandle", r.bitmapHandle);
        w.Integer("PalletteHandle", r.paletteHandle);
      }
      return;
    }
    case kRtList: {
      const auto& r = std::get<TDialog_List>(record);
      w.Font(r.font);
      w.ItemName("TiedItem", r.tiedItem);
      w.Boolean("IsObligatory", r.obligatory);
      w.Raw("DisplayMode", r.style == 0 ? "DM_LISTBOX" : "DM_COMBOBOX");
      // These limits are written unsigned, while the Min and Max of a numeric control below keep
      // their sign.
      w.Unsigned("Min", r.multiSelMin);
      w.Unsigned("Max", r.multiSelMax);
      w.Boolean("ExcludeNonSel", (r.flags & 1) != 0);
      w.Raw("ExcludeMode", ExcludeModeWord(r.excludeMode));
      return;
    }
    case kRtButton: {
      const auto& r = std::get<TDialog_Button>(record);
      w.Escaped("Text", r.caption);
      w.Colour("BackColour", r.backColour);
      w.Font(r.font);
      w.Raw("ButtonType", ButtonTypeWord(r.buttonType));
      w.Integer("FkeyCode", r.keyCode);
      WriteButtonLines(w, r);
      // Not stored in the record but derived from the type: a Back button is described as
      // disabled, every other button as enabled.
      w.Boolean("Enabled", r.buttonType != kButtonBack);
      return;
    }
    case kRtNumeric: {
      const auto& r = std::get<TDialog_Numeric>(record);
      w.Font(r.font);
      w.ItemName("TiedItem", r.tiedItem);
      w.Boolean("IsObligatory", r.obligatory);
      w.Raw("DisplayMode", NumericDisplayWord(r.style));
      w.Integer("Min", r.scrollMin);
      w.Integer("Max", r.scrollMax);
      return;
    }
    case kRtDate: {
      const auto& r = std::get<TDialog_Date>(record);
      w.Font(r.font);
      w.ItemName("TiedItem", r.tiedItem);
      w.Boolean("IsObligatory", r.obligatory);
      return;
    }
    case kRtArray: {
      const auto& r = std::get<TDialog_Arr>(record);
      w.Font(r.font);
      w.ItemName("TiedItem", r.tiedItem);
      w.Boolean("IsObligatory", r.obligatory);
      w.Integer("Dim1", r.dim1);
      w.Integer("Dim2", r.dim2);
      return;
    }
    case kRtHotSpot: {
      const auto& r = std::get<TDialog_HotSpot>(record);
      w.ItemName("TiedItem", r.tiedItem);
      w.Boolean("IsObligatory", r.obligatory);
      w.Raw("HotSpotType", HotSpotWord(r.flags));
      w.ValueName(r.tiedItem, r.valueNumber);
      return;
    }
    case kRtCheckBox: {
      const auto& r = std::get<TDialog_CheckBox>(record);
      w.Escaped("Text", r.caption);
      w.Colour("BackColour", r.colour);
      w.Colour("TextColour", r.textColour);
      w.Font(r.font);
      w.ItemName("TiedItem", r.tiedItem);
      w.Boolean("SelectableGrey", r.selectableGrey);
      // The value line needs both a text and a non-zero number; hot spots and radio buttons write
      // theirs unconditionally.
      if (!r.valueText.empty() && r.valueNumber != 0) w.ValueName(r.tiedItem, r.valueNumber);
      return;
    }
    case kRtRadio: {
      const auto& r = std::get<TDialog_Radio>(record);
      w.Escaped("Text", r.caption);
      w.Colour("BackColour", r.colour);
      w.Colour("TextColour", r.textColour);
      w.Font(r.font);
      w.ItemName("TiedItem", r.tiedItem);
      w.Boolean("IsObligatory", r.obligatory);
      w.ValueName(r.tiedItem, r.valueNumber);
      return;
    }
    case kRtArrayList: {
      const auto& r = std::get<TDialog_ArrLst>(record);
      w.Font(r.font);
      w.ItemName("TiedItem", r.tiedItem);
      w.Boolean("IsObligatory", r.obligatory);
      // Here style 1 is the list box, whereas for kRtList it is style 0, so the two tests cannot
      // be merged.
      w.Raw("DisplayMode", r.style == 1 ? "DM_LISTBOX" : "DM_COMBOBOX");
      w.ItemName("NumericAtt", r.indexVariable);
      w.Boolean("IsMultiSel", r.multiSel);
      return;
    }
    case kRtUSCList: {
      const auto& r = std::get<TDialog_USCList>(record);
      w.Colour("BackColour", r.colour);
      w.Font(r.font);
      w.ItemName("TiedItem", r.tiedItem);
      w.Integer("NProperties", static_cast<int64_t>(r.properties.size()));
      // Names count from 1 while the vector counts from 0: the first property of the third control
      // becomes Controls[3].Properties[1].
      for (size_t n = 0; n < r.properties.size(); ++n)
        w.Quoted("Properties[" + std::to_string(n + 1) + "]", r.properties[n].name);
      w.Quoted("SortOn", r.sortOn);
      w.Boolean("ShowTitle", r.hasCaption);
      w.Raw("SortMode", r.sortAscending ? "SORT_ASCENDING" : "SORT_DESCENDING");
      return;
    }
    default:
      return;
  }
}

// A null result is the sign for a type without lines, which WriteControlOldInfo reports as success
// and not as an error.
const char* ControlTypeWord(uint16_t type) {
  switch (type) {
    case kRtText:
      return "T_DTextBox";
    case kRtBitmap:
      return "T_DBitmap";
    case kRtList:
      return "T_DLogical_List";
    case kRtButton:
      return "T_DButton";
    case kRtNumeric:
      return "T_DNumeric";
    case kRtDate:
      return "T_DDate";
    case kRtArray:
      return "T_DArray";
    case kRtHotSpot:
      return "T_DHotSpot";
    case kRtCheckBox:
      return "T_DCheckBox";
    case kRtRadio:
      return "T_DRadioButton";
    case kRtArrayList:
      return "T_DArrayList";
    case kRtUSCList:
      return "T_DUSC_List";
    default:
      return nullptr;
  }
}

}  // namespace

void WriteDialogHeaderOldInfo(tKqinstance& kq, const TDialogInfoHeader& header, bool tabbed,
                              std::string& out) {
  LineWriter w(kq, out, "");
  w.Integer("Left", header.left);
  w.Integer("Top", header.top);
  w.Integer("Right", header.right);
  w.Integer("Bottom", header.bottom);
  w.Boolean("HasCaption", header.hasCaption);
  w.Quoted("Caption", header.caption);
  // Tab pages are drawn on the button face; the dialog's colour would not
  // match them.
  w.Colour("BackColour",
           tabbed ? platform::SystemColour(platform::kColourButtonFace) : header.colour);
  w.Boolean("IsTabbed", tabbed);
  // The count is forced to 0 for an untabbed dialog even if the header holds tabs, so it agrees
  // with the tab list, which is skipped in that case too.
  w.Integer("nTabs", tabbed ? static_cast<int64_t>(header.tabs.size()) : 0);
  if (tabbed)
    for (size_t n = 0; n < header.tabs.size(); ++n)
      w.Quoted("Tabs[" + std::to_string(n + 1) + "]", header.tabs[n].name);
  w.Boolean("OldConstraints", header.oldConstraints);
}

bool WriteControlOldInfo(tKqinstance& kq, const TDialogInfoHeader& /*header*/, uint16_t type,
                         int position, std::string& out, bool tabbed, const TDialogRecord* record) {
  if (!record) return false;
  const char* word = ControlTypeWord(type);
  if (!word) return true;  // grids and tab controls have no lines
  // Runs after the type word test, so a type without lines succeeds whatever its record holds. All
  // checks come before the first append, so a refused control leaves `out` as it was.
  if (!HoldsRecordOf(type, *record)) return false;
  LineWriter w(kq, out, "Controls[" + std::to_string(position) + "].");
  const TDialogRecordHead& head = RecordHead(*record);
  w.Raw("ControlType", word);
  w.Integer("Left", head.left);
  w.Integer("Top", head.top);
  w.Integer("Right", head.right);
  w.Integer("Bottom", head.bottom);
  w.Unsigned("TabStop", head.tabNo);
  // Outside tabbed mode the page tag of the record is ignored and 0 is written.
  w.Integer("TabSheetIndex", tabbed ? head.pageTag : 0);
  WriteTypeLines(w, type, *record);
  return true;
}

bool BuildOldDialogInfo(tKqinstance& kq, TDialogDef* def, std::string& out) {
  if (!def) return false;
  TDialogInfoHeader header;
  // Must come first: it fills the fields, the tab flag and the nodes that everything below reads.
  FlattenDialogControls(kq, header, *def, true, false);
  // The writers only append, so the old content has to go here.
  out.clear();
  WriteDialogHeaderOldInfo(kq, header, header.isTabbed, out);
  // Counts every node, including those skipped below, so the control numbers can have gaps. With
  // three nodes of which the second is of type 8, this writes nControls=3 and lines follow for
  // Controls[1] and Controls[3] only.
  out += "nControls=" + std::to_string(header.nodes.size()) + "\r\n";
  int position = 0;
  for (const TDialogInfoNode& node : header.nodes) {
    // Advanced before the skip test, so that a number stays the node's place in the list.
    ++position;
    // The range test relies on kRtText being the lowest and kRtUSCList the highest type with
    // lines; 8 is the one value between them that is skipped.
    if (node.type < kRtText || node.type == 8 || node.type > kRtUSCList) continue;  // no lines
    // The result is ignored on purpose of the loop going on: a node whose record does not fit its
    // type adds no lines and the next nodes are still written.
    WriteControlOldInfo(kq, header, node.type, position, out, header.isTabbed, &node.record);
  }
  // Only after the loop, since `node` refers into the header's own list.
  FreeDialogInfo(header);
  return true;
}

}  // namespace kq::dialogs
