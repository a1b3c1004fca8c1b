// The embedded entry points of the server object.
#include "server/com/xserver_embedded.h"

#include <string_view>

#include "platform/text_case.h"
#include "server/com/server_state.h"
#include "server/com/xserver.h"

namespace kq::com {
namespace {

// Cuts every byte up to and including the space, so tabs and line ends go too. The cast to
// unsigned char matters: where char is signed, letters above 0x7F would compare as negative and be
// cut as well.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

std::string NextField(std::string& text) {
  std::string field;
  NextEmbeddedField(text, field);
  return field;
}

}  // namespace

void NextEmbeddedField(std::string& text, std::string& field) {
  size_t comma = text.find(',');
  std::string_view all(text);
  // With no comma, substr takes the whole text. The field is filled before `text` is assigned,
  // because `all` is a view into `text`.
  field = platform::UpperCase(Trim(all.substr(0, comma)));
  text = comma == std::string::npos ? std::string() : std::string(Trim(all.substr(comma + 1)));
}

std::string EmbeddedLoadAnswer(int16_t status) {
  switch (status) {
    case 0:
      return "OK";
    case -10:
      return "ERROR:Invalid filename";
    case -11:
      return "ERROR:File not found";
    case -12:
      return "ERROR:Not a valid application file";
    case -13:
      return "ERROR:Error in application file";
    default:
      return "ERROR:Cannot start application";
  }
}

// With client version 1, "DIALOG,7,main" skips the 7 and gives "DIALOG:MAIN"; with version 0 the
// same stop would give "DIALOG:7".
std::string EmbeddedStopAnswer(const std::string& stop, int32_t clientVersion) {
  std::string rest = stop;
  const std::string verb = NextField(rest);
  if (verb == "DIALOG") {
    if (clientVersion >= 1) NextField(rest);  // the dialog's sequence number
    return "DIALOG:" + NextField(rest);
  }
  if (verb == "END") return rest.empty() ? "END" : "END:" + NextField(rest);
  if (verb == "REPORT") return "REPORT:" + NextField(rest);
  if (verb == "DISPCONFIG") return "DISPCONFIG";
  // `rest` goes out as it stands, with its case and commas kept, since a message may contain both.
  if (verb == "DEBUG" || verb == "ERROR" || verb == "PAUSE") return verb + ":" + rest;
  return {};
}

platform::Variant XServer::emb_Load(const std::string& aFileName) {
  return platform::Variant::FromString(
      EmbeddedLoadAnswer(LoadApplication(kEmbeddedClientKind, aFileName, false)));
}

platform::Variant XServer::emb_Go() {
  if (!Server(*kq_).loaded) return platform::Variant::FromString(kEmbeddedNotLoaded);
  std::string answer;
  // An empty answer means a stop the host does not see, so the run is resumed until one has an
  // answer. `stop` starts empty on each turn.
  while (answer.empty()) {
    std::string stop;
    Run("ACTION=OK", stop);
    answer = EmbeddedStopAnswer(stop, Server(*kq_).clientVersion);
  }
  return platform::Variant::FromString(answer);
}

platform::Variant XServer::emb_UnLoad() {
  if (!Server(*kq_).loaded) return platform::Variant::FromString(kEmbeddedNotLoaded);
  UnloadApplication();
  return platform::Variant::FromString("OK");
}

}  // namespace kq::com
