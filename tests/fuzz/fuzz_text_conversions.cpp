// Fuzz target: texts that come from callers and settings files. Each input is
// converted from a string Variant to every scalar type, its bytes read as a
// double are converted to text and dates, it is parsed as INI text and
// written back, and read as an item identity and through the code-page
// conversions. Failures must be reported results, never crashes.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ini_file.h"
#include "platform/text_encoding.h"
#include "platform/variant.h"
#include "server/kb/items/item_id.h"

using namespace kq;

std::vector<std::string> FuzzSeeds() {
  return {
      "12.5",
      "-1,234.5678",
      "&HFF",
      "1/31/2024 10:15:00 PM",
      "True",
      "922337203685477.5807",
      "[Section]\nKey = \"quoted value\"\n; comment\n[other]\nx=1\n",
      "1 2 3",
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);

  using namespace platform;
  const Variant source = Variant::FromString(text);
  for (VARTYPE vt : {VT_I2, VT_I4, VT_R8, VT_CY, VT_DATE, VT_BSTR, VT_BOOL}) {
    Variant converted;
    if (VariantChangeType(converted, source, 0, vt) == S_OK) {
      Variant back;
      VariantChangeType(back, converted, 0, VT_BSTR);
    }
  }
  if (size >= sizeof(double)) {
    double number;
    std::memcpy(&number, data, sizeof number);
    for (const Variant& v : {Variant::FromDouble(number), Variant::FromDate(number)}) {
      Variant out;
      VariantChangeType(out, v, 0, VT_BSTR);
      VariantChangeType(out, v, 0, VT_CY);
      VariantChangeType(out, v, 0, VT_I4);
    }
    int y, mo, d, h, mi, s;
    DecodeOleDate(number, y, mo, d, h, mi, s);
  }

  IniFile ini("");
  ini.Parse(text);
  IniFile again("");
  again.Parse(ini.Serialise());
  for (const std::string& section : ini.ReadSections())
    for (const std::string& key : ini.ReadSection(section)) {
      ini.ReadString(section, key, "");
      ini.ReadInteger(section, key, 0);
    }

  kb::TItemId id;
  kb::ParseItemId(text, id);
  WideToString(StringToWide(text));
  Utf8ToCp1252(Cp1252ToUtf8(text));
  return 0;
}
