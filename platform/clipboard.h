// The clipboard of CLIPBOARDSETTEXT and CLIPBOARDGETTEXT. There is no desktop
// clipboard on this side: by default the text stays inside the process. A
// desktop host installs one of its own.
#pragma once

#include <string>
#include <string_view>

namespace kq::platform {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // False when the clipboard holds no text; `text` is then left as it was.
  virtual bool GetText(std::string& text) = 0;
  // Text is Windows-1252.
  virtual void SetText(std::string_view text) = 0;
};

// The in-process clipboard: empty until text is put on it.
Clipboard& InProcessClipboard();

// The process-wide clipboard; nullptr restores the in-process one. The caller
// keeps the object alive while it is installed.
void SetClipboard(Clipboard* clipboard);
Clipboard& CurrentClipboard();

}  // namespace kq::platform
