// One visitor made of several callables, for std::visit over a variant: each
// alternative goes to the callable that takes it.
#pragma once

namespace postwren::base {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace postwren::base
