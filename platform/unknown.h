// Reference-counted interfaces: the base of every object that crosses the
// dispatch boundary, and the smart reference that holds one.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace kq::platform {

class IUnknown {
 public:
  virtual uint32_t AddRef() = 0;
  // Frees the object when the count reaches 0; returns the new count.
  virtual uint32_t Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};

// Counting shared by the concrete objects; the count starts at 0 so that the
// first Ref taken owns the object.
template <typename Interface>
class RefCounted : public Interface {
 public:
  uint32_t AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  uint32_t Release() override {
    uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<uint32_t> refs_{0};
};

// Holds one reference; copying adds one, destruction releases it.
template <typename T>
class Ref {
 public:
  Ref() = default;
  Ref(T* p) : p_(p) {  // NOLINT: implicit from a raw interface pointer, as COM code reads
    if (p_) p_->AddRef();
  }
  Ref(const Ref& o) : Ref(o.p_) {}
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <typename U>
  Ref(const Ref<U>& o) : Ref(static_cast<T*>(o.get())) {}
  ~Ref() { Reset(); }
  Ref& operator=(Ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  void Reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

}  // namespace kq::platform
