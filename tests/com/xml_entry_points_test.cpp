// RunXML and ValidateConfig on the typed server object: their replies byte
// for byte over small written applications and the example configurator.
#include "server/com/xml_entry_points.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/class_registry.h"
#include "platform/dispatch.h"
#include "platform/locale_settings.h"
#include "platform/text_encoding.h"
#include "platform/xml.h"
#include "server/com/server_class.h"
#include "server/com/server_object.h"
#include "server/com/server_state.h"
#include "server/com/xserver.h"
#include "server/com/xserver_embedded.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/store/array_record.h"
#include "server/kb/store/report_block.h"
#include "tests/com/run_app.h"
#include "tests/support/example_app.h"
#include "tests/support/temp_dir.h"

namespace kq::com {
namespace {

using namespace kq::testing;

// Drives RunXML and ValidateConfig through small applications built in memory and written to a
// temporary folder, then checks the text of the replies and what stays loaded in the engine. A
// test picks an agenda, the script the run follows, and sends a request naming the written file.
// The fixture's one server lives for a whole test, so an application kept by LAZYRELEASE carries
// over into the next call, and several tests depend on that order. The helpers that build expected
// replies put their text in unescaped, so callers pass it as the reply spells it. A few plain
// tests at the middle and end check the text helpers without a server.
enum : int32_t {
  kNote = 40,
  kPair = 41,
  kDelivery = 42,
  kColour = 43,
  kExtras = 44,
  kParts = 45,
  kGrid = 46
};

// The run application (Size, dialogs D1 to D3) with a text Note, a text
// array Pair of two rows, a 2 x 2 whole-number array Grid, a date Delivery, a list Colour (Red,
// DarkRed, Blue), a multi-select Extras (A, B, C) and a report Parts.
ApplicationWriter XmlApp(const std::string& agenda) {
  ApplicationWriter app = RunApplicationWriter(agenda);
  // Rows come before subKind and columns come last, so Grid's call (2, 1, 2) means two rows,
  // subKind 1 and two columns. Swapping the last two numbers would still compile.
  auto array = [&](int32_t id, const char* name, uint16_t rows, uint16_t subKind,
                   uint16_t columns = 1) {
    kb::TArrayRecord a;
    kb::InitArrayRecord(a);
    a.name = name;
    a.rows = rows;
    a.columns = columns;
    a.textLength = subKind == 0 ? 0 : 20;  // Note: one text of any length
    app.AddBlock(id, kb::kBlockArray, name, ArrayBytes(a), subKind);
  };
  array(kNote, "Note", 1, 0);
  array(kPair, "Pair", 2, 2);
  array(kGrid, "Grid", 2, 1, 2);
  app.AddBlock(kDelivery, kb::kBlockObject, "Delivery",
               ObjectRecordBytes(NewObject("Delivery", kb::kValueDate)),
               ObjectSubKind(kb::kValueDate));
  // The names go in the order given, and -1 is passed with each of them. DarkRed contains Red on
  // purpose, so a search for part of a name would be caught by the validation tests.
  auto list = [&](int32_t id, const char* name, std::vector<const char*> values, bool multi) {
    kb::TUSCObject obj = NewObject(name, kb::kValueList);
    for (const char* v : values) kb::AddUSCValue(obj, v, -1);
    app.AddBlock(id, kb::kBlockObject, name, ObjectRecordBytes(obj),
                 ObjectSubKind(kb::kValueList, multi));
  };
  list(kColour, "Colour", {"Red", "DarkRed", "Blue"}, false);
  list(kExtras, "Extras", {"A", "B", "C"}, true);
  kb::TReportBlock parts;
  parts.name = "Parts";
  // The report only has to exist as something an agenda can name; the tests look at the run
  // stopping on it, not at its text.
  parts.reportText = "Size: {Size}\r\n";
  app.AddBlock(kParts, kb::kBlockReport, parts.name, ReportBytes(parts));
  return app;
}

constexpr char kHead[] = "<?xml version=\"1.0\" ?>\r\n<KqKB>\r\n";

class XmlEntryPointsTest : public ::testing::Test {
 protected:
  // Tests may end with an application still loaded through LAZYRELEASE, so it is released here,
  // before the members are destroyed.
  void TearDown() override { server_.UnloadApplication(); }
  // Writing the same name again replaces the file, which lets a test swap its content between two
  // calls. The returned path is what a request has to carry.
  std::string Write(const std::string& name, const std::string& agenda) {
    return dir_.Write(name, XmlApp(agenda).Build().Build());
  }
  std::string RunXML(const std::string& request) {
    // The reply starts as "old" so that a call which returns 0 without writing its output fails
    // the comparison instead of passing as an empty reply.
    std::string out = "old";
    EXPECT_EQ(server_.RunXML(request, out), 0);
    return out;
  }
  // An empty reply is a real answer here, meaning that no item was found wanting, so the "old"
  // start matters even more than in RunXML. Because the application must be gone after each call,
  // two validations in a row never share engine state.
  std::string Validate(const std::string& input, const std::string& app,
                       const std::string& type = "XML") {
    std::string out = "old";
    EXPECT_EQ(server_.ValidateConfig(input, app, type, out), 0);
    EXPECT_FALSE(Loaded()) << "unloaded on every path";
    return out;
  }
  // Reads the engine's own state rather than asking an entry point, so the check does not depend
  // on the calls under test.
  bool Loaded() { return Server(server_.engine()).loaded; }
  // The text comes back in the engine's list form, in quotes: an item holding nothing gives two
  // quote characters, not an empty string.
  std::string GetValue(const std::string& name) {
    std::string value;
    server_.GetValue(name, value);
    return value;
  }
  // The error reply for an application and input lines already written.
  static std::string ErrorReply(const std::string& app, const std::string& inputLines,
                                const std::string& message) {
    // The parentheses make the first addition one of a literal and a std::string; without them two
    // character arrays would be added, which does not compile. INPUTS is written even with no
    // lines in it, and there is no OUTPUTS element in an error reply.
    return kHead + ("  <APPLICATION NAME=\"" + app + "\"/>\r\n  <INPUTS>\r\n") + inputLines +
           "  </INPUTS>\r\n  <ERROR DESCRIPTION=\"" + message + "\"/>\r\n</KqKB>";
  }

