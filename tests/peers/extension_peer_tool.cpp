// The test browser extension as a program of its own, for tests written in another
// language (the desktop front end's WebDriver test). It connects to the bridge on
// 127.0.0.1:PORT, pairs with TOKEN offering the PLATFORM ids, reports each of them as
// logged in as "test-writer", and answers every "sync.start" with one progress report
// and one published post per platform.
//
// Standard output: "paired" once the desktop accepted the hello, then one line
// "<type> <message JSON>" per message received besides pings and script deployments.
// It ends when its standard input closes.
//
// usage: postwren_extension_peer PORT TOKEN PLATFORM...
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "base/json/text_writer.hpp"
#include "extension_peer.hpp"

namespace {

using postwren::test_peers::ExtensionPeer;
using postwren::test_peers::Json;

std::string compact(const Json& value) { return *postwren::base::json::write_compact(value); }

std::vector<std::string> answer_auth(const Json& m) {
  Json results = Json::array();
  for (const auto& id : m["platformIds"]) {
    results.push_back({{"platformId", id}, {"isAuthenticated", true}, {"username", "test-writer"}});
  }
  return {compact({{"type", "auth.result"}, {"requestId", m["requestId"]}, {"results", results}})};
}

std::vector<std::string> answer_sync(const Json& m) {
  std::vector<std::string> frames;
  Json results = Json::array();
  for (const auto& id : m["platformIds"]) {
    const std::string platform = id;
    frames.push_back(compact({{"type", "sync.progress"},
                              {"jobId", m["jobId"]},
                              {"platformId", platform},
                              {"phase", "publish"},
                              {"message", "publishing to " + platform}}));
    results.push_back({{"platform", platform},
                       {"success", true},
                       {"postId", platform + "-1"},
                       {"postUrl", "https://" + platform + ".invalid/posts/1"},
                       {"draftOnly", m["draftOnly"]}});
  }
  frames.push_back(compact({{"type", "sync.result"}, {"jobId", m["jobId"]}, {"results", results}}));
  return frames;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s PORT TOKEN PLATFORM...\n", argv[0]);
    return 2;
  }
  const auto port = static_cast<std::uint16_t>(std::stoi(argv[1]));
  const std::vector<std::string> platforms(argv + 3, argv + argc);

  auto peer = ExtensionPeer::connect(port);
  if (!peer) {
    std::fprintf(stderr, "connect: %s\n", peer.error().c_str());
    return 1;
  }
  auto hello = (*peer)->pair(argv[2], platforms);
  if (!hello || (*hello)["type"] != "hello.ok") {
    std::fprintf(stderr, "pair: %s\n", hello ? hello->text.c_str() : hello.error().c_str());
    return 1;
  }
  // The desktop asks nothing of the extension but pings and script deployments (which
  // the peer answers itself) until a command of the test does.
  std::mutex out;
  (*peer)->set_responder([&out](const Json& m) -> std::vector<std::string> {
    const std::string type = m.value("type", "");
    {
      std::lock_guard lock(out);
      std::cout << type << ' ' << compact(m) << std::endl;
    }
    if (type == "auth.check") return answer_auth(m);
    if (type == "sync.start") return answer_sync(m);
    return {};
  });
  std::cout << "paired" << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
  }
  return 0;
}
