// Values the engine cannot take, on the typed server class: a number or date
// that does not read is refused with -1 and leaves no trace (item, back
// stack, state log), and an impossible date inside a procedure is an error
// the application's error handler sees.
#include <gtest/gtest.h>

#include <string>

#include "server/com/server_state.h"
#include "server/com/xserver.h"
#include "server/dialogs/testing.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_property.h"
#include "server/kb/model/usc_types.h"
#include "tests/com/run_app.h"
#include "tests/support/block_writer.h"
#include "tests/support/temp_dir.h"

namespace kq::com {
namespace {

using namespace kq::testing;

enum : int32_t { kPrice = 21, kDelivery = 22, kGrid = 23 };

std::string RefusalApplication(const std::string& agenda = "@DO D1\r\n") {
  ApplicationWriter app = RunApplicationWriter(
      agenda,
      {{"Handler", "FUNCTION (p:S, m:S, t:S):N\r\n@ASSIGN Size = Size + 10\r\n@RETURN 0\r\n"}});
  kb::TUSCObject price = NewObject("Preis", kb::kValueNumeric);
  kb::SetUSCInt(kb::ObjectBlock(price), *kb::FindUSCProperty(price, kb::kPropDecPlaces), 2);
  app.AddBlock(kPrice, kb::kBlockObject, price.name, ObjectRecordBytes(price),
               ObjectSubKind(kb::kValueNumeric));
  app.AddBlock(kDelivery, kb::kBlockObject, "Lieferung",
               ObjectRecordBytes(NewObject("Lieferung", kb::kValueDate)),
               ObjectSubKind(kb::kValueDate));
  AddArrayBlock(app, kGrid, "Grid", 2, 2, 1, /*decimals=*/2);
  return app.Build().Build();
}

class RefusedValuesTest : public ::testing::Test {
 protected:
  void TearDown() override { server_.UnloadApplication(); }
  void Load(const std::string& agenda = "@DO D1\r\n") {
    const std::string file = dir_.Write("refusals.kqa", RefusalApplication(agenda));
    ASSERT_EQ(server_.LoadApplication("BREMO", file, false), 0);
    server_.SetClientVersion(10);
    dialogs::testing::ResetDialogSequence();
  }
  std::string Cud() {
    std::string cud;
    EXPECT_EQ(server_.GetCUDstring(cud, true), 0);
    return cud;
  }
  std::string Run(const std::string& reply) {
    std::string out = "untouched";
    server_.Run(reply, out);
    return out;
  }

  TempDir dir_;
  XServer server_;
};

TEST_F(RefusedValuesTest, UnreadableNumbersAndDatesAnswerMinusOneAndLeaveNoTrace) {
  Load();
  server_.SetStateLogging(true);
  ASSERT_EQ(server_.SetValue("Preis", "12.5"), 0);
  ASSERT_EQ(server_.SetValue("Lieferung", "2024-05-17"), 0);
  ASSERT_EQ(server_.SetValue("Grid", "1,2,3,4"), 0);
  const struct {
    const char* name;
    const char* text;
  } kCases[] = {
      {"Preis", "abc"},        {"Preis", "nan"},       {"Preis", "inf"},
      {"Preis", "1e+05"},      {"Preis", "\"12,5x\""}, {"Lieferung", "2023-02-29"},
      {"Lieferung", "morgen"}, {"Grid[1,2]", "abc"},   {"Grid", "7,x,9"},
  };
  const std::string cud = Cud();
  const std::string log = StateLogOf(server_);
  const std::string price = StatusAndValue(server_, "Preis");
  const std::string delivery = StatusAndValue(server_, "Lieferung");
  const std::string grid = StatusAndValue(server_, "Grid");
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + " <- " + c.text);
    EXPECT_EQ(server_.SetValue(c.name, c.text), -1);
    server_.SetItems(c.name, c.text);  // the property write alike
    EXPECT_EQ(StatusAndValue(server_, "Preis"), price);
    EXPECT_EQ(StatusAndValue(server_, "Lieferung"), delivery);
    EXPECT_EQ(StatusAndValue(server_, "Grid"), grid);
    EXPECT_EQ(Cud(), cud);
    EXPECT_EQ(StateLogOf(server_), log);
  }
  // A blank text still clears, and is an answer.
  EXPECT_EQ(server_.SetValue("Preis", ""), 0);
  EXPECT_NE(StateLogOf(server_), log);
  EXPECT_NE(StatusAndValue(server_, "Preis"), price);
  EXPECT_EQ(server_.SetValue("Preis", "12.5"), 0);
  EXPECT_EQ(StatusAndValue(server_, "Preis"), price);
}

TEST_F(RefusedValuesTest, AnImpossibleDateInAProcedureGoesToTheErrorHandler) {
  // In ASSIGN and in IF the handler runs (+10 each) and the run goes on. A
  // failed IF opens no block: the runner goes on with its body (+100), and
  // its ENDIF is an error of its own for the handler (+10).
  Load(
      "@ASSIGN Size = 0\r\n"
      "@SETERRORHANDLER Handler\r\n"
      "@ASSIGN Lieferung = ENCODEDATE(29, 2, 2023)\r\n"
      "@IF ENCODEDATE(29, 2, 2023) > 0\r\n"
      "@ASSIGN Size = Size + 100\r\n"
      "@ENDIF\r\n"
      "@ASSIGN Size = Size + 1\r\n"
      "@ASSIGN Lieferung = ENCODEDATE(28, 2, 2023)\r\n"
      "@DO D1\r\n");
  EXPECT_EQ(Run(""), "DIALOG,1,D1,,NORMAL,");
  EXPECT_EQ(StatusAndValue(server_, "Size"), "0 \"131\"");
  EXPECT_EQ(StatusAndValue(server_, "Lieferung"), "0 \"2023-02-28\"");
  EXPECT_EQ(Run("ACTION=OK"), "END,1");
}

TEST_F(RefusedValuesTest, WithoutAHandlerAnImpossibleDateIsAnErrorStopNotTheEnd) {
  Load("@ASSIGN Lieferung = ENCODEDATE(29, 2, 2023)\r\n@DO D1\r\n");
  const std::string out = Run("");
  EXPECT_TRUE(out.starts_with("ERROR,")) << out;
}

}  // namespace
}  // namespace kq::com
