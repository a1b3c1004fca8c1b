// What assistive technology is told about a dialog's widgets where Qt's own
// description falls short: the dialog window is a dialog, radio buttons and
// hot spots are radio buttons (their group is the tied item, not Qt's
// per-parent exclusivity), the buttons of one tied item sit in one named
// group, a text box is one static text that labels its buddy, pictures
// without a name are left out, the object grid is a table (not Qt's tree of
// a tree view), a page tab is focused only while its tab bar is, a
// drop-down is named by its label (its choice is its value), and a choice
// the engine rules out is described "invalid", as a list's entry is.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>

class QAbstractButton;
class QContextMenuEvent;
class QLabel;
class QMenu;
class QWidget;

namespace bremox::widgets {

// Installs the accessible interfaces of the dialog widgets; once per process,
// before the first dialog is built (later calls do nothing).
void InstallDialogAccessibility();

// The name of the group a radio button or hot spot belongs to (the label
// beside the group, or the tied item's question); empty: the tied item's name.
void SetAccessibleGroupName(QWidget* member, const QString& name);
QString AccessibleGroupName(const QWidget* member);

// The dialog widget a field is a part of (a list of a logical item), which
// stands on the page in the part's place; the field itself otherwise.
QWidget* PlacedWidget(QWidget* field);

// Makes `label` the label of `field`. Qt looks for a field's label among the
// field's siblings only: a part of a composite widget gets a hidden stand-in
// beside it that carries the label's name; the stand-in is not heard itself.
void SetFieldLabel(QLabel* label, QWidget* field);

// Sets a label's buddy unless it already has it.
void SetBuddy(QLabel* label, QWidget* buddy);

// What a reader hears of a caption with mnemonics ("&Name"): a marking "&"
// goes, "&&" is one "&".
QString StripMnemonics(const QString& text);

// Shows `caption` on a button and names the button by it as a reader hears
// it; a name is set only when it changes, since a reader hears each change.
// `shown` holds the caption shown last: every refresh shows the captions
// again, and one that has not changed leaves the button untouched. A caption
// that names nothing leaves the button its name when `keepNameIfEmpty`.
void ShowButtonCaption(QAbstractButton* button, std::optional<std::string>& shown,
                       const std::string& caption, bool keepNameIfEmpty = false);

// A count that moves whenever a text a dialog names its controls by changes
// (a text box's text, a button's caption): Qt sends no event for either, so
// a dialog that names its controls again only when something changed reads
// this beside the events it sees.
uint64_t NamingTextsVersion();
void NamingTextChanged();

// Marks a field that must be answered. Qt's bridge carries no "required"
// state: the field's description says it.
void SetRequired(QWidget* part, bool required);

// Shows a widget's popup menu where the event asks for it. Opened from the
// keyboard (the menu key, Shift+F10), its first item is active at once, so
// that a reader says where the keyboard is.
void ShowPopupMenu(QMenu* menu, const QContextMenuEvent& event);

}  // namespace bremox::widgets
