// Decision trees of objects: nodes with outcomes and branches that test one
// condition each, their stored form, and process-wide serial numbers.
#pragma once

#include <cstdint>
#include <vector>

#include "server/kb/model/usc_types.h"
#include "server/kb/store/record_reader.h"

namespace kq::kb {

// An outcome id that names no value: it marks a leaf's outcome invalid.
inline constexpr int32_t kReservedOutcomeId = 0x7FFFFFFD;

int32_t NextTreeSerial();
void InitTreeNode(TTreeNode& node);
TTreeBranch& AddTreeBranch(TTreeNode& node, uint8_t conditionKind);
void AddBranchValue(TTreeBranch& branch, int32_t id);
// n is 1-based; nothing happens for a number without branch.
void DeleteTreeBranch(TTreeNode& node, int32_t n);
void FreeTreeNode(TTreeNode& node);
void CopyTreeNode(const TTreeNode& source, TTreeNode& destination);
int32_t GetTreeOutcome(const TTreeNode& node);
bool TreeHasSpecialOutcome(const TTreeNode& node);
bool CollectTreeItems(const TTreeNode& root, std::vector<TItemId>& list);
// Reads a stored tree (its version, then the root node). False on a short
// read or a tree nested deeper than `maxDepth`.
bool ReadDecisionTree(TRecordSource& src, TTreeNode& root, int maxDepth);

}  // namespace kq::kb
