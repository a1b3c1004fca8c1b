// Reading a member path on the OLE object that a Variant holds
// (`CallOleVariantMember`, declared in server/proclang/upcalls.h). The OLE
// member layer is not built yet: until it is, a read fails with "Invalid
// type"; tests install a fake reader through server/commands/testing.h.
#pragma once

#include "server/proclang/upcalls.h"
