// The step debugger's stop (`SendSingleStepStop`, declared in
// server/inference/upcalls.h).
#pragma once

#include "server/inference/upcalls.h"
