// StaticShared: room for one object that the whole process shares through a
// std::shared_ptr, made in static storage instead of on the heap, so that
// making it takes no memory and cannot throw std::bad_alloc: the main run
// loop, which a host may first touch when memory has run out, and the
// system clock it runs on. The object and its shared_ptr are never
// destroyed, as no process-wide object is: the room is plain bytes, which
// register no destructor with the C library.
//
//   static constinit StaticShared<SystemClock> room;
//   static const std::shared_ptr<SystemClock>* const clock = &room.make();  // once
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

#include "QuorvelAds/platform/FatalError.h"

namespace QuorvelAds {

template <class T>
class StaticShared {
 public:
  constexpr StaticShared() = default;
  StaticShared(const StaticShared&) = delete;
  StaticShared& operator=(const StaticShared&) = delete;

  // Makes the object from `arguments`, with its shared_ptr's control block
  // beside it in the room (std::enable_shared_from_this works as usual).
  // Call it once, under the guard of a function-local static; it throws
  // only what T's constructor throws.
  template <class... Args>
  const std::shared_ptr<T>& make(Args&&... arguments) {
    return *::new (static_cast<void*>(owner_))
        std::shared_ptr<T>(std::allocate_shared<T>(Allocator<T>(block_), std::forward<Args>(arguments)...));
  }

 private:
  // The object and a control block's counts, allocator and virtual table.
  static constexpr std::size_t kBlockRoom = sizeof(T) + 64;

  // Hands out the room, once: std::allocate_shared asks for one block of
  // its control block's type, which holds the object. Never gives it back.
  template <class U>
  struct Allocator {
    using value_type = U;

    explicit Allocator(unsigned char* room) noexcept : block(room) {}
    template <class V>
    Allocator(const Allocator<V>& other) noexcept : block(other.block) {}

    U* allocate(std::size_t count) {
      static_assert(sizeof(U) <= kBlockRoom && alignof(U) <= alignof(std::max_align_t),
                    "the control block does not fit StaticShared's room");
      if (count != 1) fatalError("StaticShared holds one object");
      return reinterpret_cast<U*>(block);
    }
    void deallocate(U*, std::size_t) noexcept {}

    template <class V>
    bool operator==(const Allocator<V>& other) const noexcept {
      return block == other.block;
    }

    unsigned char* block;
  };

  alignas(std::shared_ptr<T>) unsigned char owner_[sizeof(std::shared_ptr<T>)] = {};
  alignas(std::max_align_t) unsigned char block_[kBlockRoom] = {};
};

}  // namespace QuorvelAds
