// The DO call as the expression layer uses it (`DoItem`, declared in
// server/proclang/upcalls.h): a procedure written with its arguments
// ("Name(1, 'a')") is run by RunProcedureByNode, and what it returns is left
// in the result record of the call context.
#pragma once

#include "server/proclang/upcalls.h"
