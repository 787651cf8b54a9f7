// The number of members of an aggregate, found by the compiler: the most initialisers
// its braces take. A table that declares every member of a record once checks itself
// against it, so that a member added to the record and left out of the table does not
// compile.
#pragma once

#include <cstddef>

namespace postwren::base {

namespace member_count_detail {
// Stands in for a value of any member type.
struct AnyMember {
  template <class T>
  operator T() const;
};
}  // namespace member_count_detail

// For aggregates without base classes or array members (each of those would take more
// than one initialiser).
template <class T, class... Taken>
constexpr std::size_t member_count() {
  using member_count_detail::AnyMember;
  if constexpr (requires { T{Taken{}..., AnyMember{}}; }) {
    return member_count<T, Taken..., AnyMember>();
  } else {
    return sizeof...(Taken);
  }
}

}  // namespace postwren::base
