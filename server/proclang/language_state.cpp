#include "server/proclang/language_state.h"

#include "server/engine/instance.h"

namespace kq::proclang {

void InitLanguageState(tKqinstance& kq) {
  kq.language.stringResult.clear();
  kq.language.commandText.clear();
}

// The error handler survives a reset: only a new load clears it.
void ResetLanguageState(tKqinstance& kq) {
  InitLanguageState(kq);
}

void FreeLanguageState(tKqinstance& kq) {
  kq.language = LanguageState{};
}

}  // namespace kq::proclang
