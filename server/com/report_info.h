// What a report window shows: the text that answers an object report and the
// buttons a report definition offers.
#pragma once

#include <cstdint>
#include <string>

#include "server/kb/items/item_ref.h"

namespace kq {
struct tKqinstance;
}

namespace kq::kb {
struct TReportBlock;
}

namespace kq::com {

// The last 12 bytes of a report definition. A zero hide byte offers its
// button; howMode 0 is "HOW" and 4 "HOW_LIMITED"; printMode 0 is "PRINT" and
// 2 "PRINT_CONTINUE"; other modes offer no button.
struct TReportButtonSet {
  uint8_t hideOK = 0;
  uint8_t hideBack = 0;
  uint8_t hideExit = 0;
  uint8_t howMode = 0;
  uint8_t printMode = 0;
  uint8_t hideCopy = 0;
  uint8_t hideHelp = 0;
  uint8_t hideSave = 0;
  int32_t helpContext = 0;
};

TReportButtonSet ReportButtonsOf(const kb::TReportBlock& report);

// The offered buttons joined by "," in the order OK, BACK, EXIT, HOW, PRINT,
// COPY, SAVE, HELP:<context>; empty when none is offered.
std::string BuildReportButtonList(const TReportButtonSet& buttons);

// "\r\nThe outcome of <name> is " and the object's value: the selected names
// of a multi-select object ("<None>", "Red", "Red, Green And Blue"), the
// selected name of a single-select one, a date in the short date format or a
// number with the item's decimal places. False, with `text` untouched, when
// the reference names no object or the object has no value to tell.
bool DescribeObjectValue(tKqinstance& kq, const kb::TItemRef& ref, std::string& text);

}  // namespace kq::com
