/*
 * Stores an object's cases as packed bytes and decodes, rewrites and loads them. cellOffsets
 * gives, row by row, where a cell starts in cellData; a cell opens with a null byte, and the
 * column's kind decides what follows. Reads go through CellBytes and CellSizeAt, so a cell is
 * measured before it is decoded. Writers build the new bytes and leave it to PutCell to resize the
 * store and shift the offsets behind. Whatever changes rows or columns must keep the length of
 * cellOffsets at columns times rows.
 */
#include "server/kb/model/case_table.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_object.h"
#include "server/kb/model/usc_values.h"

namespace kq::kb {
namespace {

constexpr uint8_t kEmptyCell = 1;  // a null byte that is not 0: nothing follows

void CheckKind(uint8_t kind) {
  if (kind > kValueBoolean)
    throw std::runtime_error("Unknown tied USC type : " + std::to_string(kind));
}

bool SameColumnItem(const TItemId& x, const TItemId& y) {
  return x.b == y.b && x.c == y.c;
}

// The size of the cell at `offset` for a column kind; false when the cell does
// not fit the data.
bool CellSizeAt(const std::vector<uint8_t>& data, size_t offset, uint8_t kind, size_t& size) {
  if (offset >= data.size()) return false;
  const size_t left = data.size() - offset;
  // Any nonzero first byte marks an empty cell of one byte, whatever the column kind.
  if (data[offset] != 0) {
    size = 1;
    return true;
  }
  switch (kind) {
    case kValueList: {
      if (left < 5) return false;
      uint32_t count;
      std::memcpy(&count, &data[offset + 1], 4);
      // Dividing the space left avoids an overflow in 4 * count. With 25 bytes left, at most (25 -
      // 5) / 4 = 5 ids fit.
      if (count > (left - 5) / 4) return false;
      size = 5 + 4 * static_cast<size_t>(count);
      return true;
    }
    case kValueNumeric:
    case kValueDate:
      if (left < 10) return false;
      // One null byte, one comparison byte and a double make 10; a between cell adds a second
      // double and takes 18.
      size = data[offset + 1] == kCompareBetween ? 18 : 10;
      return size <= left;
    case kValueBoolean:
      size = 2;
      return size <= left;
    default:
      return false;
  }
}

size_t CellOffset(const TUSCObject& obj, int32_t c, int32_t r) {
  int32_t index = CaseCellIndex(obj, c, r);
  // c and r are checked as well as the index, because a wrong column can land on a real cell: with
  // 3 columns, (4, 1) gives index 3, which is cell (1, 2).
  if (c < 1 || r < 1 || c > static_cast<int32_t>(obj.columns.size()) || r > obj.rowCount ||
      index < 0 || static_cast<size_t>(index) >= obj.cellOffsets.size())
    throw std::out_of_range("Case cell (" + std::to_string(c) + ", " + std::to_string(r) +
                            ") outside the table");
  return obj.cellOffsets[static_cast<size_t>(index)];
}

// Bytes of the cell (c, r) or nothing when the cell is empty or does not fit.
const uint8_t* CellBytes(const TUSCObject& obj, int32_t c, int32_t r, uint8_t kind) {
  size_t offset = CellOffset(obj, c, r);
  size_t size = 0;
  // Size 1 means empty, as the smallest cell with content, a boolean, takes 2 bytes.
  if (!CellSizeAt(obj.cellData, offset, kind, size) || size == 1) return nullptr;
  return obj.cellData.data() + offset;
}

// A cell that does not decode counts as one byte, so a rewrite takes over just its first byte.
size_t OldCellSize(const TUSCObject& obj, int32_t c, int32_t r, uint8_t kind) {
  size_t size = 1;
  if (!CellSizeAt(obj.cellData, CellOffset(obj, c, r), kind, size)) size = 1;
  return size;
}

// The resize comes first because the copy assumes that the cell already has its new length;
// without it a longer cell would overwrite its neighbour.
void PutCell(TUSCObject& obj, int32_t c, int32_t r, uint8_t kind, const std::string& bytes,
             bool isNew) {
  if (!isNew) {
    size_t oldSize = OldCellSize(obj, c, r, kind);
    if (oldSize != bytes.size())
      ResizeCaseCell(obj, c, r, static_cast<int32_t>(oldSize), static_cast<int32_t>(bytes.size()));
  }
  size_t offset = CellOffset(obj, c, r);
  if (offset + bytes.size() > obj.cellData.size())
    throw std::out_of_range("Case cell runs past the cell data");
  std::memcpy(obj.cellData.data() + offset, bytes.data(), bytes.size());
}

template <typename T>
void Append(std::string& out, T v) {
  out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

}  // namespace

// Counts row by row and without a range check, which CellOffset does: with 3 columns, cell (2, 3)
// has index (3 - 1) * 3 + 1 = 7.
int32_t CaseCellIndex(const TUSCObject& obj, int32_t c, int32_t r) {
  return (r - 1) * static_cast<int32_t>(obj.columns.size()) + (c - 1);
}

void ReadCaseCellValues(const TUSCObject& obj, int32_t c, int32_t r, TCaseValueCell& cell) {
  // Emptied in place: a caller reading many cells into one keeps its buffer.
  cell.isNull = true;
  cell.ids.clear();
  const uint8_t* p = CellBytes(obj, c, r, kValueList);
  if (!p) return;
  uint32_t count;
  std::memcpy(&count, p + 1, 4);
  // A stored list with count 0 is not null, so callers can tell an empty list from an empty cell.
  cell.isNull = false;
  cell.ids.resize(count);
  if (count) std::memcpy(cell.ids.data(), p + 5, 4 * static_cast<size_t>(count));
}

// Serves date columns too, since both kinds share one encoding. second stays 0 unless the
// comparison is between.
void ReadCaseCellNumber(const TUSCObject& obj, int32_t c, int32_t r, TCaseNumberCell& cell) {
  cell = TCaseNumberCell();
  const uint8_t* p = CellBytes(obj, c, r, kValueNumeric);
  if (!p) return;
  cell.isNull = false;
  cell.compareKind = p[1];
  std::memcpy(&cell.first, p + 2, 8);
  if (cell.compareKind == kCompareBetween) std::memcpy(&cell.second, p + 10, 8);
}

void ReadCaseCellFlag(const TUSCObject& obj, int32_t c, int32_t r, TCaseFlagCell& cell) {
  cell = TCaseFlagCell();
  const uint8_t* p = CellBytes(obj, c, r, kValueBoolean);
  if (!p) return;
  cell.isNull = false;
  cell.value = p[1];
}

void FreeCaseCellValues(TCaseValueCell& cell) {
  cell.ids.clear();
}

// A null cell takes 1 byte, an empty list 5, and a list of two ids 1 + 4 + 8 = 13.
void WriteCaseCellValues(TUSCObject& obj, int32_t c, int32_t r, const TCaseValueCell& cell,
                         bool isNew) {
  std::string bytes;
  if (cell.isNull) {
    bytes.push_back(kEmptyCell);
  } else {
    bytes.push_back(0);
    Append(bytes, static_cast<uint32_t>(cell.ids.size()));
    for (int32_t id : cell.ids) Append(bytes, id);
  }
  PutCell(obj, c, r, kValueList, bytes, isNew);
}

void WriteCaseCellNumber(TUSCObject& obj, int32_t c, int32_t r, const TCaseNumberCell& cell,
                         bool isNew) {
  std::string bytes;
  if (cell.isNull) {
    bytes.push_back(kEmptyCell);
  } else {
    bytes.push_back(0);
    bytes.push_back(static_cast<char>(cell.compareKind));
    Append(bytes, cell.first);
    // Must match the test in CellSizeAt, which counts the second double for this comparison alone.
    if (cell.compareKind == kCompareBetween) Append(bytes, cell.second);
  }
  PutCell(obj, c, r, kValueNumeric, bytes, isNew);
}

void WriteCaseCellFlag(TUSCObject& obj, int32_t c, int32_t r, const TCaseFlagCell& cell,
                       bool isNew) {
  std::string bytes;
  if (cell.isNull) {
    bytes.push_back(kEmptyCell);
  } else {
    bytes.push_back(0);
    bytes.push_back(static_cast<char>(cell.value));
  }
  PutCell(obj, c, r, kValueBoolean, bytes, isNew);
}

// Existing bytes stay in place: growth puts zeros behind them, shrinking cuts the tail. Growing a
// cell at offset 20 from 10 to 18 bytes inserts 8 zeros at 30, and a following offset of 30
// becomes 38.
void ResizeCaseCell(TUSCObject& obj, int32_t c, int32_t r, int32_t oldSize, int32_t newSize) {
  const size_t offset = CellOffset(obj, c, r);
  const size_t oldEnd = std::min(offset + static_cast<size_t>(oldSize), obj.cellData.size());
  auto& data = obj.cellData;
  if (newSize > oldSize)
    data.insert(data.begin() + static_cast<ptrdiff_t>(oldEnd), newSize - oldSize, 0);
  else
    data.erase(data.begin() + static_cast<ptrdiff_t>(offset + newSize),
               data.begin() + static_cast<ptrdiff_t>(oldEnd));
  const int64_t diff = newSize - oldSize;
  // All offsets are compared, because cells need not lie in table order: an added column puts its
  // cells at the end of the data. The resized cell's own offset is not greater and stays.
  for (auto& o : obj.cellOffsets)
    if (o > offset) o = static_cast<uint32_t>(o + diff);
}

TCaseColumn& AddCaseColumn(TUSCObject& obj, const TItemId& itemId, uint8_t kind,
                           uint8_t numberOption) {
  // Checked first, so that a refused kind leaves the table as it was.
  CheckKind(kind);
  TCaseColumn column;
  column.item = itemId;
  column.cellKind = kind;
  column.numberOption = kind == kValueNumeric ? numberOption : 0;
  obj.columns.push_back(std::move(column));

  const size_t cols = obj.columns.size();
  const size_t rows = static_cast<size_t>(obj.rowCount);
  std::vector<uint32_t> offsets(cols * rows, 0);
  // The old offsets move to a table one column wider while their bytes stay put. Going from 2 to 3
  // columns, row 2 moves from indexes 2 and 3 to 3 and 4, and slots 2 and 5 are left for the new
  // column.
  for (size_t r = rows; r-- > 0;)
    for (size_t c = 0; c + 1 < cols; ++c)
      offsets[r * cols + c] = obj.cellOffsets[r * (cols - 1) + c];
  for (size_t r = 0; r < rows; ++r) {
    offsets[r * cols + cols - 1] = static_cast<uint32_t>(obj.cellData.size());
    obj.cellData.push_back(kEmptyCell);
  }
  obj.cellOffsets = std::move(offsets);
  return obj.columns.back();
}

int32_t AddCaseRow(TUSCObject& obj) {
  // All kinds are checked before rowCount rises, so a refused kind leaves the table unchanged.
  for (const auto& column : obj.columns) CheckKind(column.cellKind);
  ++obj.rowCount;
  for (size_t c = 0; c < obj.columns.size(); ++c) {
    obj.cellOffsets.push_back(static_cast<uint32_t>(obj.cellData.size()));
    obj.cellData.push_back(kEmptyCell);
  }
  return obj.rowCount;
}

// The index handed back is 1-based, like the c of the cell functions, and 0 when no column
// matches.
TCaseColumn* FindCaseColumn(TUSCObject& obj, const TItemId& itemId, int32_t* index) {
  if (index) *index = 0;
  for (size_t i = 0; i < obj.columns.size(); ++i) {
    if (SameColumnItem(obj.columns[i].item, itemId)) {
      if (index) *index = static_cast<int32_t>(i + 1);
      return &obj.columns[i];
    }
  }
  return nullptr;
}

// Brings the column's value list in line with the item: known ids are renamed in place, new ones
// go to the end, missing ones are dropped. Ids 1, 2 against an item with 2, 3 end as 2, 3. Cells
// are not touched.
void SyncCaseColumnValues(TUSCObject& obj, const TItemId& itemId, TUSCObject& itemObj) {
  TCaseColumn* column = FindCaseColumn(obj, itemId);
  if (!column || column->cellKind != kValueList) return;
  if (itemObj.valueIdIndex <= 0 || itemObj.valueNameIndex <= 0) return;
  std::vector<int32_t> present;
  for (int32_t n = 1; n <= itemObj.valueCount; ++n) {
    int32_t id = GetUSCValueId(itemObj, n);
    // Cut to the same 40 that ReadCaseTable passes for value names, so that a long name compares
    // equal to its shortened form.
    std::string name = GetUSCValueName(itemObj, n).substr(0, 40);
    present.push_back(id);
    auto& values = column->columnValues;
    auto it = std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.id == id; });
    if (it == values.end())
      values.push_back(TColumnValue{id, name});
    else if (it->name != name)
      it->name = name;
  }
  auto& values = column->columnValues;
  values.erase(std::remove_if(values.begin(), values.end(),
                              [&](const auto& v) {
                                return std::find(present.begin(), present.end(), v.id) ==
                                       present.end();
                              }),
               values.end());
}