  // Declared before the server, so it is destroyed after it and the folder outlives the engine
  // that read from it.
  TempDir dir_;
  XServer server_;
};

TEST_F(XmlEntryPointsTest, RunXmlSetsInputsRunsToTheEndAndRepliesWithOutputs) {
  const std::string app = Write("run.kqa", "@DO D1\r\n@DO D2\r\n");
  // Element and attribute names in any case; "&amp;lt;" reaches the engine
  // as "<" (decoded by the parser and once more); the second Size entry takes
  // the first one's value; an empty value is listed but not set.
  const std::string reply = RunXML(
      "<?xml version=\"1.0\"?><!-- a request --><kqkb><lazyRelease/>"
      "<Application name=\"" +
      app +
      "\"/><INPUTS><item NAME=\"Size\" value=\" 7 \"/>"
      "<ITEM NAME=\"Note\" VALUE=\"x &amp;lt; y\"/><ITEM NAME=\"Size\" VALUE=\"9\"/>"
      "<ITEM NAME=\"Colour\" VALUE=\"\"/></INPUTS>"
      "<OUTPUTS><ITEM NAME=\"Size\"/><ITEM NAME=\"Note\"/><ITEM NAME=\"Note + '%'\"/>"
      "<ITEM NAME=\"NoSuchThing\"/></OUTPUTS></kqkb>");
  // The inputs are listed as they were taken, not as they were sent: " 7 " comes back trimmed and
  // the later Size shows 7 instead of 9. An output name may be an expression, so Note + '%' is
  // evaluated, and its percent sign is written as &#37; in both the name and the value. An output
  // the engine does not know gives an empty value, not an error.
  EXPECT_EQ(reply,
            kHead + ("  <APPLICATION NAME=\"" + app +
                     "\"/>\r\n"
                     "  <INPUTS>\r\n"
                     "    <ITEM NAME=\"Size\" VALUE=\"7\"/>\r\n"
                     "    <ITEM NAME=\"Note\" VALUE=\"x &lt; y\"/>\r\n"
                     "    <ITEM NAME=\"Size\" VALUE=\"7\"/>\r\n"
                     "    <ITEM NAME=\"Colour\" VALUE=\"\"/>\r\n"
                     "  </INPUTS>\r\n"
                     "  <OUTPUTS>\r\n"
                     "    <ITEM NAME=\"Size\" VALUE=\"7\"/>\r\n"
                     "    <ITEM NAME=\"Note\" VALUE=\"x &lt; y\"/>\r\n"
                     "    <ITEM NAME=\"Note + &apos;&#37;&apos;\" VALUE=\"x &lt; y&#37;\"/>\r\n"
                     "    <ITEM NAME=\"NoSuchThing\" VALUE=\"\"/>\r\n"
                     "  </OUTPUTS>\r\n"
                     "</KqKB>"));
  ASSERT_TRUE(Loaded()) << "LAZYRELEASE keeps it";
  // Looks past the reply to what was stored: Note holds a real "<", and Colour, sent empty, holds
  // no selection.
  EXPECT_EQ(GetValue("Note"), "\"x < y\"");
  EXPECT_EQ(GetValue("Colour"), "\"\"");
}

TEST_F(XmlEntryPointsTest, RunXmlErrorRepliesAndTheUnload) {
  const std::string app = Write("run.kqa", "@DO D1\r\n");
  const std::string reportApp = Write("report.kqa", "@DO D1\r\n@DO Parts\r\n");
  const std::string sizeLine = "    <ITEM NAME=\"Size\" VALUE=\"7\"/>\r\n";
  // The expected messages are taken from the parser itself, so the cases check that its text is
  // passed on and do not fix its wording.
  std::string emptyError;
  platform::XmlDocument().ParseText("", emptyError);
  std::string brokenError;
  platform::XmlDocument().ParseText("<KqKB><APPLICATION", brokenError);
  const std::string missing = dir_.File("missing.kqa");
  struct Case {
    std::string request;
    std::string reply;
  };
  // The cases follow the order of the work: parse, find the name, load, set the inputs, run, read
  // the outputs. Whatever was read before the failure is still shown, so a request without an
  // application lists its Size input, and the input that could not be set is listed too. Outputs
  // already read are dropped: Size comes before the blank name, yet the reply holds only the
  // error. The blank name appears trimmed, as [].
  const Case cases[] = {
      {"", ErrorReply("", "", emptyError)},
      {"<KqKB><APPLICATION", ErrorReply("", "", brokenError)},
      {"<KqKB><INPUTS><ITEM NAME=\"Size\" VALUE=\"7\"/></INPUTS></KqKB>",
       ErrorReply("", sizeLine, "No application filename supplied")},
      {"<Other><APPLICATION NAME=\"" + app + "\"/></Other>",
       ErrorReply("", "", "No application filename supplied")},
      {"<KqKB><APPLICATION NAME=\"" + missing + "\"/></KqKB>",
       ErrorReply(missing, "", EmbeddedLoadAnswer(-10))},
      {"<KqKB><APPLICATION NAME=\"" + app +
           "\"/><INPUTS><ITEM NAME=\"Size\" VALUE=\"7\"/><ITEM NAME=\"Nope\" "
           "VALUE=\"a=b\"/></INPUTS></KqKB>",
       ErrorReply(app, sizeLine + "    <ITEM NAME=\"Nope\" VALUE=\"a=b\"/>\r\n",
                  "Error setting [Nope] to [a=b]")},
      {"<KqKB><APPLICATION NAME=\"" + reportApp + "\"/></KqKB>",
       ErrorReply(reportApp, "", "Error running application. Stopped on : REPORT:PARTS")},
      {"<KqKB><APPLICATION NAME=\"" + app +
           "\"/><OUTPUTS><ITEM NAME=\"Size\"/><ITEM NAME=\" \"/></OUTPUTS></KqKB>",
       ErrorReply(app, "", "Error getting value for []")},
      {"<KqKB><APPLICATION NAME=\"" + app + "\"/><OUTPUTS><ITEM NAME=\"" + std::string(513, 'S') +
           "\"/></OUTPUTS></KqKB>",
       ErrorReply(app, "", "Error getting value for [" + std::string(513, 'S') + "]")},
  };
  // One server takes the cases in turn, so a failure that left something behind would also disturb
  // the next case. The trace is cut to 200 characters because one request holds a name of 513.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.substr(0, 200));
    EXPECT_EQ(RunXML(c.request), c.reply);
    EXPECT_FALSE(Loaded());
  }
  // A failed reset cannot come from this engine's ResetApplication while the
  // application is loaded; its reply is built like every other.
  RunXmlRequest request;
  // The request is filled by hand with a raw "&", which shows that the reply builder does the
  // escaping; ErrorReply gets the escaped spelling.
  request.application = "a&b.kqa";
  request.inputs.Add("Size", "7");
  EXPECT_EQ(RunXmlErrorReply(request, "Error resetting application"),
            ErrorReply("a&amp;b.kqa", sizeLine, "Error resetting application"));
}

TEST_F(XmlEntryPointsTest, ARunThatNeverEndsStopsAtTheLimit) {
  const std::string app = Write("loop.kqa", "@WHILE 1 = 1\r\n@DO D1\r\n@WEND\r\n");
  // The limit is lowered so that the endless loop is given up quickly. It holds for both entry
  // points, as the validation below reports the same 5 stops.
  server_.SetXmlRunStopLimit(5);
  EXPECT_EQ(RunXML("<KqKB><APPLICATION NAME=\"" + app + "\"/></KqKB>"),
            ErrorReply(app, "", "Error running application. No end after 5 stops"));
  EXPECT_FALSE(Loaded());
  // This loop pauses instead of opening a dialog, because a validation examines the application
  // once it waits in a dialog; a loop around D1 would end at its first pass.
  const std::string validation =
      Validate("<CUD/>", Write("pauses.kqa", "@WHILE 1 = 1\r\n@PAUSE 'wait'\r\n@WEND\r\n"));
  EXPECT_EQ(validation,
            "<?xml version=\"1.0\"?>\r\n<CUD>\r\n"
            "  <ERROR DESCRIPTION=\"Error running application. No end after 5 stops\"/>\r\n"
            "</CUD>\r\n");
}

TEST_F(XmlEntryPointsTest, LazyReleaseThenAResetOfTheSameNameOnly) {
  const std::string app = Write("Lazy.kqa", "@DO D1\r\n");
  const std::string request = "<KqKB><LAZYRELEASE/><APPLICATION NAME=\"" + app + "\"/></KqKB>";
  ASSERT_NE(RunXML(request).find("<OUTPUTS>"), std::string::npos);
  ASSERT_TRUE(Loaded());
  // The file is no application any more: only a reset can still succeed.
  dir_.Write("Lazy.kqa", "garbage");
  // Without LAZYRELEASE this request still finds the application loaded and resets it, then
  // unloads it. The same request sent once more has to read the file, meets the garbage and gets
  // the answer for -12, where a file that does not exist gets the one for -10.
  const std::string again = "<KqKB><APPLICATION NAME=\"" + app + "\"/></KqKB>";
  EXPECT_NE(RunXML(again).find("<OUTPUTS>"), std::string::npos);
  EXPECT_FALSE(Loaded()) << "reset, then unloaded without LAZYRELEASE";
  EXPECT_EQ(RunXML(again), ErrorReply(app, "", EmbeddedLoadAnswer(-12)));
}

TEST_F(XmlEntryPointsTest, TheNameInAnotherLetterCaseLoadsAnew) {
  const std::string app = Write("Case.kqa", "@DO D1\r\n");
  // Only Case.kqa was written, so the second load has to find that file through a name in other
  // letters. The comparison that decides between reset and load is exact: a reset would have left
  // the current name as Case.kqa.
  const std::string lower = dir_.File("case.kqa");
  auto lazy = [](const std::string& name) {
    return "<KqKB><LAZYRELEASE/><APPLICATION NAME=\"" + name + "\"/></KqKB>";
  };
  ASSERT_NE(RunXML(lazy(app)).find("<OUTPUTS>"), std::string::npos);
  EXPECT_EQ(server_.GetCurrentKQA(), app);
  ASSERT_NE(RunXML(lazy(lower)).find("<OUTPUTS>"), std::string::npos);
  EXPECT_EQ(server_.GetCurrentKQA(), lower) << "loaded under the name given";
}

// The list form keeps the doubled quotes of its elements, so that the value
// splits back into the cells it came from: arrays that differ give different
// values. Cells without quotes read as before.
TEST_F(XmlEntryPointsTest, AnArrayOutputInTheListForm) {
  // The value is the quoted list without its outermost quotes. For '' and ',' the list is "",","
  // and the value is ",", while ',' and '' give ",","" and so ,",". Without the doubling or the
  // quotes in between, such pairs could not be told apart.
  const struct {
    const char *first, *second, *value;
  } cases[] = {
      {"'a'", "'b'", "a&quot;,&quot;b"}, {"'a'", "'b\"c'", "a&quot;,&quot;b&quot;&quot;c"},
      {"''", "','", "&quot;,&quot;,"},   {"','", "''", ",&quot;,&quot;"},
      {"''", "''", "&quot;,&quot;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " " + c.second);
    // The file name is reused for each case. That works because the request has no LAZYRELEASE:
    // the previous application is unloaded, so the new file is read and not merely reset.
    const std::string app =
        Write("pair.kqa", std::string("@ASSIGN Pair[1] = ") + c.first +
                              "\r\n@ASSIGN Pair[2] = " + c.second + "\r\n@DO D1\r\n");
    const std::string reply = RunXML("<KqKB><APPLICATION NAME=\"" + app +
                                     "\"/><OUTPUTS><ITEM NAME=\"Pair\"/></OUTPUTS></KqKB>");
    EXPECT_NE(reply.find(std::string("    <ITEM NAME=\"Pair\" VALUE=\"") + c.value + "\"/>\r\n"),
              std::string::npos)
        << reply;
  }
}

// The date reads year-month-day on the calling thread only: another thread
// sees the process settings all along, and they are unchanged afterwards.
TEST_F(XmlEntryPointsTest, DatesReadYearMonthDayWithoutTouchingOtherThreads) {
  // Kept so that the process-wide setting can be put back at the end; the day-first format is
  // chosen because it disagrees with the year-first date in the request.
  platform::LocaleSettings before = platform::CurrentLocale();
  platform::LocaleSettings dayFirst = before;
  dayFirst.shortDateFormat = "dd/MM/yyyy";
  platform::SetCurrentLocale(dayFirst);
  const std::string app = Write("date.kqa", "@DO D1\r\n");
  std::atomic<bool> done{false}, changed{false};
  // The watcher reads the setting without a pause for as long as the runs last. The flag is only
  // ever set, so a single glimpse of another format is enough to fail the test.
  std::thread watcher([&] {
    while (!done)
      if (platform::CurrentLocale().shortDateFormat != "dd/MM/yyyy") changed = true;
  });
  std::string reply;
  // Repeated to give the watcher many chances to catch a change that lasts only for part of a
  // call. The reply of the last run is the one examined.
  for (int i = 0; i < 20; ++i)
    reply = RunXML("<KqKB><APPLICATION NAME=\"" + app +
                   "\"/><INPUTS><ITEM NAME=\"Delivery\" VALUE=\"2024/3/5\"/></INPUTS>"
                   "<OUTPUTS><ITEM NAME=\"Delivery\"/></OUTPUTS></KqKB>");
  // Must come before the join, since the watcher leaves its loop only when it sees this flag.
  done = true;
  watcher.join();
  EXPECT_NE(reply.find("<ITEM NAME=\"Delivery\" VALUE=\"2024-03-05\"/>"), std::string::npos)
      << reply;
  EXPECT_FALSE(changed);
  EXPECT_EQ(platform::CurrentLocale().shortDateFormat, "dd/MM/yyyy");
  // The checks above are expectations that do not leave the test, so this line is reached after a
  // failure too and later tests do not inherit the day-first format.
  platform::SetCurrentLocale(before);
}

TEST_F(XmlEntryPointsTest, TheCurrentFolderStaysWhereItWas) {
  const std::string app = Write("folder.kqa", "@DO D1\r\n");
  char before[4096];
  // The current folder belongs to the whole process, so a run that moved it would affect other
  // code in the host. The test stops if the folder cannot be read, as the buffer would then hold
  // nothing to compare.
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  EXPECT_NE(RunXML("<KqKB><APPLICATION NAME=\"" + app + "\"/></KqKB>").find("<OUTPUTS>"),
            std::string::npos);
  char after[4096];
  ASSERT_NE(getcwd(after, sizeof after), nullptr);
  EXPECT_STREQ(after, before);
}

// RunXML through the dispatch boundary, as a host calls it with proper text:
// an application in a folder whose name leaves ASCII is opened by that name;
// one engine text cannot hold, whether written as characters or as
// character references, is refused with its name, as LoadApplication
// refuses it, never opened as a name with '?' in it.
TEST_F(XmlEntryPointsTest, RunXmlNamesOutsideAsciiReachTheFileOrAreRefusedWithTheirName) {
  // The two spellings differ only in the case with character references, where the request says
  // &#x420; and the disk has the letter itself. The double space in "my  apps" must survive the
  // reading of the attribute, or the folder would not be found.
  const struct {
    const char* label;
    std::u16string folder;   // as the request writes it
    std::u16string written;  // the folder's name on disk
    bool fits;
  } cases[] = {
      {"accents", u"Caf\u00E9 \u00DCber", u"Caf\u00E9 \u00DCber", true},
      {"letters of 0x80-0x9F", u"\u0152uvre \u20AC", u"\u0152uvre \u20AC", true},
      {"spaces", u"my  apps", u"my  apps", true},
      {"Cyrillic", u"\u0420\u0430\u0431\u043E\u0447\u0438\u0439 \u0441\u0442\u043E\u043B",
       u"\u0420\u0430\u0431\u043E\u0447\u0438\u0439 \u0441\u0442\u043E\u043B", false},
      {"CJK", u"\u6587\u4EF6", u"\u6587\u4EF6", false},
      {"Cyrillic as references", u"&#x420;&#x430;\u0431", u"\u0420\u0430\u0431", false},
  };
  const std::string bytes = XmlApp("@DO D1\r\n").Build().Build();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string folder = dir_.path() + "/" + platform::Utf16ToUtf8(c.written);
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    {
      // The inner block closes the stream, so the bytes are on their way to the file before the
      // request opens it.
      std::ofstream out(folder + "/app.kqa", std::ios::binary);
      out << bytes;
    }
    const std::u16string base = platform::Utf8ToUtf16(dir_.path()) + u"/";
    const std::u16string request = u"<KqKB><APPLICATION NAME=\"" + base + c.folder +
                                   u"/app.kqa\"/><OUTPUTS><ITEM NAME=\"Size\"/></OUTPUTS></KqKB>";
    // Each case gets a fresh object, so nothing loaded by an earlier case can answer for this one.
    platform::Ref<ServerObject> object(new ServerObject);
    std::u16string name = u"RunXML";
    platform::DISPID id = 0;
    ASSERT_EQ(object->GetIDsOfNames(&name, 1, 0, &id), platform::S_OK);
    std::u16string reply;
    platform::DispParams params;
    // The reply travels as a reference to the local string, which therefore has to outlive the
    // Invoke call.
    params.args.push_back(platform::Variant::RefText(&reply));  // the last argument first
    params.args.push_back(platform::Variant::FromText(request));
    platform::Variant result;
    platform::ExcepInfo excep;
    const platform::HRESULT hr =
        object->Invoke(id, 0, platform::DISPATCH_METHOD, params, &result, &excep, nullptr);
    if (c.fits) {
      // S_OK alone would not prove success, because RunXML also returns normally with an ERROR
      // element in its reply; both the outputs and the absence of an error are checked.
      EXPECT_EQ(hr, platform::S_OK);
      EXPECT_NE(reply.find(u"<OUTPUTS>"), std::u16string::npos) << platform::Utf16ToUtf8(reply);
      EXPECT_EQ(reply.find(u"<ERROR"), std::u16string::npos) << platform::Utf16ToUtf8(reply);
    } else {
      // The refusal arrives as an exception of the dispatch call and not as an error reply, so the
      // text is in excep and the reply stays empty. The name is given in full, with references
      // already turned into letters.
      EXPECT_EQ(hr, platform::DISP_E_EXCEPTION) << platform::Utf16ToUtf8(reply);
      EXPECT_EQ(excep.description, u"The file name holds characters the engine cannot take: " +
                                       base + c.written + u"/app.kqa");
      EXPECT_TRUE(reply.empty());
    }
  }
}

// A name holding "=" is cut at it, its rest joining the value.
TEST(FirstValues, TheFirstEntryOfANameInAnyLetterCase) {
  NameValueList list;
  list.Add("Size", "7");
  list.Add("Note", "a=b");
  list.Add("SIZE", "9");
  list.Add("x=y", "z");
  list.Add("X", "");
  // There is one value per entry, in list order, and repeats take the first one's value: SIZE
  // gives 7 again. "x=y" with "z" becomes x with "y=z", which the empty X then takes over. The
  // views own no text, so the list has to stay alive while they are used.
  const std::vector<std::string_view> values = FirstValues(list);
  EXPECT_EQ(values, (std::vector<std::string_view>{"7", "a=b", "7", "y=z", "y=z"}));
}

TEST(EscapeXmlKeepingEntities, KeepsReferencesAndEscapesTheRest) {
  // Six references are kept as they are: the five named ones and &#37;. Any other "&" is escaped,
  // so &#38; turns into &amp;#38; and the bare one at the end into &amp;.
  EXPECT_EQ(EscapeXmlKeepingEntities("a'b\"c<d>e%f&g&amp;h&lt;&gt;&quot;&apos;&#37;&#38;&"),
            "a&apos;b&quot;c&lt;d&gt;e&#37;f&amp;g&amp;h&lt;&gt;&quot;&apos;&#37;&amp;#38;&amp;");
  EXPECT_EQ(EscapeXmlKeepingEntities(""), "");
}

// ---- ValidateConfig ----------------------------------------------------------

// Red and C are excluded before the run's first dialog.
constexpr char kExcludingAgenda[] = "@EXCLUDE Colour, 'Red'\r\n@EXCLUDE Extras, 'C'\r\n@DO D1\r\n";

// Mixed-case names, a comment and a PROP child inside each item are there to show that the reader
// copes with them. Values go in as they are, so a quote or "&" must be passed already escaped.
std::string Cud(const std::vector<std::pair<std::string, std::string>>& items) {
  std::string out = "<?xml version=\"1.0\"?>\r\n<!-- saved --><cud>";
  for (const auto& [name, value] : items)
    out += "<Item Name=\"" + name + "\" Value=\"" + value + "\"><PROP/></Item>";
  return out + "</cud>";
}

// Each line needs its name, value and status, in that order. The uneven indents are part of the
// expected text, since replies are compared byte for byte.
std::string Report(const std::vector<std::vector<std::string>>& lines) {
  std::string out = "<?xml version=\"1.0\"?>\r\n <ValidConfig>\r\n";
  for (const auto& l : lines)
    out += " <ITEM NAME=\"" + l[0] + "\" VALUE=\"" + l[1] + "\" STATUS=\"" + l[2] + "\"/>\r\n";
  return out + "  </ValidConfig>\r\n";
}

// The layout differs from a RunXML error: CUD is the root and the items stand directly under it,
// with no APPLICATION or INPUTS around them.
std::string ConfigError(const std::vector<std::pair<std::string, std::string>>& items,
                        const std::string& message) {
  std::string out = "<?xml version=\"1.0\"?>\r\n<CUD>\r\n";
  for (const auto& [name, value] : items)
    out += "    <ITEM NAME=\"" + name + "\" VALUE=\"" + value + "\"/>\r\n";
  return out + "  <ERROR DESCRIPTION=\"" + message + "\"/>\r\n</CUD>\r\n";
}

TEST_F(XmlEntryPointsTest, ValidateConfigReportsOnlyWhenAnItemIsNotValid) {
  const std::string app = Write("config.kqa", kExcludingAgenda);
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> items;
    std::string reply;
  };
  // One item that is not valid brings the whole list into the reply, valid items included; with
  // none, the reply is empty. A known value that the agenda excluded is Invalid, as with Red,
  // while a name that selects nothing, like Purple, is an Unknown Value. For "A,C" the valid A
  // does not make up for the excluded C.
  const Case cases[] = {
      {"all valid", {{"Colour", "DarkRed"}, {"Extras", "A,B"}, {"Size", "7"}}, ""},
      {"Red is no valid value though DarkRed is",
       {{"Colour", "Red"}, {"Size", "7"}},
       Report({{"Colour", "Red", "Invalid"}, {"Size", "7", "Valid"}})},
      {"every selected value is judged",
       {{"Extras", "A,C"}},
       Report({{"Extras", "A,C", "Invalid"}})},
      {"an unknown value selects nothing",
       {{"Colour", "Purple"}},
       Report({{"Colour", "Purple", "Unknown Value"}})},
      {"an empty value is not applied but listed",
       {{"Size", "7"}, {"Colour", ""}},
       Report({{"Size", "7", "Valid"}, {"Colour", "", "Unknown Value"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Validate(Cud(c.items), app), c.reply);
  }
}

TEST_F(XmlEntryPointsTest, ValidateConfigErrorReplies) {
  const std::string app = Write("config.kqa", kExcludingAgenda);
  std::string brokenError;
  platform::XmlDocument().ParseText("<CUD><ITEM", brokenError);
  std::string emptyError;
  platform::XmlDocument().ParseText("", emptyError);
  struct Case {
    std::string input, app, type, reply;
  };
  // The items are listed even when the application is missing, so the input is read before the
  // load. An unknown file type is answered without any items, although the input itself could have
  // been read.
  const Case cases[] = {
      {"<CUD><ITEM", app, "XML", ConfigError({}, brokenError)},
      {"", app, "XML", ConfigError({}, emptyError)},
      {Cud({{"Size", "7"}}), "", "XML",
       ConfigError({{"Size", "7"}}, "No application filename supplied")},
      {Cud({{"Size", "7"}}), dir_.File("none.kqa"), "XML",
       ConfigError({{"Size", "7"}}, EmbeddedLoadAnswer(-10))},
      {Cud({{"Size", "7"}, {"Nope", "1"}}), app, "XML",
       ConfigError({{"Size", "7"}, {"Nope", "1"}}, "Error setting [Nope] to [1]")},
      {Cud({{"Size", "7"}}), app, "CSV", ConfigError({}, "Unknown file type [CSV]")},
      {"Size=7", app, "", ConfigError({}, "Unknown file type []")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input + " / " + c.type);
    EXPECT_EQ(Validate(c.input, c.app, c.type), c.reply);
  }
}

TEST_F(XmlEntryPointsTest, ValidateConfigFileTypeInAnyCaseAndTheTextForm) {
  const std::string app = Write("config.kqa", kExcludingAgenda);
  EXPECT_EQ(Validate(Cud({{"Colour", "Red"}}), app, "xml"), Report({{"Colour", "Red", "Invalid"}}));
  // The text form wraps several selected values in brackets and quotes, but the report lists them
  // plainly, as A,C.
  EXPECT_EQ(
      Validate("Colour='Red',Extras=['A','C'],Size=7", app, "txt"),
      Report({{"Colour", "Red", "Invalid"}, {"Extras", "A,C", "Invalid"}, {"Size", "7", "Valid"}}));
  EXPECT_EQ(Validate("Colour='Blue',Delivery=2024/03/05", app, "TXT"), "");
}

// Arrays are applied and judged in the form the configuration's writer gives
// them: valid while they hold what the configuration says.
TEST_F(XmlEntryPointsTest, ValidateConfigAppliesAndJudgesArrays) {
  const std::string app = Write("config.kqa", kExcludingAgenda);
  // The run changes Grid's last cell before it waits.
  const std::string changing =
      Write("changing.kqa", "@ASSIGN Grid[2,2] = 9\r\n@ASSIGN Pair[2] = 'z'\r\n@DO D1\r\n");
  struct Case {
    const char* what;
    std::string input, app, type, reply;
  };
  // An array counts as valid when its stored cells match the request as the engine would store it,
  // so 1.5 in the whole-number Grid is compared after rounding. In the changed application
  // Grid[1,2] stays valid because only Grid[2,2] was overwritten. A cell beyond the 2 x 2 size or
  // text in place of numbers cannot be set at all, and gives an error reply instead of a status.
  const Case cases[] = {
      {"whole arrays, text form", "Grid=(1,2,3,4),Pair=('a,b','c''d')", app, "TXT", ""},
      {"one cell, text form", "Grid[2,1]=7", app, "TXT", ""},
      {"halves rounded as stored", "Grid=(1.5,2,3,4)", app, "TXT", ""},
      {"whole arrays, XML form", Cud({{"Grid", "(1,2,3,4)"}, {"Pair", "((a),(b))"}}), app, "XML",
       ""},
      {"cells, XML form", Cud({{"Grid[1,1]", "5"}, {"Grid[2,2]", "(6)"}}), app, "XML", ""},
      {"changed by the run, text form", "Grid=(1,2,3,4),Pair=('a','b'),Colour='Blue'", changing,
       "TXT",
       Report({{"Grid", "(1,2,3,4)", "Invalid"},
               {"Pair", "(&apos;a&apos;,&apos;b&apos;)", "Invalid"},
               {"Colour", "Blue", "Valid"}})},
      {"changed by the run, XML form", Cud({{"Grid[1,2]", "2"}, {"Grid[2,2]", "4"}}), changing,
       "XML", Report({{"Grid[1,2]", "2", "Valid"}, {"Grid[2,2]", "4", "Invalid"}})},
      {"an empty value is listed", Cud({{"Grid", ""}, {"Colour", "Red"}}), app, "XML",
       Report({{"Grid", "", "Unknown Value"}, {"Colour", "Red", "Invalid"}})},
      {"a cell outside the array", Cud({{"Grid[3,1]", "5"}}), app, "XML",
       ConfigError({{"Grid[3,1]", "5"}}, "Error setting [Grid[3,1]] to [5]")},
      {"no numbers", Cud({{"Grid", "(a,b)"}}), app, "XML",
       ConfigError({{"Grid", "(a,b)"}}, "Error setting [Grid] to [(a,b)]")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Validate(c.input, c.app, c.type), c.reply);
  }
}

TEST_F(XmlEntryPointsTest, ValidateConfigResetsAnApplicationLeftLoadedAndUnloadsIt) {
  const std::string app = Write("config.kqa", kExcludingAgenda);
  RunXML("<KqKB><LAZYRELEASE/><APPLICATION NAME=\"" + app + "\"/></KqKB>");
  ASSERT_TRUE(Loaded());
  dir_.Write("config.kqa", "garbage");  // only a reset can still succeed
  // Red is Invalid only if the agenda's exclusions ran again after the reset, so this also shows
  // that the run started over.
  EXPECT_EQ(Validate(Cud({{"Colour", "Red"}}), app), Report({{"Colour", "Red", "Invalid"}}));
}

// The example configurator waits in its Frame dialog when it is examined.
TEST_F(XmlEntryPointsTest, ValidateConfigOnTheExampleConfigurator) {
  const std::string bike = dir_.Write("bike.kqa", ExampleApplication().Build());
  EXPECT_EQ(Validate(Cud({{"BikeType", "Mountain"}, {"FrameSize", "50"}}), bike), "");
  // Tandem is not among the wheel sizes and selects nothing, whereas 26 inch below is a real value
  // that the run has ruled out; hence the two different statuses.
  EXPECT_EQ(Validate(Cud({{"WheelSize", "Tandem"}}), bike),
            Report({{"WheelSize", "Tandem", "Unknown Value"}}));
  // The agenda makes it a racing bicycle before the Frame dialog: its case
  // table leaves no 26 inch wheels.
  EXPECT_EQ(Validate(Cud({{"WheelSize", "26 inch"}, {"FrameSize", "50"}}), bike),
            Report({{"WheelSize", "26 inch", "Invalid"}, {"FrameSize", "50", "Valid"}}));
}

// VALIDATECONFIG in a running application: the engine thread has a second
// server object, created by its ProgID, validate against another file.
TEST_F(XmlEntryPointsTest, ValidateConfigStatementDuringARun) {
  // The statement creates its server by ProgID, so the class has to be registered before the run
  // starts. It is revoked right after the run, ahead of the checks.
  platform::RegisterClassObject(kServerClassId, kServerProgId, new ServerClassFactory,
                                kServerThreadingModel);
  const std::string other = Write("other.kqa", kExcludingAgenda);
  // Note serves as both source and target: it brings in the configuration text and receives the
  // report. LAZYRELEASE in the request keeps the application loaded so that Note can be read
  // afterwards.
  const std::string app =
      Write("caller.kqa", "@VALIDATECONFIG Note,'" + other + "',TXT,Note\r\n@DO D1\r\n");
  const std::string reply =
      RunXML("<KqKB><LAZYRELEASE/><APPLICATION NAME=\"" + app +
             "\"/><INPUTS><ITEM NAME=\"Note\" VALUE=\"Colour=&apos;Red&apos;\"/></INPUTS></KqKB>");
  platform::RevokeClassObject(kServerClassId);
  EXPECT_NE(reply.find("<OUTPUTS>"), std::string::npos) << reply;
  // Builds the list form that GetValue returns: the report in quotes with each inner quote
  // doubled, so STATUS="Invalid" becomes STATUS=""Invalid"".
  std::string quoted = "\"";
  for (char c : Report({{"Colour", "Red", "Invalid"}}))
    quoted += c == '"' ? "\"\"" : std::string(1, c);
  EXPECT_EQ(GetValue("Note"), quoted + "\"");
  EXPECT_EQ(server_.GetCurrentKQA(), app) << "the caller's application stays";
}

TEST(SelectionStatus, WholeNamesAndEveryValue) {
  // Both arguments are quoted lists, so "a,b" is one name despite its comma and doubled quotes
  // stand for one. A selection that is empty, or holds just an empty name, is an Unknown Value; a
  // real selection against an empty valid list is Invalid.
  const struct {
    const char *valid, *selection, *status;
  } cases[] = {
      {"\"DarkRed\",\"Blue\"", "\"Red\"", "Invalid"},
      {"\"DarkRed\",\"Blue\"", "\"DarkRed\"", "Valid"},
      {"\"A\",\"B\"", "\"A\",\"B\"", "Valid"},
      {"\"A\",\"B\"", "\"A\",\"C\"", "Invalid"},
      {"\"A\",\"B\"", "\"\"", "Unknown Value"},
      {"\"A\",\"B\"", "", "Unknown Value"},
      {"\"a,b\",\"c\"", "\"a,b\"", "Valid"},
      {"\"say \"\"hi\"\"\"", "\"say \"\"hi\"\"\"", "Valid"},
      {"", "\"A\"", "Invalid"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SelectionStatus(c.valid, c.selection), c.status) << c.valid << " | " << c.selection;
}

}  // namespace
}  // namespace kq::com
