/*
 * Draws the small node pictures and prints a record tree as framed boxes split over pages.
 * PrintConfiguration checks its input, puts up the message window and describes the printer as a
 * ConfigPrintTarget, and PrintConfigurationPages paints on that device. LayOut fixes every box's
 * place once, in one large drawing; Draw then repeats the whole drawing for each page, shifted and
 * clipped so that one page-sized tile shows. The boxes point into the caller's records, so these
 * must stay unchanged until the last page is drawn.
 */
#include "client/control/windows/configuration_print.h"

#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPolygon>
#include <QPrinter>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "client/control/base/services.h"
#include "client/widgets/qt_text.h"
#include "platform/notifier.h"

namespace bremox::control {

using bremox::widgets::ToQString;

int32_t ConfigPictureOf(int32_t pictureCode) {
  return pictureCode >= 1 && pictureCode <= 3 ? 47 + pictureCode : 51;
}

void DrawConfigPicture(QPainter& p, const QRect& box, int32_t index, bool monochrome) {
  // 48 an assembly, 49 a part, 50 an option, 51 anything else.
  static const QColor kColours[4] = {QColor(40, 90, 190), QColor(30, 150, 70), QColor(220, 130, 0),
                                     QColor(120, 120, 120)};
  // An index outside the range takes the nearest picture (0 draws as 48, 99 as 51), which also
  // keeps kind a valid subscript of kColours.
  const int32_t kind = std::clamp(index, 48, 51) - 48;
  // An eighth is left free on each side, so a 16 pixel box gives a 12 pixel shape and the outline,
  // which straddles the edge, has room.
  const QRect r =
      box.adjusted(box.width() / 8, box.height() / 8, -box.width() / 8, -box.height() / 8);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(monochrome ? Qt::black : kColours[kind].darker(150), std::max(1, r.width() / 10)));
  p.setBrush(monochrome ? Qt::white : kColours[kind]);
  switch (kind) {
    case 0:
      p.drawRect(r);
      p.drawLine(r.left(), r.top() + r.height() / 3, r.right(), r.top() + r.height() / 3);
      break;
    case 1:
      p.drawEllipse(r);
      break;
    case 2:
      p.drawPolygon(
          QPolygon({QPoint(r.center().x(), r.top()), QPoint(r.right(), r.center().y()),
                    QPoint(r.center().x(), r.bottom()), QPoint(r.left(), r.center().y())}));
      break;
    default:
      p.drawRect(r.adjusted(r.width() / 4, r.height() / 4, -r.width() / 4, -r.height() / 4));
  }
  p.restore();
}

QPixmap ConfigNodePicture(int32_t index, int width, int height) {
  QPixmap pixmap(width, height);
  // A new pixmap has undefined content, so it is cleared before the shape is painted.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  DrawConfigPicture(p, QRect(0, 0, width, height), index, false);
  return pixmap;
}

namespace {

struct Box {
  const ConfigRecord* record;
  QRect rect;
  int level;
};

struct Layout {
  std::vector<Box> boxes;
  int width = 0, height = 0;
};

// Walks the tree depth first. y is shared by reference through the recursion, so children land
// below their parent and the next sibling below all of its descendants.
void LayOut(const std::vector<ConfigRecord>& records, int level, const QFontMetrics& fm, int h,
            int w, int& y, Layout& layout) {
  const int step = h + h / 2;
  for (const ConfigRecord& record : records) {
    int widest = 0;
    for (const auto& line : record.lines)
      widest = std::max(widest, fm.horizontalAdvance(ToQString(line)));
    // A record without lines still gets the height of one, which leaves room for its picture.
    const int lines = std::max<int>(1, static_cast<int>(record.lines.size()));
    // With h 20 and w 10, a two-line record at level 1 starts at x 20, is 30 + widest + 10 wide
    // and 60 high; the next box follows 10 below it.
    QRect rect(level * 2 * w, y, h + h / 2 + widest + h / 2, lines * step);
    layout.boxes.push_back({&record, rect, level});
    layout.width = std::max(layout.width, rect.right() + 1);
    y += rect.height() + h / 2;
    LayOut(record.children, level + 1, fm, h, w, y, layout);
  }
  layout.height = std::max(layout.height, y);
}

// Relies on the boxes being in LayOut's order, from top to bottom, because each connecting line
// starts at the box before.
void Draw(QPainter& p, const Layout& layout, int h) {
  const int step = h + h / 2;
  const Box* previous = nullptr;
  for (const Box& box : layout.boxes) {
    const QRect& r = box.rect;
    p.setBrush(Qt::NoBrush);
    p.setPen(Qt::black);
    p.drawRect(r);
    DrawConfigPicture(p, QRect(r.left() + h / 4, r.center().y() - h / 2, h, h),
                      ConfigPictureOf(box.record->picture), true);
    p.drawLine(r.left() + h + h / 2, r.top(), r.left() + h + h / 2, r.bottom());
    int y = r.top();
    for (const auto& line : box.record->lines) {
      p.drawText(QRect(r.left() + h + h / 2 + h / 4, y, r.width(), step),
                 Qt::AlignVCenter | Qt::AlignLeft, ToQString(line));
      y += step;
    }
    // An L from inside the box above (or its parent) to the middle of this one.
    if (previous) {
      // With h 20 the line runs 15 right of the smaller left edge. For a sibling or a step back
      // out, x already lies inside this box, so the horizontal part is left out.
      const int x = std::min(previous->rect.left(), r.left()) + h / 2 + h / 4;
      p.drawLine(x, previous->rect.bottom(), x, r.center().y());
      if (x < r.left()) p.drawLine(x, r.center().y(), r.left(), r.center().y());
    }
    previous = &box;
  }
}

}  // namespace

