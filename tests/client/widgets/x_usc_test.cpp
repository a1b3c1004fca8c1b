// The object selection grid against a scripted host: loads, validity,
// hiding, sorting, the selection both ways, the user's clicks and keys, and
// the loads that end early.
#include "client/widgets/x_usc.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTest>
#include <algorithm>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "client/widgets/qt_text.h"
#include "client/widgets/reply_fields.h"
#include "tests/client/client_test_env.h"

namespace bremox::widgets {
namespace {

// The server as the grid sees it: replies by selector, statuses by member or
// selector, and every call made.
class ScriptedHost : public TUSCHost {
 public:
  int16_t GetUSCprop(const std::string&, const std::string& property, std::string& data) override {
    calls.push_back("prop:" + property);
    data = multiSelect;
    return propStatus;
  }
  int16_t GetUSCdata(const std::string&, int16_t selector, std::string& data) override {
    calls.push_back(std::to_string(selector));
    if (failing.count(selector)) return failing[selector];
    auto it = data_.find(selector);
    if (it == data_.end()) return -20;
    data = it->second;
    return 0;
  }
  int16_t SetUSCselections(const std::string&, const std::string& rows) override {
    sent.push_back(rows);
    std::string zeroBased;
    size_t at = 0;
    while (at <= rows.size()) {
      size_t comma = rows.find(',', at);
      if (comma == std::string::npos) comma = rows.size();
      if (!zeroBased.empty()) zeroBased += ',';
      zeroBased += std::to_string(std::stoi(rows.substr(at, comma - at)) - 1);
      at = comma + 1;
    }
    data_[1] = zeroBased;
    return 0;
  }
  int16_t SetUSCselection(const std::string&, int32_t row) override {
    sent.push_back(std::to_string(row));
    data_[1] = std::to_string(row);
    return 0;
  }
  int16_t GetUSClink(const std::string&, int32_t row, std::string& link) override {
    linkAsked.push_back(row);
    link = links[row];
    return 0;
  }
  int16_t GetUSCValueFromIndex(const std::string&, int16_t index, std::string& name) override {
    valueIndexes.push_back(index);
    name = "value" + std::to_string(index);
    return 0;
  }
  int16_t GetInvalidOutcomeExplanation(const std::string&, const std::string& value,
                                       std::string& suggested, std::string& selected,
                                       std::string& description) override {
    explained.push_back(value);
    suggested = "Frame\",\"Steel\n\r";
    selected = "Frame\",\"Carbon\n\r";
    description = "Parts";
    return explanationStatus;
  }
  void ShowWhyInvalid(const std::string& suggested, const std::string&,
                      const std::string& title) override {
    shown.push_back(title + "|" + suggested);
  }
  void OpenLink(const std::string& link) override { opened.push_back(link); }

  // Columns (name, caption), their type letters, rows (valid, one value per
  // property) and the object's flags, as the engine writes them.
  void SetObject(const std::vector<std::pair<std::string, std::string>>& properties,
                 const std::string& letters,
                 const std::vector<std::pair<bool, std::vector<std::string>>>& rows,
                 const std::string& flags = "TRUE,TRUE,TRUE,FALSE,TRUE,TRUE,FALSE") {
    std::string columns = std::to_string(properties.size());
    for (const auto& [name, caption] : properties) columns += "," + name + "," + caption;
    std::string text = std::to_string(rows.size()), validity = text;
    for (const auto& [valid, values] : rows) {
      text += valid ? ",TRUE" : ",FALSE";
      validity += valid ? ",TRUE" : ",FALSE";
      for (const std::string& v : values) text += "," + v;
    }
    data_[34] = columns;
    data_[38] = columns + "," + text;
    data_[4] = text;
    data_[256] = validity;
    data_[1024] = std::to_string(rows.size());
    data_[16] = letters;
    data_[8] = flags;
    if (!data_.count(64)) data_[64] = "";
    if (!data_.count(1)) data_[1] = "-1";
  }
  std::string& reply(int selector) { return data_[selector]; }
  int Asked(int selector) const {
    int n = 0;
    for (const std::string& c : calls) n += c == std::to_string(selector);
    return n;
  }

  std::string multiSelect = "False";
  int16_t propStatus = 0, explanationStatus = 0;
  std::map<int, int16_t> failing;
  std::map<int32_t, std::string> links;
  std::vector<std::string> calls, sent, explained, shown, opened;
  std::vector<int32_t> linkAsked;
  std::vector<int16_t> valueIndexes;

 private:
  std::map<int, std::string> data_;
};

using Rows = std::vector<std::pair<bool, std::vector<std::string>>>;

const std::vector<std::pair<std::string, std::string>> kProperties = {
    {"Name", "Part"}, {"Price", "Price"}, {"Weight", "Weight"}};

// Chain, Fork (invalid), Saddle, Wheel: name, price, weight.
Rows PartRows() {
  return {{true, {"Chain", "25.5", "0.3"}},
          {false, {"Fork", "120", "1.2"}},
          {true, {"Saddle", "40", "0.4"}},
          {true, {"Wheel", "9", "1.1"}}};
}

struct GridFixture {
  GridFixture() {
    auto owned = std::make_unique<ScriptedHost>();
    host = owned.get();
    host->SetObject(kProperties, "TFF", PartRows());
    grid = new TXUSC(&window, std::move(owned));
    grid->SetTiedItem("Parts");
    grid->setGeometry(0, 0, 320, 160);
    grid->SetEventHandler([this](QObject* sender, bool commit) {
      EXPECT_EQ(sender, grid);
      EXPECT_EQ(grid->acceptRequest(), !commit);
      if (!commit) {
        // A double click asks to complete the dialog.
        ++accepts;
        return;
      }
      ++reports;
      // As the dialog does: the selection goes to the server.
      grid->SendSelection();
    });
    window.resize(340, 180);
    window.show();
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (int i = 0; i < grid->RowCountShown(); ++i)
      out.push_back(grid->RowText(i, 0).toStdString());
    return out;
  }
  std::vector<std::string> SelectedNames() const {
    std::vector<std::string> out;
    for (int i = 0; i < grid->RowCountShown(); ++i)
      if (grid->RowSelected(i)) out.push_back(grid->RowText(i, 0).toStdString());
    return out;
  }
  int RowOf(const std::string& name) const {
    for (int i = 0; i < grid->RowCountShown(); ++i)
      if (grid->RowText(i, 0).toStdString() == name) return i;
    return -1;
  }

