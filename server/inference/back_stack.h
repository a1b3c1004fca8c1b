// The back stack of recorded answers that BACK returns to. Nothing is
// recorded until the run protocol records answers; until then it is empty.
// IsBackStackEmpty is declared in server/dialogs/upcalls.h.
#pragma once

#include "server/dialogs/upcalls.h"
