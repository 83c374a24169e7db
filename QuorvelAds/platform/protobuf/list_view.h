// The elements of a list field as the message runtime reads them without
// knowing the element type: where they start and how many there are.
#pragma once

#include <cstddef>
#include <vector>

namespace QuorvelAds::protobuf {

struct ListView {
  const void* data;
  size_t count;
};

// The view of a std::vector<T>, for the type descriptions of element types
// the runtime cannot name (enumerations, messages).
template <class T>
ListView listViewOf(const void* list) {
  const auto& elements = *static_cast<const std::vector<T>*>(list);
  return ListView{elements.data(), elements.size()};
}

}  // namespace QuorvelAds::protobuf
