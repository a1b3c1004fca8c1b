/*
 * Builds a dialog as a framed child widget from a text description fetched from the server, and
 * moves the keyboard focus through it. BuildDialogControls eats the text from the front, record by
 * record, and hands each on by its kind: the dialog's own record, a tab control, an ordinary
 * control, or one to skip. Controls go into controls_ and tab controls into pageControls_;
 * AssignTabOrder then sorts controls_, and TabStops relies on that order to work out the Tab
 * sequence afresh at each key press. A refresh runs the same reading code over a new description
 * but updates the widgets found by their id. Page changes are reported to the server, and a page's
 * enter or leave procedure is handed over through the exit code and the pending action.
 */
#include "client/control/x_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <map>

#include "client/control/description_pairs.h"
#include "client/control/new_page_control.h"
#include "client/control/services.h"
#include "client/control/string_routines.h"
#include "client/widgets/accessibility.h"
#include "client/widgets/fonts.h"
#include "client/widgets/i_button.h"
#include "client/widgets/qt_text.h"
#include "client/widgets/reply_fields.h"
#include "client/widgets/system_colours.h"
#include "client/widgets/wait_cursor.h"
#include "client/widgets/x_array_list.h"
#include "client/widgets/x_array_value.h"
#include "client/widgets/x_button.h"
#include "client/widgets/x_date_edit.h"
#include "client/widgets/x_hot_spot.h"
#include "client/widgets/x_image_list.h"
#include "client/widgets/x_logical.h"
#include "client/widgets/x_numeric.h"
#include "client/widgets/x_radio_button.h"

