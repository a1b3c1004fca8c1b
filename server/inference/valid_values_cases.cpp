// The two case inferences of the valid-value computation: a case table's rows,
// and an object's values with their instance properties, each taken as a
// case. A value of a column attribute stays possible from viewpoint k only
// when some case still possible from k holds it; the rest become invalid at
// k. Both only ever set marks invalid.
//
// A cell naming several values (or none: any value) is a disjunction: a case
// is ruled out at a viewpoint only when every value the cell allows is.
#include <algorithm>
#include <vector>

#include "server/inference/runtime_values.h"
#include "server/inference/valid_values_cache.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/case_table.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_types.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/values/item_operations.h"
#include "server/proclang/upcalls.h"

namespace kq::inference::vv {
namespace {

// The values a cell allows: value indexes into the context's values, -1 for
// a value id that has no cached value.
using CellEntries = std::vector<int32_t>;

// One bit row over the viewpoints per (column, value of its attribute); a set
// bit means no possible case has held that value from that viewpoint yet.
class CaseBits {
 public:
  CaseBits(Context& cx, const std::vector<int32_t>& columnAttributes) : cx_(cx) {
    size_t offset = 0;
    for (int32_t a : columnAttributes) {
      start_.push_back(offset);
      if (a >= 0) offset += cx.attributes()[static_cast<size_t>(a)].valueCount;
    }
    bits_.assign(offset * cx.W(), ~Word{0});
  }
  Word* Row(size_t column, uint32_t valuePosition) {
    return &bits_[(start_[column] + valuePosition - 1) * cx_.W()];
  }
  void Clear(size_t column, uint32_t valuePosition, const Word* mask) {
    Word* row = Row(column, valuePosition);
    for (size_t k = 0; k < cx_.W(); ++k) row[k] &= ~mask[k];
  }

 private:
  Context& cx_;
  std::vector<size_t> start_;
  std::vector<Word> bits_;
};

// A cell's values [begin, end) (value indexes; -1 a value id without a
// cached value): the viewpoints at which every one is ruled out (by its
// attribute having another value, or by its invalid mark) leave `set`; true
// when every one is ruled out somewhere, which blocks the case, as a cell
// with no values does. `column` and `cut` are scratch rows.
bool BlockCellValues(Context& cx, const CachedAttribute& e, const int32_t* begin,
                     const int32_t* end, const Word* all, Word* set, Word* column, Word* cut) {
  if (begin == end) return true;
  const size_t w = cx.W();
  bool columnBlocked = true;
  std::copy_n(all, w, column);
  for (const int32_t* it = begin; it != end; ++it) {
    const int32_t v = *it;
    if (v < 0) {
      // A value without a cached value rules nothing out.
      columnBlocked = false;
      std::fill_n(column, w, Word{0});
      break;
    }
    const Word* inv = e.constrains ? cx.invalid(static_cast<uint32_t>(v)) : nullptr;
    if (e.known && !cx.values()[static_cast<size_t>(v)].current) {
      // Ruled out wherever the attribute's own value holds: at every
      // viewpoint but the attribute's own, and where the value is invalid.
      std::copy_n(all, w, cut);
      const uint32_t p = e.position - 1;
      cut[p / 64] &= ~(Word{1} << (p % 64));
      if (inv)
        for (size_t k = 0; k < w; ++k) cut[k] |= inv[k];
      for (size_t k = 0; k < w; ++k) column[k] &= cut[k];
    } else if (inv) {
      // Ruled out where the value is invalid.
      Word any = 0;
      for (size_t k = 0; k < w; ++k) {
        column[k] &= inv[k];
        any |= inv[k];
      }
      if (!any) columnBlocked = false;
    } else {
      // Ruled out nowhere: so is the cell.
      columnBlocked = false;
      std::fill_n(column, w, Word{0});
      break;
    }
  }
  for (size_t k = 0; k < w; ++k) set[k] &= ~column[k];
  return columnBlocked;
}

class CaseRow {
 public:
  explicit CaseRow(Context& cx)
      : cx_(cx), set_(cx.W()), cut_(cx.W()), all_(cx.W()), entryCut_(cx.W()) {
    cx.FillSet(all_, true);
  }
  void Start() {
    set_ = all_;
    blocked = false;
  }
  // Only the viewpoint of the entry at `position` stays open.
  void KeepOnly(uint32_t position) {
    std::fill(set_.begin(), set_.end(), Word{0});
    set_[(position - 1) / 64] = Word{1} << ((position - 1) % 64);
    blocked = true;
  }
  // The viewpoints at which the value is invalid close the case.
  void BlockInvalid(const CachedAttribute& a, int32_t v) {
    if (v < 0 || !a.constrains) return;
    const Word* inv = cx_.invalid(static_cast<uint32_t>(v));
    Word any = 0;
    for (size_t k = 0; k < set_.size(); ++k) {
      set_[k] &= ~inv[k];
      any |= inv[k];
    }
    if (any) blocked = true;
  }
  // A cell's values: the case closes where every value is ruled out, and is
  // blocked when every value is.
  void BlockCell(const CachedAttribute& e, const CellEntries& entries) {
    if (BlockCellValues(cx_, e, entries.data(), entries.data() + entries.size(), all_.data(),
                        set_.data(), cut_.data(), entryCut_.data()))
      blocked = true;
  }
  // The viewpoints whose bits a case clears.
  const Word* Mask() const { return blocked ? set_.data() : all_.data(); }
  const std::vector<Word>& set() const { return set_; }

