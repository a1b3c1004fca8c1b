// Chaining to another application: the server object runs another
// application file in place of the running one and carries the current values
// across and back. Until the server object can hold a second engine record
// for the chained application, every chain fails and says so to its caller,
// which reports "Error chaining to : " with the file; tests put a chain of
// their own in place through server/com/testing.h.
#pragma once

#include "server/inference/upcalls.h"

// ChainToApplication is declared with the calls of inference
// (server/inference/upcalls.h).
