/*
 * Writes application files and plays whole consultations on them through a dispatch object,
 * recording the outcomes as text lines. WriteConsultationApps pairs each file with answers and
 * goals; RunConsultation takes one such pair and a seed, loads the file, loops over Run while
 * answering dialogs, then reads goals, explanation and log before unloading. The transcript is
 * shared by reference with Caller. A single random generator supplies the choices, so adding or
 * removing one draw can change the answers that follow it.
 */
#include "tests/support/consultation_driver.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

#include "platform/text_encoding.h"
#include "platform/variant.h"
#include "server/com/app_loader.h"
#include "server/com/xserver.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/usc_values.h"
#include "tests/support/example_app.h"
#include "tests/support/loan_app.h"
#include "tests/support/valid_values_fixtures.h"

namespace kq::testing {
namespace {

using platform::Variant;

// The one check after the write also covers a path that could not be opened, because writing to an
// unopened stream leaves it in the failed state.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// With %g at most six significant digits survive and trailing zeros go: 2.50 gives "2.5", while
// 1234567 gives "1.23457e+06".
std::string NumberText(double n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", n);
  return buf;
}

// The names behind a fixture's item and value ids, read from the file by the
// engine itself: the driver talks to its objects by name only.
ConsultationApp FixtureApp(const ValidValuesFixture& f, const std::string& file) {
  ConsultationApp app;
  app.name = f.name;
  app.file = file;
  app.answerBeforeRun = true;
  // This engine serves only to look up names in the file just written. It is unloaded before the
  // return, so the consultation itself starts on a separate object.
  com::XServer server;
  tKqinstance& kq = server.engine();
  if (com::LoadApplicationFile(kq, file) != 0) throw std::runtime_error("cannot load " + file);
  auto nameOf = [&](int32_t id) {
    kb::TItemRef ref;
    if (!kb::FindItemById(kq, {0, id, 0}, ref)) throw std::logic_error("no item " + f.name);
    return kb::GetItemEntry(kq, ref.item)->name;
  };
  for (const FixtureAnswer& a : f.answers) {
    SeededAnswer answer{nameOf(a.item), {}};
    if (a.numeric) {
      answer.values.push_back(NumberText(a.number));
    } else {
      kb::TItemRef ref;
      // The result needs no test here, since nameOf has already thrown if this id is missing.
      kb::FindItemById(kq, {0, a.item, 0}, ref);
      kb::ScopedObjectData obj(kq, ref);
      // Value ids of the fixtures are their positions; one of them answers.
      for (int32_t id : a.ids) answer.values.push_back(kb::GetUSCValueName(*obj.get(), id));
    }
    app.answers.push_back(std::move(answer));
  }
  for (int32_t goal : f.goals) app.goals.push_back(nameOf(goal));
  com::UnloadApplicationCore(kq);
  return app;
}

// The stop with the process-wide dialog sequence number taken out.
std::string WithoutSequence(const std::string& stop, uint32_t& last,
                            std::vector<std::string>& out) {
  if (stop.rfind("DIALOG,", 0) != 0) return stop;
  // The search starts at 7, the length of "DIALOG,", and so finds the comma that ends the number:
  // "DIALOG,17,Main,Colour" becomes "DIALOG,#,Main,Colour". A stop without that second comma is
  // returned as it came.
  const size_t end = stop.find(',', 7);
  if (end == std::string::npos) return stop;
  const uint32_t n = static_cast<uint32_t>(std::strtoul(stop.c_str() + 7, nullptr, 10));
  // A dialog shown again after an event keeps its number; a new one counts on.
  if (n < last)
    out.push_back("FAULT: dialog sequence " + std::to_string(n) + " after " + std::to_string(last));
  last = n;
  return "DIALOG,#" + stop.substr(end);
}

// A field of a stop, 0-based: of a DIALOG stop 2 is the dialog, 3 the item
// it asks (may be empty).
std::string Field(const std::string& stop, int n) {
  // Each round moves `at` just past the next comma. For field 3 of "DIALOG,#,Main,Colour" it goes
  // 7, 9, 14 and yields "Colour". On the last field find returns npos, and substr cuts the
  // oversized length at the end of the text. A field beyond the last gives an empty string.
  size_t at = 0;
  for (int field = 0; field < n; ++field) {
    at = stop.find(',', at);
    if (at == std::string::npos) return {};
    ++at;
  }
  return stop.substr(at, stop.find(',', at) - at);
}

// Holds a plain pointer and a reference, so it must not outlive the server object or the
// transcript it writes to.
struct Caller {
  platform::IDispatch* server;
  std::vector<std::string>& lines;

