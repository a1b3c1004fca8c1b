// How the description reader turns one kind of control record into a widget:
// one entry per kind. The reader reads what every record shares (find or
// create, bounds, tab order, tied item, parent page, handler, SINGLE mode,
// visibility) and hands the rest to the kind's entry.
#pragma once

#include <QFont>
#include <QPalette>
#include <QRect>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "client/widgets/reply_fields.h"
#include "client/widgets/system_colours.h"

class QString;

namespace bremox::widgets {
class TDialogWidget;
class TIButton;
class TUSCHost;
class TXButton;
class TXImageList;
class TXLogical;
}  // namespace bremox::widgets

namespace bremox::control {

// One control record as it is read.
struct TControlRecord {
  QObject* widget = nullptr;
  bremox::widgets::TDialogWidget* dialogWidget = nullptr;
  int32_t id = 0;
  bool fresh = false;    // created by this record (not a refresh)
  bool visible = false;  // the record's visibility mark
  // The bounds as the description gives them: left, top, right, bottom.
  int32_t left = 0, top = 0, right = -1, bottom = -1;
  // What a kind carries from its codes to the end of its record.
  uint32_t textColour = 0;
  bool multi = false, columnsRead = false;

  // Width and height as right - left + 1 and bottom - top + 1.
  int width() const;
  int height() const;
};

struct TControlKind {
  // Every member starts empty, so a kind names only what it does its own
  // way.

  // Creates the widget of a new record; `text` is the record's rest (a kind
  // may look ahead at its pairs).
  std::function<QObject*(std::string_view& text, int32_t id)> create{};
  // Whether a widget found by its control id is of this kind.
  std::function<bool(QObject* found)> accepts{};
  // The bounds a refresh starts from; empty: the widget's geometry.
  std::function<QRect(TControlRecord&)> currentGeometry{};
  // Called once the widget is found or created, before the pairs.
  std::function<void(TControlRecord&)> begin{};
  // The kind's own codes, and shared ones it reads its own way; false when
  // the code is not the kind's.
  std::function<bool(TControlRecord&, int32_t code, std::string_view& text)> readCode{};
  // Shared codes applied the kind's way; empty: the widget's own.
  std::function<void(TControlRecord&, const QFont&)> font{};
  std::function<void(TControlRecord&, int32_t value)> obligatory{};  // code 19; empty: not read
  std::function<void(TControlRecord&, const std::string& item)> tied{};
  std::function<void(TControlRecord&, QWidget* page)> place{};
  std::function<void(TControlRecord&)> geometry{};
  // After the pairs and the geometry.
  std::function<void(TControlRecord&)> finish{};
  // SINGLE mode, for a widget of another item than the asked one.
  std::function<void(TControlRecord&)> lockOut{};
  std::function<void(TControlRecord&)> show{};
  // The kind ties its widget to an item (code 18).
  bool tiesItem = true;
  // Tab order (code 7) only from the record that creates the widget.
  bool tabOrderOnCreate = false;
  // The widget reports to the dialog's handler.
  bool reports = true;
};

class ServerLink;
class TDialogServerLink;

// What the kinds' entries may reach of the dialog they build into: only this,
// so that the table does not depend on the window.
class TKindContext {
 public:
  // The area new widgets are placed on.
  virtual QWidget* body() const = 0;
  // What the widgets' connections are tied to: they end with the dialog.
  virtual QObject* receiver() = 0;
  // The engine: plainly, and through the link that raises on failure.
  virtual ServerLink& server() = 0;
  virtual TDialogServerLink& link() = 0;
  virtual uint8_t mode() const = 0;
  virtual const std::string& askedItem() const = 0;
  virtual const std::string& caption() const = 0;
  virtual bool showMarkers() const = 0;
  virtual bool oldConstraints() const = 0;
  // Whether the dialog is on screen.
  virtual bool shown() const = 0;
  // The type of the item list's entry `tag` (1 on).
  virtual int32_t TaggedItemType(int32_t tag) const = 0;
  virtual int16_t ItemType(const std::string& item, int32_t& type, int32_t& extra) = 0;
  // The first OK button read is the dialog's, text or image.
  virtual bool hasOkButton() const = 0;
  virtual void SetOkButton(bremox::widgets::TXButton* button) = 0;
  virtual void SetOkImageButton(bremox::widgets::TIButton* button) = 0;
  // The dialog's services.
  virtual bremox::widgets::TXImageList* imageList() = 0;
  virtual void LoadFromServer(bremox::widgets::TDialogWidget* widget) = 0;
  virtual std::string HeldPictureFile(int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;
  virtual std::unique_ptr<bremox::widgets::TUSCHost> MakeUSCHost() = 0;
  // An empty title names the entry by the item's question and the value.
  virtual void ShowEntryWhyInvalid(const std::string& item, const std::string& value,
                                   const std::string& title) = 0;
  virtual void ShowWhyInvalid(bremox::widgets::TXLogical* widget, const QString& name,
                              const QString& title) = 0;
  virtual void OpenValueLink(bremox::widgets::TXLogical* widget, int32_t index) = 0;

 protected:
  ~TKindContext() = default;
};

// The table, by group (x_dialog_kinds*.cpp): every kind a description may name.
void RegisterKinds(std::map<int32_t, TControlKind>& table, TKindContext& dialog);
void RegisterPictureKinds(std::map<int32_t, TControlKind>& table, TKindContext& dialog);
void RegisterValueKinds(std::map<int32_t, TControlKind>& table, TKindContext& dialog);
void RegisterGridAndButtonKinds(std::map<int32_t, TControlKind>& table, TKindContext& dialog);

// What the kinds' entries share.
namespace kinds {

inline int Extent(int64_t from, int64_t to) {
  return static_cast<int>(std::clamp<int64_t>(to - from + 1, 0, 1 << 20));
}

template <typename W>
W* As(const TControlRecord& r) {
  return static_cast<W*>(r.widget);
}

template <typename W>
std::function<bool(QObject*)> Accepts() {
  return [](QObject* found) { return qobject_cast<W*>(found) != nullptr; };
}

// The codes of a control record's pairs, as the kinds read them; a code may
// mean the same for several kinds (20 is a list's display mode, a number's
// style and an array list's style).
inline constexpr int32_t kCodeCaption = 5;
inline constexpr int32_t kCodeColour = 6;
inline constexpr int32_t kCodeTextColour = 11;
inline constexpr int32_t kCodeTiedItem = 18;
inline constexpr int32_t kCodeStyle = 20;
inline constexpr int32_t kCodeMin = 21;
inline constexpr int32_t kCodeMax = 22;
inline constexpr int32_t kCodeExcludeNonSelectable = 23;
inline constexpr int32_t kCodeDim1 = 24;
inline constexpr int32_t kCodeDim2 = 25;
inline constexpr int32_t kCodeValueName = 26;
inline constexpr int32_t kCodeIndexVariable = 27;
inline constexpr int32_t kCodeMultiSelect = 28;
inline constexpr int32_t kCodeExcludeMode = 40;
inline constexpr int32_t kCodeObligatoryAtt = 46;
inline constexpr int32_t kCodeSelectableAtt = 47;
inline constexpr int32_t kCodeSelectableGrey = 60;
inline constexpr int32_t kCodePassword = 69;
inline constexpr int32_t kCodeBorder = 75;
inline constexpr int32_t kCodeAllowGrayed = 76;
inline constexpr int32_t kCodeMultiLine = 77;
inline constexpr int32_t kCodeDateMode = 81;
inline constexpr int32_t kCodeControlName = 82;

// One of a kind's own codes and what reads its value: into the widget, or
// into the record for what the kind applies at the end of it.
template <typename W>
struct TCodeSetter {
  int32_t code;
  void (*set)(TControlRecord& r, W& w, std::string_view& text);

