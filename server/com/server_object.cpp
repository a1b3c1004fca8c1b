/*
 * Passes a client's dispatch calls on to the shared DispatchAdapter and counts what keeps the
 * library loaded. Invoke hands the adapter this object's own XServer, so state stays per object
 * while the adapter is common to them. Constructor, destructor and LockServer keep two
 * process-wide counts, which ServerCanUnloadNow reads.
 */
#include "server/com/server_object.h"

#include <atomic>
#include <new>

#include "server/com/dispatch_adapter.h"

namespace kq::com {
namespace {

std::atomic<int> g_liveObjects{0};
std::atomic<int> g_serverLocks{0};

}  // namespace

// The body runs after server_ is built, so an XServer constructor that throws leaves the count
// unchanged; no destructor would run to take it back.
ServerObject::ServerObject() {
  g_liveObjects.fetch_add(1, std::memory_order_relaxed);
}

ServerObject::~ServerObject() {
  g_liveObjects.fetch_sub(1, std::memory_order_acq_rel);
}

platform::HRESULT ServerObject::GetIDsOfNames(const std::u16string* names, uint32_t count, uint32_t,
                                              platform::DISPID* ids) {
  return DispatchAdapter::Instance().GetIDsOfNames(names, count, ids);
}

platform::HRESULT ServerObject::Invoke(platform::DISPID id, uint32_t, uint16_t flags,
                                       platform::DispParams& params, platform::Variant* result,
                                       platform::ExcepInfo* excep, uint32_t* argErr) {
  std::lock_guard lock(calls_);
  return DispatchAdapter::Instance().Invoke(server_, id, flags, params, result, excep, argErr);
}

platform::HRESULT ServerClassFactory::CreateInstance(platform::IUnknown* outer,
                                                     platform::Ref<platform::IDispatch>& object) {
  if (outer) return platform::CLASS_E_NOAGGREGATION;
  // Exceptions become result codes here, since a COM caller expects an HRESULT and not a C++
  // exception.
  try {
    object = platform::Ref<platform::IDispatch>(new ServerObject);
  } catch (const std::bad_alloc&) {
    return platform::E_OUTOFMEMORY;
  } catch (...) {
    return platform::E_FAIL;
  }
  return platform::S_OK;
}

platform::HRESULT ServerClassFactory::LockServer(bool lock) {
  if (lock) {
    g_serverLocks.fetch_add(1, std::memory_order_relaxed);
    return platform::S_OK;
  }
  // An unlock without a lock must not let the count go below zero.
  int held = g_serverLocks.load(std::memory_order_relaxed);
  // A failed exchange reloads held, so the zero test runs again on the fresh count. With one lock
  // and two racing unlocks, one takes 1 to 0 and the other then sees 0 and gets E_UNEXPECTED.
  do {
    if (held <= 0) return platform::E_UNEXPECTED;
  } while (!g_serverLocks.compare_exchange_weak(held, held - 1, std::memory_order_acq_rel));
  return platform::S_OK;
}

bool ServerCanUnloadNow() {
  return g_liveObjects.load(std::memory_order_acquire) == 0 &&
         g_serverLocks.load(std::memory_order_acquire) == 0;
}

}  // namespace kq::com
