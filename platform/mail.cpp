/*
 * Sends one plain-text mail over SMTP and reports the outcome as a MAPI number. SendMailMessage
 * checks recipient, subject and settings first, has ComposeMailMessage build the whole message in
 * memory, and lets libcurl pull it out piece by piece through ReadUpload. ComposeMailMessage
 * copies both addresses in as they are and relies on its caller having checked them. The libcurl
 * functions are called through the table that Curl fills at run time.
 */
#include "platform/mail.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <type_traits>

#include "platform/ini_file.h"

namespace kq::platform {
namespace {

// Three bytes become four digits of six bits each: "Man" is 0x4D616E, cut into 19, 22, 5, 46,
// which gives "TWFu".
std::string Base64(std::string_view bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for texts shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t n =
        (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += kDigits[(n >> shift) & 63];
  }
  // One byte left over gives two digits and two pads ("M" becomes "TQ=="), two bytes give three
  // digits and one pad ("Ma" becomes "TWE=").
  if (i + 1 == bytes.size()) {
    const uint32_t n = uint8_t(bytes[i]) << 16;
    out += kDigits[(n >> 18) & 63];
    out += kDigits[(n >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
    out += kDigits[(n >> 18) & 63];
    out += kDigits[(n >> 12) & 63];
    out += kDigits[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

bool HasLineBreakOrNul(std::string_view text) {
  // The explicit length 3 keeps the NUL in the search set; without it the view would end before
  // the NUL.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// A subject of plain printable ASCII goes as it is; any other in the
// encoded-word form, so that no byte of it can be read as header syntax.
std::string SubjectHeader(std::string_view subject) {
  const bool plain = std::all_of(subject.begin(), subject.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 0x20 && u < 0x7F) || u == '\t';
  });
  if (plain) return std::string(subject);
  // The single byte 0xE9, for example, gives "=?windows-1252?B?6Q==?=".
  return "=?windows-1252?B?" + Base64(subject) + "?=";
}

// The time is taken in UTC, which is why the offset can be the fixed text +0000. Day and month
// names come from own tables because the header needs the English ones whatever the process locale
// is.
std::string DateHeader() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d +0000",
                kDays[utc.tm_wday % 7], utc.tm_mday, kMonths[utc.tm_mon % 12], utc.tm_year + 1900,
                utc.tm_hour, utc.tm_min, utc.tm_sec);
  return buffer;
}

// Every line end of the text (CR LF, CR or LF) as CR LF.
std::string WithCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      // Skips the LF of a CR LF pair so that the pair counts as one line end: "a\r\n\nb" has two
      // line ends, not three.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\r\n";
    } else if (text[i] == '\n') {
      out += "\r\n";
    } else {
      out += text[i];
    }
  }
  return out;
}

// Read position in a message that the caller owns; the string must stay alive and unchanged until
// the transfer ends.
struct Upload {
  const std::string* data;
  size_t offset = 0;
};

// Read callback for libcurl. With 100 bytes to send and room for 64 it returns 64, then 36, then
// 0, and the 0 tells libcurl that the message is complete.
size_t ReadUpload(char* buffer, size_t size, size_t count, void* user) {
  auto* upload = static_cast<Upload*>(user);
  const size_t room = size * count;
  const size_t n = std::min(room, upload->data->size() - upload->offset);
  std::memcpy(buffer, upload->data->data() + upload->offset, n);
  upload->offset += n;
  return n;
}

// libcurl is opened for the first message: a process that sends none (the
// desktop client, most applications) never loads it and its TLS stack.
struct CurlApi {
  // decltype takes the signatures from curl.h without calling the functions, so the table needs no
  // link to the library.
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
};

const CurlApi* Curl() {
  // The static's initializer runs once even when several threads arrive together. A failure is
  // kept as well: after one null, later calls return null without trying again.
  static const CurlApi* loaded = []() -> const CurlApi* {
    void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    static CurlApi api;
    auto find = [library](auto& function, const char* name) {
      function =
          reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(library, name));
      return function != nullptr;
    };
    if (!find(api.global_init, "curl_global_init") || !find(api.easy_init, "curl_easy_init") ||
        !find(api.easy_setopt, "curl_easy_setopt") ||
        !find(api.easy_perform, "curl_easy_perform") ||
        !find(api.easy_cleanup, "curl_easy_cleanup") ||
        !find(api.slist_append, "curl_slist_append") ||
        !find(api.slist_free_all, "curl_slist_free_all"))
      return nullptr;
    // Has to come before the first easy_init; inside the static's initializer it runs once and no
    // other thread can get the table earlier.
    api.global_init(CURL_GLOBAL_DEFAULT);
    return &api;
  }();
  return loaded;
}

}  // namespace

