// What a server object carries from one consultation to the next (the values
// a finished run keeps, applied by the next load, also after an unload), and
// ValidateConfig judging only what the configuration holds: entries without
// a value stay unknown, unreadable ones are not applied and never valid.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/com/server_state.h"
#include "server/com/xserver.h"
#include "server/dialogs/cud_list.h"
#include "server/dialogs/cud_text.h"
#include "server/kb/model/usc_types.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/store/procedure_record.h"
#include "tests/support/block_writer.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/object_writer.h"
#include "tests/support/temp_dir.h"

namespace kq::com {
namespace {

using namespace kq::testing;

enum : int32_t { kQty = 21, kColour = 22, kDelivery = 23, kRush = 24, kWidth = 25 };

// Exposed: a number Qty, a list Colour (Rouge, Émeraude), a date Delivery, a
// boolean Rush and a number Width; the main agenda ends at once.
std::string Application() {
  ApplicationWriter app;
  app.header().mainAgendaText = "";
  app.header().mainAgendaKind = kb::kProcedureCommands;
  app.header().exposedItems = {
      {0, kQty, 0}, {0, kColour, 0}, {0, kDelivery, 0}, {0, kRush, 0}, {0, kWidth, 0}};
  const auto plain = [&](int32_t id, const char* name, uint8_t kind) {
    app.AddBlock(id, kb::kBlockObject, name, ObjectRecordBytes(NewObject(name, kind)),
                 ObjectSubKind(kind));
  };
  plain(kQty, "Qty", kb::kValueNumeric);
  plain(kDelivery, "Delivery", kb::kValueDate);
  plain(kRush, "Rush", kb::kValueBoolean);
  plain(kWidth, "Width", kb::kValueNumeric);
  kb::TUSCObject colour = NewObject("Colour", kb::kValueList);
  kb::AddUSCValue(colour, "Rouge", 31);
  kb::AddUSCValue(colour, "\xC9meraude", 32);
  app.AddBlock(kColour, kb::kBlockObject, "Colour", ObjectRecordBytes(colour),
               ObjectSubKind(kb::kValueList));
  return app.Build().Build();
}

std::string Request(const std::string& app, const std::vector<std::string>& inputs,
                    const std::vector<std::string>& outputs) {
  std::string out = "<KqKB><APPLICATION NAME=\"" + app + "\"/><INPUTS>";
  for (const std::string& input : inputs) out += input;
  out += "</INPUTS><OUTPUTS>";
  for (const std::string& name : outputs) out += "<ITEM NAME=\"" + name + "\"/>";
  return out + "</OUTPUTS></KqKB>";
}

std::string Input(const std::string& name, const std::string& value) {
  return "<ITEM NAME=\"" + name + "\" VALUE=\"" + value + "\"/>";
}

// The OUTPUTS block of a RunXML reply.
std::string Outputs(const std::string& reply) {
  const size_t from = reply.find("  <OUTPUTS>");
  const size_t to = reply.find("  </OUTPUTS>");
  if (from == std::string::npos || to == std::string::npos) return reply;
  return reply.substr(from, to - from);
}

std::string Output(const std::string& name, const std::string& value) {
  return "    <ITEM NAME=\"" + name + "\" VALUE=\"" + value + "\"/>\r\n";
}

const std::vector<std::string> kEveryItem = {"Qty", "Colour", "Rush", "Delivery", "Width"};

class CarriedConfigurationTest : public ::testing::Test {
 protected:
  std::string RunXML(XServer& server, const std::string& request) {
    std::string out;
    EXPECT_EQ(server.RunXML(request, out), 0);
    return out;
  }
  // A run on `server` that ends with every item but Delivery set.
  void FinishARun(XServer& server) {
    const std::string reply =
        RunXML(server, Request(app_,
                               {Input("Qty", "3"), Input("Colour", "\xC9meraude"),
                                Input("Rush", "TRUE"), Input("Width", "2")},
                               {"Qty"}));
    ASSERT_EQ(Outputs(reply), "  <OUTPUTS>\r\n" + Output("Qty", "3")) << reply;
    ASSERT_FALSE(Server(server.engine()).loaded);
  }

