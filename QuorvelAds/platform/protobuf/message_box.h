// A singular sub-message field: absent, or present with a value of its own.
// The value lives on the heap so that a message can hold fields of types that
// are declared after it (or of its own type); copies are deep, as for every
// message value.
#pragma once

#include <utility>

namespace QuorvelAds::protobuf {

// The part of every box that the message runtime reads and sets without
// knowing the value's type (it builds, copies and frees boxed values through
// the type's description: message_lifecycle.h).
class MessageBoxBase {
 public:
  // The value, or null while absent.
  const void* rawValue() const noexcept { return value_; }
  void* rawValue() noexcept { return value_; }
  // Takes `value` (null, or a value of the box's type on the heap) without
  // freeing what the box held.
  void setRawValue(void* value) noexcept { value_ = value; }

 protected:
  void* value_ = nullptr;
};

template <class M>
class MessageBox : public MessageBoxBase {
 public:
  MessageBox() noexcept = default;
  MessageBox(const MessageBox& other) { value_ = other.value_ ? new M(other.typed()) : nullptr; }
  MessageBox(MessageBox&& other) noexcept { value_ = std::exchange(other.value_, nullptr); }
  MessageBox& operator=(const MessageBox& other) {
    if (this != &other) reset(other.value_ ? new M(other.typed()) : nullptr);
    return *this;
  }
  MessageBox& operator=(MessageBox&& other) noexcept {
    if (this != &other) reset(std::exchange(other.value_, nullptr));
    return *this;
  }
  ~MessageBox() { delete static_cast<M*>(value_); }

  bool has() const noexcept { return value_ != nullptr; }
  explicit operator bool() const noexcept { return has(); }

  // The value, or the type's default value while absent (reading does not make
  // the field present).
  const M& get() const { return value_ ? typed() : M::defaultInstance(); }
  const M& operator*() const { return get(); }
  const M* operator->() const { return &get(); }

  // The value for a change; an absent field becomes present with a default value.
  M& mutableValue() {
    if (!value_) value_ = new M();
    return *static_cast<M*>(value_);
  }
  void set(M value) {
    if (value_) {
      *static_cast<M*>(value_) = std::move(value);
    } else {
      value_ = new M(std::move(value));
    }
  }
  void clear() noexcept { reset(nullptr); }

  // Both absent, or both present with equal values. A present value that holds
  // only defaults differs from an absent one.
  friend bool operator==(const MessageBox& a, const MessageBox& b) {
    if (!a.value_ || !b.value_) return !a.value_ && !b.value_;
    return a.typed() == b.typed();
  }

 private:
  const M& typed() const { return *static_cast<const M*>(value_); }
  void reset(void* value) noexcept { delete static_cast<M*>(std::exchange(value_, value)); }
};

}  // namespace QuorvelAds::protobuf