// Fills every field even when it returns false. A missing user or StartTLS is no failure, as both
// are optional.
bool ReadMailSettings(const IniFile& ini, MailSettings& settings) {
  settings.url = ini.ReadString("Mail", "URL", "");
  settings.from = ini.ReadString("Mail", "From", "");
  settings.user = ini.ReadString("Mail", "User", "");
  settings.password = ini.ReadString("Mail", "Password", "");
  settings.startTls = ini.ReadBool("Mail", "StartTLS", false);
  return !settings.url.empty() && !settings.from.empty();
}

bool IsSafeMailAddress(std::string_view address) {
  if (address.empty() || HasLineBreakOrNul(address)) return false;
  // The address is later placed between "<" and ">", so one of these characters inside would end
  // or split it.
  return address.find_first_of("<> \t") == std::string_view::npos;
}

bool IsSafeMailSubject(std::string_view subject) {
  return !HasLineBreakOrNul(subject);
}

std::string ComposeMailMessage(const MailSettings& settings, const MailMessage& message) {
  std::string out;
  out += "From: \"KqServer\" <" + settings.from + ">\r\n";
  out += "To: <" + message.to + ">\r\n";
  out += "Subject: " + SubjectHeader(message.subject) + "\r\n";
  out += "Date: " + DateHeader() + "\r\n";
  out += "MIME-Version: 1.0\r\n";
  out += "Content-Type: text/plain; charset=windows-1252\r\n";
  out += "Content-Transfer-Encoding: 8bit\r\n";
  out += "\r\n";
  out += WithCrLf(message.text);
  // A text without a final line end gets one. An empty text adds nothing here, since the empty
  // line after the headers already ends in CR LF.
  if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0) out += "\r\n";
  return out;
}

uint32_t SendMailMessage(const MailSettings& settings, const MailMessage& message) {
  // These checks run before libcurl is loaded, so a refused message costs no library load and no
  // connection.
  if (!IsSafeMailAddress(message.to)) return MAPI_E_INVALID_RECIPS;
  if (!IsSafeMailSubject(message.subject)) return MAPI_E_INVALID_MESSAGE;
  if (settings.url.empty() || !IsSafeMailAddress(settings.from)) return MAPI_E_LOGIN_FAILURE;

  const CurlApi* api = Curl();
  if (!api) return MAPI_E_FAILURE;
  CURL* curl = api->easy_init();
  if (!curl) return MAPI_E_FAILURE;
  // The payload, the upload state and the recipient list must outlive easy_perform, because
  // libcurl keeps only pointers to them.
  const std::string payload = ComposeMailMessage(settings, message);
  Upload upload{&payload};
  const std::string from = "<" + settings.from + ">";
  const std::string to = "<" + message.to + ">";
  curl_slist* recipients = api->slist_append(nullptr, to.c_str());

  api->easy_setopt(curl, CURLOPT_URL, settings.url.c_str());
  api->easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
  api->easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
  api->easy_setopt(curl, CURLOPT_READFUNCTION, ReadUpload);
  api->easy_setopt(curl, CURLOPT_READDATA, &upload);
  // Numeric options are passed as long because easy_setopt is variadic and reads a long; a plain
  // int would not match.
  api->easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  // Keeps libcurl from using signals for its timeouts, which would disturb a process with several
  // threads.
  api->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Seconds: up to 15 for connecting, and 60 for the whole transfer including the connecting.
  api->easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
  api->easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  // A URL with another scheme, such as file or http, makes easy_perform fail and ends as
  // MAPI_E_FAILURE.
  api->easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  if (!settings.user.empty()) {
    api->easy_setopt(curl, CURLOPT_USERNAME, settings.user.c_str());
    api->easy_setopt(curl, CURLOPT_PASSWORD, settings.password.c_str());
  }
  // CURLUSESSL_ALL makes the transfer fail when TLS cannot be had, instead of going on in plain
  // text; that failure is reported as MAPI_E_LOGIN_FAILURE below.
  if (settings.startTls) api->easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));

  const CURLcode rc = api->easy_perform(curl);
  // Freed only after the transfer, since the handle uses the list without copying it.
  api->slist_free_all(recipients);
  api->easy_cleanup(curl);
  switch (rc) {
    case CURLE_OK:
      return MAPI_SUCCESS;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      return MAPI_E_NETWORK_FAILURE;
    case CURLE_LOGIN_DENIED:
    case CURLE_USE_SSL_FAILED:
      return MAPI_E_LOGIN_FAILURE;
    // Whatever is neither a network nor a log-on failure lands here, a certificate that does not
    // verify for instance.
    default:
      return MAPI_E_FAILURE;
  }
}

}  // namespace kq::platform
