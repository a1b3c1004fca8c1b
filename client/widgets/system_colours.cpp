#include "client/widgets/system_colours.h"

#include <QGuiApplication>
#include <QPalette>

namespace bremox::widgets {
namespace {

struct SystemColourEntry {
  int index;
  QPalette::ColorGroup group;
  QPalette::ColorRole role;
  uint32_t classic;  // the Windows default, used without an application
};

// Windows colour indices (COLOR_SCROLLBAR 0 ... COLOR_MENUBAR 30).
constexpr SystemColourEntry kTable[] = {
    {0, QPalette::Active, QPalette::Mid, 0xC8C8C8},               // scroll bar
    {1, QPalette::Active, QPalette::Window, 0x000000},            // desktop
    {2, QPalette::Active, QPalette::Highlight, 0xD1B499},         // active caption
    {3, QPalette::Inactive, QPalette::Highlight, 0xDBCDBF},       // inactive caption
    {4, QPalette::Active, QPalette::Window, 0xF0F0F0},            // menu
    {5, QPalette::Active, QPalette::Base, 0xFFFFFF},              // window
    {6, QPalette::Active, QPalette::Shadow, 0x646464},            // window frame
    {7, QPalette::Active, QPalette::WindowText, 0x000000},        // menu text
    {8, QPalette::Active, QPalette::Text, 0x000000},              // window text
    {9, QPalette::Active, QPalette::HighlightedText, 0x000000},   // caption text
    {10, QPalette::Active, QPalette::Mid, 0xB4B4B4},              // active border
    {11, QPalette::Inactive, QPalette::Mid, 0xFCF7F4},            // inactive border
    {12, QPalette::Active, QPalette::Dark, 0xABABAB},             // application workspace
    {13, QPalette::Active, QPalette::Highlight, 0xFF9933},        // highlight
    {14, QPalette::Active, QPalette::HighlightedText, 0xFFFFFF},  // highlighted text
    {15, QPalette::Active, QPalette::Button, 0xF0F0F0},           // button face
    {16, QPalette::Active, QPalette::Dark, 0xA0A0A0},             // button shadow
    {17, QPalette::Disabled, QPalette::Text, 0x6D6D6D},           // grey text
    {18, QPalette::Active, QPalette::ButtonText, 0x000000},       // button text
    {19, QPalette::Inactive, QPalette::WindowText, 0x544E43},     // inactive caption text
    {20, QPalette::Active, QPalette::Light, 0xFFFFFF},            // button highlight
    {21, QPalette::Active, QPalette::Shadow, 0x696969},           // 3-D dark shadow
    {22, QPalette::Active, QPalette::Midlight, 0xE3E3E3},         // 3-D light
    {23, QPalette::Active, QPalette::ToolTipText, 0x000000},      // tooltip text
    {24, QPalette::Active, QPalette::ToolTipBase, 0xE1FFFF},      // tooltip background
    {26, QPalette::Active, QPalette::Link, 0xCC6600},             // hot light
    {27, QPalette::Active, QPalette::Highlight, 0xEAD1B9},        // gradient active caption
    {28, QPalette::Inactive, QPalette::Highlight, 0xF2E4D7},      // gradient inactive caption
    {29, QPalette::Active, QPalette::Highlight, 0xFF9933},        // menu highlight
    {30, QPalette::Active, QPalette::Window, 0xF0F0F0},           // menu bar
};

}  // namespace

QColor ToQColor(uint32_t colour) {
  return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

uint32_t FromQColor(const QColor& colour) {
  return static_cast<uint32_t>(colour.red()) | (static_cast<uint32_t>(colour.green()) << 8) |
         (static_cast<uint32_t>(colour.blue()) << 16);
}

uint32_t SystemColour(int index) {
  for (const auto& e : kTable) {
    if (e.index != index) continue;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return e.classic;
    return FromQColor(QGuiApplication::palette().color(e.group, e.role));
  }
  return 0;
}

}  // namespace bremox::widgets
