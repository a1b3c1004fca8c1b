/*
 * Reads a stored dialog record depth first into a TDialogDef and then adjusts it. One reader
 * carries the source and the block version through property, control and page lists that call each
 * other. The version decides which optional fields are present, so fields must be read in exactly
 * the stored order. A failed read travels straight up and ends the load; the fix-up, which adds
 * and deletes properties by key, runs only on a completely read block.
 */
#include "server/dialogs/dialog_block.h"

#include <algorithm>
#include <new>
#include <string>

#include "server/dialogs/dialog_def.h"
#include "server/dialogs/dialog_picture.h"
#include "server/dialogs/dialog_props.h"
#include "server/kb/store/app_directory.h"
#include "server/kb/store/app_file_state.h"

namespace kq::dialogs {
namespace {

// Fewest bytes each stored element takes; a count is refused when that many
// elements cannot fit in what remains.
constexpr uint64_t kMinPropertyBytes = 4 + 4 + 4 + 4 + 4 + 1 + 4;
// The id, the kind and the property count. The name that newer versions add is left out, so the
// bound holds for older blocks too.
constexpr uint64_t kMinControlBytes = 4 + 4 + 4;
// The caption's length and the control count.
constexpr uint64_t kMinPageBytes = 4 + 4;
constexpr uint64_t kMinChoiceBytes = 4;

// With 100 bytes left, 100 / 25 lets 4 properties through and refuses 5, before the loop starts or
// storage grows.
bool CountFits(kb::TRecordSource& src, uint32_t count, uint64_t minBytes) {
  return count <= src.Remaining() / minBytes;
}

// Borrows the source, which must outlive the reader. Reading consumes it, so after a false return
// the source stands somewhere inside a record and the block cannot be resumed.
class BlockReader {
 public:
  BlockReader(kb::TRecordSource& src, uint32_t version) : src_(src), version_(version) {}

  // Appends without emptying the list: the dialog and a new control start with an empty one, and
  // PageList clears a page's list first. Depth 32 is still read, 33 is refused.
  bool PropertyList(TDialogPropList& list, int depth) {
    if (depth > kMaxControlNesting) return false;
    uint32_t count = 0;
    if (!kb::ReadU32(src_, count) || !CountFits(src_, count, kMinPropertyBytes)) return false;
    for (uint32_t i = 0; i < count; ++i)
      if (!Property(list, depth)) return false;
    return true;
  }

 private:
  bool Property(TDialogPropList& list, int depth) {
    uint32_t id = 0, key = 0, type = 0, valueSize = 0, storedMask = 0;
    uint8_t shown = 0, isEvent = 0;
    std::string name;
    if (!kb::ReadU32(src_, id) || !kb::ReadShortText(src_, name, kDialogTextMax) ||
        !kb::ReadU32(src_, key) || !kb::ReadU32(src_, type) || !kb::ReadU32(src_, valueSize) ||
        !kb::ReadU8(src_, shown))
      return false;
    // Blocks before 259 do not hold this byte; it stays 0 and the mask follows directly.
    if (version_ >= kDialogBlockEvents && !kb::ReadU8(src_, isEvent)) return false;
    if (!kb::ReadU32(src_, storedMask)) return false;
    // Key and type take 32 bits in the record but 8 in memory; higher bits are dropped, so a
    // stored 257 becomes 1.
    const uint8_t k = static_cast<uint8_t>(key);
    const uint8_t t = static_cast<uint8_t>(type);
    // The position returned is 1-based, hence n - 1 as the index below.
    const int32_t n = AddProperty(list, name, k, t, shown != 0, isEvent != 0);
    // Stored bytes are kept as they are, not normalised to 0 or 1.
    list[n - 1].shown = shown;
    list[n - 1].isEvent = isEvent;
    list[n - 1].id = id;
    list[n - 1].valueSize = valueSize;
    list[n - 1].kindMask = KindMaskFromStored(storedMask);
    return Value(list, n - 1, depth);
  }

