// The debug stop: the text that a Basic-like MSGBOX shows through the client
// (`SendDebugStop`, declared in server/proclang/upcalls.h).
#pragma once

#include "server/proclang/upcalls.h"
