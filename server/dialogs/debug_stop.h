// The debug stop: the text that a Basic-like MSGBOX shows through the client.
#pragma once

#include <string>

namespace kq {
struct tKqinstance;
}

namespace kq::dialogs {

// "DEBUG," followed by the text, with the extra text and a separator before it
// when the extra text is not blank. While a client callback object is
// registered the text goes to its RunCallBack (kind 2) instead. The answer is
// not examined.
void SendDebugStop(tKqinstance& kq, const std::string& text, const std::string* extra = nullptr);

}  // namespace kq::dialogs
