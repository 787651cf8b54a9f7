// The completion token of the server's coroutines: an awaited operation gives its
// error code (and its result) as a tuple instead of throwing.
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace postwren::bridge::server {

inline constexpr auto kTuple = boost::asio::as_tuple(boost::asio::use_awaitable);

}  // namespace postwren::bridge::server
