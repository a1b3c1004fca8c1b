/*
 * Checks the item table that loading an application builds: its order, the lookups by name and id,
 * the flags, and the data behind each entry. Most tests load the shared sample application; some
 * write a small one with ApplicationWriter to force a special case. Positions count from 1, and a
 * lookup fills a reference whose item field is such a position, so GetItemEntry can go from one to
 * the other. Arrays have their data right after the load, while a procedure can also be read when
 * it is first asked for. Damaged array records make the load itself throw.
 */
#include "server/kb/items/item_table.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "server/com/app_loader.h"
#include "server/kb/items/dialog_definition_model.h"
#include "server/kb/items/hierarchy_tree.h"
#include "server/kb/model/case_table.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/store/app_directory.h"
#include "server/kb/store/procedure_record.h"
#include "server/kb/store/report_block.h"
#include "server/kb/values/local_variables.h"
#include "tests/support/item_table_fixture.h"

namespace kq::kb {
namespace {

using namespace kq::testing;

TItemRef ByName(tKqinstance& kq, const std::string& name) {
  TItemRef ref;
  EXPECT_TRUE(FindItemByName(kq, nullptr, name, ref)) << name;
  return ref;
}

// Gives the entry itself and not a copy, so a test sees later changes through it. If the lookup
// fails, the test goes on with whatever position the reference holds.
TItemEntry& EntryById(tKqinstance& kq, int32_t b) {
  TItemRef ref;
  EXPECT_TRUE(FindItemById(kq, {0, b, 0}, ref)) << b;
  return *GetItemEntry(kq, ref.item);
}

TEST(ItemTableTest, EmptyApplicationHasNoItems) {
  // The braces matter: with round brackets this line would declare a function and not an object.
  LoadedApplication app{ApplicationWriter()};
  ASSERT_EQ(app.status(), com::kLoadOk);
  EXPECT_EQ(GetItemCount(app.kq()), 0);
  TItemRef ref;
  // Set beforehand, so that the failed lookup is seen to clear the reference.
  ref.kind = kRefObject;
  EXPECT_FALSE(FindItemById(app.kq(), {0, 1, 0}, ref));
  EXPECT_FALSE(IsItemRefSet(ref));
  EXPECT_FALSE(FindItemByName(app.kq(), nullptr, "Anything", ref));
  EXPECT_FALSE(MakeItemRef(app.kq(), 1, ref));
  EXPECT_TRUE(IsEmptyItemId(app.kq().server.defaultItemId));
}

TEST(ItemTableTest, SortedByNameAndFoundByExactName) {
  LoadedApplication app;
  ASSERT_EQ(app.status(), com::kLoadOk);
  tKqinstance& kq = app.kq();
  ASSERT_EQ(GetItemCount(kq), 19);
  // Starts at 2 because the first position is 1. The strict comparison also rules out two entries
  // with the same name.
  for (int32_t pos = 2; pos <= GetItemCount(kq); ++pos)
    EXPECT_LT(GetItemEntry(kq, pos - 1)->name, GetItemEntry(kq, pos)->name);

  TItemRef ref;
  EXPECT_EQ(GetItemEntry(kq, ByName(kq, "Wheel").item)->id.b, kFxWheel);
  EXPECT_FALSE(FindItemByName(kq, nullptr, "wheel", ref));
  EXPECT_FALSE(FindItemByName(kq, nullptr, "Whee", ref));
  // A 45-character name finds the item named by its first 40 characters.
  EXPECT_EQ(GetItemEntry(kq, ByName(kq, std::string(40, 'L') + "extra").item)->id.b, kFxLongName);

  // Variables come first and hide items.
  kb::tVariableList vars = kb::NewVariableList();
  // Takes the name of an existing item on purpose, so that the lookup has to choose between the
  // two.
  ASSERT_TRUE(kb::AddVariable(vars, "Wheel", kb::kVarText));
  ASSERT_TRUE(FindItemByName(kq, vars, "Wheel", ref));
  EXPECT_EQ(ref.kind, kRefVariable);
  EXPECT_EQ(GetItemTypeFlags(kq, ref), 0x4A000000u);
  // ref still stands for a variable in this list; it is filled again below before it is next read.
  kb::FreeVariableList(kq, vars);

  // By id: A is ignored, C names a value-level property of an object.
  ASSERT_TRUE(FindItemById(kq, {99, kFxWheel, 0}, ref));
  EXPECT_EQ(ref.kind, kRefObject);
  ASSERT_TRUE(FindItemById(kq, {0, kFxWheel, kPropValueName}, ref));
  EXPECT_EQ(ref.kind, kRefValueProperty);
  TItemId id;
  GetRefItemId(kq, ref, id);
  EXPECT_EQ(ItemIdToText(id), "0,32,-2");
  ASSERT_TRUE(FindItemById(kq, {0, kFxWheel, 12345}, ref));  // no such property: stays an object
  EXPECT_EQ(ref.kind, kRefObject);
}

// Lookups by id go through an index; it must give what a scan of the sorted
// table gives: the first entry with that id, also where two entries share one.
TEST(ItemTableTest, ByIdFindsTheFirstEntryInTableOrder) {
  // Zeta and Alpha share id 7. Zeta is written first but Alpha sorts first, so an index filled in
  // block order would give the wrong one.
  ApplicationWriter writer;
  kb::tCommands proc;
  proc.source = "@REM";
  writer.AddBlock(7, kBlockProcedure, "Zeta", ProcedureBytes(proc));
  kb::TReportBlock report;
  writer.AddBlock(7, kBlockReport, "Alpha", ReportBytes(report));
  writer.AddBlock(8, kBlockProcedure, "Beta", ProcedureBytes(proc));
  LoadedApplication app{writer};
  ASSERT_EQ(app.status(), com::kLoadOk);
  tKqinstance& kq = app.kq();
  ASSERT_EQ(GetItemCount(kq), 3);
  EXPECT_EQ(EntryById(kq, 7).name, "Alpha");
  EXPECT_EQ(EntryById(kq, 8).name, "Beta");

  LoadedApplication fixture;
  ASSERT_EQ(fixture.status(), com::kLoadOk);
  for (int32_t pos = 1; pos <= GetItemCount(fixture.kq()); ++pos) {
    const int32_t b = GetItemEntry(fixture.kq(), pos)->id.b;
    // Plain scan to compare with. It stops at pos at the latest, because that entry has the id
    // being looked for.
    int32_t first = 1;
    while (GetItemEntry(fixture.kq(), first)->id.b != b) ++first;
    TItemRef ref;
    ASSERT_TRUE(FindItemById(fixture.kq(), {0, b, 0}, ref)) << b;
    EXPECT_EQ(ref.item, first) << b;
  }
}

// For a reference to a whole item, GetItemTypeFlags gives the entry's stored flags unchanged. Even
// an array of one cell gets a reference to a cell.
TEST(ItemTableTest, EntriesByKind) {
  LoadedApplication app;
  tKqinstance& kq = app.kq();
  struct {
    int32_t id;
    uint32_t flags;
    uint8_t refKind;
  } cases[] = {
      {kFxCar, 0x80000083, kRefObject},          {kFxSize, 0x20000109, kRefObject},
      {kFxDate, 0x20000111, kRefObject},         {kFxFlag, 0x80000085, kRefObject},
      {kFxExtras, 0x800000A3, kRefObject},       {kFxProcedure, 0x00030000, kRefProcedure},
      {kFxOne, 0x20003000, kRefArrayCell},       {kFxNote, 0x40005000, kRefArrayCell},
      {kFxTable, 0x01000000, kRefDBTable},       {kFxDialog, 0x00040000, kRefDialog},
      {kFxReport, 0x00400000, kRefReport},       {kFxKind32, 0x00200000, kRefKind32},
      {kFxHierarchy, 0x00800000, kRefHierarchy},
  };
  for (const auto& c : cases) {
    TItemRef ref;
    ASSERT_TRUE(FindItemById(kq, {0, c.id, 0}, ref)) << c.id;
    EXPECT_EQ(GetItemEntry(kq, ref.item)->typeFlags, c.flags) << c.id;
    EXPECT_EQ(GetItemTypeFlags(kq, ref), c.flags) << c.id;
    EXPECT_EQ(ref.kind, c.refKind) << c.id;
  }
  EXPECT_EQ(EntryById(kq, kFxProcedure).procedureFlag, 1);
  EXPECT_EQ(EntryById(kq, kFxPaint).entryFlags, 1);
  EXPECT_EQ(EntryById(kq, kFxSize).entryFlags, 2);
  // The last default candidate in table order: Wheel sorts after Size.
  EXPECT_EQ(ItemIdToText(kq.server.defaultItemId), "0,32,0");
}

TEST(ItemTableTest, ArrayStorage) {
  LoadedApplication app;
  tKqinstance& kq = app.kq();
  // Numbers take one element per cell, 3 * 2 = 6 for the grid. Text cells lie in one byte block
  // with one byte more than the text length: 4 cells of 5 + 1 bytes make 24. A single text uses
  // neither store and has no value after the load.
  struct {
    int32_t id;
    uint8_t shape;
    int32_t rows, columns;
    size_t numbers, textBytes;
  } cases[] = {
      {kFxOne, kArraySingleNumber, 1, 1, 1, 0},
      {kFxNote, kArraySingleText, 1, 1, 0, 0},
      {kFxGrid, kArrayNumeric, 3, 2, 6, 0},
      {kFxLabels, kArrayText, 2, 2, 0, 4 * 6},
  };
  for (const auto& c : cases) {
    TItemEntry& e = EntryById(kq, c.id);
    EXPECT_EQ(e.arrayShape, c.shape) << c.id;
    EXPECT_EQ(e.rows, c.rows);
    EXPECT_EQ(e.columns, c.columns);
    EXPECT_TRUE(e.data.loaded);
    EXPECT_EQ(e.data.numbers.size(), c.numbers) << c.id;
    EXPECT_EQ(e.data.texts.size(), c.textBytes) << c.id;
    EXPECT_FALSE(e.data.singleText.has_value());
  }
  EXPECT_EQ(EntryById(kq, kFxGrid).decimals, 2);
  EXPECT_EQ(EntryById(kq, kFxLabels).textLength, 5);
}

TEST(ItemTableTest, DamagedArrayRecordFailsTheLoad) {
  ApplicationWriter w;
  // AddBlock returns the block it has added, so its record number can be changed before the
  // application is loaded.
  w.AddBlock(5, kBlockArray, "Broken", "", 1).record = 999;  // names a record the store lacks
  EXPECT_THROW({ LoadedApplication app{w}; }, std::runtime_error);

  // Sizes beyond what one array may take fail the same way, without allocating.
  TArrayRecord huge;
  InitArrayRecord(huge);
  // 65535 * 65535 is 4294836225 cells, more than a signed 32-bit count can hold.
  huge.rows = 65535;
  huge.columns = 65535;
  ApplicationWriter big;
  big.AddBlock(5, kBlockArray, "Huge", ArrayBytes(huge), 1);
  EXPECT_THROW({ LoadedApplication app{big}; }, std::runtime_error);
}

// Follows the instances of an item from the first use to the check on access. A reference may
// carry 0 or a number up to the instance count; one past it makes GetObjectData throw.
TEST(ItemTableTest, InstancesAndTheirCheck) {
  LoadedApplication app;
  tKqinstance& kq = app.kq();
  // The hierarchy's root took Car's first use at build.
  TItemEntry& car = EntryById(kq, kFxCar);
  EXPECT_EQ(car.useCount, 1);
  EXPECT_EQ(car.instanceCount, 1);
  TItemEntry& flag = EntryById(kq, kFxFlag);
  // The first use returns 1 and leaves the count at 1; the two calls below make instances 2 and 3.
  EXPECT_EQ(AddItemInstance(kq, {0, kFxFlag, 0}), 1);
  EXPECT_EQ(flag.instanceCount, 1);
  EXPECT_EQ(AddItemInstance(kq, {0, kFxFlag, 0}), 2);
  EXPECT_EQ(AddItemInstance(kq, {0, kFxFlag, 0}), 3);
  // An unknown id returns 0, which is not the number of a new instance.
  EXPECT_EQ(AddItemInstance(kq, {0, 9999, 0}), 0);

  TItemRef ref;
  ASSERT_TRUE(FindItemById(kq, {0, kFxFlag, 0}, ref));
  for (int32_t instance : {0, 1, 3}) {
    ref.instance = instance;
    EXPECT_NE(GetObjectData(kq, ref), nullptr) << instance;
  }
  ref.instance = 4;
  EXPECT_THROW(GetObjectData(kq, ref), std::runtime_error);

  SetCurrentInstance(kq, {0, kFxFlag, 0}, 3);
  EXPECT_EQ(GetCurrentInstance(kq, {0, kFxFlag, 0}), 3);
  // A reference found by id starts with the item's current instance, so the order matters: set the
  // instance first, then look the item up.
  ASSERT_TRUE(FindItemById(kq, {0, kFxFlag, 0}, ref));
  EXPECT_EQ(ref.instance, 3);
  EXPECT_EQ(GetCurrentInstance(kq, {0, 9999, 0}), 0);
}

TEST(ItemTableTest, DefinitionDataLoadOnDemandAndDialogsReadAsChanged) {
  LoadedApplication app;
  tKqinstance& kq = app.kq();
  // The fixture's procedure is a constraint procedure, which the constraint
  // network reads at load: drop its record to see it read on demand.
  TItemEntry& procEntry = EntryById(kq, kFxProcedure);
  // Works on the entry of the table itself, so the next GetProcedureById finds nothing loaded and
  // has to read the record again.
  DiscardInstanceSlot(procEntry, procEntry.data);
  EXPECT_FALSE(EntryById(kq, kFxProcedure).data.loaded);
  tCommands* proc = GetProcedureById(kq, {0, kFxProcedure, 0});
  ASSERT_NE(proc, nullptr);
  EXPECT_EQ(proc->source, "@REM nothing\r\n");
  EXPECT_TRUE(EntryById(kq, kFxProcedure).data.loaded);
  // Asking for an existing item as the wrong kind gives null, so callers have to test the result
  // even for an id they know.
  EXPECT_EQ(GetProcedureById(kq, {0, kFxCar, 0}), nullptr);  // wrong kind
  ASSERT_NE(GetDBTableById(kq, {0, kFxTable, 0}), nullptr);
  EXPECT_EQ(GetDBTableById(kq, {0, kFxTable, 0})->tableName, "parts");
  EXPECT_NE(GetDefinitionBlockById(kq, {0, kFxReport, 0}), nullptr);
  ASSERT_NE(GetHierarchyById(kq, {0, kFxHierarchy, 0}), nullptr);
  EXPECT_EQ(GetHierarchyById(kq, {0, kFxHierarchy, 0})->item.b, kFxCar);

  // Read from its block once, then kept; marked changed right after reading.
  dialogs::TDialogDef* def = GetDialogById(kq, {0, kFxDialog, 0});
  ASSERT_NE(def, nullptr);
  EXPECT_TRUE(def->changed);
  EXPECT_EQ(def->name, "Order");
  // The same pointer comes back, so changes made to the definition are still there at the next
  // call.
  EXPECT_EQ(GetDialogById(kq, {0, kFxDialog, 0}), def);

  TItemRef ref;
  ASSERT_TRUE(FindItemById(kq, {0, kFxDialog, 0}, ref));
  // Sets the flag on the dialog's entry; the same call on the procedure below leaves that entry's
  // flag alone.
  MarkItemChanged(kq, ref);
  EXPECT_TRUE(EntryById(kq, kFxDialog).changed);
  ASSERT_TRUE(FindItemById(kq, {0, kFxProcedure, 0}, ref));
  MarkItemChanged(kq, ref);  // journalled only
  EXPECT_FALSE(EntryById(kq, kFxProcedure).changed);
}

// Teal becomes the third value of Colour, and Paint, whose single column uses Colour's values, has
// to refer to it by the same id in its column and in its cells.
TEST(ItemTableTest, LiveCaseValuesExtendTheColumnObject) {
  LoadedApplication app;
  tKqinstance& kq = app.kq();
  TItemRef colourRef = ByName(kq, "Colour");
  TUSCObject* colour = GetObjectData(kq, colourRef);
  ASSERT_NE(colour, nullptr);
  ASSERT_EQ(colour->valueCount, 3);
  EXPECT_EQ(GetUSCValueName(*colour, 3), "Teal");
  const int32_t tealId = GetUSCValueId(*colour, 3);
  EXPECT_EQ(tealId, 3);  // the smallest unused id

  TUSCObject* paint = GetObjectData(kq, ByName(kq, "Paint"));
  ASSERT_NE(paint, nullptr);
  ASSERT_EQ(paint->columns.size(), 1u);
  // The column's values are compared by id: the second one has to carry the id that Colour gave to
  // Teal.
  EXPECT_EQ(paint->columns[0].columnValues[1].id, tealId);
  EXPECT_EQ(paint->columns[0].columnValues[0].id, 1);
  TCaseValueCell cell;
  ReadCaseCellValues(*paint, 1, 1, cell);
  EXPECT_EQ(cell.ids, (std::vector<int32_t>{tealId}));
  // Reuses the cell from the read before. The result has to replace the old ids; adding to them
  // would give three.
  ReadCaseCellValues(*paint, 1, 2, cell);
  EXPECT_EQ(cell.ids, (std::vector<int32_t>{1, tealId}));
}

// A reference to a multi enumeration property gives an object of its own, separate from the
// owner's, which has to be handed back through ReleaseObjectData.
TEST(ItemTableTest, ValueLevelPropertyObjectsAreTemporary) {
  LoadedApplication app;
  tKqinstance& kq = app.kq();
  TItemRef wheel = ByName(kq, "Wheel");
  TUSCObject* owner = GetObjectData(kq, wheel);
  ASSERT_NE(owner, nullptr);
  // Relies on the order in the sample application: the last value property of Wheel is the multi
  // enumeration, and the one before it, used further down, is a string.
  const int32_t tagsId = FindUSCValueProperty(*owner, owner->valueProps.back().id)->id;

  TItemRef tags = wheel;
  SetRefValueProperty(kq, tags, tagsId);
  ASSERT_EQ(tags.kind, kRefValueProperty);
  TUSCObject* temp = GetObjectData(kq, tags);
  ASSERT_NE(temp, nullptr);
  EXPECT_NE(temp, owner);
  // Released with the same reference it was obtained by. The owner is not released and is read
  // again below.
  ReleaseObjectData(kq, tags, temp);

  TItemRef note = wheel;
  SetRefValueProperty(kq, note, owner->valueProps[owner->valueProps.size() - 2].id);
  ASSERT_EQ(note.kind, kRefValueProperty);
  // Null is the normal answer here and not an error, and there is nothing to release.
  EXPECT_EQ(GetObjectData(kq, note), nullptr);  // a string property makes no object
}

}  // namespace
}  // namespace kq::kb
