// The routines of the server object that dialogs call. Each is declared here
// once, in its owner's namespace; the owner defines it as a plain function
// and its own header includes this one.
#pragma once

namespace kq {
struct tKqinstance;
}

namespace kq::com {

// An application is loaded into the record (set at the end of a good load,
// cleared at unload).
bool IsApplicationLoaded(const tKqinstance& kq);

}  // namespace kq::com
