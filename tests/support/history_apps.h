// Applications for the tests of a consultation's history (BACK, a cleared
// answer, a reset, a new pass, a restored state log, a session): each comes
// with the answers a host gives at each of its stops on the way straight
// through, so that a test can run it straight on a fresh object and compare
// another object's way to the same point with it. Engine text is
// Windows-1252: "Gr\xFCn" is Grün.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "server/dialogs/dialog_def.h"
#include "server/kb/items/item_id.h"
#include "tests/support/block_writer.h"

namespace kq::testing {

// SetValue(item, value); an empty value clears the item.
struct HistoryAnswer {
  std::string item;
  std::string value;
};

struct HistoryApp {
  std::string name;
  std::string bytes;  // the application file
  // Read by GetValue at every point the tests compare.
  std::vector<std::string> items;
  // The answers given at each stop before it is confirmed with OK, stop by
  // stop; confirming the last one ends the run.
  std::vector<std::vector<HistoryAnswer>> pages;
  // An answer of page `clearPage` that the clearing tests first give with
  // `clearFirst`, clear, and (or not) give again.
  size_t clearPage = 0;
  std::string clearItem;
  std::string clearFirst;
};

// The example configurator; the camping kit whose MainAgenda walks the
// hierarchy Packing (four nodes) between its dialogs; the order whose first
// dialog's exit procedure stamps Upd = 100; and the order whose first dialog
// shows only a text, while the host answers items no control is tied to.
HistoryApp ExampleHistoryApp();
HistoryApp PackingHistoryApp();
HistoryApp ExitProcedureHistoryApp();
HistoryApp HostAnswersHistoryApp();

// The building blocks of these applications, for tests that write their own.
void AddListObject(ApplicationWriter& app, int32_t id, const std::string& name,
                   std::initializer_list<std::pair<std::string, int32_t>> values,
                   bool multi = false);
void AddNumberObject(ApplicationWriter& app, int32_t id, const std::string& name,
                     int32_t decimals = 0);
void AddDateObject(ApplicationWriter& app, int32_t id, const std::string& name);
// A boolean node that a hierarchy walk always selects.
void AddSelectedNode(ApplicationWriter& app, int32_t id, const std::string& name,
                     std::vector<kb::TItemId> children = {});
// A control of a dialog tied to an item through the key its kind reads.
struct DialogTie {
  uint8_t kind;
  int32_t item;
};
DialogTie ListOf(int32_t item);
DialogTie NumberOf(int32_t item);
DialogTie DateOf(int32_t item);
// A dialog with a line of text, its controls one under the other, and OK;
// `onExit` names its exit procedure (0: none).
dialogs::TDialogDef TextAndOkDialog(const std::string& name, const std::string& text,
                                    std::initializer_list<DialogTie> ties, int32_t onExit = 0);

// Value names with accents, as the engine holds them.
inline constexpr char kGruen[] = "Gr\xFCn";  // Grün
inline constexpr char kWeiss[] = "Wei\xDF";  // Weiß

}  // namespace kq::testing