namespace bremox::control {

using namespace bremox::widgets;

namespace {
constexpr int kCaptionBarHeight = 22;
}

// The order of construction matters: the body and link_ exist before the description is read,
// because controls are placed on the body and load their values through the link. The tab order
// and the fitting come after it, since both work on the finished set of controls.
TXDialog::TXDialog(QWidget* parent, bool nativeApp, const std::string& appFile,
                   const std::string& askedItem, uint8_t mode, const std::string& dialogKey,
                   const std::string& dialogName, ServerLink server, bool show)
    : QFrame(parent),
      server_(std::move(server)),
      name_(dialogName),
      key_(dialogKey),
      askedItem_(askedItem),
      appFile_(appFile),
      mode_(mode),
      native_(nativeApp) {
  InstallDialogAccessibility();
  setObjectName(ToQString(dialogName));
  // Tabs, captions and controls without a font record of their own.
  setFont(DefaultDialogFont());
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setLineWidth(1);
  // A child widget does not paint its own background unless told to, so the colour from the dialog
  // record (code 6) would otherwise not show.
  setAutoFillBackground(true);
  // The caption bar stands in for the window's border: a child widget has none.
  captionBar_ = new QWidget(this);
  captionBar_->setObjectName("CaptionBar");
  captionBar_->setAutoFillBackground(true);
  QPalette bar = captionBar_->palette();
  // The colours of the active palette group are set for all groups, so the bar looks the same when
  // the window is inactive.
  bar.setColor(QPalette::Window, bar.color(QPalette::Active, QPalette::Highlight));
  bar.setColor(QPalette::WindowText, bar.color(QPalette::Active, QPalette::HighlightedText));
  captionBar_->setPalette(bar);
  captionBar_->setFixedHeight(kCaptionBarHeight);
  auto* barLayout = new QHBoxLayout(captionBar_);
  barLayout->setContentsMargins(4, 0, 2, 0);
  captionLabel_ = new QLabel(captionBar_);
  captionLabel_->setObjectName("Caption");
  barLayout->addWidget(captionLabel_, 1);
  closeButton_ = new QToolButton(captionBar_);
  closeButton_->setObjectName("CloseButton");
  closeButton_->setText("X");
  closeButton_->setAccessibleName("Close");
  closeButton_->setAutoRaise(true);
  connect(closeButton_, &QToolButton::clicked, this, &QWidget::close);
  // The close box belongs to the frame, as a window's does: no tab stop.
  closeButton_->setFocusPolicy(Qt::NoFocus);
  barLayout->addWidget(closeButton_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(1, 1, 1, 1);
  layout->setSpacing(0);
  layout->addWidget(captionBar_);
  // Controls are placed at the description's positions on the body.
  body_ = new TDialogBody(this);
  body_->setObjectName("Body");
  layout->addWidget(body_, 1);
  // Index 0 is taken by an entry that is no item. Real items therefore start at tag 1, and TieItem
  // can use 0 for "not found".
  itemList_.push_back("(sentinel),-1");
  tabControlIds_.push_back("-1");
  tabMarkers_.push_back(-1);
  link_ = new TDialogServerLink(server_, TDialogServerLink::Failure::kRaise, this);
  // Key preview: the dialog sees the keys of all its widgets first; each
  // widget placed on it is watched as it comes (eventFilter).
  WatchWidgets(this);

  std::string markers;
  if (server_.GetSystemItem("SHOWMARKERS", markers) == 0)
    showMarkers_ = UpperText(markers) == "TRUE";
  std::string description;
  server_.GetDialogInfo(name_, true, description);
  // Has to come before the build, which looks each record's kind up in kinds_; a kind not found
  // there is skipped as unknown.
  RegisterKinds();
  BuildDialogControls(description, false);
  AssignTabOrder();
  FitControls();
  runItemProcedures_ = true;
  if (show) setVisible(true);
}

// Measures the visible direct children of the body and widens the dialog by what sticks out on the
// right and at the bottom. It only ever grows. Half of the growth goes to the left and upwards to
// keep the dialog centred, but never past 0.
void TXDialog::FitControls() {
  // The caption bar and the border take room that the description's height
  // does not always leave: the window grows until no control is cut off.
  layout()->activate();
  // Hidden controls and separate windows do not count. QRect's right() is the last pixel inside,
  // hence the + 1 below: a control at 10 that is 100 wide has right() 109 and needs a body of 110.
  // On a body of 100 the dialog grows by 10 and moves 5 to the left.
  QRect used;
  for (QObject* o : body_->children())
    if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow() && !w->isHidden())
      used |= w->geometry();
  if (used.isEmpty()) return;
  const int wider = std::max(0, used.right() + 1 - body_->width());
  const int taller = std::max(0, used.bottom() + 1 - body_->height());
  if (wider == 0 && taller == 0) return;
  setGeometry(std::max(x() - wider / 2, 0), std::max(y() - taller / 2, 0), width() + wider,
              height() + taller);
}

bool TXDialog::hasCaptionBar() const {
  // Asks isHidden rather than isVisible, because isVisible is false for every child as long as the
  // dialog itself is not shown.
  return !captionBar_->isHidden();
}

// Reads a new description into the existing widgets. The dialog's position and size stay as they
// are, and neither the tab order nor the fitting is done again.
void TXDialog::RefreshControls() {
  std::string description;
  server_.GetDialogInfo2(name_, true, true, description);
  BuildDialogControls(description, true);
}

namespace {

// A description that cannot be read further: what was read stays.
class DescriptionDamaged : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Fields left in a description: an upper bound (quoted fields may hold
// commas), enough to refuse counts that cannot fit.
size_t FieldsLeft(const std::string& text) {
  return text.empty() ? 0 : static_cast<size_t>(std::count(text.begin(), text.end(), ',')) + 1;
}

}  // namespace

// Each record starts with a visibility flag, a kind and an id, followed by the pairs of that kind.
// Nothing marks the end of a record, so each reader must consume exactly its own fields; one field
// too many or too few would make the next record start in the wrong place.
void TXDialog::BuildDialogControls(std::string description, bool refresh) {
  description_ = description;
  descriptionError_.clear();
  std::string text = std::move(description);
  try {
    while (!text.empty()) {
      bool visible = UpperText(ReadReplyString(text)) == "V";
      int32_t kind = ReadReplyInt(text);
      int32_t id = ReadReplyInt(text);
      // Null when building for the first time, and on a refresh also for an id not seen before.
      QObject* found = refresh ? FindControlById(id) : nullptr;
      switch (kind) {
        case 0:
          ApplyDialogRecord(text, refresh);
          break;
        case 16:
          CreateTabControl(text, id, found, visible, refresh);
          tabControlIds_.push_back(std::to_string(id));
          break;
        default:
          if (auto entry = kinds_.find(kind); entry != kinds_.end()) {
            ReadControlRecord(entry->second, text, id, found, visible);
            break;
          }
          // A kind this client does not know: its pairs are passed over by
          // the record's own count.
          SkipRecord(text);
          break;
      }
    }
  } catch (const std::exception& e) {
    // A damaged description shows what was read, and says so once.
    descriptionError_ = e.what();
    ShowMessage("The description of the dialog " + name_ + " is damaged: " + e.what(), "Error",
                kq::platform::MB_OK | kq::platform::MB_ICONERROR);
  }
}

// Reads a record's pair count and refuses one that the rest of the text cannot hold, before any
// loop relies on it. A pair takes at least two fields, so with "5,a,6,b" left there are 4 fields
// and the limit is 4 / 2 + 1 = 3. The limit is deliberately loose: it stops absurd counts, not
// each wrong one.
int32_t TXDialog::ReadPairCount(std::string& text, int32_t extraPairs) {
  int32_t count = ReadReplyInt(text);
  if (count < 0 || static_cast<size_t>(count) + static_cast<size_t>(std::max(extraPairs, 0)) >
                       FieldsLeft(text) / 2 + 1)
    throw DescriptionDamaged("a pair count of " + std::to_string(count) + " exceeds what remains");
  return count;
}

void TXDialog::SkipRecord(std::string& text) {
  int32_t count = ReadPairCount(text);
  for (int32_t i = 0; i < count && !text.empty(); ++i) {
    int32_t code = ReadReplyInt(text);
    SkipPairValue(code, text);
  }
}

// Searches the ordinary controls first, then the tab controls, which are kept in a list of their
// own. The first match wins.
QObject* TXDialog::FindControlById(int32_t id) const {
  for (const ControlEntry& c : controls_)
    if (auto* w = dynamic_cast<TDialogWidget*>(c.widget); w && w->controlId() == id)
      return c.widget;
  for (TNewPageControl* p : pageControls_)
    if (p->controlId == id) return p;
  return nullptr;
}

// The order -1 means no tab stop until SetTabOrder gives another. The control also becomes
// describedNext of each tab control still without one, which is how TabStops places a tab control
// whose pages hold no control.
void TXDialog::AddControl(QObject* widget) {
  controls_.push_back({-1, widget, dynamic_cast<TDialogWidget*>(widget)});
  for (TNewPageControl* p : pageControls_)
    if (!p->describedNext) p->describedNext = widget;
}

void TXDialog::SetTabOrder(QObject* widget, int32_t order) {
  // A refresh finds controls made earlier: the entry is the widget's own,
  // not the last one added.
  for (auto c = controls_.rbegin(); c != controls_.rend(); ++c) {
    if (c->widget != widget) continue;
    c->tabOrder = order;
    return;
  }
}

// Reads an item name and ties the widget to it by a tag, the item's index in itemList_. Entries
// have the form "name,type", so widgets on the same item with the same type share one tag, and the
// first item gets tag 1. When the server cannot tell the type, -1 is stored.
std::string TXDialog::TieItem(widgets::TDialogWidget* widget, std::string& text) {
  std::string item = ReadReplyString(text);
  int32_t type = -1, extra = 0;
  if (server_.GetItemType(item, type, extra) != 0) type = -1;
  const std::string entry = item + "," + std::to_string(type);
  int32_t tag = 0;
  for (size_t i = 1; i < itemList_.size() && tag == 0; ++i)
    if (itemList_[i] == entry) tag = static_cast<int32_t>(i);
  if (tag == 0) {
    itemList_.push_back(entry);
    itemTypes_.push_back(type);
    tag = static_cast<int32_t>(itemList_.size() - 1);
  }
  widget->setTag(tag);
  widget->SetTiedItem(item);
  return item;
}

// Page number 0 means the body. An unknown number also falls back to the body, so a page's tag
// must have been read before the controls that stand on it.
QWidget* TXDialog::FindParentPage(int32_t number) {
  if (number == 0) return body_;
  for (TNewPageControl* p : pageControls_)
    for (int i = 0; i < p->count(); ++i)
      if (p->page(i) && p->page(i)->tag == number) return p->page(i);
  return body_;
}

void TXDialog::LoadFromServer(TDialogWidget* widget) {
  const std::vector<TDialogWidget*> widgets = Widgets();
  TRefreshContext context(*link_, widgets, mode_ == kModeSingle, askedItem_);
  widget->RefreshFromServer(context);
}

// Draws the page markers once and keeps them. The position in the list is the state: 0 nothing, 1
// a red circle, 2 a blue square, 3 both, with a smaller square set at the upper right so that the
// circle still shows.
QVector<QIcon> TXDialog::MarkerIcons() {
  if (!markerIcons_.isEmpty()) return markerIcons_;
  std::string invalid, incomplete;
  server_.GetSystemItem("INVALID_COLOR", invalid);
  server_.GetSystemItem("INCOMPLETE_COLOR", incomplete);
  // Application colours are Windows colour values (red in the low byte).
  QColor red = invalid.empty() ? QColor(255, 0, 0) : ToQColor(ParseStandardInt(invalid));
  QColor blue = incomplete.empty() ? QColor(0, 0, 255) : ToQColor(ParseStandardInt(incomplete));
  markerIcons_.push_back(QIcon());  // no marker, no room taken
  for (int state = 1; state < 4; ++state) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    if (state == 1 || state == 3) {
      p.setBrush(red);
      p.setPen(red.darker(130));
      p.drawEllipse(QRect(2, 5, 10, 10));
    }
    if (state == 2 || state == 3) {
      p.setBrush(blue);
      p.setPen(blue.darker(130));
      p.drawRect(state == 3 ? QRect(5, 0, 9, 7) : QRect(3, 5, 10, 10));
    }
    p.end();
    markerIcons_.push_back(QIcon(pixmap));
  }
  return markerIcons_;
}

// Creates or updates a tab control with its pages, then picks the page to show. Pages are made
// only in a first build; a refresh changes their captions, flags and procedures but not their
// number.
void TXDialog::CreateTabControl(std::string& text, int32_t id, QObject* found, bool visible,
                                bool refresh) {
  auto* w = qobject_cast<TNewPageControl*>(found);
  bool fresh = !w;
  if (fresh) {
    w = new TNewPageControl(body_);
    w->setObjectName(QString("Tabs%1").arg(id));
    w->controlId = id;
    w->setMarkerIcons(MarkerIcons());
    // Both handlers look the page's procedure up when the signal comes, so a procedure changed by
    // a refresh takes effect without connecting again.
    connect(w, &QTabWidget::currentChanged, this, [this, w] { PageChanged(w); });
    connect(w, &TNewPageControl::pageChanging, this, [this, w](int leaving) {
      if (TNewTabSheet* page = w->page(leaving); page && !page->leaveProcedure.empty())
        HandOverProcedure(page->leaveProcedure);
    });
  }
  // Adding pages and choosing one would emit currentChanged, and PageChanged would report to the
  // server and hand over an enter procedure although nobody changed the page. The blocker must
  // last to the end of the method.
  QSignalBlocker block(w);
  int noted = w->currentIndex();
  // Starts from the present geometry, which a refresh keeps for any bound the record leaves out.
  ControlBounds bounds(w->geometry());
  int32_t active = 1;
  int32_t count = ReadPairCount(text);
  // Values per page come as repeated pairs in page order, and each code counts its own pages: the
  // second 68 is the caption of the second page. A counter moves on even where there is no such
  // page, so the later values stay in step.
  int tagAt = 0, captionAt = 0, obligAt = 0, invalidAt = 0, visibleAt = 0, procAt = 0;
  auto pageAt = [w](int n) { return n < w->count() ? w->page(n) : nullptr; };
  for (int32_t i = 0; i < count && !text.empty(); ++i) {
    int32_t code = ReadReplyInt(text);
    if (bounds.Read(code, text)) continue;
    switch (code) {
      case 66: {
        int32_t pages = ReadReplyInt(text);
        // Every page brings two more pairs than the count says.
        if (pages < 0 || static_cast<size_t>(pages) > FieldsLeft(text) / 2)
          throw DescriptionDamaged("a page count of " + std::to_string(pages) +
                                   " exceeds what remains");
        // The count grows while the loop runs: 10 pairs with 4 pages become 18.
        count += 2 * pages;
        if (!refresh && fresh) {
          for (int32_t n = 0; n < pages; ++n) {
            auto* page = new TNewTabSheet(w);
            page->setAutoFillBackground(true);
            w->addTab(page, QString());
          }
        }
        break;
      }
      case 67: {
        int32_t tag = ReadReplyInt(text);
        if (TNewTabSheet* p = pageAt(tagAt++)) {
          p->tag = tag;
          // tabMarkers_ is indexed by page tag. With only the first entry present, a tag of 5
          // makes it 6 long, the new entries being 0.
          if (tag >= static_cast<int32_t>(tabMarkers_.size())) tabMarkers_.resize(tag + 1, 0);
        }
        break;
      }
      case 68: {
        std::string caption = ReadReplyString(text);
        if (pageAt(captionAt)) w->setTabText(captionAt, ToQString(caption));
        ++captionAt;
        break;
      }
      case 70:
        active = ReadReplyInt(text);
        break;
      case 72: {
        bool on = ReadReplyInt(text) == 1;
        if (TNewTabSheet* p = pageAt(obligAt++)) p->obligatoryNotEnforced = on;
        break;
      }
      case 74: {
        bool on = ReadReplyInt(text) == 1;
        if (TNewTabSheet* p = pageAt(invalidAt++)) p->invalidNotEnforced = on;
        break;
      }
      case 78: {
        bool on = ReadReplyInt(text) == 1;
        if (pageAt(visibleAt)) w->setTabVisible(visibleAt, on);
        ++visibleAt;
        break;
      }
      case 79: {
        std::string proc = ReadReplyString(text);
        // Codes 79 and 80 share one counter, which only 80 moves on: a page's enter procedure has
        // to come before its leave procedure.
        if (TNewTabSheet* p = pageAt(procAt)) p->enterProcedure = proc;
        break;
      }
      case 80: {
        std::string proc = ReadReplyString(text);
        if (TNewTabSheet* p = pageAt(procAt)) p->leaveProcedure = proc;
        ++procAt;
        break;
      }
      // Qt hides a widget that gets a new parent and moves it to the parent's corner; the geometry
      // and visibility set after the loop put that right.
      case 43:
        w->setParent(FindParentPage(ReadReplyInt(text)));
        break;
      default:
        SkipPairValue(code, text);
        break;
    }
  }
  w->setGeometry(bounds.left, bounds.top, std::max(bounds.width, 0), std::max(bounds.height, 0));
  if (!refresh) noted = (active >= 1 && active <= w->count()) ? active - 1 : 0;
  if (!refresh && w->count() > 0) w->setCurrentIndex(noted);
  w->setVisible(visible);
  if (w->count() == 0) {
    w->hide();
  } else {
    // The active page is counted from 1 in the description and from 0 here. A number out of range
    // keeps the page noted before.
    int want = (active >= 1 && active <= w->count()) ? active - 1 : noted;
    if (w->isTabVisible(want)) {
      w->setCurrentIndex(want);
    } else {
      // The wanted page is hidden, so the nearest visible one to its right is taken, else the
      // nearest to its left. With four pages and the third wanted, the order is the fourth, the
      // second, the first. If none is visible, the whole control is hidden, whatever its own flag
      // says.
      int pick = -1;
      for (int i = want + 1; i < w->count() && pick < 0; ++i)
        if (w->isTabVisible(i)) pick = i;
      for (int i = want - 1; i >= 0 && pick < 0; --i)
        if (w->isTabVisible(i)) pick = i;
      if (pick < 0)
        w->hide();
      else
        w->setCurrentIndex(pick);
    }
  }
  // Listed only now, so that FindParentPage above could not choose one of the control's own pages
  // as its parent.
  if (fresh) pageControls_.push_back(w);
  w->NoteShownPage();
  // Set by hand because the blocked signal does not reach PageChanged; 0 when there are no pages.
  activeTabNumber_ = w->currentIndex() + 1;
}

// Sorts the control list by tab order and links the focus parts in that sequence. The sort is
// stable, so controls with equal numbers keep the order of the description.
void TXDialog::AssignTabOrder() {
  std::stable_sort(
      controls_.begin(), controls_.end(),
      [](const ControlEntry& a, const ControlEntry& b) { return a.tabOrder < b.tabOrder; });
  firstFocus_ = nullptr;
  QWidget* previous = nullptr;
  for (const ControlEntry& c : controls_) {
    QWidget* part = c.dialogWidget->FocusPart();
    if (!part || c.dialogWidget->OnPicturePage()) continue;
    if (c.tabOrder < 0) {
      part->setFocusPolicy(Qt::ClickFocus);  // no tab stop
      continue;
    }
    if (previous) QWidget::setTabOrder(previous, part);
    previous = part;
    // In the constructor the dialog is not shown yet and isVisible would be false for all, so only
    // controls hidden explicitly are passed over.
    if (!firstFocus_ && part->isEnabled() && !part->isHidden()) firstFocus_ = part;
  }
}

std::vector<QWidget*> TXDialog::TabStops() const {
  // Each container (the body, a tab page) holds its controls in the order of
  // the control list and its page controls each in their place: where the
  // first control of their pages stands, else before the control described
  // after them.
  struct Entry {
    double place;
    TDialogWidget* control;
    TNewPageControl* tabs;
  };
  std::map<QWidget*, std::vector<Entry>> held;
  // Starts at the parent, so the nearest page around a widget is found, also for a tab control
  // that lies on another's page.
  auto container = [this](QWidget* part) -> QWidget* {
    for (QWidget* p = part ? part->parentWidget() : nullptr; p && p != this; p = p->parentWidget())
      if (auto* page = qobject_cast<TNewTabSheet*>(p)) return page;
    return body_;
  };
  const std::vector<TDialogWidget*> widgets = Widgets();
  for (size_t i = 0; i < controls_.size(); ++i)
    if (controls_[i].tabOrder >= 0)
      held[container(widgets[i]->FocusPart())].push_back(
          {static_cast<double>(i), widgets[i], nullptr});
  for (TNewPageControl* p : pageControls_) {
    const size_t none = controls_.size();
    size_t first = none, after = none;
    for (size_t i = 0; i < controls_.size(); ++i) {
      QWidget* part = widgets[i]->FocusPart();
      if (first == none && part && p->isAncestorOf(part)) first = i;
      if (controls_[i].widget == p->describedNext) after = i;
    }
    const size_t at = first != none ? first : after;
    // The half puts the tab control just before the control at that index: with its first control
    // at index 3 it gets 2.5, between 2 and 3. With neither a first nor a following control it
    // goes to the end, 4.5 for five controls.
    held[container(p)].push_back({static_cast<double>(at) - 0.5, nullptr, p});
  }
  for (auto& [c, entries] : held)
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.place < b.place; });
  std::vector<QWidget*> stops;
  auto reachable = [](const QWidget* w) { return w && w->isVisible() && w->isEnabled(); };
  // Walks a container in order and goes into the page currently shown right after its tab bar, so
  // controls on other pages are no stops.
  std::function<void(QWidget*)> visit = [&](QWidget* c) {
    auto it = held.find(c);
    if (it == held.end()) return;
    for (const Entry& e : it->second) {
      if (e.tabs) {
        if (reachable(e.tabs->tabBar())) stops.push_back(e.tabs->tabBar());
        if (QWidget* page = e.tabs->currentWidget(); page && page->isVisible()) visit(page);
      } else if (QWidget* stop = e.control->TabStop(widgets); reachable(stop)) {
        stops.push_back(stop);
      }
    }
  };
  visit(body_);
  return stops;
}

