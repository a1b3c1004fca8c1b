// Mail through SMTP, against the loopback sink: the settings section, the
// headers of the message, refused header injection and the MAPI results.
#include "platform/mail.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/ini_file.h"
#include "tests/support/smtp_sink.h"

namespace kq::platform {
namespace {

MailSettings SinkSettings(const kq::testing::SmtpSink& sink) {
  MailSettings s;
  s.url = sink.Url();
  s.from = "engine@example.invalid";
  return s;
}

TEST(MailTest, ReadsTheMailSection) {
  IniFile ini("");
  ini.Parse(
      "[mail]\nurl=smtp://127.0.0.1:2525\nFrom=kq@example.invalid\nUser=kq\nPassword=\"s3cret\"\n"
      "StartTLS=1\n");
  MailSettings s;
  ASSERT_TRUE(ReadMailSettings(ini, s));
  EXPECT_EQ(s.url, "smtp://127.0.0.1:2525");
  EXPECT_EQ(s.from, "kq@example.invalid");
  EXPECT_EQ(s.user, "kq");
  EXPECT_EQ(s.password, "s3cret");
  EXPECT_TRUE(s.startTls);
  IniFile empty("");
  empty.Parse("[Mail]\nURL=smtp://x\n");  // no sender
  EXPECT_FALSE(ReadMailSettings(empty, s));
}

TEST(MailTest, RefusesWhatWouldAddHeaderLines) {
  struct Case {
    std::string text;
    bool address, subject;
  } cases[] = {
      {"a@example.invalid", true, true},
      {"a@example.invalid\r\nBcc: b@example.invalid", false, false},
      {"a\n", false, false},
      {"a\r", false, false},
      {std::string("a\0b", 3), false, false},
      {"", false, true},
      {"a b", false, true},
      {"a>, <b", false, true},
      {"caf\xE9 \t ok", false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsSafeMailAddress(c.text), c.address) << c.text;
    EXPECT_EQ(IsSafeMailSubject(c.text), c.subject) << c.text;
  }
}

TEST(MailTest, SendsOneMessageWithItsHeaders) {
  kq::testing::SmtpSink sink;
  MailMessage m{"someone@example.invalid", "Order 42", "Line one\nLine two\r\n.dot line"};
  ASSERT_EQ(SendMailMessage(SinkSettings(sink), m), MAPI_SUCCESS);
  const auto messages = sink.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].from, "<engine@example.invalid>");
  EXPECT_EQ(messages[0].recipients, (std::vector<std::string>{"<someone@example.invalid>"}));
  const std::string& data = messages[0].data;
  for (const char* header :
       {"From: \"KqServer\" <engine@example.invalid>\r\n", "To: <someone@example.invalid>\r\n",
        "Subject: Order 42\r\n", "MIME-Version: 1.0\r\n",
        "Content-Type: text/plain; charset=windows-1252\r\n"})
    EXPECT_NE(data.find(header), std::string::npos) << header;
  EXPECT_NE(data.find("\r\nDate: "), std::string::npos);
  // Line ends become CR LF; a leading dot survives the transfer.
  EXPECT_NE(data.find("\r\n\r\nLine one\r\nLine two\r\n.dot line\r\n"), std::string::npos) << data;
}

TEST(MailTest, AnyOtherSubjectIsEncoded) {
  MailSettings s;
  s.from = "e@example.invalid";
  const std::string text = ComposeMailMessage(s, {"a@example.invalid", "Caf\xE9", "x"});
  EXPECT_NE(text.find("Subject: =?windows-1252?B?Q2Fm6Q==?=\r\n"), std::string::npos) << text;
}

TEST(MailTest, FailuresGiveMapiResults) {
  kq::testing::SmtpSink sink;
  const MailSettings settings = SinkSettings(sink);
  EXPECT_EQ(SendMailMessage(settings, {"a@example.invalid\r\nBcc: x@example.invalid", "s", "t"}),
            MAPI_E_INVALID_RECIPS);
  EXPECT_EQ(SendMailMessage(settings, {"a@example.invalid", "s\r\nBcc: x@example.invalid", "t"}),
            MAPI_E_INVALID_MESSAGE);
  EXPECT_EQ(SendMailMessage(MailSettings{}, {"a@example.invalid", "s", "t"}), MAPI_E_LOGIN_FAILURE);
  EXPECT_TRUE(sink.Messages().empty());
  EXPECT_EQ(sink.Conversation(), "");

  kq::testing::SmtpSink refusing({.advertiseAuth = false, .refuseRecipients = true});
  EXPECT_NE(SendMailMessage(SinkSettings(refusing), {"a@example.invalid", "s", "t"}), MAPI_SUCCESS);
  EXPECT_TRUE(refusing.Messages().empty());
}

TEST(MailTest, LogsOnWhenTheServerOffersIt) {
  kq::testing::SmtpSink sink({.advertiseAuth = true});
  MailSettings settings = SinkSettings(sink);
  settings.user = "kq";
  settings.password = "s3cret";
  ASSERT_EQ(SendMailMessage(settings, {"a@example.invalid", "s", "t"}), MAPI_SUCCESS);
  EXPECT_NE(sink.Conversation().find("AUTH "), std::string::npos);
  EXPECT_EQ(sink.Messages().size(), 1u);
}

}  // namespace
}  // namespace kq::platform
