/*
 * Shows a dialog text whose brace fields the server expands, drawn by an inner label over an outer
 * widget that paints only the frame. A refresh passes the template through the server's expansion,
 * rewrites the numbers in it where precision applies, and touches the label only when the result
 * differs from what it shows. A new text raises a flag that stays up until the next layout, which
 * also insets the label so that the frame is not covered.
 */
#include "client/widgets/x_text_box.h"

#include <QPainter>
#include <QStyleOptionFrame>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "client/widgets/accessibility.h"
#include "client/widgets/dialog_server.h"
#include "client/widgets/qt_text.h"
#include "client/widgets/system_colours.h"
#include "platform/locale_settings.h"

namespace bremox::widgets {

namespace {

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// Accepts an optional sign and digits, at most 9 characters in all, so std::stoi cannot overflow.
// On false, value is left as it was.
bool ReadInteger(const std::string& text, int32_t& value) {
  if (text.empty() || text.size() > 9) return false;
  size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
  if (i == text.size()) return false;
  for (size_t k = i; k < text.size(); ++k)
    if (text[k] < '0' || text[k] > '9') return false;
  value = std::stoi(text);
  return true;
}

// Fixed notation: at most 18 decimals, and no more than 18 significant digits
// in all (as the platform's float formatting has them).
std::string FixedText(double value, int32_t decimals, char separator) {
  decimals = std::clamp(decimals, 0, 18);
  const double magnitude = std::fabs(value);
  const int intDigits =
      magnitude >= 1 ? static_cast<int>(std::floor(std::log10(magnitude))) + 1 : 1;
  // The integer digits use up the budget first: 12345.678 has 5, so a request for 18 decimals is
  // cut to 13.
  decimals = std::min(decimals, std::max(0, 18 - intDigits));
  char buffer[400];
  kq::platform::SnprintfC(buffer, sizeof buffer, "%.*f", decimals, value);
  std::string text = buffer;
  for (char& c : text)
    if (c == '.') c = separator;
  return text;
}

}  // namespace

// Walks the template and its expansion side by side, using the literal text before each brace to
// find the same place in both. With '.' as separator and a check that accepts x, the template
// "Total: {x:2} kg" and the expansion "Total: 3.14159 kg" give "Total: 3.14 kg".
std::string FormatTextBoxText(const std::string& templ, const std::string& expanded,
                              const DisplayCheck& check, char decimalSeparator) {
  std::string result;
  std::string t = templ, e = expanded;
  while (true) {
    size_t open = t.find('{');
    size_t close = open == std::string::npos ? std::string::npos : t.find('}', open);
    if (close == std::string::npos) break;
    const std::string literal = t.substr(0, open);
    size_t at = e.find(literal);
    if (at == std::string::npos) break;  // the expansion no longer follows the template
    // What stands before the literal is the expansion of an earlier field that was left alone; it
    // is copied here unchanged.
    result += e.substr(0, at);
    e.erase(0, at + literal.size());
    result += literal;
    const std::string inside = Trim(t.substr(open + 1, close - open - 1));
    t.erase(0, close + 1);
    // The item is named before the colon; what follows it is the format.
    const size_t colon = inside.find(':');
    const std::string item = Trim(inside.substr(0, colon));
    int32_t decimals = 0;
    if (!check || !check(item, decimals)) continue;  // the server's expansion stays
    size_t run = 0;
    while (run < e.size() &&
           ((e[run] >= '0' && e[run] <= '9') || e[run] == '-' || e[run] == decimalSeparator))
      ++run;
    std::string number = e.substr(0, run);
    std::string plain = number;
    for (char& c : plain)
      if (c == decimalSeparator) c = '.';
    char* end = nullptr;
    double value = plain.empty() ? 0 : kq::platform::StrToDoubleC(plain.c_str(), &end);
    // The run may hold misplaced signs, as in "1-2", so the whole of it must parse. Otherwise it
    // stays in e and is copied with the next literal or at the end.
    if (plain.empty() || end != plain.c_str() + plain.size()) continue;  // not a number
    int32_t format = 0;
    // An integer after the colon overrides the decimals from check; any other format leaves them
    // in force.
    if (colon != std::string::npos && ReadInteger(Trim(inside.substr(colon + 1)), format))
      decimals = format;
    e.erase(0, run);
    result += FixedText(value, decimals, decimalSeparator);
  }
  // The rest of e holds the text after the last field handled, or everything left when the loop
  // stopped early.
  return result + e;
}

TXTextBox::TXTextBox(QWidget* parent)
    : QLabel(parent), label_(new QLabel(this)), locale_(kq::platform::CurrentLocale()) {
  label_->setWordWrap(true);
  label_->setTextFormat(Qt::PlainText);
  label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label_->setAutoFillBackground(true);
  SetTextColour(0);
}

void TXTextBox::SetAlignment(int32_t alignment) {
  Qt::Alignment h = alignment == 1   ? Qt::AlignRight
                    : alignment == 2 ? Qt::AlignHCenter
                                     : Qt::AlignLeft;
  label_->setAlignment(h | Qt::AlignTop);
}

// The background colour is kept in the palette either way, but it is filled in only while this is
// off.
void TXTextBox::SetTransparent(bool on) {
  transparent_ = on;
  label_->setAutoFillBackground(!on);
  update();
}

void TXTextBox::SetBackground(uint32_t colour) {
  QPalette p = label_->palette();
  p.setColor(QPalette::Window, ToQColor(colour));
  label_->setPalette(p);
}

void TXTextBox::SetTextColour(uint32_t colour) {
  QPalette p = label_->palette();
  p.setColor(QPalette::WindowText, ToQColor(colour));
  label_->setPalette(p);
}

// Returns whether the label got a new text. The first call always goes through, even for an empty
// text that equals the label's initial one.
bool TXTextBox::Render(const std::function<bool(std::string&)>& expand, bool precision,
                       const DisplayCheck& check) {
  std::string expanded = textTemplate;
  // A failed expansion may have altered the string, so the template is restored and shown as it
  // is.
  if (expand && !expand(expanded)) expanded = textTemplate;
  std::string text = expanded;
  if (precision && textTemplate.find('{') != std::string::npos)
    text = FormatTextBoxText(textTemplate, expanded, check, locale_.decimalSeparator);
  QString shown = ToQString(text);
  if (!firstRender_ && label_->text() == shown) return false;
  firstRender_ = false;
  label_->setText(shown);
  NamingTextChanged();  // the field beside may be named by it
  setAccessibleName(shown);
  changed = true;
  return true;
}

void TXTextBox::LayoutParts() {
  QRect r = rect();
  if (frameStyle == kFrameRectangle)
    r.adjust(1, 1, -1, -1);
  else if (frameStyle == kFrameLowered || frameStyle == kFrameRaised)
    r.adjust(1, 1, -1, -1);  // the bevel stays visible above and below too
  label_->setGeometry(r);
  changed = false;
  update();
}

// Height of the wrapped text alone, without the label's margins. The last measurement is reused
// until the width, text or font changes.
int TXTextBox::TextHeight(int width) {
  if (measured_.width != width || measured_.text != label_->text() ||
      measured_.font != label_->font()) {
    const QMargins margins = label_->contentsMargins();
    measured_ = {width, label_->text(), label_->font(),
                 label_->heightForWidth(width) - margins.top() - margins.bottom()};
  }
  return measured_.height;
}

void TXTextBox::resizeEvent(QResizeEvent*) {
  LayoutParts();
}

void TXTextBox::paintEvent(QPaintEvent*) {
  if (frameStyle == kFrameNone) return;
  QPainter p(this);
  if (frameStyle == kFrameRectangle) {
    p.setPen(QPen(ToQColor(frameColour), 1));
    p.setBrush(Qt::NoBrush);
    // A one-pixel pen draws one pixel past the rectangle's width and height, so it is shrunk to
    // keep the right and bottom edges inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    return;
  }
  QStyleOptionFrame option;
  option.initFrom(this);
  option.rect = rect();
  option.lineWidth = 1;
  option.state |= frameStyle == kFrameLowered ? QStyle::State_Sunken : QStyle::State_Raised;
  style()->drawPrimitive(QStyle::PE_Frame, &option, &p, this);
}

bool TXTextBox::RefreshPicture(TRefreshContext& context) {
  TDialogServer& server = context.server();
  // The precision matters only to a text that shows numbers.
  bool precision = textTemplate.find('{') != std::string::npos && context.Precision();
  // The server's status 0 means success. Both callbacks hold the server by reference, which is
  // enough because Render uses them only during the call.
  return Render([&server](std::string& text) { return server.ExpandEmbeddedString(text) == 0; },
                precision,
                [&server](const std::string& item, int32_t& decimals) {
                  return server.CheckForDisplay(item, decimals);
                });
}

}  // namespace bremox::widgets