  QWidget window;
  ScriptedHost* host;
  TXUSC* grid;
  int reports = 0, accepts = 0;
};

using Names = std::vector<std::string>;

TEST(ObjectGrid, GridsAreNumberedAcrossTheLibrary) {
  GridFixture a, b;
  QString first = a.grid->objectName(), second = b.grid->objectName();
  ASSERT_TRUE(first.startsWith("USCgrid"));
  EXPECT_EQ(second.mid(7).toInt(), first.mid(7).toInt() + 1);
}

TEST(ObjectGrid, FullLoadBuildsColumnsRowsAndValidity) {
  GridFixture f;
  f.grid->LoadFromServer();
  EXPECT_TRUE(f.grid->loaded());
  EXPECT_EQ(f.grid->displayedColumns(), (Names{"Name:Part", "Price:Price", "Weight:Weight"}));
  EXPECT_EQ(f.grid->typeLetters(), "TFF");
  EXPECT_EQ(f.grid->model()->headerData(1, Qt::Horizontal).toString(), "Price");
  // Valid rows first, in the server's order.
  EXPECT_EQ(f.Names(), (Names{"Chain", "Saddle", "Wheel", "Fork"}));
  EXPECT_EQ(f.grid->RowValidity(3), 'I');
  EXPECT_EQ(f.grid->RowNumber(3), 1);
  EXPECT_EQ(f.grid->RowText(2, 1), "9");
  EXPECT_TRUE(f.grid->updatesEnabled());
  bremox::testing::SaveScreenshot(&f.window, "usc_grid");
}

// A quoted cell reads as the reply reader reads it, whether the grid points
// into the reply or copies: quotes inside, blanks around, commas inside, the
// reader's length limit; the next cells follow where they should.
TEST(ObjectGrid, QuotedCellsReadAsTheReplyReaderReadsThem) {
  const std::string longText = "\"" + std::string(1030, 'x') + "\"";
  const std::string forms[] = {"\"Chain\"",    "\"\"",          "\"Chain, 8 speed\"",
                               "\"24\"\" wheel\"", "\" padded \"",  "\"Fork\" ",
                               " \"Fork\"",    "\"Fork\"tail",  longText,
                               "Plain"};
  for (const std::string& form : forms) {
    SCOPED_TRACE(form.substr(0, 40));
    GridFixture f;
    f.host->SetObject(kProperties, "TFF", {{true, {form, "25.5", "0.3"}}, {true, {"Wheel", "9", "1.1"}}});
    f.grid->LoadFromServer();
    ASSERT_TRUE(f.grid->loaded());
    const char* cursor = form.c_str();
    const QString expected = ToQString(ReadPCharField(cursor));
    int row = -1;
    for (int i = 0; i < f.grid->RowCountShown(); ++i)
      if (f.grid->RowNumber(i) == 0) row = i;
    ASSERT_GE(row, 0);
    EXPECT_EQ(f.grid->RowText(row, 0), expected);
    EXPECT_EQ(f.grid->RowText(row, 1), "25.5");
    EXPECT_EQ(f.grid->RowText(row, 2), "0.3");
  }
}

// Selection replies of the server, and what the grid then shows selected.
TEST(ObjectGrid, SelectionRepliesTable) {
  struct Case {
    const char* what;
    std::string reply;
    std::string multiProperty;
    bool allowInvalid;
    Names selected;
    bool multi;
  };
  const Case cases[] = {
      {"none", "-1", "False", false, {}, false},
      {"one", "2", "False", false, {"Saddle"}, false},
      {"a comma turns on multi-selection", "0,2", "False", false, {"Chain", "Saddle"}, true},
      {"the object's own multi-selection", "3", "True", false, {"Wheel"}, true},
      {"an invalid row stays unselected", "1", "False", false, {}, false},
      {"unless invalid rows are allowed", "1", "False", true, {"Fork"}, false},
      {"rows that do not exist are passed over", "7,0", "False", false, {"Chain"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GridFixture f;
    f.host->multiSelect = c.multiProperty;
    f.host->SetObject(
        kProperties, "TFF", PartRows(),
        c.allowInvalid ? "TRUE,TRUE,TRUE,TRUE,FALSE,TRUE" : "TRUE,TRUE,TRUE,FALSE,FALSE,TRUE");
    f.host->reply(1) = c.reply;
    f.grid->LoadFromServer();
    EXPECT_EQ(f.SelectedNames(), c.selected);
    EXPECT_EQ(f.grid->multiSelect(), c.multi);
    EXPECT_TRUE(f.host->sent.empty());  // the server's own selection is not sent back
  }
}

TEST(ObjectGrid, ValidRowsStayAboveInvalidOnesInBothDirections) {
  GridFixture f;
  f.host->reply(64) = "Price,A";
  f.grid->LoadFromServer();
  EXPECT_EQ(f.grid->sortColumn(), 1);
  EXPECT_EQ(f.Names(), (Names{"Wheel", "Chain", "Saddle", "Fork"}));
  f.grid->ClickColumn(1);  // the sort column again: descending
  EXPECT_FALSE(f.grid->ascending());
  EXPECT_EQ(f.Names(), (Names{"Saddle", "Chain", "Wheel", "Fork"}));
  f.grid->ClickColumn(0);  // another column: ascending by name, as text
  EXPECT_EQ(f.Names(), (Names{"Chain", "Saddle", "Wheel", "Fork"}));
}

TEST(ObjectGrid, TextsThatAreNoNumbersFollowTheNumbersStably) {
  GridFixture f;
  f.host->SetObject(kProperties, "TFF",
                    {{true, {"A", "unknown", "1"}},
                     {true, {"B", "12", "1"}},
                     {true, {"C", "", "1"}},
                     {true, {"D", "5", "1"}},
                     {true, {"E", "n/a", "1"}}},
                    "TRUE,TRUE,TRUE,FALSE,FALSE,TRUE");
  f.host->reply(64) = "Price,A";
  f.grid->LoadFromServer();
  EXPECT_EQ(f.Names(), (Names{"D", "B", "A", "C", "E"}));
  f.grid->ClickColumn(1);
  EXPECT_EQ(f.Names(), (Names{"B", "D", "A", "C", "E"}));
}

TEST(ObjectGrid, DatesCompareAsDatesOfTheShortFormat) {
  GridFixture f;
  f.host->SetObject({{"Name", "Part"}, {"Due", "Due"}}, "TD",
                    {{true, {"A", "03/02/2024"}}, {true, {"B", "01/12/2023"}}},
                    "TRUE,TRUE,TRUE,FALSE,FALSE,TRUE");
  f.host->reply(64) = "Due,A";
  f.grid->LoadFromServer();
  EXPECT_EQ(f.Names(), (Names{"B", "A"}));
}

TEST(ObjectGrid, ColumnWidthsOfShortCaptions) {
  GridFixture f;
  f.host->SetObject({{"a", "abc"}, {"b", "abcd"}, {"c", "last"}}, "TTT", {});
  f.grid->LoadFromServer();
  QFontMetrics fm(f.grid->font());
  EXPECT_EQ(f.grid->columnWidth(0), fm.horizontalAdvance("abc") + 24);
  EXPECT_EQ(f.grid->columnWidth(1), fm.horizontalAdvance("abcd") + 12);
}

// Presses of the left button on rows, with and without invalid rows allowed.
TEST(ObjectGrid, ClicksTable) {
  struct Case {
    const char* what;
    bool allowInvalid;
    std::string serverSelection;
    std::string row;
    bool selectedBehindTheGrid;  // selected without the grid's knowledge
    Names selected;
    int reports;
    std::vector<std::string> sent;
  };
  const Case cases[] = {
      {"a valid row is selected", false, "-1", "Chain", false, {"Chain"}, 1, {"1"}},
      {"a selected valid row is deselected", false, "0", "Chain", false, {}, 1, {"-1"}},
      {"an unselected invalid row changes nothing", false, "-1", "Fork", false, {}, 0, {}},
      {"a selected invalid row is deselected", false, "-1", "Fork", true, {}, 1, {"-1"}},
      {"an allowed invalid row toggles", true, "1", "Fork", false, {}, 1, {"-1"}},
      {"an invalid row is chosen when allowed", true, "-1", "Fork", false, {"Fork"}, 1, {"2"}},
      {"single selection moves", false, "2", "Wheel", false, {"Wheel"}, 1, {"4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GridFixture f;
    f.host->SetObject(
        kProperties, "TFF", PartRows(),
        c.allowInvalid ? "TRUE,TRUE,TRUE,TRUE,FALSE,TRUE" : "TRUE,TRUE,TRUE,FALSE,FALSE,TRUE");
    f.host->reply(1) = c.serverSelection;
    f.grid->LoadFromServer();
    if (c.selectedBehindTheGrid) {
      QSignalBlocker quiet(f.grid->selectionModel());
      f.grid->selectionModel()->select(f.grid->RowIndex(f.RowOf(c.row)),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    QRect r = f.grid->RowRect(f.RowOf(c.row));
    QTest::mouseClick(f.grid->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(f.SelectedNames(), c.selected);
    // A row taken away is told once no double click can follow.
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.host->sent.size() >= c.sent.size(); }, 3000));
    EXPECT_EQ(f.reports, c.reports);
    EXPECT_EQ(f.host->sent, c.sent);
  }
}

// A double click as the window system delivers it: a press and a release,
// then the second press as a double click and its release.
void DoubleClick(TXUSC* grid, int row) {
  QRect r = grid->RowRect(row);
  QWidget* top = grid->window();
  QTest::mouseDClick(top->windowHandle(), Qt::LeftButton, {},
                     grid->viewport()->mapTo(top, r.center()));
}

// The second press of a double click is no second click: the row ends
// chosen, and the double click costs one call to the server; a chosen row
// is never taken from the server on the way. A row that ends chosen asks to
// complete the dialog, as a double click in a list does.
TEST(ObjectGrid, DoubleClicksTable) {
  struct Case {
    const char* what;
    std::string multiSelect;
    std::string serverSelection;
    std::string row;
    Names selected;
    std::vector<std::string> sent;
    int accepts = 1;
  };
  const Case cases[] = {
      {"an unchosen row is chosen once", "False", "-1", "Saddle", {"Saddle"}, {"3"}},
      {"another row takes the single choice", "False", "0", "Wheel", {"Wheel"}, {"4"}},
      // The first press took the chosen row away; the second gives it back.
      {"a chosen row stays chosen", "False", "2", "Saddle", {"Saddle"}, {"3"}},
      {"a row joins a multi-selection", "True", "0", "Wheel", {"Chain", "Wheel"}, {"1,4"}},
      {"a chosen row keeps the multi-selection",
       "True",
       "0,2",
       "Saddle",
       {"Chain", "Saddle"},
       {"1,3"}},
      {"an invalid row stays unchosen", "False", "-1", "Fork", {}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GridFixture f;
    f.host->multiSelect = c.multiSelect;
    f.host->SetObject(kProperties, "TFF", PartRows(), "TRUE,TRUE,TRUE,FALSE,FALSE,TRUE");
    f.host->reply(1) = c.serverSelection;
    f.grid->LoadFromServer();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.window));
    DoubleClick(f.grid, f.RowOf(c.row));
    EXPECT_EQ(f.SelectedNames(), c.selected);
    EXPECT_EQ(f.host->sent, c.sent);
    // Nothing follows once the time of a double click is over.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    EXPECT_EQ(f.host->sent, c.sent);
    EXPECT_EQ(f.SelectedNames(), c.selected);
    EXPECT_EQ(f.reports, static_cast<int>(c.sent.size()));
    EXPECT_EQ(f.accepts, c.accepts);
    EXPECT_FALSE(f.grid->acceptRequest());
  }
}

// After a load with nothing chosen no row looks chosen, also with the focus
// in the grid; the focus shows as the dotted frame on the row the keys act on.
TEST(ObjectGrid, NoRowLooksChosenAndTheFocusRowIsFramed) {
  GridFixture f;
  f.host->SetObject(kProperties, "TFF", PartRows(), "TRUE,TRUE,TRUE,FALSE,FALSE,TRUE");
  f.host->multiSelect = "True";  // keys move the focus without choosing
  f.grid->LoadFromServer();
  f.window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f.window));
  const std::string base = f.grid->palette().color(QPalette::Base).name().toStdString();
  const QColor text = f.grid->palette().color(QPalette::Text);
  // A point inside a row where no text is drawn, and whether the frame's
  // left edge (dotted, in the text's colour) runs down the row.
  auto inside = [&](int row) {
    QRect r = f.grid->RowRect(row);
    return QPoint(f.grid->header()->sectionPosition(1) - 4, r.center().y());
  };
  auto pixel = [&](QPoint at) {
    return f.grid->viewport()->grab().toImage().pixelColor(at).name().toStdString();
  };
  auto framed = [&](int row) {
    const QImage shown = f.grid->viewport()->grab().toImage();
    const QRect r = f.grid->RowRect(row);
    int dots = 0;
    for (int y = r.top() + 1; y < r.bottom(); ++y) dots += shown.pixelColor(1, y) == text;
    return dots >= 2;
  };

  f.grid->clearFocus();  // the window gave it to the grid
  EXPECT_EQ(pixel(inside(0)), base);
  EXPECT_FALSE(framed(0));
  f.grid->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(f.grid->hasFocus());
  bremox::testing::SaveScreenshot(&f.window, "usc_grid_focus");
  EXPECT_EQ(pixel(inside(0)), base);
  EXPECT_TRUE(framed(0));
  QTest::keyClick(f.grid, Qt::Key_Down);
  EXPECT_TRUE(f.SelectedNames().empty());
  EXPECT_EQ(pixel(inside(1)), base);
  EXPECT_TRUE(framed(1));
  EXPECT_FALSE(framed(0));
  // The focus elsewhere: no frame.
  f.grid->clearFocus();
  EXPECT_FALSE(framed(1));
}

TEST(ObjectGrid, AKeySendsTheUnchangedSelectionAgain) {
  GridFixture f;
  f.host->reply(1) = "2";
  f.grid->LoadFromServer();
  f.grid->setFocus();
  // A modifier alone (the start of Alt+F4 or of a dialog's Alt+letter)
  // tells nothing.
  for (Qt::Key modifier : {Qt::Key_Shift, Qt::Key_Control, Qt::Key_Alt, Qt::Key_AltGr, Qt::Key_Meta,
                           Qt::Key_Super_L, Qt::Key_CapsLock}) {
    SCOPED_TRACE(modifier);
    // Sent as the platform sends them: QTest has no text for some of them.
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
      QKeyEvent key(type, modifier, Qt::NoModifier);
      QApplication::sendEvent(f.grid, &key);
    }
    EXPECT_EQ(f.reports, 0);
    EXPECT_TRUE(f.host->sent.empty());
  }
  QTest::keyClick(f.grid, Qt::Key_X);
  EXPECT_EQ(f.reports, 1);
  EXPECT_EQ(f.host->sent, (Names{"3"}));
}

TEST(ObjectGrid, F1OpensTheSelectedRowsLink) {
  GridFixture f;
  f.host->reply(1) = "2";
  f.host->links[2] = "https://example.com/saddle";
  f.grid->LoadFromServer();
  QTest::keyClick(f.grid, Qt::Key_F1);
  EXPECT_EQ(f.host->linkAsked, (std::vector<int32_t>{2}));
  EXPECT_EQ(f.host->opened, (Names{"https://example.com/saddle"}));
}

TEST(ObjectGrid, AValidityReplyWithAnotherRowCountSwitchesToReloadingRows) {
  GridFixture f;
  const std::string flags = "TRUE,TRUE,TRUE,FALSE,FALSE,TRUE";  // rows keep the server's order
  f.host->SetObject(kProperties, "TFF", PartRows(), flags);
  f.grid->SetReloadRows(false);
  f.grid->LoadFromServer();
  EXPECT_EQ(f.host->Asked(256), 1);
  // Only the validity changes: no rows reply is read.
  Rows rows = PartRows();
  rows[0].first = false;
  f.host->SetObject(kProperties, "TFF", rows, flags);
  f.grid->LoadFromServer();
  EXPECT_EQ(f.host->Asked(4), 0);
  EXPECT_EQ(f.grid->RowValidity(f.RowOf("Chain")), 'I');
  // A fifth row: the grid reloads its rows now and at every later load.
  rows.push_back({true, {"Bell", "8", "0.1"}});
  f.host->SetObject(kProperties, "TFF", rows, flags);
  f.grid->LoadFromServer();
  EXPECT_TRUE(f.grid->reloadRows());
  EXPECT_EQ(f.Names(), (Names{"Chain", "Fork", "Saddle", "Wheel", "Bell"}));
  int before = f.host->Asked(4);
  f.grid->LoadFromServer();
  EXPECT_EQ(f.host->Asked(4), before + 1);
  EXPECT_EQ(f.host->Asked(256), 3);
  // Fewer rows: the highest row numbers go.
  rows.resize(3);
  f.host->SetObject(kProperties, "TFF", rows, flags);
  f.grid->LoadFromServer();
  EXPECT_EQ(f.Names(), (Names{"Chain", "Fork", "Saddle"}));
}

TEST(ObjectGrid, HiddenInvalidRowsComeBackAtEachLoad) {
  GridFixture f;
  f.host->SetObject(kProperties, "TFF", PartRows(), "TRUE,TRUE,TRUE,FALSE,FALSE,FALSE");
  f.grid->LoadFromServer();
  EXPECT_EQ(f.Names(), (Names{"Chain", "Saddle", "Wheel"}));
  EXPECT_EQ(f.grid->hiddenCount(), 1u);
  EXPECT_EQ(f.host->Asked(1024), 0);  // nothing was hidden before this load
  // The Fork becomes valid: restored at the next load and shown.
  Rows rows = PartRows();
  rows[1].first = true;
  f.host->SetObject(kProperties, "TFF", rows, "TRUE,TRUE,TRUE,FALSE,FALSE,FALSE");
  f.grid->LoadFromServer();
  EXPECT_EQ(f.host->Asked(1024), 1);
  EXPECT_EQ(f.Names(), (Names{"Chain", "Fork", "Saddle", "Wheel"}));
  EXPECT_EQ(f.grid->hiddenCount(), 0u);
}

TEST(ObjectGrid, ShowInvalidOffWithEveryRowValidHidesNothing) {
  GridFixture f;
  Rows rows = PartRows();
  rows[1].first = true;
  f.host->SetObject(kProperties, "TFF", rows, "TRUE,TRUE,TRUE,FALSE,FALSE,FALSE");
  f.grid->LoadFromServer();
  EXPECT_EQ(f.grid->RowCountShown(), 4);
  EXPECT_EQ(f.grid->hiddenCount(), 0u);
  f.grid->LoadFromServer();
  EXPECT_EQ(f.host->Asked(1024), 1);
}

TEST(ObjectGrid, ARebuildWhileRowsAreHiddenKeepsTheHiddenListConsistent) {
  GridFixture f;
  f.host->SetObject(kProperties, "TFF", PartRows(), "TRUE,TRUE,TRUE,FALSE,FALSE,FALSE");
  f.grid->LoadFromServer();
  ASSERT_EQ(f.grid->hiddenCount(), 1u);
  f.grid->SetPropertyList("Name:Price");  // the next load rebuilds everything
  f.grid->LoadFromServer();
  EXPECT_EQ(f.host->Asked(38), 2);
  EXPECT_EQ(f.grid->hiddenCount(), 1u);
  EXPECT_EQ(f.Names(), (Names{"Chain", "Saddle", "Wheel"}));
  // And the hidden row still comes back when it turns valid.
  Rows rows = PartRows();
  rows[1].first = true;
  f.host->SetObject(kProperties, "TFF", rows, "TRUE,TRUE,TRUE,FALSE,FALSE,FALSE");
  f.grid->LoadFromServer();
  EXPECT_EQ(f.Names(), (Names{"Chain", "Fork", "Saddle", "Wheel"}));
  EXPECT_EQ(f.grid->hiddenCount(), 0u);
}

// A row hidden as invalid comes back at the list position it had, also when
// the shown rows were sorted meanwhile; what the view shows is that list.
TEST(ObjectGrid, AHiddenRowComesBackWhereItWasAfterTheShownRowsWereSorted) {
  const std::string flags = "TRUE,TRUE,TRUE,FALSE,FALSE,FALSE";  // no sortInvalid, hide
  GridFixture f;
  auto viewNames = [&] {
    std::vector<std::string> out;
    QAbstractItemModel* shown = f.grid->model();
    for (int i = 0; i < shown->rowCount(); ++i)
      out.push_back(shown->index(i, 0).data().toString().toStdString());
    return out;
  };
  f.host->SetObject(kProperties, "TFF", PartRows(), flags);
  f.grid->LoadFromServer();
  ASSERT_EQ(f.grid->hiddenCount(), 1u);
  f.grid->ClickColumn(0);
  f.grid->ClickColumn(0);  // descending
  EXPECT_EQ(f.Names(), (Names{"Wheel", "Saddle", "Chain"}));
  EXPECT_EQ(viewNames(), f.Names());
  Rows rows = PartRows();
  rows[1].first = true;
  f.host->SetObject(kProperties, "TFF", rows, flags);
  f.grid->LoadFromServer();
  // The Fork was second; no sort column is left, so nothing moves it.
  EXPECT_EQ(f.Names(), (Names{"Wheel", "Fork", "Saddle", "Chain"}));
  EXPECT_EQ(viewNames(), f.Names());
  EXPECT_EQ(f.grid->RowValidity(1), 'V');
}

TEST(ObjectGrid, ThePropertyListChoosesColumnsAndIsKeptForLaterLoads) {
  GridFixture f;
  f.grid->SetPropertyList("Price: Name :Nothing");
  f.grid->LoadFromServer();
  EXPECT_EQ(f.grid->displayedColumns(), (Names{"Price:Price", "Name:Part"}));
  EXPECT_EQ(f.grid->typeLetters(), "FT");
  EXPECT_EQ(f.grid->RowText(0, 1), "Chain");
  // The same set again: no rebuild, however often the grid loads.
  f.grid->LoadFromServer();
  f.grid->LoadFromServer();
  EXPECT_EQ(f.host->Asked(38), 1);
  // A caption that changes on the server rebuilds with the same choice.
  f.host->SetObject({{"Name", "Part"}, {"Price", "Cost"}, {"Weight", "Weight"}}, "TFF", PartRows());
  f.grid->LoadFromServer();
  EXPECT_EQ(f.host->Asked(38), 2);
  EXPECT_EQ(f.grid->displayedColumns(), (Names{"Price:Cost", "Name:Part"}));
}

// A load that ends on a failed call keeps what it built and draws again.
TEST(ObjectGrid, AFailedCallEndsTheLoadWithDrawingOn) {
  for (int selector : {16, 64, 1024, 4, 1}) {
    SCOPED_TRACE(selector);
    GridFixture f;
    f.host->SetObject(kProperties, "TFF", PartRows(), "TRUE,TRUE,TRUE,FALSE,FALSE,FALSE");
    if (selector == 1024 || selector == 4) f.grid->LoadFromServer();
    f.host->failing[selector] = -1;
    f.grid->LoadFromServer();
    EXPECT_TRUE(f.grid->updatesEnabled());
    EXPECT_TRUE(f.grid->viewport()->updatesEnabled());
  }
  GridFixture damaged;
  damaged.host->reply(38) = "3,Name,Part,Price,Price,Weight,Weight,999999,TRUE,x";
  damaged.grid->LoadFromServer();
  EXPECT_TRUE(damaged.grid->updatesEnabled());
  EXPECT_EQ(damaged.grid->RowCountShown(), 0);
}

// The row count is checked against the reply before any row is built: the
// rows of a rebuild are exactly those the reply holds, whatever its length,
// and a count one too high changes nothing. Rows of empty fields make a
// reply of nothing but commas, the most a count of them ever meets.
TEST(ObjectGrid, ARowCountIsHeldToWhatTheReplyHolds) {
  const std::string columns = "3,Name,Part,Price,Price,Weight,Weight";
  for (int rows : {1, 7, 255, 1020, 1021, 4080, 5000}) {
    SCOPED_TRACE(rows);
    std::string cells;
    for (int r = 0; r < rows; ++r) cells += r == rows / 2 ? ",TRUE,Chain,25.5,0.3" : ",,,,";
    GridFixture fits;
    fits.host->reply(38) = columns + "," + std::to_string(rows) + cells;
    fits.grid->LoadFromServer();
    EXPECT_EQ(fits.grid->RowCountShown(), rows);
    GridFixture over;
    over.host->reply(38) = columns + "," + std::to_string(rows + 1) + cells;
    over.grid->LoadFromServer();
    EXPECT_EQ(over.grid->RowCountShown(), 0);
  }
}

TEST(ObjectGrid, EntryCheckAndMarkers) {
  GridFixture f;
  f.host->SetObject(kProperties, "TFF", PartRows(), "TRUE,TRUE,FALSE,TRUE,FALSE,TRUE");
  f.grid->LoadFromServer();
  EXPECT_FALSE(f.grid->CheckEntry());
  EXPECT_EQ(f.grid->status(), kUSCBlankNotAllowed);
  f.host->reply(1) = "1";  // the invalid Fork, allowed
  f.grid->LoadFromServer();
  EXPECT_FALSE(f.grid->CheckEntry());
  EXPECT_EQ(f.grid->status(), kUSCFirstSelectedInvalid);
  EXPECT_EQ(f.grid->currentRowNumber(), 1);
  f.host->reply(1) = "0";
  f.grid->LoadFromServer();
  EXPECT_TRUE(f.grid->CheckEntry());
}

TEST(ObjectGrid, WhyInvalidAndMakeValidOnInvalidRows) {
  GridFixture f;
  f.host->SetObject(kProperties, "TFF", PartRows(), "TRUE,TRUE,TRUE,TRUE,FALSE,TRUE");
  f.grid->LoadFromServer();
  EXPECT_FALSE(f.grid->PreparePopup(f.RowOf("Chain")));
  ASSERT_TRUE(f.grid->PreparePopup(f.RowOf("Fork")));
  EXPECT_TRUE(f.grid->whyInvalidAction()->isVisible());
  EXPECT_FALSE(f.grid->makeValidAction()->isVisible());
  f.grid->WhyInvalidClick();
  EXPECT_EQ(f.host->valueIndexes, (std::vector<int16_t>{2}));
  EXPECT_EQ(f.host->explained, (Names{"value2"}));
  EXPECT_EQ(f.host->shown, (Names{"Parts - Fork|Frame\",\"Steel\n\r"}));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // A failed explanation shows nothing.
  f.host->explanationStatus = -1;
  f.grid->WhyInvalidClick();
  EXPECT_EQ(f.host->shown.size(), 1u);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // Selected, the invalid row offers Make Valid, which the dialog takes once.
  f.host->reply(1) = "1";
  f.grid->LoadFromServer();
  ASSERT_TRUE(f.grid->PreparePopup(f.RowOf("Fork")));
  EXPECT_TRUE(f.grid->makeValidAction()->isVisible());
  f.grid->MakeValidClick();
  EXPECT_EQ(f.reports, 1);
  EXPECT_TRUE(f.grid->TakeMakeValidRequest());
  EXPECT_FALSE(f.grid->TakeMakeValidRequest());
}

// What a reader meets: a table of rows and columns (the grid's rows have no
// levels), each cell named by its text, an invalid row's cells said to be
// invalid as a list's values are, and the header's captions over them.
TEST(ObjectGrid, AReaderMeetsATableWhoseInvalidRowsAreMarked) {
  GridFixture f;
  f.host->reply(1) = "2";
  f.grid->LoadFromServer();
  ASSERT_EQ(f.Names(), (Names{"Chain", "Saddle", "Wheel", "Fork"}));
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(f.grid);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::Table);
  EXPECT_FALSE(a->state().multiSelectable);
  QAccessibleTableInterface* table = a->tableInterface();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->rowCount(), 4);
  EXPECT_EQ(table->columnCount(), 3);
  EXPECT_EQ(table->selectedRows(), QList<int>{1});
  struct Case {
    int row, column;
    const char* name;
    const char* description;
    const char* header;
    bool selected;
  };
  const Case cases[] = {
      {0, 0, "Chain", "", "Part", false},        {1, 0, "Saddle", "", "Part", true},
      {2, 1, "9", "", "Price", false},           {3, 0, "Fork", "invalid", "Part", false},
      {3, 2, "1.2", "invalid", "Weight", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QAccessibleInterface* cell = table->cellAt(c.row, c.column);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->role(), QAccessible::Cell);
    EXPECT_EQ(cell->text(QAccessible::Name).toStdString(), c.name);
    EXPECT_EQ(cell->text(QAccessible::Description).toStdString(), c.description);
    EXPECT_EQ(cell->state().selected, c.selected);
    EXPECT_EQ(cell->parent(), a);
    QAccessibleTableCellInterface* place = cell->tableCellInterface();
    ASSERT_NE(place, nullptr);
    EXPECT_EQ(place->rowIndex(), c.row);
    EXPECT_EQ(place->columnIndex(), c.column);
    const QList<QAccessibleInterface*> headers = place->columnHeaderCells();
    ASSERT_EQ(headers.size(), 1);
    EXPECT_EQ(headers[0]->role(), QAccessible::ColumnHeader);
    EXPECT_EQ(headers[0]->text(QAccessible::Name).toStdString(), c.header);
    // The header row comes first among the children.
    const int index = a->indexOfChild(cell);
    EXPECT_EQ(index, (c.row + 1) * 3 + c.column);
    EXPECT_EQ(a->child(index), cell);
  }
  EXPECT_EQ(a->childCount(), 15);
  // The object's own multiple selection makes a table of several choices.
  f.host->multiSelect = "True";
  f.grid->LoadFromServer();
  EXPECT_TRUE(a->state().multiSelectable);
  EXPECT_TRUE(table->cellAt(0, 0)->state().multiSelectable);
}

