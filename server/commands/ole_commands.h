// OLE2OPEN, OLE2CALL, OLE2PUT, OLE2GET and OLE2CLOSE: procedures create
// automation objects by ProgID, call their members, put and get properties
// and release them, naming each object by the number OLE2OPEN gave it.
#pragma once

#include <cstdint>

#include "server/kb/store/error_record.h"

namespace kq {
struct tKqinstance;
}

namespace kq::proclang {
struct tProcContext;
}

namespace kq::commands {

bool Ole2Open(tKqinstance& kq, const char* text, uint16_t length, proclang::tProcContext& context,
              kb::tError& error);
bool Ole2Call(tKqinstance& kq, const char* text, uint16_t length, proclang::tProcContext& context,
              kb::tError& error);
bool Ole2Put(tKqinstance& kq, const char* text, uint16_t length, proclang::tProcContext& context,
             kb::tError& error);
bool Ole2Get(tKqinstance& kq, const char* text, uint16_t length, proclang::tProcContext& context,
             kb::tError& error);
bool Ole2Close(tKqinstance& kq, const char* text, uint16_t length, proclang::tProcContext& context,
               kb::tError& error);

}  // namespace kq::commands
