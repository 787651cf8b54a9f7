// The bridge of `postwren --headless` under what strangers, slow clients and a busy
// extension can put on its port: an oversized hello with a bogus token, slow readers of
// a large plugin file, login checks whose clients go away, a stream of progress events.
// The program's memory is read from /proc while they do; what it grows by is compared
// with what was sent or asked for.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "app/running_program.hpp"
#include "extension_peer.hpp"
#include "postwren/build_settings.hpp"
#include "raw_client.hpp"
#include "raw_websocket.hpp"

namespace postwren {
namespace {

namespace fs = std::filesystem;
namespace ws = test_peers::raw_websocket;
using namespace std::chrono_literals;
using test_peers::ExtensionPeer;
using test_peers::RawClient;
using test_support::eventually;

constexpr std::size_t kMiB = 1u << 20;

class BridgeLimits : public test_support::RunningProgramTest {
 protected:
  // Starts the peak of the program's resident memory afresh at what it holds now;
  // returns that.
  std::size_t reset_peak_memory() const {
    std::ofstream clear(proc("clear_refs"));
    clear << "5" << std::flush;
    EXPECT_TRUE(clear.good()) << "the kernel did not reset the peak of " << proc("status");
    return status_bytes("VmHWM:");
  }
  std::size_t peak_memory() const { return status_bytes("VmHWM:"); }
  std::size_t resident_memory() const { return status_bytes("VmRSS:"); }

  std::size_t occurrences_in_stderr(std::string_view needle) const {
    const std::string text = process_->stderr_text();
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
    return n;
  }

  static std::string http_request(const std::string& method, const std::string& path, const std::string& body = "") {
    return method + " " + path +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-PostWren-Bridge-Token: " + std::string(build::kDefaultPairingToken) +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }

  // The status line's status ("200 OK") of one request's answer.
  std::string status_of(const std::string& request) const {
    RawClient client(port_);
    client.send(request);
    const std::string answer = client.read_all();
    const auto line_end = answer.find("\r\n");
    if (!answer.starts_with("HTTP/1.1 ") || line_end == std::string::npos) return "<no answer>";
    return answer.substr(9, line_end - 9);
  }

 private:
  fs::path proc(const char* entry) const { return fs::path("/proc") / std::to_string(process_->pid()) / entry; }

  // A "kB" line of /proc/<pid>/status, in bytes.
  std::size_t status_bytes(std::string_view key) const {
    std::ifstream in(proc("status"));
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with(key)) return std::stoull(line.substr(key.size())) * 1024;
    }
    ADD_FAILURE() << "no " << key << " in " << proc("status");
    return 0;
  }
};

class OversizedHello : public BridgeLimits {
 protected:
  void SetUp() override {
    BridgeLimits::SetUp();
    start();
  }
};

// One text frame of 63 MiB that claims to be a hello with a bogus token, from two
// strangers at once: the bridge refuses each before it has read more than a hello may
// hold, and the extension still pairs afterwards.
TEST_F(OversizedHello, IsRefusedBeforeItCostsTheProgramItsSize) {
  constexpr std::size_t kFrame = 63 * kMiB;
  const std::string start = R"({"type":"hello","token":"bogus","extVersion":"1.0.0","protocolVersion":1,)"
                            R"("capabilities":[")";
  const std::string end = R"("]})";
  const std::size_t before = reset_peak_memory();
  std::string answers[2];
  std::vector<std::thread> strangers;
  for (auto& answer : answers) {
    strangers.emplace_back([&] {
      RawClient client(port_);
      ASSERT_TRUE(ws::upgrade(client));
      // The bridge may close the connection while the frame comes: sending then fails.
      bool sending = client.send(ws::client_frame_head(ws::Opcode::Text, kFrame)) && client.send(start);
      const std::string piece(kMiB, 'a');
      for (std::size_t left = kFrame - start.size() - end.size(); sending && left > 0;) {
        const std::size_t n = std::min(left, piece.size());
        sending = client.send(std::string_view(piece).substr(0, n));
        left -= n;
      }
      if (sending) client.send(end);
      answer = client.read_all();
    });
  }
  for (auto& t : strangers) t.join();
  const std::size_t growth = peak_memory() - before;
  EXPECT_LT(growth, kFrame / 4) << "the program grew by " << growth / kMiB << " MiB";
  for (const auto& answer : answers) EXPECT_EQ(answer, "");  // not even a hello.err
  EXPECT_TRUE(eventually(
      [&] { return occurrences_in_stderr("extension bridge session ended: hello parse: message larger than") == 2; }));

  auto peer = ExtensionPeer::connect(port_);
  ASSERT_TRUE(peer) << peer.error();
  auto paired = (*peer)->pair(build::kDefaultPairingToken);
  ASSERT_TRUE(paired) << paired.error();
  EXPECT_EQ((*paired)["type"], "hello.ok");
}

