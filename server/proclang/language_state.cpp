/*
 * Manages the language slice of the engine record at init, reset, free and load, reaching it
 * through Language(kq) in each function.
 */
#include "server/proclang/language_state.h"

#include "server/kb/store/app_file_state.h"
#include "server/kb/store/app_options.h"

namespace kq::proclang {

void InitLanguageState(tKqinstance& kq) {
  LanguageState& language = Language(kq);
  language.stringResult.clear();
  language.commandText.clear();
}

// The error handler survives a reset: only a new load clears it.
void ResetLanguageState(tKqinstance& kq) {
  InitLanguageState(kq);
}

void FreeLanguageState(tKqinstance& kq) {
  // Assigning a fresh slice also lets go of the shared expression trees and seeds the random
  // generator anew, which init and reset do not.
  Language(kq) = LanguageState{};
}

void ClearErrorHandler(tKqinstance& kq) {
  kb::ClearItemId(Language(kq).errorHandlerId);
}

void ApplyLanguageOptions(tKqinstance& kq) {
  if (const kb::tAppOption* raise =
          kb::FindAppOption(kb::AppFile(kq).header.options, kb::kOptRaiseUnassignedErrors))
    Language(kq).raiseUnassigned = kb::GetOptionBoolean(*raise);
}

}  // namespace kq::proclang
