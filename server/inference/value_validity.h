// Whether a value of an object is marked invalid in a runtime value
// (`IsValueInvalid`, declared in server/proclang/upcalls.h).
#pragma once

#include "server/proclang/upcalls.h"
