// The application header: the versioned record at the start of the
// application directory that holds the title, the main agenda text, the
// options and the module lists. A field that an older header lacks takes a
// fixed default.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "server/kb/items/item_id.h"
#include "server/kb/store/app_options.h"

namespace kq {
struct tKqinstance;
}

namespace kq::kb {

inline constexpr uint16_t kAppHeaderFirstVersion = 256;
inline constexpr uint16_t kAppHeaderLastVersion = 275;

// Fields that no engine code uses yet are kept under the names of their
// shape; they must be read to keep the record aligned.
struct tAppHeader {
  uint16_t version = kAppHeaderFirstVersion;
  std::string text24;                    // counted string (24)
  std::array<uint8_t, 2> twoBytes{};     //
  std::string title;                     // counted string (40); "APP_DESC"
  std::string text100;                   // counted string (100)
  std::string text30;                    // counted string (30)
  TItemId identity1;                     // 10-byte form below version 260
  TItemId identity2;                     //
  std::array<uint8_t, 80> block80{};     //
  int32_t defaultItemRecord = 0;         // store record of the default item; 0 none
  int32_t record2 = 0;                   //
  uint32_t value3 = 0;                   // from 258
  int32_t preferencesRecord = 0;         // from 257: the old preferences record
  uint32_t value4 = 0;                   // from 259
  uint8_t flagByte = 0;                  // from 261
  std::array<uint16_t, 2> value5{3, 6};  // from 261
  std::array<uint8_t, 8> block8{};       // from 262
  std::array<std::string, 2> names;      // from 263, counted strings (40)
  std::string mainAgendaText;            // from 264: source of "MainAgenda"; empty when none
  tAppOptions options;                   // stored from 265; defaults before
  TItemIdList exposedItems;              // from 272
  uint8_t exposedFlag = 1;               // from 272
  TItemIdList modules;                   // from 273
  uint8_t mainAgendaKind = 0;            // from 274; a procedure kind
  TItemIdListTable moduleLists;          // from 274
  std::string name40;                    // from 275, counted string (40)
  std::array<uint32_t, 2> tailValues{};  // from 275
};

// The application may be loaded by a web client. The layout names no field
// for it; the header's flag byte (from version 261) carries it.
inline bool AllowsInternetUse(const tAppHeader& header) {
  return header.flagByte != 0;
}

// Reads the header at the store's current position; false at the first short
// read. Options of headers before version 265 are the defaults with the two
// colours of the old preferences record; reading that record leaves the
// store where the header ended, so the directory goes on from there.
// LoadAppOptions may raise for an unknown option type.
bool ReadAppHeader(tKqinstance& kq, tAppHeader& header);
// Releases the owned data and gives every field its default again.
void FreeAppHeader(tAppHeader& header);

}  // namespace kq::kb
