/*
 * Serializes in-memory objects into stored records of several format versions, and builds the
 * bicycle objects used as examples. ObjectRecordBytes lays down a whole record and calls the
 * helpers for properties, case table and decision tree. Fields carry no tags, so their order and
 * the version tests are the format itself: one misplaced write shifts everything after it. The
 * example builders all start from NewObject, because the setters look up the system properties it
 * creates.
 */
#include "tests/support/object_writer.h"

#include <bit>

#include "server/kb/model/case_table.h"
#include "server/kb/model/decision_tree.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_property.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/store/app_directory.h"
#include "tests/support/block_writer.h"

namespace kq::testing {
namespace {

// The stored order puts b before a, unlike a plain walk through the fields.
void StoredId(ByteWriter& w, const kb::TItemId& id) {
  w.I32(id.b).I32(id.a).I32(id.c);
}

// The stored bits are numbered differently from the bits in memory: 1, 4, 8 and 2 become 1, 2, 4
// and 8. Flags of 6 (4 and 2) thus give 10, and a display order of -1 adds 16 for 26. Other bits
// in memory are dropped.
uint32_t StoredFlagWord(const kb::TUSCProperty& p) {
  uint32_t word = 0;
  if (p.flags & 1) word |= 1;
  if (p.flags & 4) word |= 2;
  if (p.flags & 8) word |= 4;
  if (p.flags & 2) word |= 8;
  if (p.displayOrder == -1) word |= 16;
  return word;
}

uint32_t StoredCompare(uint8_t compare) {
  switch (compare) {
    case kb::kCompareEqual:
      return 0;
    case kb::kCompareNotEqual:
      return 1;
    case kb::kCompareLess:
      return 2;
    case kb::kCompareLessEqual:
      return 3;
    case kb::kCompareGreater:
      return 4;
    // Greater-or-equal lands here, as does any value not listed above.
    default:
      return 5;
  }
}

void WriteSelectionSets(ByteWriter& w, const kb::TUSCObject& obj) {
  w.U32(static_cast<uint32_t>(obj.selectionSets.size()));
  for (const auto& set : obj.selectionSets) {
    w.I32(set.id).U32(static_cast<uint32_t>(set.ids.size()));
    for (int32_t id : set.ids) w.I32(id);
  }
}

void WritePropertyList(ByteWriter& w, const std::vector<kb::TUSCProperty>& list, int32_t v) {
  w.U32(static_cast<uint32_t>(list.size()));
  for (const auto& p : list) WritePropertyRecord(w, p, v);
}

// Writes the node before its branches, depth first, with the branch count in front so that a
// reader knows how many follow. The kind byte decides which fields come next. Each branch must
// have a child, since it is dereferenced without a test.
void WriteNode(ByteWriter& w, const kb::TTreeNode& node, uint32_t treeVersion) {
  w.U32(static_cast<uint32_t>(node.branches.size())).U8(node.outcomeKind);
  switch (node.outcomeKind) {
    case 0:
    case 2:
      w.Id(node.nodeItem);
      break;
    case 1:
      w.U8(node.outcomeFlag).U32(static_cast<uint32_t>(node.outcomes.size()));
      for (const auto& o : node.outcomes) {
        w.I32(o.valueId);
        if (treeVersion >= 257) w.I32(o.outcomeExtra);
      }
      // Written for every outcome of this kind, even one that only lists value ids. It holds the
      // raw bits of a double, as FrameSize shows.
      w.U64(node.outcomeNumber);
      break;
    case 3:
      w.I32(node.outcomeWord).Text(node.outcomeText);
      break;
    case 4:
      w.I32(node.outcomeWord);
      break;
    default:
      break;
  }
  for (const auto& b : node.branches) {
    // The comparison goes out as it is in memory; StoredCompare's numbering is used only for
    // property patterns.
    w.U8(b.branchFlag).U8(b.compareKind).U8(b.conditionKind);
    switch (b.conditionKind) {
      case 3:
        w.U32(static_cast<uint32_t>(b.conditionValues.size()));
        for (int32_t id : b.conditionValues) w.I32(id);
        break;
      case 6:
        // Here the ids come in pairs and the count is of pairs: six ids are stored as a count of 3
        // and then all six. The list must have an even length.
        w.U32(static_cast<uint32_t>(b.conditionValues.size() / 2));
        for (int32_t id : b.conditionValues) w.I32(id);
        break;
      case 4:
        w.F64(b.low).F64(b.high);
        break;
      case 5:
        w.Id(b.conditionItem);
        break;
      default:
        break;
    }
    WriteNode(w, *b.child, treeVersion);
  }
}

void WriteCaseTable(ByteWriter& w, const kb::TUSCObject& obj, int32_t v) {
  w.U32(static_cast<uint32_t>(obj.columns.size()));
  for (const auto& c : obj.columns) {
    StoredId(w, c.item);
    if (v >= 267) w.Text(c.columnName);
    w.U8(c.cellKind);
    if (c.cellKind == kb::kValueList) {
      w.U32(static_cast<uint32_t>(c.columnValues.size()));
      for (const auto& value : c.columnValues) w.I32(value.id).Text(value.name);
    } else if (c.cellKind == kb::kValueNumeric) {
      w.U8(c.numberOption);
    }
  }
  w.I32(obj.rowCount);
  // No count goes before the offsets, so cellOffsets has to agree with the columns and rows
  // already written.
  for (uint32_t o : obj.cellOffsets) w.U32(o);
  w.U32(static_cast<uint32_t>(obj.cellData.size()));
  w.Raw(std::string(obj.cellData.begin(), obj.cellData.end()));
  if (v >= 267) StoredId(w, obj.caseTable);
}

}  // namespace

// Each version test adds fields that appeared in that version, so an older v gives a shorter
// record. The type byte must come before the switch, whose fields depend on it.
void WritePropertyRecord(ByteWriter& w, const kb::TUSCProperty& p, int32_t v) {
  w.Text(p.name);
  if (v >= 257) w.Text(p.description);
  if (v >= 266) w.Text(p.altName);
  w.I32(p.id).U32(p.extraWord).U8(p.mark).U32(StoredFlagWord(p));
  if (v >= 272) w.I32(p.displayOrder);
  w.I32(p.valueOffset).I32(p.group).U8(p.propType);
  switch (p.propType) {
    case kb::kPropFloat:
      w.U8(p.decimals);
      break;
    case kb::kPropTiedItem:
      w.U8(p.tiedKind);
      break;
    case kb::kPropString:
      w.I32(p.maxLength);
      break;
    case kb::kPropEnum:
      w.U32(p.enumeration.flags & 3).U32(static_cast<uint32_t>(p.enumeration.entries.size()));
      for (const auto& e : p.enumeration.entries) w.I32(e.id).Text(e.name).I32(e.value);
      break;
    case kb::kPropPropRef:
      w.U8(p.refLevel).U8(p.refType);
      break;
    default:
      break;
  }
  // This version alone has a filler here, and another in each group. The 264 is a number of bytes,
  // not a version.
  if (v == 263) w.Zeros(264);
  if (v >= 265) {
    w.U32(static_cast<uint32_t>(p.idList.size()));
    for (int32_t id : p.idList) w.I32(id);
  }
  // Two bytes from version 278, one from 269 to 277 and none before: version 270 stores
  // extraPropFlag but not logFlag.
  if (v >= 278)
    w.U8(p.extraPropFlag).U8(p.logFlag);
  else if (v >= 269)
    w.U8(p.extraPropFlag);
  if (v >= 271) w.U8(p.patternFlag).U32(p.patternOption);
  if (v >= 275) w.I32(p.patternSortOrder).U32(StoredCompare(p.patternCompare));
  if (v >= 279) w.U8(p.instanceFlag);
}

// The tree has a version number of its own, written first and independent of the object's version.
void WriteDecisionTree(ByteWriter& w, const kb::TTreeNode& root, uint32_t treeVersion) {
  w.U32(treeVersion);
  WriteNode(w, root, treeVersion);
}

std::string ObjectRecordBytes(const kb::TUSCObject& obj, int32_t v, uint32_t treeVersion) {
  ByteWriter w;
  w.I32(v).Text(obj.name);
  if (v >= 260) w.I32(obj.valuesAdded);
  StoredId(w, obj.baseClass);
  w.U8(obj.valueKind);
  if (v < 262) w.U32(0);
  // Version 258 moved the selection sets up here from behind the value records. This test and the
  // one further down exclude each other, so the sets are written exactly once.
  if (v >= 258) WriteSelectionSets(w, obj);
  WritePropertyList(w, obj.objectProps, v);
  w.U32(static_cast<uint32_t>(obj.groups.size()));
  for (const auto& g : obj.groups) {
    w.I32(g.number).U8(g.groupOption1).U8(g.groupOption2).Text(g.shortName).Text(g.longName);
    if (v >= 261) w.U32(g.groupOption3);
    if (v == 263) w.Zeros(264);
  }
  // The block goes out without a length, so its size must match the properties written before it.
  w.Raw(std::string(obj.objectValues.begin(), obj.objectValues.end()));
  WritePropertyList(w, obj.valueProps, v);
  w.I32(obj.valueCount);
  w.Raw(std::string(obj.values.begin(), obj.values.end()));
  if (v >= 267) StoredId(w, obj.instanceTable);
  if (v >= 270) w.U8(obj.extraFlag1).U8(obj.extraFlag2);
  if (v < 258) WriteSelectionSets(w, obj);
  WriteCaseTable(w, obj, v);
  w.U32(static_cast<uint32_t>(obj.events.size()));
  for (const auto& e : obj.events) {
    w.Text(e.name).U8(e.eventNumber);
    if (v >= 280) w.U8(e.language);
    w.Text(e.eventText).Text(e.code);
  }
  w.U32(static_cast<uint32_t>(obj.methods.size()));
  for (const auto& m : obj.methods) {
    // The name takes a fixed 41 bytes, a length byte and 40 for the text: "Run" is stored as 3,
    // its letters and 37 zeros. Cutting at 40 first also keeps the padding size from going below
    // zero.
    std::string name = m.name.substr(0, 40);
    w.U8(static_cast<uint8_t>(name.size())).Raw(name).Zeros(40 - name.size()).Text(m.text);
  }
  WriteDecisionTree(w, obj.tree, treeVersion);
  // RecordTemplate counts on the extra number and the child count being the last 8 bytes of a
  // record without children; a field added after the tree breaks its cut.
  if (v >= 259) w.I32(obj.extraNumber);
  if (v >= 268) {
    w.U32(static_cast<uint32_t>(obj.children.size()));
    for (const auto& id : obj.children) StoredId(w, id);
  }
  return w.bytes();
}

// ---- the example configurator -------------------------------------------

namespace {

constexpr int32_t kFrameSizeId = 20;
constexpr int32_t kBikeTypeId = 21;
constexpr int32_t kWheelSizeId = 22;
constexpr int32_t kElectricId = 23;
constexpr int32_t kAllowBlank = -206;  // display property "allowBlank"

kb::TUSCObject BikeType() {
  kb::TUSCObject obj = NewObject("BikeType", kb::kValueList);
  kb::SetUSCString(kb::ObjectBlock(obj), *kb::FindUSCProperty(obj, kb::kPropDescription),
                   "What kind of bicycle do you want?");
  kb::TUSCProperty& price = kb::AddUSCValueProperty(
      obj, "Price", "List price", 0, 0, 0, 0, kb::kPropFloat, kb::FloatType(2), 0, 0, false, 1);
  // The id is kept and the property looked up again for each value, so no reference is held while
  // values are being added.
  const int32_t priceId = price.id;
  const std::pair<const char*, double> kTypes[] = {
      {"City", 400}, {"Mountain", 900}, {"Racing", 1200}};
  // Ids run from 1: City 1, Mountain 2, Racing 3. The trees and the case table below name the
  // types by these numbers, so reordering the list changes their results.
  int32_t id = 1;
  for (const auto& [name, cost] : kTypes) {
    int32_t n = kb::AddUSCValue(obj, name, id++);
    kb::SetUSCFloat(kb::GetUSCValueRecord(obj, n), *kb::FindUSCValueProperty(obj, priceId), cost);
  }
  return obj;
}

// Frame size (cm) from a decision tree on the bicycle type: a numeric
// outcome per type.
kb::TUSCObject FrameSize() {
  kb::TUSCObject obj = NewObject("FrameSize", kb::kValueNumeric);
  obj.tree.outcomeKind = 0;
  obj.tree.nodeItem = {0, kBikeTypeId, 0};
  const std::pair<int32_t, double> kSizes[] = {{1, 54}, {2, 48}, {3, 56}};
  for (const auto& [type, size] : kSizes) {
    kb::TTreeBranch& b = kb::AddTreeBranch(obj.tree, 3);
    kb::AddBranchValue(b, type);
    // outcomeNumber is an integer field holding a double's bits. A plain assignment would store
    // the integer 54, which read back as a double is a different number.
    b.child->outcomeNumber = std::bit_cast<uint64_t>(size);
  }
  SetObjectBool(obj, kb::kPropHasTree, true);
  SetObjectEnum(obj, kb::kPropKnowledgeMode, 1);
  return obj;
}

// Wheel size from a decision tree on the bicycle type: mountain bikes get
// 26 inch wheels, all others 28 inch. The tree is a constraint too (mode 2,
// knowledge), so the sizes it rules out for the chosen type show as invalid.
// A dialog may leave it blank (allowBlank): the tree decides it then.
kb::TUSCObject WheelSize() {
  kb::TUSCObject obj = NewObject("WheelSize", kb::kValueList);
  kb::AddUSCValue(obj, "26 inch", 1);
  kb::AddUSCValue(obj, "28 inch", 2);
  obj.tree.outcomeKind = 0;
  obj.tree.nodeItem = {0, kBikeTypeId, 0};
  // Each entry pairs type ids with a wheel id: Mountain (2) gives 1, "26 inch", while City (1) and
  // Racing (3) share a branch to 2, "28 inch".
  const std::pair<std::vector<int32_t>, int32_t> kBranches[] = {{{2}, 1}, {{1, 3}, 2}};
  for (const auto& [types, wheel] : kBranches) {
    kb::TTreeBranch& b = kb::AddTreeBranch(obj.tree, 3);
    for (int32_t t : types) kb::AddBranchValue(b, t);
    b.child->outcomes.push_back({wheel, 0});
  }
  SetObjectBool(obj, kb::kPropHasTree, true);
  SetObjectEnum(obj, kb::kPropKnowledgeMode, 1);
  SetObjectEnum(obj, kb::kPropConstraintMode, 2);
  SetObjectBool(obj, kAllowBlank, true);
  return obj;
}

}  // namespace

// Gives the same sizes as FrameSize, but from rows of cases instead of a tree. With ownColumn set,
// the object's own value is column 1 and the bicycle type added next is column 2; the cell writes
// below rely on that.
kb::TUSCObject FrameSizeCaseTable() {
  kb::TUSCObject obj = NewObject("FrameSize", kb::kValueNumeric, true);
  kb::TCaseColumn& typeColumn = kb::AddCaseColumn(obj, {0, kBikeTypeId, 0}, kb::kValueList, 0);
  typeColumn.columnName = "BikeType";
  for (const char* name : {"City", "Mountain", "Racing"})
    typeColumn.columnValues.push_back(
        {static_cast<int32_t>(typeColumn.columnValues.size() + 1), name});
  const std::pair<int32_t, double> kRows[] = {{1, 54}, {2, 48}, {3, 56}};
  for (const auto& [type, size] : kRows) {
    int32_t r = kb::AddCaseRow(obj);
    kb::TCaseValueCell values;
    values.isNull = false;
    values.ids = {type};
    // For the second row this puts type id 2 in column 2, and the number cell then puts "equal to
    // 48" in column 1.
    kb::WriteCaseCellValues(obj, 2, r, values, false);
    kb::TCaseNumberCell number;
    number.isNull = false;
    number.compareKind = kb::kCompareEqual;
    number.first = size;
    kb::WriteCaseCellNumber(obj, 1, r, number, false);
  }
  SetObjectBool(obj, kb::kPropHasCases, true);
  // Mode 2 goes with the cases, as mode 1 goes with a tree.
  SetObjectEnum(obj, kb::kPropKnowledgeMode, 2);
  return obj;
}

std::vector<ExampleObject> ExampleObjects() {
  std::vector<ExampleObject> out;
  auto add = [&](int32_t id, kb::TUSCObject obj) {
    ExampleObject e;
    e.id = id;
    e.name = obj.name;
    e.subKind = static_cast<uint16_t>(obj.valueKind + 1);
    // Moved last, because the name and the value kind are read from obj just before.
    e.object = std::move(obj);
    out.push_back(std::move(e));
  };
  // FrameSize may come before the BikeType it tests, since its tree holds only the id.
  add(kFrameSizeId, FrameSize());
  add(kBikeTypeId, BikeType());
  add(kWheelSizeId, WheelSize());
  add(kElectricId, NewObject("Electric", kb::kValueBoolean));
  return out;
}

void AddExampleObjects(ApplicationWriter& app) {
  for (const auto& e : ExampleObjects())
    app.AddBlock(e.id, kb::kBlockObject, e.name, ObjectRecordBytes(e.object), e.subKind);
}

kb::TUSCObject NewObject(const std::string& name, uint8_t valueKind, bool ownColumn) {
  kb::TUSCObject obj;
  kb::ClearUSCObject(obj);
  obj.name = name;
  kb::CreateSystemProperties(obj, valueKind, 0, ownColumn);
  return obj;
}

// The object must already have the property, because the lookup's result is dereferenced at once;
// SetObjectEnum needs the same.
void SetObjectBool(kb::TUSCObject& obj, int32_t propertyId, bool value) {
  kb::SetUSCBool(kb::ObjectBlock(obj), *kb::FindUSCProperty(obj, propertyId), value);
}

void SetObjectEnum(kb::TUSCObject& obj, int32_t propertyId, int32_t value) {
  kb::SetUSCEnum(obj, kb::ObjectBlock(obj), *kb::FindUSCProperty(obj, propertyId), value);
}

}  // namespace kq::testing
