// A small application for the run tests: the dialogs D1, D2 and D3, a
// numeric Size (an exposed item) and named command procedures, with the main
// agenda a test gives.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "server/com/xserver.h"
#include "server/dialogs/dialog_props.h"
#include "server/kb/model/usc_types.h"
#include "server/kb/model/usc_values.h"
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

// Colour (single-select) and Extras (multi-select), each with the values
// Red, Green and Blue numbered from `firstValueId` + 1.
inline void AddColourAndExtras(ApplicationWriter& app, int32_t colour, int32_t extras,
                               int32_t firstValueId) {
  struct List {
    int32_t id;
    const char* name;
    bool multi;
  };
  for (const List& list : {List{colour, "Colour", false}, List{extras, "Extras", true}}) {
    kb::TUSCObject obj = NewObject(list.name, kb::kValueList);
    int32_t id = firstValueId;
    for (const char* v : {"Red", "Green", "Blue"}) kb::AddUSCValue(obj, v, ++id);
    app.AddBlock(list.id, kb::kBlockObject, list.name, ObjectRecordBytes(obj),
                 ObjectSubKind(kb::kValueList, list.multi));
  }
}

// GetValue's status and text, as "0 \"Red\"".
inline std::string StatusAndValue(com::XServer& server, const std::string& name) {
  std::string value;
  const int16_t status = server.GetValue(name, value);
  return std::to_string(status) + " " + value;
}

inline std::string StateLogOf(com::XServer& server) {
  std::string text;
  EXPECT_EQ(server.GetStateLog(text), 0);
  return text;
}

}  // namespace kq::testing
