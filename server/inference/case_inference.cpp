// Case-table inference: every row whose condition cells hold gives its
// outcome; a single-select attribute prefers the row with the fewest
// don't-care cells and fails on competing outcomes.
#include <vector>

#include "platform/clock.h"
#include "server/inference/goal_evaluation.h"
#include "server/inference/runtime_errors.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/case_table.h"
#include "server/kb/runtime/trace_log.h"
#include "server/kb/store/app_file_state.h"
#include "server/kb/values/item_operations.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"

namespace kq::inference {

namespace {

// How a column's cells are read. Dates share the number path both when read and when matched; the
// outcome column may hold only values or a flag.
enum : uint8_t { kCellValues = 0, kCellNumber = 1, kCellDate = 2, kCellFlag = 3 };

void Trace(tKqinstance& kq, std::string_view item, std::string_view phase) {
  if (!kb::TraceOn()) return;
  kb::WriteTraceLine(platform::TickCount(), kb::AppFile(kq).appFileName, item, "Attribute", phase,
                     "Cases");
}

// Returns false so that a caller can report, set the failed status and leave in a single return
// statement.
bool Fail(tKqinstance& kq, uint16_t code, std::string_view object, std::string_view detail,
          int16_t& result) {
  ReportRuntimeError(kq, code, object, detail);
  result = kStatusFailed;
  return false;
}

// A condition cell against its item's value: false with `readable` clear when
// the value cannot be read.
bool CellHolds(tKqinstance& kq, const kb::TItemRef& item, const kb::TCaseValueCell* values,
               const kb::TCaseNumberCell* number, const kb::TCaseFlagCell* flag, bool& readable) {
  readable = true;
  // The first non-null pointer picks the comparison: values, then number, else the flag, which
  // must then be non-null.
  if (values) {
    kb::TValueList selected;
    if (!kb::GetSelectedValues(kq, item, selected)) {
      readable = false;
      return false;
    }
    // One shared id is enough: a cell with ids 3 and 5 holds for a selection of 5 and 7. A cell
    // without ids never holds.
    for (int32_t id : values->ids)
      if (kb::ValueListHasId(selected, id)) return true;
    return false;
  }
  if (number) {
    double x = 0;
    readable = kb::GetNumericValue(kq, item, x);
    return readable && kb::MatchNumericCell(*number, x);
  }
  bool b = false;
  readable = kb::GetBooleanValue(kq, item, b);
  // A flag cell of 1 holds for true and one of 0 for false; an unreadable value returns false
  // before the comparison counts.
  return readable && static_cast<uint8_t>(b) == flag->value;
}

}  // namespace

// Finds the outcome column, then tests the rows in order, collecting outcome ids in matches, and
// assigns them at the end. Every early exit returns false with result set and leaves the attribute
// unassigned. The "Left" trace line is written only when the end is reached, so a failed run shows
// "Entered" alone.
bool InferFromCaseTable(tKqinstance& kq, kb::TItemRef& ref, kb::TUSCObject& obj, bool* replayFlag,
                        uint16_t depth, bool noAsk, bool followTied, int16_t& result) {
  result = kStatusFailed;
  Trace(kq, obj.name, "Entered");
  const int32_t columns = static_cast<int32_t>(obj.columns.size());
  int32_t outcomeColumn = 0;
  // Columns and rows count from 1, hence the c - 1 on each vector access, and outcomeColumn 0 can
  // mean that none was found. With several property columns the last one wins. A single dynamic
  // condition item is enough to set the attribute's prompt-for flag.
  for (int32_t c = 1; c <= columns; ++c) {
    const kb::TCaseColumn& column = obj.columns[static_cast<size_t>(c - 1)];
    if (kb::IsPropertyColumn(column)) {
      outcomeColumn = c;
      continue;
    }
    kb::TItemRef item;
    if (kb::FindItemById(kq, column.item, item) && kb::IsItemDynamic(kq, item))
      kb::SetPromptForFlag(kq, ref, true);
  }
  if (outcomeColumn == 0) return Fail(kq, kRtNoExamples, obj.name, {}, result);
  const uint32_t flags = kb::GetItemTypeFlags(kq, ref);
  if (!(flags & kb::kTypeObjectWithValues))
    return Fail(kq, kRtNotMultiSelect, obj.name, {}, result);
  const bool multi = flags & kb::kTypeMultiSelect;

  // Each condition item is found when first needed; every row reads its value
  // again, since evaluating one item may change another.
  std::vector<kb::TItemRef> items(static_cast<size_t>(columns));
  std::vector<bool> found(static_cast<size_t>(columns), false);

  kb::TItemIdList matches;
  int32_t matchCount = 0;
  int32_t bestNulls = 0;
  for (int32_t r = 1; r <= obj.rowCount; ++r) {
    int32_t nulls = 0;
    bool rowMatches = true;
    for (int32_t c = 1; c <= columns; ++c) {
      const kb::TCaseColumn& column = obj.columns[static_cast<size_t>(c - 1)];
      if (kb::IsPropertyColumn(column)) continue;
      kb::TCaseValueCell values;
      kb::TCaseNumberCell number;
      kb::TCaseFlagCell flag;
      // Starts true, so a cell of a kind the switch does not know counts as don't-care.
      bool isNull = true;
      switch (column.cellKind) {
        case kCellValues:
          kb::ReadCaseCellValues(obj, c, r, values);
          isNull = values.isNull;
          break;
        case kCellNumber:
        case kCellDate:
          kb::ReadCaseCellNumber(obj, c, r, number);
          isNull = number.isNull;
          break;
        case kCellFlag:
          kb::ReadCaseCellFlag(obj, c, r, flag);
          isNull = flag.isNull;
          break;
        default:
          break;
      }
      // A don't-care cell is skipped before its item is looked up or evaluated, so an item whose
      // cells are all null is never evaluated here. The count decides between matching rows below.
      if (isNull) {
        ++nulls;
        continue;
      }
      kb::TItemRef& item = items[static_cast<size_t>(c - 1)];
      if (!found[static_cast<size_t>(c - 1)]) {
        if (!kb::FindItemById(kq, column.item, item))
          return Fail(kq, kRtInvalidObject, obj.name, {}, result);
        found[static_cast<size_t>(c - 1)] = true;
      }
      int16_t status = 0;
      if (!EvaluateItem(kq, item, nullptr, static_cast<uint16_t>(depth + 1), replayFlag, followTied,
                        noAsk, status)) {
        result = status;
        return false;
      }
      // Not an error: the item's value is cleared, nothing is reported, and the caller gets false
      // with result 0 rather than the failed status.
      if (status == kStatusMustAsk) {
        kb::ClearItemValue(kq, item);
        result = 0;
        return false;
      }
      bool readable = true;
      // Only the pointer that fits the column's kind is passed. The flag is always passed, but
      // CellHolds reads it only when the other two are null.
      const bool holds = CellHolds(
          kq, item, column.cellKind == kCellValues ? &values : nullptr,
          column.cellKind == kCellNumber || column.cellKind == kCellDate ? &number : nullptr, &flag,
          readable);
      if (!readable) {
        std::string name;
        kb::GetItemName(kq, item, name);
        return Fail(kq, kRtNoValueForObject, obj.name, name, result);
      }
      if (!holds) rowMatches = false;  // the later cells are still evaluated
    }

    if (rowMatches) {
      bool accepted = true;
      // For a single-select attribute, suppose row 1 matches with two don't-care cells and outcome
      // 4, then row 2 with one and outcome 6. Row 2 empties matches and resets the count, so 6
      // replaces 4 and bestNulls becomes 1. A row 3 with two don't-care cells is then turned away.
      // Multi-select attributes skip this and collect the outcomes of all matching rows.
      if (!multi) {
        if (matchCount == 1 && nulls < bestNulls) {
          kb::FreeItemIdList(matches);
          matchCount = 0;
        } else if (matchCount >= 1 && nulls > bestNulls) {
          accepted = false;
        }
      }
      if (accepted) {
        const kb::TCaseColumn& out = obj.columns[static_cast<size_t>(outcomeColumn - 1)];
        if (out.cellKind == kCellValues) {
          kb::TCaseValueCell cell;
          kb::ReadCaseCellValues(obj, outcomeColumn, r, cell);
          // The value id travels in the middle field of an item id and is read back as id.b when
          // the list is built.
          for (int32_t id : cell.ids) kb::AddItemId(matches, {0, id, 0}, true);
        } else if (out.cellKind == kCellFlag) {
          kb::TCaseFlagCell cell;
          kb::ReadCaseCellFlag(obj, outcomeColumn, r, cell);
          // A flag outcome is turned into a value id: 1 for true, 2 for false.
          kb::AddItemId(matches, {0, cell.value ? 1 : 2, 0}, true);
        } else {
          return Fail(kq, kRtNotMultiSelect, obj.name, {}, result);
        }
        // Set only by the first row kept, or by one that has just displaced it, since both find
        // the count at 0.
        if (matchCount == 0) bestNulls = nulls;
        ++matchCount;
      }
    }
    // Tested after each row, so a clash ends the run at once. If rows 1 and 2 match with equally
    // many don't-care cells but outcomes 4 and 6, row 2 fails the inference, and a more exact row
    // 3 is not reached. One outcome cell holding two different ids fails as well.
    if (!multi && matches.size() > 1) return Fail(kq, kRtTreeClashOutcome, obj.name, {}, result);
  }

  kb::TValueList list;
  list.mode = kb::kValueListIds;
  // When no row matched the list is empty, and it is still assigned.
  for (const kb::TItemId& id : matches) kb::AddToValueList(list, id.b, {}, 0);
  kb::AssignUSCValues(kq, ref, list, true);
  Trace(kq, obj.name, "Left");
  return true;
}

}  // namespace kq::inference
