/*
 * Keeps one text for the whole process behind a mutex and lets a host put its own clipboard in its
 * place. Callers fetch the clipboard in force through an atomic pointer, where null stands for the
 * built-in one.
 */
#include "platform/clipboard.h"

#include <atomic>
#include <mutex>
#include <optional>

namespace kq::platform {
namespace {

class TextClipboard : public Clipboard {
 public:
  bool GetText(std::string& text) override {
    std::lock_guard lock(mutex_);
    if (!text_) return false;
    text = *text_;
    return true;
  }
  void SetText(std::string_view text) override {
    std::lock_guard lock(mutex_);
    text_ = std::string(text);
  }

 private:
  std::mutex mutex_;
  // Unset differs from an empty text: after SetText with "" GetText succeeds.
  std::optional<std::string> text_;
};

std::atomic<Clipboard*> g_clipboard{nullptr};

}  // namespace

Clipboard& InProcessClipboard() {
  static TextClipboard clipboard;
  return clipboard;
}

void SetClipboard(Clipboard* clipboard) {
  g_clipboard.store(clipboard, std::memory_order_release);
}

Clipboard& CurrentClipboard() {
  Clipboard* c = g_clipboard.load(std::memory_order_acquire);
  return c ? *c : InProcessClipboard();
}

}  // namespace kq::platform
