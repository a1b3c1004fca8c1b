// The dialog window's tab controls as the description gives them: pages,
// captions, tags, the not-enforced flags, enter and leave procedures, the
// page shown, and the four marker images of the entry check.
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <functional>
#include <map>

#include "client/control/dialog/description_pairs.h"
#include "client/control/dialog/new_page_control.h"
#include "client/control/dialog/x_dialog.h"
#include "client/widgets/qt_text.h"
#include "client/widgets/reply_fields.h"
#include "client/widgets/system_colours.h"

namespace bremox::control {

using namespace bremox::widgets;

// The list is indexed by marker state: 0 is blank, 1 a circle in the invalid colour, 2 a square in
// the incomplete colour, 3 both. The dialog keeps its copy in markerIcons_, so the link is asked
// for the two colours only while that copy is empty.
QVector<QIcon> TXDialog::MarkerIcons() {
  if (!markerIcons_.isEmpty()) return markerIcons_;
  std::string invalid, incomplete;
  link_->GetSystemItem("INVALID_COLOR", invalid);
  link_->GetSystemItem("INCOMPLETE_COLOR", incomplete);
  // Application colours are Windows colour values (red in the low byte).
  QColor red = invalid.empty() ? QColor(255, 0, 0) : ToQColor(ParseStandardInt(invalid));
  QColor blue = incomplete.empty() ? QColor(0, 0, 255) : ToQColor(ParseStandardInt(incomplete));
  // Drawn once per pair of colours: every tabbed dialog of an application
  // uses the same icons.
  static QHash<std::pair<QRgb, QRgb>, QVector<QIcon>> drawn;
  if (auto known = drawn.constFind({red.rgba(), blue.rgba()}); known != drawn.constEnd())
    return markerIcons_ = *known;
  // State 0 must go in first, so that the loop's icons land at indexes 1 to 3.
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
    // In state 3 the square is smaller, moved up and drawn last, so it covers the top of the
    // circle where they meet (rows 5 and 6) and both stay visible.
    if (state == 2 || state == 3) {
      p.setBrush(blue);
      p.setPen(blue.darker(130));
      p.drawRect(state == 3 ? QRect(5, 0, 9, 7) : QRect(3, 5, 10, 10));
    }
    p.end();
    markerIcons_.push_back(QIcon(pixmap));
  }
  drawn.insert({red.rgba(), blue.rgba()}, markerIcons_);
  return markerIcons_;
}

// Builds a tab control, or updates the one passed as found, by consuming code and value pairs from
// the front of text. Bounds, parent and page are only final once the pairs are read, so they are
// applied after the loop.
void TXDialog::CreateTabControl(std::string_view& text, int32_t id, QObject* found, bool visible,
                                bool refresh) {
  auto* w = qobject_cast<TNewPageControl*>(found);
  bool fresh = !w;
  if (fresh) {
    w = new TNewPageControl(body_);
    w->setObjectName(QString("Tabs%1").arg(id));
    w->controlId = id;
    w->setMarkerIcons(MarkerIcons());
    connect(w, &QTabWidget::currentChanged, this, [this, w] { PageChanged(w); });
    connect(w, &TNewPageControl::pageChanging, this, [this, w](int leaving) {
      // A field the change left hands its value over first.
      events_.TakeLeaveReports();
      if (TNewTabSheet* page = w->page(leaving); page && !page->leaveProcedure.empty())
        HandOverPageProcedure(page->leaveProcedure);
    });
  }
  // Until this method returns, page changes made here reach neither PageChanged nor the leave
  // procedure; those are for moves the person makes.
  QSignalBlocker block(w);
  int noted = w->currentIndex();
  ControlBounds bounds(w->geometry());
  int32_t active = 1;
  int32_t count = ReadPairCount(text);
  // These pairs carry no page number: the nth pair of a code belongs to the nth page, so the third
  // caption goes to tab 2. Each counter advances even when its page does not exist, which keeps
  // later pairs in step.
  int tagAt = 0, captionAt = 0, obligAt = 0, invalidAt = 0, visibleAt = 0, procAt = 0;
  auto pageAt = [w](int n) { return n < w->count() ? w->page(n) : nullptr; };
  for (int32_t i = 0; i < count && !text.empty(); ++i) {
    int32_t code = ReadReplyInt(text);
    if (bounds.Read(code, text)) continue;
    switch (code) {
      case 66: {
        int32_t pages = ReadReplyInt(text);
        // Every page brings two more pairs than the count says.
        if (pages < 0 || !PairsFit(text, static_cast<size_t>(pages)))
          throw DescriptionDamaged("a page count of " + std::to_string(pages) +
                                   " exceeds what remains");
        // With a count of 10 and 3 pages the loop may read 16 pairs. The check above must come
        // first, as it keeps a damaged number out of this sum and out of the page loop.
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
          check_.NoteTabTag(tag);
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
        // procAt stays put here and moves on only with the leave procedure, so a page's enter pair
        // has to come before its leave pair.
        if (TNewTabSheet* p = pageAt(procAt)) p->enterProcedure = proc;
        break;
      }
      case 80: {
        std::string proc = ReadReplyString(text);
        if (TNewTabSheet* p = pageAt(procAt)) p->leaveProcedure = proc;
        ++procAt;
        break;
      }
      case 43:
        // Qt hides a widget when it gets a new parent; the setVisible after the loop shows it
        // again.
        w->setParent(FindParentPage(ReadReplyInt(text)));
        break;
      default:
        SkipPairValue(code, text);
        break;
    }
  }
  w->setGeometry(bounds.left, bounds.top, std::max(bounds.width, 0), std::max(bounds.height, 0));
  // The description counts pages from 1: active 3 of 4 pages gives index 2, and a number out of
  // range gives the first page. On a refresh noted remains the page shown before.
  if (!refresh) noted = (active >= 1 && active <= w->count()) ? active - 1 : 0;
  if (!refresh && w->count() > 0) w->setCurrentIndex(noted);
  w->setVisible(visible);
  if (w->count() == 0) {
    w->hide();
  } else {
    int want = (active >= 1 && active <= w->count()) ? active - 1 : noted;
    // The leave procedure of a page the person is leaving brought this
    // refresh: the page they chose stays.
    if (refresh && w->movingTo() >= 0 && w->movingTo() < w->count()) want = w->movingTo();
    if (w->isTabVisible(want)) {
      w->setCurrentIndex(want);
    } else {
      // The wanted page is hidden: take the nearest visible one to its right, else to its left.
      // With 5 pages, 2 wanted and 2 and 3 hidden, page 4 is shown; if 4 is hidden too, page 1.
      // With none visible the whole control is hidden.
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
  // Only a new control is added, so a refresh does not list it twice.
  if (fresh) pageControls_.push_back(w);
  w->NoteShownPage();
  // Counted from 1 as in the description; a control without pages has index -1 and gives 0.
  activeTabNumber_ = w->currentIndex() + 1;
}

}  // namespace bremox::control