  // Reads the value of the property at `index` of `list`. Setters find the
  // first property with the key, which need not be this one, so values are
  // put in place directly and normalised as the setters would.
  bool Value(TDialogPropList& list, size_t index, int depth) {
    // This reference stays valid because nested reads add to lists inside the property, not to the
    // list that holds it.
    TDialogProp& p = list[index];
    switch (p.type) {
      case kDlgPropInteger:
      case kDlgPropColour: {
        int32_t v = 0;
        if (!kb::ReadI32(src_, v)) return false;
        // A stored 0x80000005 (-2147483643) becomes 0xFF000005; values from -2147400000 up are
        // kept as they are.
        if (p.type == kDlgPropColour && v < -2147400000)
          v = static_cast<int32_t>(static_cast<uint32_t>(v) + 0x7F000000u);
        p.integer = v;
        return true;
      }
      case kDlgPropReal:
        return kb::ReadF64(src_, p.real);
      case kDlgPropString:
        if (!kb::ReadLongText(src_, p.text)) return false;
        // Replaces the size read from the record: a text of 5 characters gives 6, whatever was
        // stored.
        p.valueSize = static_cast<uint32_t>(p.text.size() + 1);
        return true;
      case kDlgPropBoolean: {
        uint8_t b = 0;
        if (!kb::ReadU8(src_, b)) return false;
        p.boolean = b != 0;
        return true;
      }
      case kDlgPropFont:
        return Font(p.font);
      case kDlgPropChoice: {
        uint32_t count = 0;
        if (!kb::ReadU32(src_, count) || !CountFits(src_, count, kMinChoiceBytes)) return false;
        p.choices.clear();
        for (uint32_t i = 0; i < count; ++i) {
          std::string choice;
          if (!kb::ReadShortText(src_, choice, kDialogTextMax)) return false;
          p.choices.push_back(std::move(choice));
        }
        return kb::ReadU32(src_, p.selectedChoice);
      }
      case kDlgPropImage: {
        uint32_t size = 0;
        // Checked before the buffer is made, so a damaged size cannot ask for more memory than
        // there are bytes left.
        if (!kb::ReadU32(src_, size) || size > src_.Remaining()) return false;
        std::string bmp(size, '\0');
        if (!kb::ReadRaw(src_, bmp.data(), size)) return false;
        std::string error;
        // The reason for a refused picture is dropped; the caller sees only false, as for a short
        // read.
        return LoadPicture(bmp, p.picture, error);
      }
      case kDlgPropControlList:
        return ControlList(p.controls, depth + 1);
      case kDlgPropTiedItem: {
        kb::TItemId id;
        if (!Id(id)) return false;
        p.tiedItem = id;
        // A value property read earlier takes over this identity. One stored later is not found
        // yet and keeps the identity it reads itself.
        if (TDialogProp* value = FindProperty(list, kKeyValue);
            value && value->type == kDlgPropValue)
          value->tiedItem = id;
        return true;
      }
      case kDlgPropValue:
        // The order of these operands is the stored order: identity, text, number.
        return Id(p.tiedItem) && kb::ReadShortText(src_, p.text, kDialogTextMax) &&
               kb::ReadI32(src_, p.integer);
      case kDlgPropTabPages:
        return PageList(p.pages, depth + 1);
      default:
        return true;  // nothing stored for an unknown type
    }
  }

  bool Font(TDialogFont& f) {
    int32_t* words[] = {&f.height, &f.width, &f.escapement, &f.orientation, &f.weight};
    for (int32_t* w : words)
      if (!kb::ReadI32(src_, *w)) return false;
    // Each of these bytes takes a whole 32-bit word in the record, so the numbers before the face
    // name fill 13 * 4 = 52 bytes.
    uint8_t* bytes[] = {&f.italic,       &f.underline,     &f.strikeOut, &f.charSet,
                        &f.outPrecision, &f.clipPrecision, &f.quality,   &f.pitchAndFamily};
    for (uint8_t* b : bytes) {
      uint32_t v = 0;
      if (!kb::ReadU32(src_, v)) return false;
      *b = static_cast<uint8_t>(v);
    }
    return kb::ReadShortText(src_, f.faceName, kFontFaceMax);
  }

  // Stored B, A, C.
  bool Id(kb::TItemId& id) {
    return kb::ReadI32(src_, id.b) && kb::ReadI32(src_, id.a) && kb::ReadI32(src_, id.c);
  }

  bool ControlList(std::vector<TDialogControl>& controls, int depth) {
    if (depth > kMaxControlNesting) return false;
    uint32_t count = 0;
    if (!kb::ReadU32(src_, count) || !CountFits(src_, count, kMinControlBytes)) return false;
    controls.clear();
    for (uint32_t i = 0; i < count; ++i) {
      int32_t id = 0;
      uint32_t kind = 0;
      std::string name;
      if (!kb::ReadI32(src_, id)) return false;
      if (version_ >= kDialogBlockNames && !kb::ReadShortText(src_, name, kControlNameMax))
        return false;
      if (!kb::ReadU32(src_, kind)) return false;
      // A stored id 0 would ask for a generated id, which needs the whole
      // dialog; the block is damaged.
      if (id == 0) return false;
      // With no root list and an id other than 0, AddControl appends the control as given and
      // cannot return -1. Ids are not compared here, and an empty name stays empty.
      AddControl(nullptr, controls, id, name, static_cast<uint8_t>(kind));
      if (!PropertyList(controls.back().props, depth)) return false;
    }
    return true;
  }

