#include "server/proclang/language_state.h"

#include "server/kb/instance.h"

namespace kq::proclang {

void InitLanguageState(kb::tKqinstance& kq) {
  kq.language.stringResult.clear();
  kq.language.commandText.clear();
}

// The error handler survives a reset: only a new load clears it.
void ResetLanguageState(kb::tKqinstance& kq) { InitLanguageState(kq); }

void FreeLanguageState(kb::tKqinstance& kq) { kq.language = LanguageState{}; }

}  // namespace kq::proclang
