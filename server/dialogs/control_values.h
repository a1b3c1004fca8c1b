// The values of dialog controls and tab pages: the family of references of
// kind 7 that kb's value readers and writers hand on. The functions are
// declared with kb's calls upward (server/kb/upcalls.h):
// GetControlNumericValue, GetControlBooleanValue, GetControlValueText,
// SetControlNumericValue, SetControlBooleanValue, SetControlValueFromText and
// GetControlPropertyTypeFlags.
#pragma once

#include "server/kb/upcalls.h"
