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

class CaseRow {
 public:
  explicit CaseRow(Context& cx) : cx_(cx), set_(cx.W()), cut_(cx.W()), all_(cx.W()) {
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
  // The outcomes of a case: as a cell, without the known-value test.
  void BlockOutcomes(const CachedAttribute& a, const CellEntries& outcomes) {
    if (outcomes.empty() || !a.constrains) return;
    const size_t w = set_.size();
    std::vector<Word>& every = cut_;
    every = all_;
    bool blocked = true;
    for (int32_t v : outcomes) {
      const Word* inv = cx_.invalid(static_cast<uint32_t>(v));
      Word any = 0;
      for (size_t k = 0; k < w; ++k) {
        every[k] &= inv[k];
        any |= inv[k];
      }
      if (!any) blocked = false;
    }
    for (size_t k = 0; k < w; ++k) set_[k] &= ~every[k];
    if (blocked) this->blocked = true;
  }
  // A cell's values: the case closes where every value is ruled out, and is
  // blocked when every value is.
  void BlockCell(const CachedAttribute& e, const CellEntries& entries) {
    const size_t w = set_.size();
    if (entries.empty()) {
      blocked = true;
      return;
    }
    bool columnBlocked = true;
    std::vector<Word>& column = cut_;
    column = all_;
    for (int32_t v : entries) {
      if (v < 0) {
        columnBlocked = false;
        std::fill(column.begin(), column.end(), Word{0});
        continue;
      }
      bool entryBlocked = false;
      std::vector<Word>& cut = entryCut_;
      cut.assign(w, 0);
      if (e.known && !cx_.values()[static_cast<size_t>(v)].current) {
        cut = all_;
        const uint32_t p = e.position - 1;
        cut[p / 64] &= ~(Word{1} << (p % 64));
        entryBlocked = true;
      }
      if (e.constrains) {
        const Word* inv = cx_.invalid(static_cast<uint32_t>(v));
        Word any = 0;
        for (size_t k = 0; k < w; ++k) {
          cut[k] |= inv[k];
          any |= inv[k];
        }
        if (any) entryBlocked = true;
      }
      for (size_t k = 0; k < w; ++k) column[k] &= cut[k];
      if (!entryBlocked) columnBlocked = false;
    }
    for (size_t k = 0; k < w; ++k) set_[k] &= ~column[k];
    if (columnBlocked) blocked = true;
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

void AllValues(const CachedAttribute& e, CellEntries& out) {
  for (uint32_t j = 0; j < e.valueCount; ++j) out.push_back(static_cast<int32_t>(e.firstValue + j));
}

// The cells of one table, read from the object once per group.
class Cells {
 public:
  Cells(Context& cx, const kb::TUSCObject& obj, const kb::TItemId& owner)
      : obj_(obj), table_(cx.caseTables[kb::ItemIdKey(owner)]) {
    if (table_.cells.empty()) {
      table_.rows = obj.rowCount;
      table_.cells.resize(obj.columns.size() * static_cast<size_t>(std::max(obj.rowCount, 0)));
    }
  }
  const kb::TCaseValueCell& Values(int32_t c, int32_t r) {
    DecodedCell& d = At(c, r);
    if (d.kind != DecodedCell::kValues) {
      d.values = {};
      kb::ReadCaseCellValues(obj_, c, r, d.values);
      d.kind = DecodedCell::kValues;
    }
    return d.values;
  }
  const kb::TCaseFlagCell& Flag(int32_t c, int32_t r) {
    DecodedCell& d = At(c, r);
    if (d.kind != DecodedCell::kFlag) {
      d.flag = {};
      kb::ReadCaseCellFlag(obj_, c, r, d.flag);
      d.kind = DecodedCell::kFlag;
    }
    return d.flag;
  }
  const kb::TCaseNumberCell& Number(int32_t c, int32_t r) {
    DecodedCell& d = At(c, r);
    if (d.kind != DecodedCell::kNumber) {
      d.number = {};
      kb::ReadCaseCellNumber(obj_, c, r, d.number);
      d.kind = DecodedCell::kNumber;
    }
    return d.number;
  }

 private:
  DecodedCell& At(int32_t c, int32_t r) {
    return table_.cells[static_cast<size_t>(c - 1) * static_cast<size_t>(table_.rows) +
                        static_cast<size_t>(r - 1)];
  }
  const kb::TUSCObject& obj_;
  DecodedTable& table_;
};

// The values a table cell allows for the column attribute E, into `entries`.
void ReadCell(Context& cx, Cells& cells, int32_t c, int32_t r, CachedAttribute& e,
              CellEntries& entries) {
  entries.clear();
  if (e.typeFlags & kb::kTypeList) {
    const kb::TCaseValueCell& cell = cells.Values(c, r);
    if (cell.isNull) return AllValues(e, entries);
    for (int32_t id : cell.ids) entries.push_back(cx.FindValue(e, id));
  } else if (e.typeFlags & kb::kTypeBoolean) {
    const kb::TCaseFlagCell& cell = cells.Flag(c, r);
    if (cell.isNull) return AllValues(e, entries);
    if (e.valueCount >= 2)
      entries.push_back(static_cast<int32_t>(e.firstValue + (cell.value ? 0 : 1)));
  } else if (e.typeFlags & kb::kTypeNumericObject) {
    const kb::TCaseNumberCell& cell = cells.Number(c, r);
    if (cell.isNull) {
      // A null cell matches any number.
      if (!(e.typeFlags & kb::kTypeValueProperty) && e.valueCount) cx.value(e, 0).current = e.known;
      return AllValues(e, entries);
    }
    if (e.typeFlags & kb::kTypeValueProperty) {
      entries.push_back(cx.FindValueByNumber(e, cell.first));  // -1: absent
    } else if (e.valueCount) {
      cx.value(e, 0).current = e.known && kb::MatchNumericCell(cell, e.number);
      entries.push_back(static_cast<int32_t>(e.firstValue));
    }
  }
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
  bool itemColumn = false, propertyColumn = false;
  int32_t outcomeColumn = 0;
  for (size_t c = 0; c < obj.columns.size(); ++c) {
    if (kb::IsPropertyColumn(obj.columns[c])) {
      if (!propertyColumn) outcomeColumn = static_cast<int32_t>(c + 1);
      propertyColumn = true;
    } else {
      itemColumn = true;
    }
  }
  if (!itemColumn || !propertyColumn) return;

  const int32_t ai = cx.Find(x);
  std::vector<int32_t> columnAttr(obj.columns.size(), -1);
  for (size_t c = 0; c < obj.columns.size(); ++c) {
    if (kb::IsPropertyColumn(obj.columns[c])) {
      columnAttr[c] = ai;
      continue;
    }
    columnAttr[c] = cx.Find(obj.columns[c].item);
    if (columnAttr[c] < 0) continue;
    CachedAttribute& e = cx.attributes()[static_cast<size_t>(columnAttr[c])];
    cx.Use(e);
    if (e.typeFlags & kb::kTypeObjectWithValues)
      for (uint32_t j = 0; j < e.valueCount; ++j)
        cx.value(e, j).current = e.known && cx.value(e, j).name == e.selectedName;
  }
  if (ai < 0) return;
  CachedAttribute& a = cx.attributes()[static_cast<size_t>(ai)];
  cx.Use(a);

  CaseBits bits(cx, columnAttr);
  CaseRow row(cx);
  const kb::tRuntimeValue* runtime = RuntimeOf(cx, x);
  const uint32_t selected = SelectedPosition(cx, a);
  std::vector<CellEntries> cells(obj.columns.size());
  Cells store(cx, obj, x);
  CellEntries outcomes;
  for (int32_t r = 1; r <= obj.rowCount; ++r) {
    outcomes.clear();
    bool skip = false, anyValid = false;
    if (obj.valueKind == kb::kValueList) {
      const kb::TCaseValueCell& cell = store.Values(outcomeColumn, r);
      if (!cell.isNull)
        for (int32_t id : cell.ids) {
          const int32_t v = cx.FindValue(a, id);
          if (v < 0) continue;
          outcomes.push_back(v);
          // A cell of several outcomes says "one of these": the row is left
          // out only when every one of them is invalid.
          if (!inference::IsValueInvalid(obj, runtime, id)) anyValid = true;
        }
      skip = !outcomes.empty() && !anyValid;
    } else if (obj.valueKind == kb::kValueBoolean) {
      const kb::TCaseFlagCell& cell = store.Flag(outcomeColumn, r);
      if (!cell.isNull) {
        const int32_t id = cell.value ? 1 : 2;
        const int32_t v = cx.FindValue(a, id);
        if (v >= 0) outcomes.push_back(v);
        if (inference::IsValueInvalid(obj, runtime, id)) skip = true;
      }
    }
    if (skip) continue;

    for (size_t c = 0; c < obj.columns.size(); ++c) {
      cells[c].clear();
      if (kb::IsPropertyColumn(obj.columns[c]) || columnAttr[c] < 0) continue;
      ReadCell(cx, store, static_cast<int32_t>(c + 1), r,
               cx.attributes()[static_cast<size_t>(columnAttr[c])], cells[c]);
    }

    row.Start();
    if (a.known) {
      bool hit = false;
      for (int32_t v : outcomes)
        if (cx.values()[static_cast<size_t>(v)].position == selected) hit = true;
      if (!hit) row.KeepOnly(a.position);
    }
    row.BlockOutcomes(a, outcomes);
    for (size_t c = 0; c < obj.columns.size(); ++c) {
      if (kb::IsPropertyColumn(obj.columns[c])) continue;
      if (columnAttr[c] < 0) {
        row.blocked = true;  // an item outside the group holds no value here
        continue;
      }
      row.BlockCell(cx.attributes()[static_cast<size_t>(columnAttr[c])], cells[c]);
    }

    for (size_t c = 0; c < obj.columns.size(); ++c) {
      if (columnAttr[c] < 0) continue;
      if (kb::IsPropertyColumn(obj.columns[c])) {
        for (int32_t v : outcomes)
          bits.Clear(c, cx.values()[static_cast<size_t>(v)].position, row.Mask());
      } else {
        ClearEntries(bits, c, cx, cx.attributes()[static_cast<size_t>(columnAttr[c])], cells[c],
                     row);
      }
    }
  }

  if (!a.constrains) return;
  for (size_t c = 0; c < obj.columns.size(); ++c)
    if (columnAttr[c] >= 0)
      MarkUnsupported(cx, bits, c, cx.attributes()[static_cast<size_t>(columnAttr[c])]);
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