// Replaces Qt's own focus chain with the list from TabStops, and goes round at both ends.
bool TXDialog::focusNextPrevChild(bool next) {
  std::vector<QWidget*> stops = TabStops();
  if (stops.empty()) return false;
  QWidget* focus = QApplication::focusWidget();
  // A radio button or hot spot that was clicked stands for its group's stop.
  if (auto* r = qobject_cast<TXRadioButton*>(focus))
    if (QWidget* stop = TXRadioButton::GroupStop(RadioButtons(), r->tiedItem())) focus = stop;
  if (auto* h = qobject_cast<TXHotSpot*>(focus))
    if (QWidget* stop = h->GroupStop()) focus = stop;
  const int n = static_cast<int>(stops.size());
  int at = -1;
  // The focus may sit in an inner part of a compound control, so a stop also matches when it
  // contains the focus widget.
  for (int i = 0; i < n && at < 0; ++i)
    if (stops[i] == focus || stops[i]->isAncestorOf(focus)) at = i;
  // Adding n - 1 steps back without a negative remainder: from stop 0 of 4, (0 + 3) % 4 gives 3.
  // When the focus is on no stop, Tab starts at the first and Backtab at the last.
  int to = at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : n - 1)) % n;
  stops[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

void TXDialog::focusInEvent(QFocusEvent* event) {
  QFrame::focusInEvent(event);
  // The frame takes no keys itself: the focus goes on to the control used
  // last, else to the first stop.
  QWidget* to = lastFocus_;
  if (!to || !to->isVisible() || !to->isEnabled()) {
    std::vector<QWidget*> stops = TabStops();
    to = stops.empty() ? nullptr : stops.front();
  }
  if (to) to->setFocus(event->reason());
}

void TXDialog::MoveInRadioGroup(TXRadioButton* from, bool next) {
  TXRadioButton* to = TXRadioButton::Neighbour(RadioButtons(), from, next);
  if (!to) return;
  if (to != from) to->setFocus(Qt::OtherFocusReason);
  if (!to->isChecked()) to->click();  // chosen as a click chooses it
}

// A radio button counts as active when its direct parent is the body or the page currently shown
// in some tab control, so the flags have to be renewed after a page change.
void TXDialog::UpdateRadioPageFlags() {
  for (TXRadioButton* r : RadioButtons()) {
    bool active = r->parentWidget() == body_;
    for (TNewPageControl* p : pageControls_)
      if (r->parentWidget() == p->currentWidget()) active = true;
    r->SetOnActivePage(active);
  }
}

void TXDialog::PageChanged(TNewPageControl* control) {
  activeTabNumber_ = control->currentIndex() + 1;
  server_.SetTabInfo(name_, activeTabNumber_);
  if (TNewTabSheet* page = control->page(control->currentIndex());
      page && !page->enterProcedure.empty())
    HandOverProcedure(page->enterProcedure);
  UpdateRadioPageFlags();
}

// The exit code and the procedure are in place before PostClosed is called, and busy_ is set for
// the length of that call.
void TXDialog::HandOverProcedure(const std::string& procedure) {
  exitCode_ = kExitMacro;
  pendingAction_ = procedure;
  busy_ = true;
  PostClosed();
  busy_ = false;
}

// Reads the dialog's own pairs: edges, caption, colour and flags. A refresh still reads the edges,
// to keep its place in the text, but does not apply them.
void TXDialog::ApplyDialogRecord(std::string& text, bool refresh) {
  int32_t count = ReadReplyInt(text);
  int left = x(), top = y(), w = width(), h = height();
  oldConstraints_ = false;
  for (int32_t i = 0; i < count && !text.empty(); ++i) {
    int32_t code = ReadReplyInt(text);
    switch (code) {
      case 0:
      case 1:
      case 2:
      case 3: {
        int32_t v = ReadReplyInt(text);
        if (refresh) break;
        if (code == 0) left = v;
        if (code == 1) top = v;
        // Codes 2 and 3 carry the right and bottom edges, so 0 and 1 must have been read before
        // them. With left 10 and a value of 212 the width is 200.
        if (code == 2) w = v - left - 2;
        if (code == 3) h = v - top;
        break;
      }
      case 4:
        captionBar_->setVisible(ReadReplyInt(text) != 0);
        break;
      case 5:
        captionTemplate_ = ReadReplyString(text);
        break;
      case 6: {
        colour_ = ReadReplyColour(text);
        QPalette p = palette();
        p.setColor(QPalette::Window, ToQColor(colour_));
        setPalette(p);
        break;
      }
      case 41:
        ReadReplyInt(text);
        break;
      case 42:
        // This value is a run of string and number pairs without a count. It ends where the next
        // field does not open with a quote, that is, at the next pair's code.
        do {
          ReadReplyString(text);
          ReadReplyInt(text);
        } while (!text.empty() && text[0] == '"');
        break;
      case 65:
        oldConstraints_ = ReadReplyInt(text) == 1;
        break;
      case 73:
        canExitProcedure_ = ReadReplyInt(text) != 0;
        break;
      default:
        ReadReplyString(text);
        break;  // a code the dialog record does not carry
    }
  }
  if (!refresh) {
    w = std::max(w, 0);
    h = std::max(h, 0);
    // Inside a parent the dialog is centred, and the left and top read above serve only to work
    // out its size: 200 wide in a parent of 800 gives left 300. One that does not fit starts at 0.
    QWidget* parent = parentWidget();
    if (parent) {
      left = w < parent->width() ? (parent->width() - w) / 2 : 0;
      top = h < parent->height() ? (parent->height() - h) / 2 : 0;
    }
    setGeometry(left, top, w, h);
  }
  RefreshCaption();
}

// Expands a copy, so the template stays intact for the next refresh. When the server reports a
// failure, the copy is dropped and the template itself is shown.
void TXDialog::RefreshCaption() {
  std::string caption = captionTemplate_;
  if (server_.IsAssigned() && server_.ExpandEmbeddedString(caption) != 0)
    caption = captionTemplate_;
  caption_ = caption;
  QString q = ToQString(caption);
  captionLabel_->setText(q);
  setWindowTitle(q);
  if (accessibleName() != q) setAccessibleName(q);  // a reader hears every change
}

}  // namespace bremox::control