  bool blocked = false;

 private:
  Context& cx_;
  std::vector<Word> set_, cut_, all_, entryCut_;
};

void ClearEntries(CaseBits& bits, size_t column, Context& cx, const CachedAttribute& e,
                  const CellEntries& entries, const CaseRow& row) {
  for (int32_t v : entries) {
    if (v >= 0) {
      bits.Clear(column, cx.values()[static_cast<size_t>(v)].position, row.Mask());
    } else if (!row.blocked && (e.typeFlags & kb::kTypeList)) {
      // A value id without a cached value allows every value of a list.
      for (uint32_t j = 1; j <= e.valueCount; ++j) bits.Clear(column, j, row.Mask());
    }
  }
}

void MarkUnsupported(Context& cx, CaseBits& bits, size_t column, CachedAttribute& a) {
  for (uint32_t j = 1; j <= a.valueCount; ++j)
    cx.SetInvalid(a.firstValue + j - 1, bits.Row(column, j));
}

// The values a table cell allows for the column attribute E, appended to the
// table's pool; a plain number column also gets its value's current flag for
// the row.
void ReadCell(Context& cx, const kb::TUSCObject& obj, int32_t c, int32_t r,
              const CachedAttribute& e, CompiledCaseTable& t, CompiledCaseTable::Cell& cell) {
  cell.begin = static_cast<uint32_t>(t.pool.size());
  auto all = [&] {
    for (uint32_t j = 0; j < e.valueCount; ++j)
      t.pool.push_back(static_cast<int32_t>(e.firstValue + j));
  };
  if (e.typeFlags & kb::kTypeList) {
    kb::TCaseValueCell& values = cx.caseCell;
    kb::ReadCaseCellValues(obj, c, r, values);
    if (values.isNull) {
      all();
    } else {
      for (int32_t id : values.ids) t.pool.push_back(cx.FindValue(e, id));
    }
  } else if (e.typeFlags & kb::kTypeBoolean) {
    kb::TCaseFlagCell flag;
    kb::ReadCaseCellFlag(obj, c, r, flag);
    if (flag.isNull) {
      all();
    } else if (e.valueCount >= 2) {
      t.pool.push_back(static_cast<int32_t>(e.firstValue + (flag.value ? 0 : 1)));
    }
  } else if (e.typeFlags & kb::kTypeNumericObject) {
    kb::TCaseNumberCell number;
    kb::ReadCaseCellNumber(obj, c, r, number);
    if (number.isNull) {
      // A null cell matches any number.
      if (!(e.typeFlags & kb::kTypeValueProperty) && e.valueCount) cell.current = e.known;
      all();
    } else if (e.typeFlags & kb::kTypeValueProperty) {
      t.pool.push_back(cx.FindValueByNumber(e, number.first));  // -1: absent
    } else if (e.valueCount) {
      cell.current = e.known && kb::MatchNumericCell(number, e.number);
      t.pool.push_back(static_cast<int32_t>(e.firstValue));
    }
  }
  cell.end = static_cast<uint32_t>(t.pool.size());
}

void PrepareCaseTable(Context& cx, const kb::TUSCObject& obj, const kb::TItemId& x,
                      CompiledCaseTable& t) {
  t.prepared = true;
  bool itemColumn = false, propertyColumn = false;
  for (size_t c = 0; c < obj.columns.size(); ++c) {
    if (kb::IsPropertyColumn(obj.columns[c])) {
      if (!propertyColumn) t.outcomeColumn = static_cast<int32_t>(c + 1);
      propertyColumn = true;
    } else {
      itemColumn = true;
    }
  }
  t.usable = itemColumn && propertyColumn;
  if (!t.usable) return;
  t.self = cx.Find(x);
  t.columnAttr.assign(obj.columns.size(), -1);
  t.propertyColumn.assign(obj.columns.size(), 0);
  for (size_t c = 0; c < obj.columns.size(); ++c) {
    t.propertyColumn[c] = kb::IsPropertyColumn(obj.columns[c]);
    t.columnAttr[c] = t.propertyColumn[c] ? t.self : cx.Find(obj.columns[c].item);
    t.bitStart.push_back(t.bitValues);
    if (t.columnAttr[c] >= 0)
      t.bitValues += cx.attributes()[static_cast<size_t>(t.columnAttr[c])].valueCount;
  }
  t.rows.assign(static_cast<size_t>(std::max(obj.rowCount, 0)), {});
}

void ReadOutcomes(Context& cx, const kb::TUSCObject& obj, const CachedAttribute& a, int32_t r,
                  CompiledCaseTable& t, CompiledCaseTable::Row& row) {
  row.outcomesRead = true;
  row.outcomeBegin = static_cast<uint32_t>(t.pool.size());
  if (obj.valueKind == kb::kValueList) {
    kb::TCaseValueCell& cell = cx.caseCell;
    kb::ReadCaseCellValues(obj, t.outcomeColumn, r, cell);
    if (!cell.isNull)
      for (int32_t id : cell.ids) {
        const int32_t v = cx.FindValue(a, id);
        if (v >= 0) t.pool.push_back(v);
      }
  } else if (obj.valueKind == kb::kValueBoolean) {
    kb::TCaseFlagCell cell;
    kb::ReadCaseCellFlag(obj, t.outcomeColumn, r, cell);
    if (!cell.isNull) {
      row.flagId = cell.value ? 1 : 2;
      const int32_t v = cx.FindValue(a, row.flagId);
      if (v >= 0) t.pool.push_back(v);
    }
  }
  row.outcomeEnd = static_cast<uint32_t>(t.pool.size());
}

// O's runtime value and the position of its selected value (0 when none).
const kb::tRuntimeValue* RuntimeOf(Context& cx, const kb::TItemId& x) {
  kb::TItemRef ref;
  return kb::FindItemById(cx.kq, x, ref) ? kb::GetRuntimeValue(cx.kq, ref) : nullptr;
}

uint32_t SelectedPosition(Context& cx, const CachedAttribute& a) {
  if (!a.selectedOk) return 0;
  const int32_t v = cx.FindValue(a, a.selectedId);
  return v < 0 ? 0 : cx.values()[static_cast<size_t>(v)].position;
}

}  // namespace

void EvaluateCaseValidValues(Context& cx, kb::TUSCObject& obj, const kb::TItemId& x) {
  CompiledCaseTable& t = cx.caseTables[kb::ItemIdKey(x)];
  if (!t.prepared) PrepareCaseTable(cx, obj, x, t);
  if (!t.usable) return;
  const size_t columns = t.columnAttr.size();
  std::vector<CachedAttribute>& attrs = cx.attributes();
  for (size_t c = 0; c < columns; ++c) {
    if (t.propertyColumn[c] || t.columnAttr[c] < 0) continue;
    CachedAttribute& e = attrs[static_cast<size_t>(t.columnAttr[c])];
    cx.Use(e);
    if (e.typeFlags & kb::kTypeObjectWithValues)
      for (uint32_t j = 0; j < e.valueCount; ++j)
        cx.value(e, j).current = cx.value(e, j).nameCurrent;
  }
  if (t.self < 0) return;
  CachedAttribute& a = attrs[static_cast<size_t>(t.self)];
  cx.Use(a);

  const size_t w = cx.W();
  // Per (column, value of its attribute), the viewpoints no possible case
  // has held it from yet.
  std::vector<Word>& bits = cx.caseBits;
  bits.assign(t.bitValues * w, ~Word{0});
  auto clear = [&](size_t column, uint32_t position, const Word* mask) {
    Word* bitRow = &bits[(t.bitStart[column] + position - 1) * w];
    for (size_t k = 0; k < w; ++k) bitRow[k] &= ~mask[k];
  };
  std::vector<Word>& scratch = cx.caseWords;
  scratch.assign(4 * w, 0);
  Word* all = scratch.data();
  Word* set = all + w;  // the viewpoints from which the case is still possible
  Word* column = set + w;
  Word* cut = column + w;
  if (w) {
    std::fill_n(all, w, ~Word{0});
    all[w - 1] = cx.LastWordMask();
  }
  std::vector<CachedValue>& values = cx.values();

  const kb::tRuntimeValue* runtime = RuntimeOf(cx, x);
  const uint32_t selected = SelectedPosition(cx, a);
  std::vector<int8_t>& skip = t.outcomeInvalid;
  if (skip.empty() || t.outcomeInvalidAt != cx.procedureRuns) {
    skip.assign(a.valueCount + 3, -1);
    t.outcomeInvalidAt = cx.procedureRuns;
  }
  // A list value's position in the object is its slot + 1 (the cache holds
  // the values in order and an id names its first value), so it is asked by
  // position rather than searched for by id.
  const bool byPosition = obj.valueKind == kb::kValueList && obj.valueIdIndex > 0;
  auto outcomeInvalid = [&](size_t slot, int32_t id) {
    if (skip[slot] < 0)
      skip[slot] = (byPosition ? runtime && IsIndexInvalid(obj, runtime, static_cast<int32_t>(slot + 1))
                               : inference::IsValueInvalid(obj, runtime, id))
                       ? 1
                       : 0;
    return skip[slot] == 1;
  };

  for (int32_t r = 1; r <= obj.rowCount; ++r) {
    CompiledCaseTable::Row& row = t.rows[static_cast<size_t>(r - 1)];
    if (!row.outcomesRead) ReadOutcomes(cx, obj, a, r, t, row);
    bool skipRow = false;
    if (obj.valueKind == kb::kValueList) {
      // A cell of several outcomes says "one of these": the row is left out
      // only when every one of them is invalid.
      bool anyValid = false;
      for (uint32_t o = row.outcomeBegin; o < row.outcomeEnd && !anyValid; ++o) {
        const CachedValue& v = values[static_cast<size_t>(t.pool[o])];
        anyValid = !outcomeInvalid(t.pool[o] - a.firstValue, v.valueId);
      }
      skipRow = row.outcomeEnd > row.outcomeBegin && !anyValid;
    } else if (obj.valueKind == kb::kValueBoolean && row.flagId) {
      skipRow = outcomeInvalid(a.valueCount + static_cast<size_t>(row.flagId), row.flagId);
    }
    if (skipRow) continue;

    if (!row.cellsRead) {
      row.cellBegin = static_cast<uint32_t>(t.cells.size());
      t.cells.resize(t.cells.size() + columns);
      for (size_t c = 0; c < columns; ++c) {
        if (t.propertyColumn[c] || t.columnAttr[c] < 0) continue;
        ReadCell(cx, obj, static_cast<int32_t>(c + 1), r,
                 attrs[static_cast<size_t>(t.columnAttr[c])], t, t.cells[row.cellBegin + c]);
      }
      row.cellsRead = true;
    }
    const CompiledCaseTable::Cell* cells = &t.cells[row.cellBegin];
    for (size_t c = 0; c < columns; ++c)
      if (cells[c].current >= 0)
        cx.value(attrs[static_cast<size_t>(t.columnAttr[c])], 0).current = cells[c].current;

    std::copy_n(all, w, set);
    bool blocked = false;
    if (a.known) {
      bool hit = false;
      for (uint32_t o = row.outcomeBegin; o < row.outcomeEnd; ++o)
        if (values[static_cast<size_t>(t.pool[o])].position == selected) hit = true;
      if (!hit) {
        // Only the viewpoint of the table's attribute stays open.
        std::fill_n(set, w, Word{0});
        set[(a.position - 1) / 64] = Word{1} << ((a.position - 1) % 64);
        blocked = true;
      }
    }
    // The outcomes, as a cell without the known-value test.
    if (row.outcomeEnd > row.outcomeBegin && a.constrains) {
      std::copy_n(all, w, column);
      bool every = true;
      for (uint32_t o = row.outcomeBegin; o < row.outcomeEnd; ++o) {
        const Word* inv = cx.invalid(static_cast<uint32_t>(t.pool[o]));
        Word any = 0;
        for (size_t k = 0; k < w; ++k) {
          column[k] &= inv[k];
          any |= inv[k];
        }
        if (!any) every = false;
      }
      for (size_t k = 0; k < w; ++k) set[k] &= ~column[k];
      if (every) blocked = true;
    }
    // Each column's values: the case closes where every value is ruled out,
    // and is blocked when every value is.
    for (size_t c = 0; c < columns; ++c) {
      if (t.propertyColumn[c]) continue;
      if (t.columnAttr[c] < 0) {
        blocked = true;  // an item outside the group holds no value here
        continue;
      }
      const int32_t* pool = t.pool.data();
      if (BlockCellValues(cx, attrs[static_cast<size_t>(t.columnAttr[c])], pool + cells[c].begin,
                          pool + cells[c].end, all, set, column, cut))
        blocked = true;
    }

    // The viewpoints whose bits the case clears.
    const Word* mask = blocked ? set : all;
    for (size_t c = 0; c < columns; ++c) {
      if (t.columnAttr[c] < 0) continue;
      if (t.propertyColumn[c]) {
        for (uint32_t o = row.outcomeBegin; o < row.outcomeEnd; ++o)
          clear(c, values[static_cast<size_t>(t.pool[o])].position, mask);
        continue;
      }
      const CachedAttribute& e = attrs[static_cast<size_t>(t.columnAttr[c])];
      for (uint32_t i = cells[c].begin; i < cells[c].end; ++i) {
        const int32_t v = t.pool[i];
        if (v >= 0) {
          clear(c, values[static_cast<size_t>(v)].position, mask);
        } else if (!blocked && (e.typeFlags & kb::kTypeList)) {
          // A value id without a cached value allows every value of a list.
          for (uint32_t j = 1; j <= e.valueCount; ++j) clear(c, j, mask);
        }
      }
    }
  }

  if (!a.constrains) return;
  for (size_t c = 0; c < columns; ++c) {
    if (t.columnAttr[c] < 0) continue;
    CachedAttribute& e = attrs[static_cast<size_t>(t.columnAttr[c])];
    for (uint32_t j = 1; j <= e.valueCount; ++j)
      cx.SetInvalid(e.firstValue + j - 1, &bits[(t.bitStart[c] + j - 1) * w]);
  }
}

bool CaseTableEntries(Context& cx, const kb::TItemId& x, std::vector<uint32_t>& entries) {
  auto it = cx.caseTables.find(kb::ItemIdKey(x));
  if (it == cx.caseTables.end() || !it->second.prepared) return false;
  entries.clear();
  for (int32_t a : it->second.columnAttr)
    if (a >= 0) entries.push_back(static_cast<uint32_t>(a));
  std::sort(entries.begin(), entries.end());
  entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
  return true;
}

void EvaluatePropertyCaseValidValues(Context& cx, kb::TUSCObject& obj, const kb::TItemId& x) {
  if (obj.valueKind != kb::kValueList && obj.valueKind != kb::kValueBoolean) return;
  std::vector<const kb::TUSCProperty*> props;
  for (const kb::TUSCProperty& p : obj.valueProps)
    if (kb::IsInstanceProperty(obj, p) && p.instanceFlag) props.push_back(&p);
  if (props.empty()) return;

  std::vector<int32_t> propAttr(props.size(), -1);
  for (size_t c = 0; c < props.size(); ++c) {
    propAttr[c] = cx.Find(kb::TItemId{0, x.b, props[c]->id});
    if (propAttr[c] < 0) continue;
    CachedAttribute& e = cx.attributes()[static_cast<size_t>(propAttr[c])];
    cx.Use(e);
    if ((e.typeFlags & kb::kTypeObjectWithValues) && e.valueCount)
      for (uint32_t j = 0; j < e.valueCount; ++j)
        cx.value(e, j).current = e.known && cx.value(e, j).selected;
  }
  const int32_t ai = cx.Find(x);
  if (ai < 0) return;
  CachedAttribute& a = cx.attributes()[static_cast<size_t>(ai)];
  cx.Use(a);
  CaseBits bits(cx, propAttr);
  CaseRow row(cx);
  const kb::TUSCProperty* idProp = kb::FindUSCValueProperty(obj, kb::kPropValueId);

  if (idProp) {
    std::vector<CellEntries> cells(props.size());
    for (int32_t n = 1; n <= obj.valueCount; ++n) {
      kb::TValueBlock record = kb::GetUSCValueRecord(obj, n);
      const int32_t outcome = cx.FindValue(a, kb::GetUSCInt(record, *idProp));
      if (outcome < 0) continue;
      for (size_t c = 0; c < props.size(); ++c) {
        cells[c].clear();
        if (propAttr[c] < 0) continue;
        CachedAttribute& e = cx.attributes()[static_cast<size_t>(propAttr[c])];
        const kb::TUSCProperty& p = *props[c];
        switch (p.propType) {
          case kb::kPropInteger:
          case kb::kPropFloat:
          case kb::kPropDate: {
            const double number = p.propType == kb::kPropInteger ? kb::GetUSCInt(record, p)
                                  : p.propType == kb::kPropFloat ? kb::GetUSCFloat(record, p)
                                                                 : kb::GetUSCDate(record, p);
            if (e.typeFlags & kb::kTypeValueProperty) {
              cells[c].push_back(cx.FindValueByNumber(e, number));  // -1: absent
            } else if (e.valueCount) {
              cx.value(e, 0).current = e.known && cx.value(e, 0).number == number;
              cells[c].push_back(static_cast<int32_t>(e.firstValue));
            }
            break;
          }
          case kb::kPropBoolean:
            if (e.valueCount >= 2)
              cells[c].push_back(
                  static_cast<int32_t>(e.firstValue + (kb::GetUSCBool(record, p) ? 0 : 1)));
            break;
          case kb::kPropEnum: {
            const std::optional<kb::TEnumSelection> selection =
                kb::GetUSCEnumSelection(obj, record, p);
            if (selection)
              for (int32_t id : selection->ids) cells[c].push_back(cx.FindValue(e, id));
            break;
          }
          default:
            break;
        }
      }

      row.Start();
      const uint32_t position = cx.values()[static_cast<size_t>(outcome)].position;
      if (a.known && position != SelectedPosition(cx, a)) row.KeepOnly(a.position);
      row.BlockInvalid(a, outcome);
      for (size_t c = 0; c < props.size(); ++c) {
        if (propAttr[c] < 0) continue;
        CachedAttribute& e = cx.attributes()[static_cast<size_t>(propAttr[c])];
        // The known-value test applies only while O itself has no value.
        const bool known = e.known;
        if (a.known) e.known = false;
        row.BlockCell(e, cells[c]);
        e.known = known;
      }
      if (row.blocked) {
        std::vector<Word> closed(cx.W());
        for (size_t k = 0; k < closed.size(); ++k) closed[k] = ~row.set()[k];
        if (!closed.empty()) closed.back() &= cx.LastWordMask();
        cx.SetInvalid(static_cast<uint32_t>(outcome), closed.data());
      }
      for (size_t c = 0; c < props.size(); ++c) {
        if (propAttr[c] < 0) continue;
        ClearEntries(bits, c, cx, cx.attributes()[static_cast<size_t>(propAttr[c])], cells[c], row);
      }
    }
  }

  if (!a.constrains) return;
  for (size_t c = 0; c < props.size(); ++c)
    if (propAttr[c] >= 0)
      MarkUnsupported(cx, bits, c, cx.attributes()[static_cast<size_t>(propAttr[c])]);
}

}  // namespace kq::inference::vv
