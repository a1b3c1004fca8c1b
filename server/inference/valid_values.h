// Valid-value computation: which values of the attributes that constrain one
// another remain possible after an answer. ComputeValidValues is declared in
// server/dialogs/upcalls.h, which this header includes.
#pragma once

#include "server/commands/upcalls.h"
#include "server/dialogs/upcalls.h"
