// A small application for the run tests: the dialogs D1, D2 and D3, a
// numeric Size (an exposed item) and named command procedures, with the main
// agenda a test gives.
#pragma once

#include <map>
#include <string>

#include "server/dialogs/dialog_props.h"
#include "server/kb/model/usc_types.h"
#include "server/kb/store/procedure_record.h"
#include "tests/support/block_writer.h"
#include "tests/support/dialog_writer.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/object_writer.h"

namespace kq::testing {

enum : int32_t { kRunSize = 31, kRunD1 = 70, kRunD2 = 71, kRunD3 = 72, kRunFirstProcedure = 80 };

inline ApplicationWriter RunApplicationWriter(
    const std::string& agenda, const std::map<std::string, std::string>& procedures = {},
    uint8_t agendaKind = kb::kProcedureCommands) {
  ApplicationWriter app;
  app.header().mainAgendaText = agenda;
  app.header().mainAgendaKind = agendaKind;
  app.header().exposedItems = {{0, kRunSize, 0}};
  app.AddBlock(kRunSize, kb::kBlockObject, "Size",
               ObjectRecordBytes(NewObject("Size", kb::kValueNumeric)),
               ObjectSubKind(kb::kValueNumeric));
  int32_t id = kRunD1;
  for (const char* name : {"D1", "D2", "D3"}) {
    dialogs::TDialogDef def = OrderDialog();
    def.name = name;
    app.AddBlock(id++, kb::kBlockDialog, name, DialogBlockBytes(def));
  }
  id = kRunFirstProcedure;
  for (const auto& [name, source] : procedures) AddCommandProcedure(app, id++, name, source);
  return app;
}

}  // namespace kq::testing
