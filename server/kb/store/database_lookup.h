// Reading an object's instance values and cases from its database tables.
// The ODBC lookup is not built yet: until it is, a lookup that is asked to
// read anything refuses, and one that is asked for nothing succeeds.
#pragma once

namespace kq {
struct tKqinstance;
}

namespace kq::kb {

struct TUSCObject;

// Reads the instances when `instances` is set, then the cases when `cases`
// is set; `atLoad` is set while the object is being loaded. False when a
// lookup could not be made.
bool LookupObjectsInDatabase(tKqinstance& kq, TUSCObject& obj, bool instances, bool cases,
                             bool atLoad);

}  // namespace kq::kb
