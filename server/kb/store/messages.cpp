/*
 * Keeps the engine's message texts in one constant sorted table and turns a number into its text,
 * with up to two parameters put in. Message does the binary search, and the presence test and the
 * formatter both go through it, so a number without a row gives an empty text everywhere instead
 * of an error. The table never changes at run time, so the functions share no mutable state and
 * need no order of calls. Views returned by a lookup point at string literals and stay valid for
 * the whole run.
 */
#include "server/kb/store/messages.h"

#include <algorithm>
#include <array>

namespace kq::kb {
namespace {

// Rows must stay in ascending number order, because the search in Message depends on it. The array
// size is written out, so it has to change together with the rows: one too large would leave
// trailing rows with number 0 and a null text, which breaks the order, and one too small does not
// compile.
struct CatalogueEntry {
  // Unique in the table, while texts are not: 65239 and 65264 both read "Unknown value", so a
  // number cannot be worked back from its text.
  int number;
  // Must not be null, since Message builds a string_view from it by looking for the terminating
  // NUL.
  const char* text;
};

// Sorted by number; 65125-65135 and 65280-65289 are unassigned.
constexpr std::array<CatalogueEntry, 155> kCatalogue = {{
    {65120, "Text"},
    {65121, "OK"},
    {65122, "Back"},
    {65123, "Exit"},
    {65124, "\r\nThe outcome of $1 is"},
    {65136, "or"},
    {65137, "is"},
    {65138, "Not"},
    {65139, "equal to"},
    {65140, "a sub-set of"},
    {65141, "a super-set of"},
    {65142, "overlaps"},
    {65143, "<None>"},
    {65144, "="},
    {65145, "<>"},
    {65146, "<"},
    {65147, "<="},
    {65148, ">"},
    {65149, ">="},
    {65150, "$1 has been executed"},
    {65151, "$1 has been displayed"},
    {65152, "Invalid fuzzy object tied point numeric"},
    {65153, "Parse Error"},
    {65154, "No Examples"},
    {65155, "Not a multi select list object"},
    {65156, "Chain error"},
    {65157, "Error"},
    {65158, "Case match has returned multiple values"},
    {65159, "SHARE$1.~~~"},
    {65160, "FST"},
    {65161, "SAV"},
    {65162, "Untitled"},
    {65163, "The outcome of $1"},
    {65164, "is $1"},
    {65165, "Given that"},
    {65166, "And"},
    {65167, "has been processed"},
    {65168, "User Escape"},
    {65169, "Comparison object does not have value"},
    {65170, "Invalid object in pattern rules"},
    {65171, "Error loading optimisation"},
    {65172, "Error assigning multiple values"},
    {65173, "Error: $1\r\nObject: $2"},
    {65174, "Outcome: $1"},
    {65175, "Error: $1\r\nProcedure: $2"},
    {65176, "Error: $1\r\nDialog: $2"},
    {65177, "Object: $1"},
    {65178, "No configuration"},
    {65179, "Error loading configuration"},
    {65180, "Error: $1\r\nObject: $2"},
    {65181, "Invalid object on configuration"},
    {65182, "Invalid fuzzy object tied numeric"},
    {65183, "Invalid fuzzy object tied numeric/array"},
    {65184, "No tree"},
    {65185, "Invalid tree label"},
    {65186, "Invalid object in tree"},
    {65187, "No value for object"},
    {65188, "No logical branch on tree"},
    {65189, "Tree has hit a CLASH outcome"},
    {65190, "Tree has hit an EMPTY outcome"},
    {65191, "Invalid object"},
    {65192, "Invalid outcome"},
    {65193, "Error capturing object"},
    {65194, "Error displaying report"},
    {65195, "Error loading procedure"},
    {65196, "Invalid object value"},
    {65197, "Error loading/displaying dialog"},
    {65198, "Error loading object"},
    {65199, "Tree has hit an INVALID outcome"},
    {65200, "Error : $1\r\n"},
    {65201, "Full node referencing required"},
    {65202, "Chain error : sub KQA ($1) not exported"},
    {65203, "Error chaining to : $1"},
    {65204, "ShellExec Error"},
    {65205, "Error sending MAPI message ($1)"},
    {65206, "Invalid comparitor"},
    {65207, ". expected"},
    {65208, "Uninitialised interface"},
    {65209, "Index out of bounds"},
    {65210, "Invalid instance value name"},
    {65211, "Duplicate instance value name"},
    {65212, "Unknown list value ($1)"},
    {65213, "Invalid numeric/date value ($1)"},
    {65214, "Cannot find matching NEXT command"},
    {65215, "Error loading knowledge object"},
    {65216, "Uninitialized parameter"},
    {65217, "Division by zero"},
    {65218, "Expression expected"},
    {65219, "Cannot find EndIf"},
    {65220, "Cannot find Wend"},
    {65221, "Cannot find EndSelect"},
    {65222, "Maximum number of while loops reached"},
    {65223, "Not within a while loop"},
    {65224, "Maximum number of for loops reached"},
    {65225, "Not within a for loop"},
    {65226, "Unknown control variable"},
    {65227, "Maximum number of repeat loops reached"},
    {65228, "Not within a repeat loop"},
    {65229, "Error suspending secondary thread"},
    {65230, "WinExec Error"},
    {65231, "Command error in procedure : $1\r\n"},
    {65232, "Bad file number"},
    {65233, "Wrong file mode"},
    {65234, "Error reading file"},
    {65235, "Invalid field number"},
    {65236, "Error in input file data"},
    {65237, "File write error"},
    {65238, "Not a multi select list knowledge object"},
    {65239, "Unknown value"},
    {65240, "User break"},
    {65241, "Error creating share file"},
    {65242, "Error releasing share file"},
    {65243, "Invalid database handle"},
    {65244, "Does not contain date data"},
    {65245, "Unknown command"},
    {65246, "Unknown variable"},
    {65247, "Invalid return value"},
    {65248, "Error during DDErequest"},
    {65249, "Error in returned data"},
    {65250, "Unknown type"},
    {65251, "Duplicate function name"},
    {65252, "Invalid function name"},
    {65253, "Cannot open DLL"},
    {65254, "Invalid number of params"},
    {65255, "Unknown DLL function"},
    {65256, "Does not contain numeric data"},
    {65257, "Error deleting file"},
    {65258, "Not an array"},
    {65259, "Not a list knowledge object"},
    {65260, "Invalid value number"},
    {65261, "Can't call WinHelp"},
    {65262, "Invalid entry in file (field $1)"},
    {65263, "Cannot create file"},
    {65264, "Unknown value"},
    {65265, "Command not allowed here"},
    {65266, "Out of range"},
    {65267, "Not a numeric type"},
    {65268, "Invalid name"},
    {65269, "Duplicate name"},
    {65270, "Cannot run object"},
    {65271, "Invalid Parameter"},
    {65272, "Not a string variable"},
    {65273, "Invalid CUD"},
    {65274, "Cannot open file : $1"},
    {65275, "Unknown object"},
    {65276, "Not within an if"},
    {65277, "Cannot initiate DDE conversation"},
    {65278, "Error during DDEexec"},
    {65279, "Error during DDEpoke"},
    {65290, "= expected"},
    {65291, "Invalid type"},
    {65292, "Syntax error"},
    {65293, "Not an knowledge object"},
    {65294, "Unsupported command"},
    {65295, "Error loading knowledge object"},
}};

}  // namespace

std::string_view Message(int number) {
  // Finds the first row whose number is not below the wanted one. For 65130 that is the row of
  // 65136; for 65300 it is end().
  auto it = std::lower_bound(kCatalogue.begin(), kCatalogue.end(), number,
                             [](const CatalogueEntry& e, int n) { return e.number < n; });
  // The end test comes first because end() must not be dereferenced. The number test then rejects
  // the gaps: 65130 landed on 65136, so the result is empty. A number below 65120 lands on the
  // first row and fails the same way.
  if (it == kCatalogue.end() || it->number != number) return {};
  return it->text;
}

// Relies on no row having an empty text; such a row would be reported as missing.
bool HasMessage(int number) {
  return !Message(number).empty();
}

// Counts rows, not the span of numbers: 65120 to 65295 covers 176 numbers, 21 of them are
// unassigned, and 155 remain.
size_t MessageCount() {
  return kCatalogue.size();
}

// The order of the two passes shows when `first` itself holds "$2": "Error: $1\r\nObject: $2"
// filled with "a$2" and "b" becomes "Error: ab\r\nObject: b". A "$1" inside `second` stays as it
// is, because the first pass is over by then.
std::string FillMessageParams(std::string_view message, std::string_view first,
                              std::string_view second) {
  std::string text(message);
  const std::string_view params[2] = {first, second};
  const char* placeholders[2] = {"$1", "$2"};
  for (int p = 0; p < 2; ++p) {
    // Search resumes after each insertion, so inserted text is never rescanned
    // for the same placeholder; the "$2" pass does see what "$1" brought in.
    size_t from = 0;
    // Only the two characters are compared, so "$10" filled with "x" gives "x0". The loop ends
    // because each match takes two characters out of the part still to be searched.
    while ((from = text.find(placeholders[p], from)) != std::string::npos) {
      text.replace(from, 2, params[p]);
      // Without this step a parameter that contains its own placeholder would be replaced forever.
      // In "is $1" filled with "$1x", the match is at 3 and the search goes on at 6, past the
      // inserted text.
      from += params[p].size();
    }
  }
  return text;
}

// Parameters left out are empty and their placeholders vanish, so 65164 alone gives "is ". For an
// unknown number the result is empty and the parameters are lost.
std::string FormatMessage(int number, std::string_view first, std::string_view second) {
  return FillMessageParams(Message(number), first, second);
}

}  // namespace kq::kb
