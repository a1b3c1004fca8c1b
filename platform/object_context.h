// The object context of a transaction host (COM+, formerly MTS): the object
// tells it whether the work of the current call may be committed
// (SetComplete) or must be rolled back (SetAbort). A process without such a
// host has no context and both calls do nothing.
#pragma once

namespace kq::platform {

class ObjectContext {
 public:
  virtual ~ObjectContext() = default;
  virtual void SetComplete() = 0;
  virtual void SetAbort() = 0;
};

// The process-wide context; nullptr removes it. The caller keeps the object
// alive while it is installed.
void SetObjectContext(ObjectContext* context);

// Tell the installed context, if any.
void SetComplete();
void SetAbort();

}  // namespace kq::platform
