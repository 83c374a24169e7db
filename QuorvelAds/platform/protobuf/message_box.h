// A singular sub-message field: absent, or present with a value of its own.
// The value lives on the heap so that a message can hold fields of types that
// are declared after it (or of its own type); copies are deep, as for every
// message value.
#pragma once

#include <memory>
#include <utility>

namespace QuorvelAds::protobuf {

template <class M>
class MessageBox {
 public:
  MessageBox() noexcept = default;
  MessageBox(const MessageBox& other) : value_(other.value_ ? std::make_unique<M>(*other.value_) : nullptr) {}
  MessageBox(MessageBox&&) noexcept = default;
  MessageBox& operator=(const MessageBox& other) {
    if (this != &other) value_ = other.value_ ? std::make_unique<M>(*other.value_) : nullptr;
    return *this;
  }
  MessageBox& operator=(MessageBox&&) noexcept = default;
  ~MessageBox() = default;

  bool has() const noexcept { return value_ != nullptr; }
  explicit operator bool() const noexcept { return has(); }

  // The value, or the type's default value while absent (reading does not make
  // the field present).
  const M& get() const { return value_ ? *value_ : M::defaultInstance(); }
  const M& operator*() const { return get(); }
  const M* operator->() const { return &get(); }

  // The value for a change; an absent field becomes present with a default value.
  M& mutableValue() {
    if (!value_) value_ = std::make_unique<M>();
    return *value_;
  }
  void set(M value) {
    if (value_) {
      *value_ = std::move(value);
    } else {
      value_ = std::make_unique<M>(std::move(value));
    }
  }
  void clear() noexcept { value_.reset(); }

  // Both absent, or both present with equal values. A present value that holds
  // only defaults differs from an absent one.
  friend bool operator==(const MessageBox& a, const MessageBox& b) {
    if (!a.value_ || !b.value_) return !a.value_ && !b.value_;
    return *a.value_ == *b.value_;
  }

 private:
  std::unique_ptr<M> value_;
};

}  // namespace QuorvelAds::protobuf