// A plugin file far larger than what a request may hold in memory: sparse, with a
// numbered line at the start of every MiB so that order and place can be checked.
class BigPluginFile : public BridgeLimits {
 protected:
  static constexpr std::size_t kSize = 128 * kMiB;

  void SetUp() override {
    BridgeLimits::SetUp();
    const fs::path file = data_dir() / "plugins" / "demo" / "big.js";
    fs::create_directories(file.parent_path());
    {
      std::ofstream out(file, std::ios::binary);
      for (std::size_t block = 0; block < kSize / kMiB; ++block) {
        out.seekp(static_cast<std::streamoff>(block * kMiB));
        out << marker(block);
      }
    }
    fs::resize_file(file, kSize);
    start();
  }

  static std::string marker(std::size_t block) { return "// block " + std::to_string(block) + "\n"; }
  static std::string expected_block(std::size_t block) {
    std::string bytes(kMiB, '\0');
    const std::string m = marker(block);
    bytes.replace(0, m.size(), m);
    return bytes;
  }
};

// Four readers that take the head and the first bytes of the file and then stop, as
// slow readers do: while they wait, the program holds a piece of the file for each,
// not the file; then each receives the whole file, in order.
TEST_F(BigPluginFile, IsServedInBoundedPiecesToSlowReaders) {
  const std::size_t before = reset_peak_memory();
  std::vector<std::unique_ptr<RawClient>> readers;
  for (int i = 0; i < 4; ++i) {
    readers.push_back(std::make_unique<RawClient>(port_));
    ASSERT_TRUE(readers.back()->send("GET /plugins/demo/big.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  }
  for (auto& reader : readers) {
    auto head = reader->read_through("\r\n\r\n");
    ASSERT_TRUE(head);
    EXPECT_TRUE(head->starts_with("HTTP/1.1 200 OK\r\n")) << *head;
    EXPECT_NE(head->find("\r\nContent-Type: application/javascript; charset=utf-8\r\n"), std::string::npos);
    EXPECT_NE(head->find("\r\nContent-Length: " + std::to_string(kSize) + "\r\n"), std::string::npos) << *head;
    auto first = reader->read_exactly(marker(0).size());
    EXPECT_EQ(first, marker(0));
  }
  const std::size_t growth = peak_memory() - before;
  EXPECT_LT(growth, kSize / 4) << "the program grew by " << growth / kMiB << " MiB for four readers";

  // Then they read on in turn, a MiB each, so that none of them stops reading for as
  // long as the program lets a reader stop before it lets it go.
  for (auto& reader : readers) {
    auto rest_of_first = reader->read_exactly(kMiB - marker(0).size());
    ASSERT_TRUE(rest_of_first);
    EXPECT_TRUE(*rest_of_first == expected_block(0).substr(marker(0).size()));
  }
  for (std::size_t block = 1; block < kSize / kMiB; ++block) {
    for (std::size_t i = 0; i < readers.size(); ++i) {
      auto bytes = readers[i]->read_exactly(kMiB);
      ASSERT_TRUE(bytes) << "reader " << i << ", block " << block;
      ASSERT_TRUE(*bytes == expected_block(block)) << "reader " << i << ", block " << block;
    }
  }
  for (auto& reader : readers) EXPECT_TRUE(reader->closed_by_server());
}

class AbandonedRequests : public BridgeLimits {
 protected:
  void SetUp() override {
    BridgeLimits::SetUp();
    start();
  }
};

// Login checks with no extension to answer them take every place the bridge has for
// requests; their clients give up and close. Their places are free again at once: the
// next status request is answered, not turned away as busy for the rest of the wait.
TEST_F(AbandonedRequests, GiveTheirPlacesBackAtOnce) {
  constexpr int kPlaces = 32;  // the bridge's default
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < kPlaces; ++i) {
    clients.push_back(std::make_unique<RawClient>(port_));
    ASSERT_TRUE(clients.back()->send(http_request("POST", "/__postwren/bridge/auth", R"({"platformIds":[]})")));
  }
  // Each waits for an extension, having asked it to reconnect.
  int nudges = 0;
  while (nudges < kPlaces) {
    auto line = process_->read_line();
    ASSERT_TRUE(line) << "only " << nudges << " login checks wait";
    if (line->starts_with(R"({"event":"bridge:status")") &&
        line->find(R"("reconnectRequested":true)") != std::string::npos) {
      ++nudges;
    }
  }
  const std::string status = http_request("GET", "/__postwren/bridge/status");
  EXPECT_EQ(status_of(status), "503 Service Unavailable");

  for (auto& client : clients) client->close();
  EXPECT_TRUE(eventually([&] {
    return occurrences_in_stderr("extension bridge session ended: http client gone before the answer") == kPlaces;
  }));
  EXPECT_EQ(status_of(status), "200 OK");
}

class BusyExtension : public BridgeLimits {
 protected:
  void SetUp() override {
    BridgeLimits::SetUp();
    // The sanitizer keeps freed memory from reuse for a while (256 MiB of it unless told
    // otherwise), which would show as growth of a program that keeps nothing.
    const char* options = std::getenv("ASAN_OPTIONS");
    const std::string small_quarantine = "quarantine_size_mb=1";
    start(program_args(),
          {{"ASAN_OPTIONS", options && *options ? std::string(options) + ":" + small_quarantine : small_quarantine}});
  }

  // Sends progress messages numbered `from` to `to` as the extension, and reads the
  // events they become on the channel; false when one did not come.
  bool progress(ExtensionPeer& peer, int from, int to) {
    for (int i = from; i < to; ++i) {
      peer.send_text(R"({"type":"sync.progress","jobId":"job","platformId":"zhihu","phase":"upload",)"
                     R"("message":"part )" +
                     std::to_string(i) + R"("})");
    }
    for (int seen = from; seen < to;) {
      const auto line = process_->read_line();
      if (!line) return false;
      if (line->starts_with(R"({"event":"sync:progress")")) ++seen;
    }
    return true;
  }
};

// The headless program kept every event it sent, for as long as it ran: one with a busy
// extension grew without bound. 100,000 progress events now leave its resident memory
// where it was after the first of them.
TEST_F(BusyExtension, AHundredThousandEventsLeaveTheMemoryWhereItWas) {
  auto peer = ExtensionPeer::connect(port_);
  ASSERT_TRUE(peer) << peer.error();
  ASSERT_TRUE((*peer)->pair(build::kDefaultPairingToken));
  ASSERT_TRUE(progress(**peer, 0, 10'000));
  const std::size_t settled = resident_memory();
  ASSERT_TRUE(progress(**peer, 10'000, 100'000));
  const std::size_t now = resident_memory();
  EXPECT_LT(now, settled + 4 * kMiB) << "the program grew from " << settled / kMiB << " MiB to " << now / kMiB
                                     << " MiB";
}

}  // namespace
}  // namespace postwren