  TempDir dir_;
  const std::string app_ = dir_.Write("carried.kqa", Application());
};

// The second request on the object, after the first one's unload, starts with
// the first run's values; the date the run left open stays open (it is kept as
// date 0, written 1899/12/30, and applied as no date).
TEST_F(CarriedConfigurationTest, RunXmlsNextRequestStartsWithTheFinishedRunsValues) {
  XServer server;
  FinishARun(server);
  const std::string carried = "  <OUTPUTS>\r\n" + Output("Qty", "3") +
                              Output("Colour", "\xC9meraude") + Output("Rush", "Yes") +
                              Output("Delivery", "") + Output("Width", "2");
  EXPECT_EQ(Outputs(RunXML(server, Request(app_, {}, kEveryItem))), carried);
  // And again after an explicit load and unload.
  ASSERT_EQ(server.LoadApplication("BREMO", app_, false), 0);
  ASSERT_EQ(server.UnloadApplication(), 0);
  EXPECT_EQ(Outputs(RunXML(server, Request(app_, {}, kEveryItem))), carried);

  // A new object carries nothing.
  XServer fresh;
  EXPECT_EQ(Outputs(RunXML(fresh, Request(app_, {}, kEveryItem))),
            "  <OUTPUTS>\r\n" + Output("Qty", "") + Output("Colour", "") + Output("Rush", "") +
                Output("Delivery", "") + Output("Width", ""));
}

// The configuration a run leaves for the next load writes a date nobody gave
// as the zero date, as stored configurations and peers have it, and the load
// reads it back as no date.
TEST_F(CarriedConfigurationTest, AnOpenDateIsWrittenAsTheZeroDateAndStaysOpen) {
  XServer server;
  FinishARun(server);
  std::string cud;
  dialogs::WriteCudText("", dialogs::ServerCudList(server.engine()), 0, nullptr, cud);
  EXPECT_EQ(cud, "Qty=3,Colour='\xC9meraude',Delivery=1899/12/30,Rush=TRUE,Width=2");
  ASSERT_EQ(server.LoadApplication("BREMO", app_, false), 0);
  std::string value;
  EXPECT_EQ(server.GetValue("Delivery", value), -1) << value;
  EXPECT_EQ(server.GetValue("Qty", value), 0);
}

// ---- ValidateConfig -----------------------------------------------------------

std::string Report(const std::vector<std::vector<std::string>>& lines) {
  std::string out = "<?xml version=\"1.0\"?>\r\n <ValidConfig>\r\n";
  for (const auto& l : lines)
    out += " <ITEM NAME=\"" + l[0] + "\" VALUE=\"" + l[1] + "\" STATUS=\"" + l[2] + "\"/>\r\n";
  return out + "  </ValidConfig>\r\n";
}

std::string Cud(const std::vector<std::pair<std::string, std::string>>& items) {
  std::string out = "<CUD>";
  for (const auto& [name, value] : items)
    out += "<ITEM NAME=\"" + name + "\" VALUE=\"" + value + "\"/>";
  return out + "</CUD>";
}

// Each case on an object whose last run ended with Qty, Colour, Rush and
// Width set, so that a value the configuration does not give could come from
// there.
TEST_F(CarriedConfigurationTest, ValidateConfigJudgesOnlyTheValuesItCouldRead) {
  struct Case {
    const char* what;
    std::string input, type, reply;
  };
  const Case cases[] = {
      {"no values, as written for unknown items", "Qty='',Rush='',Delivery='',Width=", "TXT",
       Report({{"Qty", "", "Unknown Value"},
               {"Rush", "", "Unknown Value"},
               {"Delivery", "", "Unknown Value"},
               {"Width", "", "Unknown Value"}})},
      {"the zero date is no date", "Delivery=1899/12/30,Qty=4", "TXT",
       Report({{"Delivery", "", "Unknown Value"}, {"Qty", "4", "Valid"}})},
      {"unreadable values", "Qty=abc,Rush=maybe,Delivery=someday,Width=2", "TXT",
       Report({{"Qty", "abc", "Invalid"},
               {"Rush", "MAYBE", "Invalid"},
               {"Delivery", "someday", "Invalid"},
               {"Width", "2", "Valid"}})},
      {"all readable and valid", "Qty=-5,Colour='\xC9meraude',Rush=no,Delivery=2024/03/15", "TXT",
       ""},
      {"unreadable, XML form",
       Cud({{"Qty", "abc"}, {"Rush", "maybe"}, {"Delivery", "15/03/2024"}, {"Width", "2"}}), "XML",
       Report({{"Qty", "abc", "Invalid"},
               {"Rush", "maybe", "Invalid"},
               {"Delivery", "15/03/2024", "Invalid"},
               {"Width", "2", "Valid"}})},
      {"no values, XML form", Cud({{"Qty", ""}, {"Rush", ""}, {"Delivery", "1899-12-30"}}), "XML",
       Report({{"Qty", "", "Unknown Value"},
               {"Rush", "", "Unknown Value"},
               {"Delivery", "1899-12-30", "Unknown Value"}})},
      {"readable, XML form", Cud({{"Qty", "7"}, {"Rush", "FALSE"}, {"Delivery", "2024-03-15"}}),
       "XML", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    XServer server;
    FinishARun(server);
    std::string out = "old";
    EXPECT_EQ(server.ValidateConfig(c.input, app_, c.type, out), 0);
    EXPECT_EQ(out, c.reply);
    EXPECT_FALSE(Server(server.engine()).loaded);
  }
}

}  // namespace
}  // namespace kq::com