// Also answers 0 when a later page cannot be started, even though earlier pages have been painted
// by then.
int32_t PrintConfigurationPages(const std::vector<ConfigRecord>& records,
                                const ConfigPrintTarget& target, const QFont& font) {
  if (!target.device) return 0;
  QPainter p;
  if (!p.begin(target.device)) return 0;
  QFont printFont = font;
  // A font set in pixels would come out tiny at printer resolution, so it is turned into points at
  // 96 pixels per inch: 16 pixels become 12 points.
  printFont.setPointSizeF(font.pixelSize() > 0 ? font.pixelSize() * 0.75 : font.pointSizeF());
  p.setFont(printFont);
  // Measured for the target device, so that the box widths match the text as it is painted there.
  const QFontMetrics fm(printFont, target.device);
  const int h = fm.height(), w = fm.horizontalAdvance(QLatin1Char('X'));
  // A first pass lays the drawing out to count its pages.
  Layout layout;
  int y = h + h / 2;  // the tree starts one line down, under the page header
  LayOut(records, 0, fm, h, w, y, layout);

  const int pw = std::max(1, target.page.width()), ph = std::max(1, target.page.height());
  // Rounds up: a drawing 2500 wide on pages of 1000 takes 3 columns. Without records the result is
  // still one page, with only its heading.
  const int columns = std::max(1, (layout.width + pw - 1) / pw);
  const int rows = std::max(1, (layout.height + ph - 1) / ph);
  const int32_t count = columns * rows;
  bool first = true;
  for (int32_t copy = 0; copy < std::max(1, target.copies); ++copy) {
    int32_t number = 0;
    for (int row = 0; row < rows; ++row)
      for (int column = 0; column < columns; ++column) {
        // Beginning the painter has already opened the first page. The flag lives outside the copy
        // loop, so a further copy also starts on a new page.
        if (!first && target.newPage && !target.newPage()) {
          p.end();
          return 0;
        }
        first = false;
        ++number;
        p.save();
        // The clip is set before the shift and so stays at the page's own area. Restoring the
        // painter afterwards puts the heading back in page coordinates.
        p.setClipRect(QRect(0, 0, pw, ph));
        p.translate(-column * pw, -row * ph);
        Draw(p, layout, h);
        p.restore();
        p.setPen(Qt::black);
        p.drawText(QRect(0, 0, pw, h), Qt::AlignHCenter | Qt::AlignTop,
                   QStringLiteral("%1 of %2").arg(number).arg(count));
      }
  }
  p.end();
  return count;
}

namespace {

// "Printing current Configuration on" the printer, without buttons, while
// the job runs.
std::unique_ptr<QWidget> ShowPrintMessage(QWidget* owner, const QString& printer) {
  auto window =
      std::make_unique<QFrame>(owner ? owner->window() : nullptr,
                               Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  window->setObjectName("PrintMessage");
  window->setWindowTitle("Print");
  window->setFrameShape(QFrame::StyledPanel);
  auto* layout = new QVBoxLayout(window.get());
  auto* label = new QLabel("Printing current Configuration on " + printer, window.get());
  label->setObjectName("PrintMessageText");
  label->setAlignment(Qt::AlignCenter);
  layout->addWidget(label);
  const QSize normal = window->sizeHint();
  // At least 300 wide and two thirds of the normal height, but never lower than the text plus 4
  // pixels.
  window->resize(std::max(normal.width(), 300),
                 std::max(label->sizeHint().height() + 4, normal.height() * 2 / 3));
  if (owner) window->move(owner->window()->geometry().center() - window->rect().center());
  window->show();
  // Painted now: the job that follows keeps the event loop busy.
  window->repaint();
  return window;
}

}  // namespace

int32_t PrintConfiguration(const std::vector<ConfigRecord>& records, QPrinter* target,
                           const QFont& font, const std::string& title, QWidget* owner) {
  if (records.empty()) {
    ShowMessage("No Configuration to print.", "Print", kq::platform::MB_OK | MB_ICONWARNING);
    return 0;
  }
  if (!target) return 0;
  QPrinter& printer = *target;
  // PDF output has no printer: its file stands in the message.
  const QString printerName = printer.outputFormat() == QPrinter::PdfFormat
                                  ? printer.outputFileName()
                                  : printer.printerName();
  // Held until the function returns, so the message window goes away whether the job succeeds or
  // fails.
  const std::unique_ptr<QWidget> message = ShowPrintMessage(owner, printerName);
  printer.setDocName(ToQString(title));
  ConfigPrintTarget pages;
  pages.device = &printer;
  // Only the size of the printable area is taken; its offset on the paper is dropped because
  // painting starts from that area's corner.
  pages.page =
      QRect(QPoint(0, 0), printer.pageLayout().paintRectPixels(printer.resolution()).size());
  pages.copies = PrintPasses(printer);
  pages.newPage = [&printer] { return printer.newPage(); };
  return PrintConfigurationPages(records, pages, font);
}

}  // namespace bremox::control
