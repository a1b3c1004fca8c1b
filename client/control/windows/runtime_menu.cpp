/*
 * Turns a menu text into a tree of nodes in one pass from left to right. ParseRuntimeMenu puts one
 * reader on the text, and BuildMenuTree calls itself for a submenu with that same reader, so the
 * inner call uses up the submenu's entries and the outer one goes on behind their end entry. The
 * levels also share one defaultId, so the last command flagged as default wins.
 */
#include "client/control/windows/runtime_menu.h"

#include <charconv>

#include "client/control/base/string_routines.h"

namespace bremox::control {

namespace {

constexpr int32_t kEndOfMenu = 999;

class MenuReader {
 public:
  explicit MenuReader(const std::string& text) : text_(text) {}

  // A ","-ended field, trimmed; false when the "," is missing.
  bool Field(std::string& field) {
    size_t comma = text_.find(',', pos_);
    if (comma == std::string::npos) return false;
    field = TrimSpaces(text_.substr(pos_, comma - pos_));
    pos_ = comma + 1;
    return true;
  }
  bool Int(int32_t& value) {
    std::string field;
    if (!Field(field) || field.empty()) return false;
    auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    // The whole field must be a number: in "12x" the conversion stops at the x, before the field's
    // end, and the read fails.
    return ec == std::errc() && end == field.data() + field.size();
  }
  bool Flag(bool& value) {
    std::string field;
    if (!Field(field)) return false;
    value = UpperText(field) == "TRUE";
    return true;
  }

 private:
  const std::string& text_;
  size_t pos_ = 0;
};

// Reads entries up to an end entry; false when the reading must stop.
bool BuildMenuTree(MenuReader& reader, int32_t depth, std::vector<TRuntimeMenuNode>& nodes,
                   int32_t& defaultId) {
  std::string lastName;
  int32_t lastId = 0;
  for (;;) {
    int32_t kind = 0;
    if (!reader.Int(kind)) return false;
    if (kind == kEndOfMenu) return true;
    TRuntimeMenuNode node;
    if (kind == kMenuCommand) {
      bool isDefault = false;
      // "0,Open,5,TRUE,FALSE,999," gives the name Open, id 5, popup set and no default; then 999
      // ends the list.
      if (!reader.Field(node.name) || !reader.Int(node.id) || !reader.Flag(node.popup) ||
          !reader.Flag(isDefault))
        return false;
      if (isDefault) defaultId = node.id;
    } else if (kind == kMenuSubmenu) {
      // The top list has depth 1, so a submenu entry met at depth 64 ends the reading and is not
      // added.
      if (!reader.Field(node.name) || depth >= kMaxMenuNesting) return false;
      node.kind = kMenuSubmenu;
      const bool whole = BuildMenuTree(reader, depth + 1, node.children, defaultId);
      // Added before whole is looked at, so a submenu cut short keeps the entries it has.
      nodes.push_back(std::move(node));
      if (!whole) return false;
      lastName = nodes.back().name;
      lastId = nodes.back().id;
      continue;
    } else if (kind == kMenuSeparator) {
      // A separator takes over the name and id of the entry before it.
      node.kind = kMenuSeparator;
      node.name = lastName;
      node.id = lastId;
    } else {
      return false;
    }
    lastName = node.name;
    lastId = node.id;
    nodes.push_back(std::move(node));
  }
}

}  // namespace

RuntimeMenu ParseRuntimeMenu(const std::string& text) {
  RuntimeMenu menu;
  MenuReader reader(text);
  BuildMenuTree(reader, 1, menu.entries, menu.defaultId);
  return menu;
}

}  // namespace bremox::control
