// The text form of an object's decision tree as outside tools read it: the
// items the tree tests, then one key=value line per field of every node,
// depth first, each key a dotted path from "Tree". Lines end with CR LF.
#pragma once

#include <cstdint>
#include <string>

namespace kq {
struct tKqinstance;
}

namespace kq::kb {

struct TUSCObject;
struct TTreeNode;

// "COMPARITOR_" (spelled so by the format) and LT, GE, LE, GT, EQ, NE, SUB,
// SUP or OVER for the codes 0-5 and 7-9; NONE for every other code.
std::string ComparatorName(uint8_t code);

// The lines of `node` and everything below it, appended to `out`. Outcome
// names are looked up in `owner`, the object the tree belongs to. Written
// without recursion: prepared trees may be deeper than any stack allows.
void DumpTreeNode(tKqinstance& kq, TUSCObject& owner, const std::string& path,
                  const TTreeNode& node, std::string& out);

// "nAttributes" and one quoted "Attributes[i]" line per tested item (nothing
// when the tree tests none), then, when `withTree`, the dump of the root.
std::string TreeText(tKqinstance& kq, TUSCObject& obj, bool withTree);

}  // namespace kq::kb
