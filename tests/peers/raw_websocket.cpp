/*
 * Builds masked client frames and reads the server's frames through a RawClient. The frame
 * builders share one header function and only return bytes, so a test can join several frames into
 * one send. upgrade has to succeed before next_text is called; frames that arrive together with
 * the upgrade answer wait in the client's buffer.
 */
#include "raw_websocket.hpp"

namespace postwren::test_peers::raw_websocket {

namespace {

// The frame's first byte and its masked payload length.
std::string frame_start(Opcode opcode, std::uint64_t n, bool fin) {
  std::string frame;
  frame += static_cast<char>((fin ? 0x80 : 0x00) | static_cast<std::uint8_t>(opcode));
  // The length takes 7 bits, or 2 or 8 further bytes with the high byte first: 300 gives FE 01 2C.
  if (n < 126) {
    frame += static_cast<char>(0x80 | n);
  } else if (n <= 0xffff) {
    frame += static_cast<char>(0x80 | 126);
    frame += static_cast<char>(n >> 8);
    frame += static_cast<char>(n & 0xff);
  } else {
    frame += static_cast<char>(0x80 | 127);
    for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((n >> shift) & 0xff);
  }
  return frame;
}

}  // namespace

std::string client_frame(Opcode opcode, std::string_view payload, bool fin) {
  std::string frame = frame_start(opcode, payload.size(), fin);
  const char mask[4] = {'\x12', '\x34', '\x56', '\x78'};
  frame.append(mask, 4);
  for (std::size_t i = 0; i < payload.size(); ++i) frame += static_cast<char>(payload[i] ^ mask[i % 4]);
  return frame;
}

std::string client_frame_head(Opcode opcode, std::uint64_t length, bool fin) {
  return frame_start(opcode, length, fin) + std::string(4, '\0');
}

bool upgrade(RawClient& client) {
  client.send(
      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
  auto head = client.read_through("\r\n\r\n");
  return head && head->starts_with("HTTP/1.1 101 ");
}

std::optional<std::string> next_text(RawClient& client, std::chrono::milliseconds limit) {
  // One deadline covers all reads, so a stream of pings cannot stretch the wait.
  auto deadline = std::chrono::steady_clock::now() + limit;
  auto left = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  };
  std::string message;
  while (true) {
    auto header = client.read_exactly(2, left());
    if (!header) return std::nullopt;
    const auto first = static_cast<std::uint8_t>((*header)[0]);
    const auto opcode = static_cast<Opcode>(first & 0x0f);
    std::uint64_t length = static_cast<std::uint8_t>((*header)[1]) & 0x7f;
    if (length >= 126) {
      auto extended = client.read_exactly(length == 126 ? 2 : 8, left());
      if (!extended) return std::nullopt;
      length = 0;
      for (char byte : *extended) length = (length << 8) | static_cast<std::uint8_t>(byte);
    }
    // The payload is taken before the opcode decides, since a skipped frame's bytes would
    // otherwise be read as the next header.
    auto payload = client.read_exactly(static_cast<std::size_t>(length), left());
    if (!payload || opcode == Opcode::Close) return std::nullopt;
    if (opcode != Opcode::Text && opcode != Opcode::Continuation) continue;
    message += *payload;
    // The top bit marks the last fragment: "Hel" without it and "lo" with it give "Hello".
    if ((first & 0x80) != 0) return message;
  }
}

}  // namespace postwren::test_peers::raw_websocket
