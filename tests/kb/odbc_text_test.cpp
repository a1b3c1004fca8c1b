// Connection texts: building them from parts, and finding and hiding the
// password in them.
#include "server/kb/runtime/odbc_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kq::kb {
namespace {

TEST(OdbcConnectionTextTest, ValuesAreQuotedAndBadSourceNamesRefused) {
  struct Case {
    std::string dsn, password, user, text;  // text empty: refused
  };
  std::vector<Case> cases = {
      {"Sales", "", "", "DSN=Sales;PWD={};UID={}"},
      {"Sales", "S3cret", "admin", "DSN=Sales;PWD={S3cret};UID={admin}"},
      {"My Sales-2", "a;DSN=Other", "b", "DSN=My Sales-2;PWD={a;DSN=Other};UID={b}"},
      {"Sales", "x}y", "{u}", "DSN=Sales;PWD={x}}y};UID={{u}}}"},
      {"Sales;DRIVER=x", "", "", ""},
      {std::string("Sa\0les", 6), "", "", ""},
      {"Sales", std::string("p\0w", 3), "", ""},
  };
  for (char forbidden : std::string("[]{}(),;?*=!@\\"))
    cases.push_back({std::string("Sa") + forbidden + "les", "", "", ""});
  for (const Case& c : cases) {
    std::string text = "left over";
    EXPECT_EQ(OdbcConnectionText(c.dsn, c.password, c.user, text), !c.text.empty()) << c.dsn;
    EXPECT_EQ(text, c.text) << c.dsn;
  }
}

TEST(OdbcConnectionTextTest, PasswordIsFoundAsTheDriverManagerReadsIt) {
  struct Case {
    std::string text, password;
  };
  const Case cases[] = {
      {"DSN=Sales", ""},
      {"DSN=Sales;PWD=secret;UID=me", "secret"},
      {"DSN=Sales;pwd = secret ;UID=me", "secret"},
      {"DSN=Sales;UID={a;PWD=fake};PWD={x}}y;z}", "x}y;z"},
      {"PWD=last", "last"},
      {"DSN=Sales;PWD=", ""},
      {"DSN=Sales;PWD={unterminated", "unterminated"},
      {"garbage without keywords", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(OdbcConnectionPassword(c.text), c.password) << c.text;

  // Every text built from parts gives its password back.
  for (std::string password : {"", "plain", "a;b", "x}y", "{z}"}) {
    std::string text;
    ASSERT_TRUE(OdbcConnectionText("Sales", password, "me", text));
    EXPECT_EQ(OdbcConnectionPassword(text), password) << text;
  }
}

// The password goes wherever it stands as a word of its own or quoted; the
// words around it, and other words that merely hold its letters, stay.
TEST(OdbcConnectionTextTest, HiddenPasswordIsMaskedAsAWordNeverInsideOne) {
  const struct {
    const char* text;
    const char* password;
    const char* shown;
  } cases[] = {
      {"bad login pw for PWD=pw;pwpw", "pw", "bad login **** for PWD=****;pwpw"},
      {"[unixODBC][Driver Manager]Data source name not found", "a",
       "[unixODBC][Driver Manager]Data source name not found"},
      {"user 'a' refused: a", "a", "user '****' refused: ****"},
      {"password \"S3cr3t!\" wrong", "S3cr3t!", "password \"****\" wrong"},
      {"DSN=x;PWD={a}}b};UID={me}", "a}b", "DSN=x;PWD=****;UID={me}"},
      {"DSN=x;PWD={se cret};UID={me}", "se cret", "DSN=x;PWD=****;UID={me}"},
      {"Caf\xE9 pw\xE9", "pw", "Caf\xE9 pw\xE9"},  // a Windows-1252 letter is a word's
      {"x_pw pw_x 2pw pw2", "pw", "x_pw pw_x 2pw pw2"},
      {"login !! failed", "!!", "login **** failed"},
      {"nothing to hide", "", "nothing to hide"},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    HideOdbcPassword(text, c.password);
    EXPECT_EQ(text, c.shown) << c.text;
  }
}

// Messages shaped like the driver manager's: the password goes only where it
// stands as a word of its own (between blanks, connection-text delimiters,
// quotes or the message's ends). Punctuation and blanks of the driver's own
// words stay, whatever the password is made of.
TEST(OdbcConnectionTextTest, PasswordOfPunctuationOrBlanksLeavesTheDriversWordsAlone) {
  const std::string notFound =
      "[unixODBC][Driver Manager]Data source name not found and no default driver specified";
  const struct {
    const char* password;
    std::string text;
    std::string shown;
  } cases[] = {
      {"S3cret", notFound, notFound},
      {"S3cret", "Login failed for S3cret: DSN=Sales;PWD={S3cret};UID={me}",
       "Login failed for ****: DSN=Sales;PWD=****;UID={me}"},
      {"S3cret", "wrong password 'S3cret'", "wrong password '****'"},
      {"]", notFound, notFound},
      {"]", "[Sales] DSN=Sales;PWD={]};UID={me} ]", "[Sales] DSN=Sales;PWD=****;UID={me} ****"},
      {" ", notFound, notFound},
      {" ", "[unixODBC] bad login  DSN=Sales;PWD={ };UID={me}",
       "[unixODBC] bad login  DSN=Sales;PWD=****;UID={me}"},
      {"   ", "a   b", "a   b"},
      {"Data", notFound, notFound},
      {"Data", "[Driver Manager]Data source: Data refused",
       "[Driver Manager]Data source: **** refused"},
      {"Data", "DSN=Sales;PWD={Data};UID={Data user}", "DSN=Sales;PWD=****;UID={**** user}"},
      {"a=b", "bad login a=b; DSN=Sales;PWD={a=b};UID={me}",
       "bad login ****; DSN=Sales;PWD=****;UID={me}"},
      {"a=b", "xa=by", "xa=by"},
      {"p;q", "DSN=Sales;PWD={p;q};UID={me}", "DSN=Sales;PWD=****;UID={me}"},
      {"p;q", "[Driver]p;q[", "[Driver]p;q["},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    HideOdbcPassword(text, c.password);
    EXPECT_EQ(text, c.shown) << c.text;
  }
}

}  // namespace
}  // namespace kq::kb
