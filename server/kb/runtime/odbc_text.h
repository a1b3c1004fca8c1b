// Connection texts for the ODBC driver manager: building one from parts with
// its values brace-quoted, and keeping the password out of anything the
// engine shows or logs. Both the procedures' connections and the object
// lookups use these.
#pragma once

#include <string>
#include <string_view>

namespace kq::kb {

// The connection text "DSN=<dsn>;PWD={<password>};UID={<user>}". Password and
// user are brace-quoted with "}" doubled, so that ";" or braces in them add no
// keyword. False for a data source name that ODBC forbids: one holding any of
// "[]{}(),;?*=!@\" or NUL.
bool OdbcConnectionText(std::string_view dataSource, std::string_view password,
                        std::string_view user, std::string& text);

// The value of the PWD keyword of a connection text (the keyword in any
// letter case; a braced value with "}}" read as "}"); empty without one.
std::string OdbcConnectionPassword(std::string_view connectionText);

// Replaces the password in `text` with "****" wherever it stands as a word
// of its own, bare or in the braces of a connection text: between blanks,
// connection-text delimiters (";", "=", braces), quotes or the text's ends.
// Drivers may echo the connection text in their messages. Touching anything
// else (a "]" or a blank of the driver's message, "Data" in "]Data") would
// garble the message and show which characters the password is made of. A
// password of blanks only is masked only in its braced form.
void HideOdbcPassword(std::string& text, std::string_view password);

}  // namespace kq::kb