  Variant Call(std::string_view name, std::vector<Variant> args = {}) {
    return platform::InvokeByName(server, name, platform::DISPATCH_METHOD, std::move(args));
  }
  static Variant Text(const std::string& s) { return Variant::FromText(platform::StringToWide(s)); }

  void Answer(const SeededAnswer& a, const std::string& value) {
    // With bySelection the value must be a decimal position, because std::stoi throws on any other
    // text; "1" is passed on as the integer 1.
    const int16_t status =
        a.bySelection
            ? Call("SetUSCselection", {Text(a.item), Variant::FromInt32(std::stoi(value))}).int16()
            : Call("SetValue", {Text(a.item), Text(value)}).int16();
    lines.push_back(std::string(a.bySelection ? "SetUSCselection " : "SetValue ") + a.item + "=" +
                    value + " -> " + std::to_string(status));
  }
  void NameToText(std::string_view member, const std::string& name) {
    std::u16string out;
    const int16_t status = Call(member, {Text(name), Variant::RefText(&out)}).int16();
    lines.push_back(std::string(member) + " " + name + " -> " + std::to_string(status) + " " +
                    platform::WideToString(out));
  }
};

}  // namespace

std::vector<ConsultationApp> WriteConsultationApps(const std::string& folder) {
  std::vector<ConsultationApp> apps;

  ConsultationApp example;
  example.name = "example";
  example.file = folder + "/example.kqa";
  WriteFile(example.file, ExampleApplication().Build());
  example.answers = {{"BikeType", {"Racing", "Mountain", "City"}},
                     {"WheelSize", {"26 inch", "28 inch"}},
                     {"Brakes", {"Rim brakes", "Disc brakes", "Coaster brake"}},
                     {"FrameSize", {"48", "52", "56"}},
                     {"FrameColour", {"Red", "Green", "Blue", "Black"}},
                     {"Distance", {"3", "12"}}};
  example.goals = {"WheelSize", "Brakes", "BikeType"};
  apps.push_back(example);

  ConsultationApp loan;
  loan.name = "loan";
  loan.file = folder + "/loan.kqa";
  WriteFile(loan.file, LoanRunApplication().Build().Build());
  loan.answers = {{"Income", {"12000", "45000", "90000"}}, {"Job Title", {"0", "1", "2"}, true}};
  loan.goals = {"Loan", "Employment"};
  apps.push_back(loan);

  // Files are numbered rather than named after the fixture, giving fixture0.kqa, fixture1.kqa and
  // so on.
  int n = 0;
  for (const ValidValuesFixture& f : AllValidValuesFixtures()) {
    const std::string file = folder + "/fixture" + std::to_string(n++) + ".kqa";
    WriteFile(file, f.app.Build());
    apps.push_back(FixtureApp(f, file));
  }
  return apps;
}

std::vector<std::string> RunConsultation(platform::IDispatch* server, const ConsultationApp& app,
                                         uint32_t seed) {
  std::vector<std::string> lines;
  Caller c{server, lines};
  // The standard fixes the sequence of minstd_rand, so a seed gives the same draws on each
  // platform. A std distribution would not promise that, which is why the draws are reduced with %
  // below.
  std::minstd_rand rng(seed);
  // `values` must not be empty, or the remainder would divide by zero. With three values a draw of
  // 7 picks index 1, the second one.
  auto pick = [&](const SeededAnswer& a) { return a.values[rng() % a.values.size()]; };
  auto readGoals = [&] {
    for (const std::string& goal : app.goals) {
      const int16_t status = c.Call("CalcValidValues", {Caller::Text(goal)}).int16();
      lines.push_back("CalcValidValues " + goal + " -> " + std::to_string(status));
      c.NameToText("GetValidValues", goal);
    }
  };

  platform::PutByName(server, "ClientVersion", Variant::FromInt32(10));
  platform::PutByName(server, "StateLogging", Variant::FromBool(true));
  const int16_t loaded = c.Call("LoadApplication", {Caller::Text("BREMO"), Caller::Text(app.file),
                                                    Variant::FromBool(false)})
                             .int16();
  lines.push_back("LoadApplication " + app.name + " -> " + std::to_string(loaded));
  // After a failed load the transcript is this one line, and UnloadApplication is not called.
  if (loaded != 0) return lines;

  if (app.answerBeforeRun) {
    for (const SeededAnswer& a : app.answers) c.Answer(a, pick(a));
    readGoals();
  }
  // Starting at zero lets the first dialog carry any number, as other objects may already have
  // advanced the count.
  uint32_t sequence = 0;
  std::string reply;
  // Bounded: a dialog that keeps asking must not hold the test forever.
  for (int step = 0; step < 40; ++step) {
    std::u16string stopText;
    const int16_t status =
        c.Call("Run", {Caller::Text(reply), Variant::RefText(&stopText)}).int16();
    const std::string stop = WithoutSequence(platform::WideToString(stopText), sequence, lines);
    lines.push_back("Run " + reply + " -> " + std::to_string(status) + " " + stop);
    // Stops other than these and DIALOG fall through and are simply acknowledged with ACTION=OK on
    // the next Run.
    if (status != 0 || stop.rfind("END", 0) == 0 || stop.rfind("ERROR", 0) == 0) break;
    if (stop.rfind("DIALOG,", 0) == 0) {
      // The item the dialog asks is answered; each other answer is given or
      // left open by the seed.
      // What a client reads to build the dialog it shows.
      std::u16string design;
      const int16_t shown =
          c.Call("GetDialogInfo2", {Caller::Text(Field(stop, 2)), Variant::FromBool(false),
                                    Variant::FromBool(false), Variant::RefText(&design)})
              .int16();
      lines.push_back("GetDialogInfo2 -> " + std::to_string(shown) + " " +
                      platform::WideToString(design));
      const std::string asked = Field(stop, 3);
      for (const SeededAnswer& a : app.answers) {
        // The asked item is answered without drawing for the choice, because || stops at the first
        // true operand. Any other item costs one draw and is skipped when that is divisible by 3:
        // 9 skips it, 10 answers it. A change in what the engine asks therefore also shifts the
        // later draws.
        if (a.item == asked || rng() % 3 != 0) c.Answer(a, pick(a));
      }
      readGoals();
    }
    reply = "ACTION=OK";
  }
  // Reached after END, after an error and after the fortieth step alike, so a consultation that
  // went wrong still records its goals, explanation and log.
  for (const std::string& goal : app.goals) c.NameToText("GetValue", goal);
  std::u16string how;
  const int16_t explained =
      c.Call("GetHowText", {Variant::RefText(&how), Variant::FromBool(false)}).int16();
  lines.push_back("GetHowText -> " + std::to_string(explained) + " " + platform::WideToString(how));
  std::u16string log;
  const int16_t logged = c.Call("GetStateLog", {Variant::RefText(&log)}).int16();
  lines.push_back("GetStateLog -> " + std::to_string(logged) + " " + platform::WideToString(log));
  lines.push_back("UnloadApplication -> " + std::to_string(c.Call("UnloadApplication").int16()));
  return lines;
}

}  // namespace kq::testing
