// Our writer of object records, the twin of the engine's object loader. It
// takes the engine's in-memory object and writes the fields that the chosen
// record version holds, so tests can produce the old layouts as well as the
// newest one.
//
// Choices where the layout does not say everything (the reader follows them):
// - A property's flag word: flags bits 0, 2, 3, 1 go to stored bits 0..3, and
//   stored bit 4 ("hidden") is set when displayOrder is -1.
// - The pattern comparison is written in the stored coding (equal 0, not equal
//   1, less 2, less or equal 3, greater 4, greater or equal 5).
// - A property written with one byte for both log flags (269 to 277) writes
//   extraPropFlag.
// - A method name is 41 bytes: a length byte and 40 characters, zero-padded.
// - The decision tree is written with tree version 257 unless told otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/kb/model/usc_object.h"
#include "tests/support/app_writer.h"

namespace kq::testing {

class ApplicationWriter;

void WritePropertyRecord(ByteWriter& w, const kb::TUSCProperty& p, int32_t version);
void WriteDecisionTree(ByteWriter& w, const kb::TTreeNode& root, uint32_t treeVersion = 257);
// The whole object record at `version`.
std::string ObjectRecordBytes(const kb::TUSCObject& obj,
                              int32_t version = kb::kObjectVersionCurrent,
                              uint32_t treeVersion = 257);

// A fresh object with the system properties of its kind (and its own case
// column when asked), and setters of its object-level properties.
kb::TUSCObject NewObject(const std::string& name, uint8_t valueKind, bool ownColumn = false);
void SetObjectBool(kb::TUSCObject& obj, int32_t propertyId, bool value);
void SetObjectEnum(kb::TUSCObject& obj, int32_t propertyId, int32_t value);

// The objects of the example product configurator (a bicycle): their item
// ids, names, directory sub-kinds and object records.
struct ExampleObject {
  int32_t id = 0;
  std::string name;
  uint16_t subKind = 0;
  kb::TUSCObject object;
};
std::vector<ExampleObject> ExampleObjects();
// Adds each example object as an object block with its directory entry.
void AddExampleObjects(ApplicationWriter& app);
// FrameSize as it was once written, from a case table over BikeType: kept for
// the readers of case tables (inference refuses a numeric attribute decided by
// one, so the example derives FrameSize from a tree).
kb::TUSCObject FrameSizeCaseTable();

}  // namespace kq::testing