// The row under the keys of a focused grid shows a clear frame, on a chosen
// row too.
TEST(ObjectGrid, TheRowUnderTheKeysOfAFocusedGridIsFramed) {
  GridFixture f;
  f.host->reply(1) = "2";
  f.grid->LoadFromServer();
  QWidget elsewhere(&f.window);
  elsewhere.show();
  f.window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f.window));
  const QModelIndex saddle = f.grid->model()->index(f.RowOf("Saddle"), 0);
  f.grid->selectionModel()->setCurrentIndex(saddle, QItemSelectionModel::NoUpdate);
  auto grab = [&](QWidget* focus) {
    focus->setFocus(Qt::TabFocusReason);
    QTest::qWait(0);
    return f.grid->grab().toImage();
  };
  const QImage away = grab(&elsewhere);
  const QImage focused = grab(f.grid);
  const QRect cell = f.grid->visualRect(saddle);
  const QRect row = QRect(0, cell.top(), f.grid->viewport()->width(), cell.height())
                        .translated(f.grid->viewport()->pos());
  int changed = 0;
  for (int x = row.left(); x <= row.right(); ++x)
    for (int y : {row.top(), row.top() + 1, row.bottom() - 1, row.bottom()}) {
      const QColor a = away.pixelColor(x, y), b = focused.pixelColor(x, y);
      changed += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                     std::abs(a.blue() - b.blue()) >
                 250;
    }
  EXPECT_GT(changed, row.width() / 2);
  bremox::testing::SaveScreenshot(f.grid, "usc_grid_focused");
}