  bool PageList(std::vector<TDialogTabPage>& pages, int depth) {
    if (depth > kMaxControlNesting) return false;
    uint32_t count = 0;
    if (!kb::ReadU32(src_, count) || !CountFits(src_, count, kMinPageBytes)) return false;
    pages.clear();
    for (uint32_t i = 0; i < count; ++i) {
      std::string caption;
      if (!kb::ReadShortText(src_, caption, kDialogTextMax)) return false;
      // AddTabPage gives the page its OnEnter and OnExit properties; blocks before 260 store no
      // page properties, so those defaults remain.
      TDialogTabPage& page = pages[AddTabPage(pages, caption) - 1];
      if (version_ >= kDialogBlockPageFlag && !kb::ReadU8(src_, page.pageFlag)) return false;
      if (version_ >= kDialogBlockPageProps) {
        // The stored list replaces the two defaults. Left in, they would stand before stored
        // properties with the same keys and be found first.
        page.props.clear();
        if (!PropertyList(page.props, depth)) return false;
      }
      if (!ControlList(page.controls, depth)) return false;
    }
    return true;
  }

  kb::TRecordSource& src_;
  uint32_t version_;
};

// Declared ahead because the two fix-up functions call each other.
void FixUpControls(std::vector<TDialogControl>& controls, int depth);

// Only the dialog's own list gains the dialog's properties, not a control
// that happens to be stored with kind 0.
void FixUpList(TDialogPropList& list, uint8_t kind, bool dialog, int depth) {
  if (depth > kMaxControlNesting) return;
  if (dialog) {
    // A stored InitialUpdates keeps its value; only a missing one is added as true.
    if (!FindPropertyIndex(list, kKeyInitialUpdates)) {
      AddProperty(list, "InitialUpdates", kKeyInitialUpdates, kDlgPropBoolean, true, false);
      SetBooleanProp(list, kKeyInitialUpdates, true);
    }
    if (!FindPropertyIndex(list, kKeyWebPage))
      AddProperty(list, "WebPage", kKeyWebPage, kDlgPropString, true, false);
  } else if (kind == 2) {
    DeleteProperty(list, 18);
    DeleteProperty(list, 17);
    DeleteProperty(list, kKeyObligatory);
  } else if (kind == 5 || kind == 6 || kind == 8 || kind == 9) {
    DeleteProperty(list, kKeyObligatory);
  }
  // Adding and deleting is finished before this loop, since either could invalidate its references
  // into the list.
  for (TDialogProp& p : list) {
    if (p.type == kDlgPropControlList) FixUpControls(p.controls, depth + 1);
    if (p.type == kDlgPropTabPages)
      for (TDialogTabPage& page : p.pages) FixUpControls(page.controls, depth + 1);
  }
}

void FixUpControls(std::vector<TDialogControl>& controls, int depth) {
  for (TDialogControl& c : controls) FixUpList(c.props, c.kind, false, depth);
}

}  // namespace

// Stored bits 7 and 8 move down one place: 0x1A5 gives 0x25 from the low bits and 0xC0 from the
// shifted ones, together 0xE5.
uint8_t KindMaskFromStored(uint32_t stored) {
  return static_cast<uint8_t>((stored & 0x3F) | (stored >> 1 & 0xC0));
}

// The reverse shift: 0xE5 gives 0x25 and 0x180, together 0x1A5. A stored bit 6 does not come back,
// as the byte has no place for it.
uint32_t KindMaskToStored(uint8_t mask) {
  return (mask & 0x3Fu) | (static_cast<uint32_t>(mask & 0xC0) << 1);
}

void FixUpPropertyList(TDialogPropList& list, uint8_t kind) {
  FixUpList(list, kind, kind == 0, 0);
}

bool LoadDialogBlock(TDialogDef& def, kb::TRecordSource& src) {
  def = TDialogDef{};
  try {
    uint32_t version = 0;
    if (!kb::ReadU32(src, version) || !kb::ReadShortText(src, def.name, kDialogTextMax) ||
        !kb::ReadShortText(src, def.description, kDialogTextMax))
      return false;
    BlockReader reader(src, version);
    if (!reader.PropertyList(def.props, 0)) return false;
  } catch (const std::bad_alloc&) {
    return false;  // counts are bounded by the bytes; this is the last guard
  }
  FixUpPropertyList(def.props, 0);
  // Properties added by the fix-up do not count as a change.
  def.changed = false;
  return true;
}

bool LoadDialogDefinition(tKqinstance& kq, const kb::TItemId& id, TDialogDef& def) {
  // The entry found is not passed on: the source is made from the store as this lookup leaves it,
  // so nothing that moves the store may come between. Without an entry `def` is left untouched.
  if (!kb::FindDirectoryEntry(kq, id.b, true)) return false;
  kb::TRecordSource src = kb::TRecordSource::FromStore(*kb::AppFile(kq).store);
  return LoadDialogBlock(def, src);
}

}  // namespace kq::dialogs
