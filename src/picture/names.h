// Options of pictures named by words ("ipf-z", "angle"): an enumeration's
// values in order and their names.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace tavrel {

// The value whose name is `name` among `names` (value k has names[k]); false
// and `value` untouched for any other word.
template <typename E, size_t N>
bool FromName(const std::array<std::string_view, N>& names, std::string_view name, E& value) {
  for (size_t k = 0; k < N; ++k)
    if (names[k] == name) {
      value = static_cast<E>(k);
      return true;
    }
  return false;
}

}  // namespace tavrel
