// The answers of the embedded entry points (XServer::emb_Load, emb_Go,
// emb_UnLoad): a verb, ":" and an argument, for hosts that show no dialogs of
// their own.
#pragma once

#include <cstdint>
#include <string>

namespace kq::com {

// The client kind word emb_Load loads with: none of the listed kind words, so
// the kind code is "other" and the web-client and ActiveX flags stay clear.
inline constexpr char kEmbeddedClientKind[] = "EMBEDHOST";

inline constexpr char kEmbeddedNotLoaded[] = "ERROR:Application not loaded with emb_Load";

// The field before the first "," (all of `text` when there is none), trimmed
// and upper-cased; `text` keeps what follows the comma, trimmed (empty when
// there was no comma).
void NextEmbeddedField(std::string& text, std::string& field);

// emb_Load's answer for a load status.
std::string EmbeddedLoadAnswer(int16_t status);

// emb_Go's answer for a stop of Run: "DIALOG:name", "END", "END:arg",
// "REPORT:name", "DISPCONFIG", "DEBUG:", "ERROR:" or "PAUSE:" with the rest;
// empty for a stop the host does not see (the run goes on with "ACTION=OK").
// From client version 1 a DIALOG stop carries a sequence number first.
std::string EmbeddedStopAnswer(const std::string& stop, int32_t clientVersion);

}  // namespace kq::com
