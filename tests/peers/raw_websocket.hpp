// A WebSocket client written by hand over RawClient, for frame sequences that a client
// library does not send: a message in fragments with control frames between them,
// any number of frames in one TCP write.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "raw_client.hpp"

namespace postwren::test_peers::raw_websocket {

enum class Opcode : std::uint8_t { Continuation = 0, Text = 1, Binary = 2, Close = 8, Ping = 9, Pong = 10 };

// One masked client frame.
std::string client_frame(Opcode opcode, std::string_view payload, bool fin = true);

// The head of a client frame of `length` payload bytes whose masking key is zero, so
// that the payload follows unchanged: for frames too large to build whole.
std::string client_frame_head(Opcode opcode, std::uint64_t length, bool fin = true);

// Sends the upgrade request and reads the answer's head; true when it is "101".
bool upgrade(RawClient& client);

// The next text message from the server, control frames skipped; nothing when the
// connection ends or `limit` passes first.
std::optional<std::string> next_text(RawClient& client, std::chrono::milliseconds limit = test_support::kHangGuard);

}  // namespace postwren::test_peers::raw_websocket