bool IsPropertyColumn(const TCaseColumn& column) {
  return column.item.b == -1;
}

TItemId MakePropertyColumnId() {
  return TItemId{0, -1, 0};
}

bool MatchNumericCell(const TCaseNumberCell& cell, double x) {
  // An empty cell sets no condition, so any x matches.
  if (cell.isNull) return true;
  const double a = cell.first, b = cell.second;
  switch (cell.compareKind) {
    case kCompareLess:
      return x < a;
    case kCompareGreaterEqual:
      return x >= a;
    case kCompareLessEqual:
      return x <= a;
    case kCompareGreater:
      return x > a;
    case kCompareEqual:
      return x == a;
    case kCompareNotEqual:
      return x != a;
    case kCompareBetween:
      return a <= x && x <= b;
    default:
      return true;
  }
}

// Offsets, data and rowCount are emptied together, since CellOffset depends on their agreement.
// With keepColumns, caseTable stays too.
void FreeCaseTable(TUSCObject& obj, bool keepColumns) {
  obj.cellOffsets.clear();
  obj.cellData.clear();
  obj.rowCount = 0;
  if (keepColumns) return;
  obj.columns.clear();
  obj.caseTable = TItemId();
}

// Counts are checked against the bytes left before anything is sized by them. Columns are
// appended, so obj must come in without any, or the final check would pair cells with the wrong
// kinds. A false return can leave obj partly filled.
bool ReadCaseTable(TRecordSource& src, int32_t version, TUSCObject& obj) {
  uint32_t columnCount;
  if (!ReadU32(src, columnCount) || columnCount > src.Remaining() / 13) return false;
  for (uint32_t i = 0; i < columnCount; ++i) {
    TCaseColumn column;
    if (!ReadStoredItemId(src, column.item)) return false;
    if (version >= 267 && !ReadShortText(src, column.columnName, 40)) return false;
    if (!ReadU8(src, column.cellKind)) return false;
    // Cells of other kinds have no encoding: the table cannot be checked.
    if (column.cellKind > kValueBoolean) return false;
    if (column.cellKind == kValueList) {
      uint32_t count;
      if (!ReadU32(src, count) || count > src.Remaining() / 8) return false;
      for (uint32_t k = 0; k < count; ++k) {
        TColumnValue value;
        if (!ReadI32(src, value.id) || !ReadShortText(src, value.name, 40)) return false;
        column.columnValues.push_back(std::move(value));
      }
    } else if (column.cellKind == kValueNumeric) {
      if (!ReadU8(src, column.numberOption)) return false;
    }
    obj.columns.push_back(std::move(column));
  }

  uint32_t rowCount;
  if (!ReadU32(src, rowCount) || rowCount > INT32_MAX) return false;
  // Without columns a row holds nothing; bound the count by the data anyway.
  if (columnCount == 0 && rowCount > src.Remaining()) return false;
  // Widened first: 65536 columns by 65536 rows would wrap to 0 in 32 bits.
  const uint64_t cells = uint64_t(columnCount) * rowCount;
  if (cells > src.Remaining() / 4) return false;
  obj.rowCount = static_cast<int32_t>(rowCount);
  obj.cellOffsets.resize(static_cast<size_t>(cells));
  for (auto& o : obj.cellOffsets)
    if (!ReadU32(src, o)) return false;
  uint32_t dataSize;
  if (!ReadU32(src, dataSize) || dataSize > src.Remaining()) return false;
  obj.cellData.resize(dataSize);
  if (!ReadRaw(src, obj.cellData.data(), dataSize)) return false;
  if (version >= 267 && !ReadStoredItemId(src, obj.caseTable)) return false;

  // Every cell must decode inside the cell data for its column's kind.
  for (uint64_t i = 0; i < cells; ++i) {
    size_t size;
    // i % columnCount is the column, as cells lie row by row. Without columns, cells is 0 and the
    // division is not reached.
    if (!CellSizeAt(obj.cellData, obj.cellOffsets[i], obj.columns[i % columnCount].cellKind, size))
      return false;
  }
  return true;
}

}  // namespace kq::kb
