/*
 * Keeps the installed context in an atomic pointer, loaded once per call so that the null test and
 * the call use the same object.
 */
#include "platform/object_context.h"

#include <atomic>

namespace kq::platform {
namespace {

std::atomic<ObjectContext*> g_context{nullptr};

}  // namespace

void SetObjectContext(ObjectContext* context) {
  g_context.store(context);
}

void SetComplete() {
  if (ObjectContext* context = g_context.load()) context->SetComplete();
}

void SetAbort() {
  if (ObjectContext* context = g_context.load()) context->SetAbort();
}

}  // namespace kq::platform
