// The server object's service of the engine thread's "OLE" requests: only
// the caller's thread may touch automation objects.
#pragma once

#include "server/kb/upcalls.h"
