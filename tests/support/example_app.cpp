#include "tests/support/example_app.h"

#include "tests/support/block_writer.h"
#include "tests/support/object_writer.h"

namespace kq::testing {

// The price of the chosen parts.
const char kExampleMainAgenda[] =
    "@REM Main agenda: the price of the chosen parts\r\n"
    "@DIM total:N\r\n"
    "@ASSIGN BikeType = 'Racing'\r\n"
    "@ASSIGN FrameSize = 56\r\n"
    "@ASSIGN Electric = 1 = 2\r\n"
    "@SELECTCASE BikeType\r\n"
    "@CASE 'City'\r\n"
    "@ASSIGN total = 400\r\n"
    "@CASE 'Mountain'\r\n"
    "@ASSIGN total = 900\r\n"
    "@CASE ELSE\r\n"
    "@ASSIGN total = 1200\r\n"
    "@ENDSELECT\r\n"
    "@IF FrameSize > 54\r\n"
    "@ASSIGN total = total + 30\r\n"
    "@ENDIF\r\n"
    "@IF Electric\r\n"
    "@ASSIGN total = total + 800\r\n"
    "@ENDIF\r\n"
    "@MESSAGE 'Price of the ' + BikeType + ' bicycle with a ' + FrameSize + ' cm frame: ' + "
    "total\r\n"
    "@DO PartsList\r\n";

AppFileWriter ExampleApplication() {
  ApplicationWriter app;
  app.store().SetModules({{"Configurator", {0, 100, 0}}});

  kb::tAppHeader& h = app.header();
  h.title = "Bicycle configurator";
  h.mainAgendaText = kExampleMainAgenda;
  h.mainAgendaKind = kb::kProcedureCommands;
  h.modules = {{0, 100, 0}};
  kb::SetOptionString(*kb::FindAppOption(h.options, kb::kOptCloseConfirmationText),
                      "Leave the configurator?");
  kb::SetOptionColor(*kb::FindAppOption(h.options, kb::kOptInvalidColor), 0x0000C0);
  kb::SetOptionEnum(*kb::FindAppOption(h.options, kb::kOptDebugMode), 3);
  kb::SortAppOptions(h.options);

  kb::tCommands prices;
  prices.kind = kb::kProcedureBasic;
  prices.name = "ComputePrice";
  prices.source = "Function ComputePrice()\r\n  ComputePrice = 100\r\nEnd Function\r\n";
  app.AddBlock(10, kb::kBlockProcedure, prices.name, ProcedureBytes(prices));

  kb::tCommands reset;
  reset.kind = kb::kProcedureCommands;
  reset.name = "ResetFrame";
  reset.constraintFlag = 1;
  reset.constraintItems = {{0, 20, 0}};
  reset.source = "@ASSIGN FrameSize = 54\r\n";
  app.AddBlock(11, kb::kBlockProcedure, reset.name, ProcedureBytes(reset));

  kb::TArrayRecord sizes;
  kb::InitArrayRecord(sizes);
  sizes.name = "FrameSizes";
  sizes.rows = 3;
  sizes.columns = 2;
  sizes.decimals = 1;
  app.AddBlock(12, kb::kBlockArray, sizes.name, ArrayBytes(sizes), 1);  // numbers

  kb::TReportBlock parts;
  parts.name = "PartsList";
  parts.reportText = "Frame: {FrameSize}\r\nPrice: {ComputePrice}\r\n";
  app.AddBlock(13, kb::kBlockReport, parts.name, ReportBytes(parts));

  kb::THierarchyDefinition bike;
  bike.name = "BikeParts";
  bike.root = {0, 20, 0};
  app.AddBlock(14, kb::kBlockHierarchy, bike.name, HierarchyBytes(bike));

  AddExampleObjects(app);
  // The bike type is what the configurator asks first: the default item.
  for (kb::tDirEntry& e : app.entries())
    if (e.id == 21) e.subKind |= 0x1000;
  return app.Build();
}

}  // namespace kq::testing
