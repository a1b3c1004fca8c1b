// The hourglass while the client works: shown for the life of the object and
// taken away when it goes, also when the work fails.
#pragma once

#include <QApplication>

namespace bremox::widgets {

class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { Restore(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
  // Ends the hourglass before the object goes (a window about to show).
  void Restore() {
    if (on_) QApplication::restoreOverrideCursor();
    on_ = false;
  }

 private:
  bool on_ = true;
};

}  // namespace bremox::widgets
