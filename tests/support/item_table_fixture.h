// A small application that holds one item of every kind the item table knows,
// written by our own writer, and a loaded engine record over it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "server/engine/instance.h"
#include "server/kb/items/dialog_definition_model.h"
#include "server/kb/model/usc_types.h"
#include "tests/support/block_writer.h"
#include "tests/support/object_writer.h"
#include "tests/support/temp_dir.h"

namespace kq::testing {

// Item ids of the fixture.
enum : int32_t {
  kFxProcedure = 10,
  kFxCar = 30,       // list; children Size, Wheel, Wheel
  kFxSize = 31,      // numeric
  kFxWheel = 32,     // list; value-level properties Note (string) and Tags (enumeration)
  kFxExtras = 33,    // list, multi-select
  kFxPaint = 34,     // list with a live case table on Colour
  kFxColour = 35,    // list that may be extended by live case values
  kFxDate = 36,      // date
  kFxFlag = 37,      // boolean
  kFxLongName = 38,  // a 40-character name
  kFxOne = 40,       // 1x1 numbers
  kFxNote = 41,      // 1x1 text of any length
  kFxGrid = 42,      // 3x2 numbers
  kFxLabels = 43,    // 2x2 texts of 5 characters
  kFxTable = 50,     // database table
  kFxDialog = 60,
  kFxReport = 61,
  kFxKind32 = 62,
  kFxHierarchy = 63,  // root Car
};

// Directory sub-kind of an object: the value kind code and the flag bits.
uint16_t ObjectSubKind(uint8_t valueKind, bool multiSelect = false, bool defaultCandidate = false,
                       bool liveCases = false);

// The dialog "Order" (kFxDialog) of the fixture when a test gives none: a
// caption and an empty control list.
dialogs::TDialogDef OrderDialog();
ApplicationWriter ItemTableApplication(const dialogs::TDialogDef& order = OrderDialog());

// Runs on the fresh record before the load, as the server object binds the
// ODBC driver manager before it loads anything: the load itself reads objects
// (their database lookups included).
using BeforeLoad = std::function<void(kq::tKqinstance&)>;

// Loads the fixture (or another writer's file) into a fresh engine record.
class LoadedApplication {
 public:
  explicit LoadedApplication(const ApplicationWriter& app = ItemTableApplication(),
                             const BeforeLoad& beforeLoad = {});
  explicit LoadedApplication(const AppFileWriter& file, const BeforeLoad& beforeLoad = {});
  ~LoadedApplication();
  kq::tKqinstance& kq() { return *kq_; }
  int16_t status() const { return status_; }

 private:
  TempDir dir_;
  std::unique_ptr<kq::tKqinstance> kq_;
  int16_t status_;
};

}  // namespace kq::testing
