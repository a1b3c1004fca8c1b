/*
 * Answers message boxes without a window. CurrentNotifier hands out the installed notifier, or the
 * one that logs to standard error when none is set.
 */
#include "platform/notifier.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/text_encoding.h"

namespace kq::platform {
namespace {

class StderrNotifier : public Notifier {
 public:
  int MessageBox(std::string_view text, std::string_view caption, uint32_t flags) override {
    int answer = DefaultAnswer(flags);
    std::string line = "[message] " + Cp1252ToUtf8(caption) + ": " + Cp1252ToUtf8(text) + " -> " +
                       std::to_string(answer) + "\n";
    // Taken once the line is complete, so only the output itself is serialized.
    std::lock_guard lock(mutex_);
    std::fputs(line.c_str(), stderr);
    return answer;
  }

 private:
  std::mutex mutex_;
};

std::atomic<Notifier*> g_notifier{nullptr};

}  // namespace

// The low four bits pick the row, bits 8 to 11 the button: 0x104 gives row 4, button 1, so IDNO.
// Unknown values fall back to 0, and short rows repeat their last button.
int DefaultAnswer(uint32_t flags) {
  static const int kButtons[6][3] = {{IDOK, IDOK, IDOK},           {IDOK, IDCANCEL, IDCANCEL},
                                     {IDABORT, IDRETRY, IDIGNORE}, {IDYES, IDNO, IDCANCEL},
                                     {IDYES, IDNO, IDNO},          {IDRETRY, IDCANCEL, IDCANCEL}};
  uint32_t set = flags & 0xF;
  if (set > 5) set = 0;
  uint32_t def = (flags >> 8) & 0xF;
  if (def > 2) def = 0;
  return kButtons[set][def];
}

Notifier& LoggingNotifier() {
  static StderrNotifier n;
  return n;
}

void SetNotifier(Notifier* notifier) {
  // Release pairs with the acquire in CurrentNotifier, so another thread sees the notifier fully
  // built.
  g_notifier.store(notifier, std::memory_order_release);
}

Notifier& CurrentNotifier() {
  Notifier* n = g_notifier.load(std::memory_order_acquire);
  return n ? *n : LoggingNotifier();
}

}  // namespace kq::platform
