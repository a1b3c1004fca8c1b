// Fuzz target: the client's readers of the engine's reply fields. The
// input's first byte picks the reader, the rest is the text it walks. Every
// successful call consumes text (or empties it); a conversion error ends the
// walk; anything else (a crash, a read outside the text, a call that
// consumes nothing) is a fault.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/widgets/reply_fields.h"

using namespace bremox::widgets;

std::vector<std::string> FuzzSeeds() {
  using namespace std::string_literals;  // the seeds begin with a NUL byte
  return {
      "\x00V,1,7,2,0,10,1,20,5,\"Main, \"\"x\"\"\",6,$15,0,0,-128"s,
      "\x01,12:x,yes,1,No:1,5 ,6,$1F,2"s,
      "\x02\"a\"\"b\",x:y,\"unterminated"s,
      "\x03YES:abc,3:abc,:,::"s,
      "\x04 255,0,0,$0,0,0,1,$5,0,0,-1"s,
      "\x05  \"a,b\"\"\"\"c\"  ,z,,\""s,
      "\x06selectednode[4]"s,
      "\x07-0.00"s,
  };
}

namespace {
void Check(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 8000) return 0;
  int which = data[0] % 8;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (which == 5) {
    const char* cursor = text.c_str();
    const char* end = cursor + text.size();
    for (int i = 0; i < 10000 && *cursor; ++i) {
      const char* before = cursor;
      ReadPCharField(cursor);
      Check(cursor > before && cursor <= end);
    }
    return 0;
  }
  if (which == 6) {
    int32_t index = 0;
    try {
      ParseSelectedNode(text, index);
    } catch (const ConversionError&) {
    }
    return 0;
  }
  if (which == 7) {
    IsNotNegativeZero(text);
    (void)QuoteForServer(text);
    return 0;
  }
  while (!text.empty()) {
    size_t before = text.size();
    try {
      switch (which) {
        case 0:
          ReadReplyInt(text);
          break;
        case 1:
          ReadReplyIntToColon(text);
          break;
        case 2:
          ReadReplyString(text);
          break;
        case 3:
          ReadReplyStringToComma(text);
          break;
        default:
          ReadReplyColour(text);
          break;
      }
    } catch (const ConversionError&) {
      break;
    }
    Check(text.size() < before);
  }
  return 0;
}