// Loads of many rows in reload mode, against a plain list kept beside them
// as the grid's rules say: rows dropped from the end and added at the end,
// rows hidden as invalid put back where they were before each load, the
// shown rows sorted stably. The rows grow, shrink, change every text (so
// the grid's text store drops what it no longer needs) and their validity,
// with and without a sort column and hidden invalid rows. After every load
// the grid, the view's model and the column widths show that list, with the
// server's selection on it.
TEST(ObjectGrid, ReloadsShowWhatAPlainListOfTheRowsWould) {
  struct Part {
    bool valid;
    std::string name, price, weight;
  };
  // The object at step `step`: names and weights of Windows-1252 text, one
  // name and one weight longer than all others, prices unique.
  auto object = [](int step, int count) {
    std::vector<Part> parts;
    std::mt19937 gen(static_cast<unsigned>(step * 7 + 1));
    for (int r = 0; r < count; ++r) {
      Part p;
      p.valid = r == count / 2 || (r * 5 + step / 3) % 4 != 0;
      p.name = "Part " + std::to_string(r) + (r % 9 == 4 ? " \xe9t\xe9" : "");
      if (r == count / 2) p.name += " the longest of all \xc6";
      p.price = std::to_string((r * 7919 + (step / 2) * 104729) % 100003);
      const int length = r == count / 2 ? 40 : static_cast<int>(gen() % 31);
      for (int i = 0; i < length; ++i) p.weight += "abcdefgh\xe4"[(step + gen()) % 9];
      parts.push_back(std::move(p));
    }
    return parts;
  };
  const int counts[] = {40, 300, 150, 400, 400, 400, 37, 0, 260};
  struct Pattern {
    const char* what;
    const char* flags;
    const char* sort;
    bool hidesInvalid, sortsInvalid;
    int byPrice;  // 1 ascending, -1 descending, 0 none
  };
  const Pattern patterns[] = {
      {"the server's order", "TRUE,TRUE,TRUE,FALSE,FALSE,TRUE", "", false, false, 0},
      {"valid rows first", "TRUE,TRUE,TRUE,FALSE,TRUE,TRUE", "", false, true, 0},
      {"by price, valid first", "TRUE,TRUE,TRUE,FALSE,TRUE,TRUE", "Price,A", false, true, 1},
      {"invalid rows hidden", "TRUE,TRUE,TRUE,FALSE,FALSE,FALSE", "", true, false, 0},
      {"invalid rows hidden, valid first", "TRUE,TRUE,TRUE,FALSE,TRUE,FALSE", "", true, true, 0},
      {"invalid rows hidden, by price down", "TRUE,TRUE,TRUE,FALSE,TRUE,FALSE", "Price,D", true,
       true, -1},
  };
  for (const Pattern& pattern : patterns) {
    SCOPED_TRACE(pattern.what);
    GridFixture f;
    f.host->reply(64) = pattern.sort;
    std::vector<int> expected;              // the shown rows, in order
    std::vector<std::pair<int, int>> away;  // hidden rows and their places, in hiding order
    for (int step = 0; step < static_cast<int>(std::size(counts)); ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      const int count = counts[step];
      const std::vector<Part> parts = object(step, count);
      Rows rows;
      for (const Part& p : parts) rows.push_back({p.valid, {p.name, p.price, p.weight}});
      f.host->SetObject(kProperties, "TFF", rows, pattern.flags);
      // The server chooses a few valid rows, one or several.
      std::vector<int> chosen;
      for (int r = 0; r < count && chosen.size() < (step % 2 ? 1u : 3u); r += 7)
        if (parts[static_cast<size_t>(r)].valid) chosen.push_back(r);
      std::string selection;
      for (int r : chosen) selection += (selection.empty() ? "" : ",") + std::to_string(r);
      f.host->reply(1) = selection.empty() ? "-1" : selection;
      f.grid->LoadFromServer();

      // The plain list after the same load.
      for (const auto& [r, place] : away)
        expected.insert(expected.begin() + std::min<size_t>(place, expected.size()), r);
      away.clear();
      std::erase_if(expected, [&](int r) { return r >= count; });
      for (int r = static_cast<int>(expected.size()); r < count; ++r) expected.push_back(r);
      if (pattern.hidesInvalid) {
        std::vector<int> shown;
        for (size_t place = 0; place < expected.size(); ++place)
          if (parts[static_cast<size_t>(expected[place])].valid)
            shown.push_back(expected[place]);
          else
            away.emplace_back(expected[place], static_cast<int>(place));
        expected = shown;
      }
      auto price = [&](int r) { return std::stoi(parts[static_cast<size_t>(r)].price); };
      std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
        const bool va = parts[static_cast<size_t>(a)].valid;
        const bool vb = parts[static_cast<size_t>(b)].valid;
        if (pattern.sortsInvalid && va != vb) return va;
        if (pattern.byPrice > 0) return price(a) < price(b);
        if (pattern.byPrice < 0) return price(a) > price(b);
        return false;
      });

      ASSERT_EQ(f.grid->RowCountShown(), static_cast<int>(expected.size()));
      EXPECT_EQ(f.grid->hiddenCount(), away.size());
      QAbstractItemModel* view = f.grid->model();
      ASSERT_EQ(view->rowCount(), static_cast<int>(expected.size()));
      Names selected, expectedSelected;
      for (int i = 0; i < static_cast<int>(expected.size()); ++i) {
        const int r = expected[static_cast<size_t>(i)];
        const Part& p = parts[static_cast<size_t>(r)];
        ASSERT_EQ(f.grid->RowNumber(i), r) << "shown row " << i;
        EXPECT_EQ(f.grid->RowValidity(i), p.valid ? 'V' : 'I');
        const std::string texts[] = {p.name, p.price, p.weight};
        for (int c = 0; c < 3; ++c) {
          EXPECT_EQ(f.grid->RowText(i, c), ToQString(texts[c]));
          EXPECT_EQ(view->index(i, c).data().toString(), ToQString(texts[c]));
          EXPECT_EQ(view->index(i, c).data(Qt::AccessibleDescriptionRole).toString(),
                    p.valid ? "" : "invalid");
        }
        if (f.grid->RowSelected(i)) selected.push_back(p.name);
        if (std::find(chosen.begin(), chosen.end(), r) != chosen.end())
          expectedSelected.push_back(p.name);
      }
      EXPECT_EQ(selected, expectedSelected);
      std::string selectionText;
      for (int i = 0; i < static_cast<int>(expected.size()); ++i)
        if (f.grid->RowSelected(i))
          selectionText += (selectionText.empty() ? "" : ",") +
                           std::to_string(expected[static_cast<size_t>(i)] + 1);
      EXPECT_EQ(f.grid->GetSelectionText(), selectionText);
      // The name and weight columns are as wide as their one longest text.
      if (count > 0) {
        const Part& longest = parts[static_cast<size_t>(count / 2)];
        EXPECT_EQ(f.grid->columnWidth(0), f.grid->ColumnWidthFor(ToQString("V" + longest.name)));
        EXPECT_EQ(f.grid->columnWidth(2), f.grid->ColumnWidthFor(ToQString(longest.weight)));
      }
    }
  }
}

}  // namespace
}  // namespace bremox::widgets
