// The case table of an object: columns naming the items a case tests, rows of
// cases, and the packed cell store with its encodings.
#pragma once

#include <cstdint>
#include <vector>

#include "server/kb/model/usc_types.h"
#include "server/kb/store/record_reader.h"

namespace kq::kb {

struct TCaseValueCell {
  bool isNull = true;
  std::vector<int32_t> ids;
};

struct TCaseNumberCell {
  bool isNull = true;
  uint8_t compareKind = kCompareEqual;
  double first = 0;
  double second = 0;
};

struct TCaseFlagCell {
  bool isNull = true;
  uint8_t value = 0;
};

// Position of cell (c, r), both 1-based, in cellOffsets.
int32_t CaseCellIndex(const TUSCObject& obj, int32_t c, int32_t r);

// Decoders and encoders. The cell's bytes are checked against the cell store:
// a cell that does not fit reads as empty. Writers resize the store unless
// `isNew` says the caller reserved exactly the new size.
void ReadCaseCellValues(const TUSCObject& obj, int32_t c, int32_t r, TCaseValueCell& cell);
void ReadCaseCellNumber(const TUSCObject& obj, int32_t c, int32_t r, TCaseNumberCell& cell);
void ReadCaseCellFlag(const TUSCObject& obj, int32_t c, int32_t r, TCaseFlagCell& cell);
void FreeCaseCellValues(TCaseValueCell& cell);
void WriteCaseCellValues(TUSCObject& obj, int32_t c, int32_t r, const TCaseValueCell& cell,
                         bool isNew);
void WriteCaseCellNumber(TUSCObject& obj, int32_t c, int32_t r, const TCaseNumberCell& cell,
                         bool isNew);
void WriteCaseCellFlag(TUSCObject& obj, int32_t c, int32_t r, const TCaseFlagCell& cell,
                       bool isNew);
void ResizeCaseCell(TUSCObject& obj, int32_t c, int32_t r, int32_t oldSize, int32_t newSize);

// Raise "Unknown tied USC type : k" for a kind outside 0..3, before changing
// anything.
TCaseColumn& AddCaseColumn(TUSCObject& obj, const TItemId& itemId, uint8_t kind,
                           uint8_t numberOption);
int32_t AddCaseRow(TUSCObject& obj);
TCaseColumn* FindCaseColumn(TUSCObject& obj, const TItemId& itemId, int32_t* index = nullptr);
void SyncCaseColumnValues(TUSCObject& obj, const TItemId& itemId, TUSCObject& itemObj);
bool IsPropertyColumn(const TCaseColumn& column);
TItemId MakePropertyColumnId();
bool MatchNumericCell(const TCaseNumberCell& cell, double x);
void FreeCaseTable(TUSCObject& obj, bool keepColumns);

// Reads the stored case table of an object record of version `version`:
// false on a short read or on cells, offsets and counts that do not fit.
bool ReadCaseTable(TRecordSource& src, int32_t version, TUSCObject& obj);

}  // namespace kq::kb
