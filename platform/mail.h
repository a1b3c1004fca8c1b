// Sending one plain-text message through SMTP (libcurl) for SENDMAIL. The
// settings come from the "Mail" section of the engine's INI file; failures
// carry the Simple MAPI result numbers the procedures see.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kq::platform {

class IniFile;

// Simple MAPI results.
inline constexpr uint32_t MAPI_SUCCESS = 0;
inline constexpr uint32_t MAPI_E_FAILURE = 2;
inline constexpr uint32_t MAPI_E_LOGIN_FAILURE = 3;
inline constexpr uint32_t MAPI_E_INVALID_MESSAGE = 17;
inline constexpr uint32_t MAPI_E_NETWORK_FAILURE = 23;
inline constexpr uint32_t MAPI_E_INVALID_RECIPS = 25;

struct MailSettings {
  std::string url;   // "smtp://host:port" or "smtps://host"
  std::string from;  // the sender's address
  std::string user;  // empty: no log-on
  std::string password;
  bool startTls = false;  // require STARTTLS on a plain smtp:// connection
};

// Keys URL, From, User, Password and StartTLS of the section "Mail". False
// when the URL or the sender is missing.
bool ReadMailSettings(const IniFile& ini, MailSettings& settings);

struct MailMessage {
  std::string to;  // one address
  std::string subject;
  std::string text;  // Windows-1252; line ends become CR LF
};

// An address or subject holding CR, LF or NUL would add header lines of its
// own: refused. An address also may not be empty or hold "<", ">" or blanks.
bool IsSafeMailAddress(std::string_view address);
bool IsSafeMailSubject(std::string_view subject);

// The message as it goes over the wire: From ("KqServer" and the sender),
// To, Subject (encoded when it is not plain ASCII), Date, MIME headers, an
// empty line and the text.
std::string ComposeMailMessage(const MailSettings& settings, const MailMessage& message);

// Sends the message; MAPI_SUCCESS or a MAPI result. Nothing of the settings
// (the password least of all) goes to any log.
uint32_t SendMailMessage(const MailSettings& settings, const MailMessage& message);

}  // namespace kq::platform