  // The plain setters: the value read as an integer, a text or a colour and
  // given to a member function or a field of the widget.
  template <auto Member>
  static void Int(TControlRecord&, W& w, std::string_view& text) {
    Give<Member>(w, bremox::widgets::ReadReplyInt(text));
  }
  template <auto Member>
  static void Text(TControlRecord&, W& w, std::string_view& text) {
    Give<Member>(w, bremox::widgets::ReadReplyString(text));
  }
  template <auto Member>
  static void Colour(TControlRecord&, W& w, std::string_view& text) {
    Give<Member>(w, bremox::widgets::ReadReplyColour(text));
  }
  template <auto Member, typename V>
  static void Give(W& w, V&& value) {
    if constexpr (std::is_member_function_pointer_v<decltype(Member)>)
      (w.*Member)(std::forward<V>(value));
    else
      w.*Member = std::forward<V>(value);
  }
};

// A kind's readCode over its table of codes (of static storage); a code the
// table does not hold is not the kind's.
template <typename W>
auto ReadCodes(std::span<const TCodeSetter<W>> codes) {
  return [codes](TControlRecord& r, int32_t code, std::string_view& text) {
    for (const TCodeSetter<W>& c : codes) {
      if (c.code != code) continue;
      c.set(r, *As<W>(r), text);
      return true;
    }
    return false;
  };
}

// Pictures, text boxes and hot spots: the description's right and bottom are
// one past the last pixel.
inline void PictureGeometry(TControlRecord& r) {
  static_cast<QWidget*>(r.widget)->setGeometry(r.left, r.top, Extent(r.left, r.right),
                                               Extent(r.top, r.bottom));
}

// Composite widgets place their parts themselves.
template <typename W>
void PartsGeometry(TControlRecord& r) {
  As<W>(r)->SetGeometry(r.left, r.top, r.width(), r.height());
}
template <typename W>
QRect PartsBounds(TControlRecord& r) {
  return As<W>(r)->geometry();
}
template <typename W>
void PlaceParts(TControlRecord& r, QWidget* page) {
  As<W>(r)->SetParentControl(page);
}

// A parent page keeps the grid where the description put it.
inline void MoveToParent(QWidget* w, QWidget* parent) {
  const QRect g = w->geometry();
  w->setParent(parent);
  w->setGeometry(g);
}

inline void SetBackground(QWidget* w, uint32_t colour) {
  QPalette p = w->palette();
  p.setColor(QPalette::Base, bremox::widgets::ToQColor(colour));
  w->setPalette(p);
}

}  // namespace kinds

}  // namespace bremox::control
