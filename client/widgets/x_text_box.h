// A text box of a dialog (control kind 1): a word-wrapping label whose text
// is a template with embedded item references ("Cost {Price:2} EUR"). The
// server expands the references; numbers the application shows with display
// precision are brought to their decimals here, in the box's own locale.
#pragma once

#include <QLabel>
#include <QWidget>
#include <functional>
#include <string>

#include "client/widgets/dialog_widget.h"
#include "platform/locale_settings.h"

namespace bremox::widgets {

// Whether a placeholder's item is a number to bring to its decimals, and
// how many (the server's CheckForDisplay).
using DisplayCheck = std::function<bool(const std::string& item, int32_t& decimals)>;

// The expanded text rebuilt along the template: each placeholder of a
// numeric item shows the number the server wrote, in fixed notation with the
// item's decimals or those after its colon, with the locale's decimal
// separator. Other placeholders keep the server's expansion.
std::string FormatTextBoxText(const std::string& templ, const std::string& expanded,
                              const DisplayCheck& check, char decimalSeparator);

// A label itself (with no text of its own) so that the field it stands
// beside, its buddy, is labelled by it for assistive technology.
class TXTextBox : public QLabel, public TDialogWidget {
  Q_OBJECT

 public:
  explicit TXTextBox(QWidget* parent);
  // The dialog widget contract.
  bool RefreshPicture(TRefreshContext& context) override;
  QWidget* TabStop(const std::vector<TDialogWidget*>&) const override { return nullptr; }
  bool OnPicturePage() const override { return true; }

  enum FrameStyle { kFrameNone = 0, kFrameRectangle = 1, kFrameLowered = 2, kFrameRaised = 3 };

  QWidget* page = nullptr;
  std::string textTemplate;  // code 5
  int32_t frameStyle = kFrameNone;
  uint32_t frameColour = 0;
  bool changed = false;

  QLabel* label() const { return label_; }
  // The number format of this box; set once, when the box is made.
  void SetLocale(const kq::platform::LocaleSettings& locale) { locale_ = locale; }
  void SetAlignment(int32_t alignment);
  void SetTransparent(bool on);
  void SetBackground(uint32_t colour);
  void SetTextColour(uint32_t colour);

  // Rebuilds the label's text; true when it changed (and on the first render).
  // `expand` is the server's expansion (false when it failed), `precision`
  // its GetPrecisionType.
  bool Render(const std::function<bool(std::string&)>& expand, bool precision,
              const DisplayCheck& check);
  // Places the label inside the frame.
  void LayoutParts();
  // The height the label's text takes at `width`, without the label's
  // margins; laid out again only when the text, the width or the font change.
  int TextHeight(int width);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QLabel* label_;
  kq::platform::LocaleSettings locale_;
  bool firstRender_ = true;
  bool transparent_ = false;
  struct Measured {
    int width = -1;
    QString text;
    QFont font;
    int height = 0;
  };
  Measured measured_;
};

}  // namespace bremox::widgets
