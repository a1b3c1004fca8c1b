// System items and the texts the engine composes for a client: HOW text,
// configuration-data text, expanded embedded texts, picture sizes, and the
// configuration-line members that have no data behind them in this engine.
#include <string>
#include <string_view>

#include "platform/hresult.h"
#include "platform/picture.h"
#include "platform/text_case.h"
#include "server/com/client_names.h"
#include "server/com/server_state.h"
#include "server/com/xserver.h"
#include "server/dialogs/dialog_state.h"
#include "server/inference/back_stack.h"
#include "server/inference/breakpoints.h"
#include "server/inference/how_text.h"
#include "server/kb/items/text_scan.h"
#include "server/kb/store/app_file_state.h"
#include "server/kb/store/app_options.h"
#include "server/kb/store/messages.h"
#include "server/proclang/embedded_text.h"

namespace kq::com {
namespace {

constexpr int kUntitledMessage = 65162;

// The application as a client names it: its header description, else its
// file name without the folder.
std::string ApplicationDescription(const tKqinstance& kq) {
  const kb::AppFileState& file = kb::AppFile(kq);
  if (kb::IsBlank(file.appFileName)) return {};
  if (!kb::IsBlank(file.header.title)) return file.header.title;
  if (file.appFileName == "*") return std::string(kb::Message(kUntitledMessage));
  const size_t slash = file.appFileName.find_last_of("\\/");
  return slash == std::string::npos ? file.appFileName : file.appFileName.substr(slash + 1);
}

// What an option gives as a system item. An option the application's list
// lacks gives an empty text; one of another type than its id says raises.
std::string OptionText(const kb::tAppOptions& options, int32_t id) {
  const kb::tAppOption* option = kb::FindAppOption(options, id);
  if (!option) return {};
  switch (id) {
    case kb::kOptInvalidColor:
    case kb::kOptIncompleteColor:
      return std::to_string(kb::GetOptionColor(*option));
    case kb::kOptShowCloseConfirmation:
    case kb::kOptShowLastSelectionMarkers:
      return kb::BoolToText(kb::GetOptionBoolean(*option));
    case kb::kOptDebugMode:
      return std::to_string(kb::GetOptionEnum(*option));
    default:
      return kb::GetOptionString(*option);
  }
}

}  // namespace

int16_t XServer::GetSystemItem(const std::string& aName, std::string& Value) {
  Value.clear();
  const std::string upper = platform::UpperCase(aName);
  if (upper == "APP_TYPE") {
    Value = "CONFIGURATOR";
    return 0;
  }
  tKqinstance& kq = *kq_;
  if (!Server(kq).loaded) return kStatusNotLoaded;
  const std::string_view key = kb::TrimBlanks(upper);
  const kb::tAppOptions& options = kb::AppFile(kq).header.options;
  const struct {
    std::string_view key;
    int32_t option;
  } kOptionItems[] = {
      {"VERSION", kb::kOptVersionInfo},
      {"EXITCONFIRM", kb::kOptShowCloseConfirmation},
      {"EXITTEXT", kb::kOptCloseConfirmationText},
      {"SHOWMARKERS", kb::kOptShowLastSelectionMarkers},
      {"FINALURL", kb::kOptFinalURL},
      {"INVALID_COLOR", kb::kOptInvalidColor},
      {"DEBUG_MODE", kb::kOptDebugMode},
      {"INCOMPLETE_COLOR", kb::kOptIncompleteColor},
      {"INCOMPLETE_MESSAGE", kb::kOptIncompleteMessage},
      {"INVALID_MESSAGE", kb::kOptInvalidMessage},
  };
  for (const auto& item : kOptionItems) {
    if (key != item.key) continue;
    Value = OptionText(options, item.option);
    return 0;
  }
  if (key == "HELP") {
    // The HELP statement of the running application wins over the option.
    const std::string& named = dialogs::Dialogs(kq).helpFile;
    Value = named.empty() ? OptionText(options, kb::kOptHelpFile) : named;
  } else if (key == "MENU_MODE" || key == "BKGND_BOM") {
    Value = "NO";
  } else if (key == "APP_DESC") {
    Value = ApplicationDescription(kq);
  } else if (key == "DLGEXITPROC") {
    Value = dialogs::Dialogs(kq).dialogExitProc;
  } else {
    return kStatusFailed;
  }
  return 0;
}

int16_t XServer::GetHowText(std::string& howText, bool isBrief) {
  tKqinstance& kq = *kq_;
  if (!Server(kq).loaded) return kStatusNotLoaded;
  inference::BuildHowText(kq, isBrief, howText, inference::HowRecordsShown::kHeldValues);
  return 0;
}

int16_t XServer::GetCUDstring(std::string& cudString, bool shortCUD) {
  tKqinstance& kq = *kq_;
  if (!Server(kq).loaded) return kStatusNotLoaded;
  cudString = inference::GetBackStackCUD(kq, shortCUD);
  return 0;
}

int16_t XServer::AddBreakpoint(const std::string& item) {
  tKqinstance& kq = *kq_;
  if (!Server(kq).loaded) return kStatusNotLoaded;
  // A longer name is cut to the 40 characters a breakpoint holds.
  inference::AddBreakpointItem(kq, item);
  return 0;
}

int16_t XServer::ExpandEmbeddedString(std::string& txt) {
  return ExpandEmbeddedString2(std::string(txt), txt);
}

int16_t XServer::ExpandEmbeddedString2(const std::string& inStr, std::string& outStr) {
  tKqinstance& kq = *kq_;
  if (!Server(kq).loaded) return kStatusNotLoaded;
  outStr = proclang::ExpandEmbeddedText(kq, inStr.c_str());
  return 0;
}

platform::Variant XServer::ExpandEmbeddedString3(const std::string& aStr) {
  std::string out;
  if (ExpandEmbeddedString2(aStr, out) != 0) out.clear();
  return platform::Variant::FromString(out);
}

int16_t XServer::GetBitmapSizeNT(int32_t Handle, int32_t& values) {
  const platform::PictureRef picture = platform::FindPicture(static_cast<uint32_t>(Handle));
  if (!picture)
    throw platform::OleException(
        platform::E_INVALIDARG,
        "GetBitmapSizeNT: " + std::to_string(Handle) + " is not the handle of a picture");
  // Rows of 24-bit pixels are padded to a multiple of 4 bytes. The picture
  // bounds keep the product well inside 32 bits.
  uint32_t width = picture->Width();
  while (width * 3 % 4 != 0) ++width;
  values = static_cast<int32_t>(picture->Height() * width * 3);
  return 0;
}

int16_t XServer::GetBitmapNT(int32_t, int32_t, int32_t, int32_t&, int32_t&, int32_t&) {
  throw platform::OleException(platform::E_NOTIMPL,
                               "GetBitmapNT is not supported: it would write pixels to an address "
                               "passed as a 32-bit integer");
}

int16_t XServer::GetRuntimeMenu(std::string& menu) {
  if (!Server(*kq_).loaded) return kStatusNotLoaded;
  menu.clear();
  return 0;
}

int16_t XServer::GetConfigLines(bool, int32_t&) {
  return Server(*kq_).loaded ? 0 : kStatusNotLoaded;
}

int16_t XServer::GetConfigLineType(bool, int32_t, int32_t& aType) {
  if (!Server(*kq_).loaded) return kStatusNotLoaded;
  aType = 0;
  return 0;
}

int16_t XServer::GetConfigLineName(bool, int32_t, std::string&) {
  return Server(*kq_).loaded ? kStatusFailed : kStatusNotLoaded;
}

int16_t XServer::GetConfigSubTreeItems(bool, int32_t, std::string&) {
  return Server(*kq_).loaded ? kStatusFailed : kStatusNotLoaded;
}

int16_t XServer::GetConfigLineIndent(bool, int32_t, int32_t&) {
  return Server(*kq_).loaded ? kStatusFailed : kStatusNotLoaded;
}

int16_t XServer::GetConfigLineListCount(bool, int32_t, int32_t&) {
  return Server(*kq_).loaded ? kStatusFailed : kStatusNotLoaded;
}

int16_t XServer::GetConfigLineParentName(bool, int32_t, std::string&) {
  return Server(*kq_).loaded ? kStatusFailed : kStatusNotLoaded;
}

int16_t XServer::GetConfigReport(std::string&) {
  // The report's flag is cleared by every load and nothing sets it.
  return Server(*kq_).loaded ? kStatusFailed : kStatusNotLoaded;
}

}  // namespace kq::com
