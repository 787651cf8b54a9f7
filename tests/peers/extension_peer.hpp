// A test browser extension: a WebSocket client that speaks the bridge protocol to the
// real listener on 127.0.0.1. It pairs, answers pings and script deployments by
// itself, hands every other message to a responder that the test supplies (which may
// answer, stay silent or send garbage), and records what it received.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.hpp"
#include "test_support/patience.hpp"

namespace postwren::test_peers {

using Json = base::json::Value;
using std::chrono::milliseconds;

class ExtensionPeer {
 public:
  enum class DeployAnswer { Loaded, NotLoaded, Silent };

  struct Options {
    // Sent as the upgrade's Origin header when not empty.
    std::string origin;
    // Answer the desktop's "ping" messages with "pong".
    bool answer_pings = true;
    DeployAnswer deploy = DeployAnswer::Loaded;
    // Capabilities reported in the answer to the built-in adapter's deployment.
    std::vector<std::string> deploy_capabilities;
  };

  // A received message: its JSON value and the exact text of its frame.
  struct Message {
    Json json;
    std::string text;
    const Json& operator[](const char* key) const { return json[key]; }
  };

  // Returns the frames to send back for one received message; none means silence.
  using Responder = std::function<std::vector<std::string>(const Json& message)>;

  // Connects and upgrades; fails with the upgrade's error text.
  static std::expected<std::unique_ptr<ExtensionPeer>, std::string> connect(std::uint16_t port, Options options);
  static std::expected<std::unique_ptr<ExtensionPeer>, std::string> connect(std::uint16_t port) {
    return connect(port, Options{});
  }
  ~ExtensionPeer();
  ExtensionPeer(const ExtensionPeer&) = delete;
  ExtensionPeer& operator=(const ExtensionPeer&) = delete;

  // The text of a hello message.
  static std::string hello(std::string_view token, const std::vector<std::string>& capabilities = {},
                           std::uint32_t protocol_version = 1, std::string_view ext_version = "1.0.0");
  // Sends a hello and returns the desktop's "hello.ok" or "hello.err".
  std::expected<Message, std::string> pair(std::string_view token, const std::vector<std::string>& capabilities = {},
                                           std::uint32_t protocol_version = 1);

  void set_responder(Responder responder);

  // Frames are queued and written in order.
  void send_text(std::string text);
  void send_binary(std::string bytes);
  void send_ping(std::string payload);
  void send_pong(std::string payload);
  // A close frame, or a TCP close without one.
  void close();
  void drop();

  // Takes the oldest received message of this type not taken yet.
  std::optional<Message> wait_for(std::string_view type, milliseconds limit = test_support::kHangGuard);
  // How many messages of this type arrived so far.
  std::size_t count(std::string_view type) const;
  // Waits until the desktop has closed the connection.
  bool wait_closed(milliseconds limit = test_support::kHangGuard);
  bool closed() const;
  // WebSocket pong frames received (answers to send_ping).
  std::size_t pongs_received() const;

  struct Impl;

 private:
  explicit ExtensionPeer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace postwren::test_peers
