// The extension bridge over loopback: requests from the desktop to the test extension
// and back, and the rate at which the session relays the extension's progress
// reports to the front end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "bridge/manager/handle.hpp"
#include "extension_peer.hpp"
#include "platform/shell/builder.hpp"
#include "platform/shell/headless/headless_backend.hpp"
#include "raw_client.hpp"

namespace {

using namespace postwren;
using Clock = std::chrono::steady_clock;
// Puts the bridge, a headless app and a test extension peer in one process and times traffic both
// ways. One benchmark times requests that the desktop makes and the peer answers; the other sends
// reports from the peer and waits until the backend has counted them. Both first build a Setup,
// which pairs the peer before timing begins.
constexpr std::string_view kToken = "bench-token";

// Counts the events the front end would receive, without keeping them.
class CountingBackend : public platform::shell::HeadlessBackend {
 public:
  std::expected<void, platform::shell::ShellError> deliver_event(const platform::shell::Window&, std::string_view event,
                                                                 const std::string&) override {
    // The peer sends sync.progress with a dot, while the event counted here is sync:progress with
    // a colon. Relaxed order is enough because the count publishes no other data.
    if (event == "sync:progress") progress.fetch_add(1, std::memory_order_relaxed);
    return {};
  }
  std::atomic<std::size_t> progress{0};
};

struct Setup {
  Setup() {
    auto backend = std::make_unique<CountingBackend>();
    // Taken before the move below: the backend is handed to the builder, and this pointer only
    // observes it.
    events = backend.get();
    auto built = platform::shell::Builder().build(
        platform::shell::Context{"PostWren", "1.0.0", "example.postwren.bench", {}}, std::move(backend));
    app = built->handle();
    (void)app.create_window(platform::shell::WindowConfig{});
    bridge.emplace(bridge::manager::ExtensionBridgeHandle::create(port, kToken));
    (void)(*bridge)->start(app);
    peer = std::move(*test_peers::ExtensionPeer::connect(port));
    (void)peer->pair(kToken);
    // Waiting for this message keeps the setup exchange ahead of the timed loops.
    peer->wait_for("script.deploy");
  }

  std::size_t relayed() const { return events->progress.load(std::memory_order_relaxed); }

  CountingBackend* events = nullptr;
  std::uint16_t port = test_peers::free_port();
  platform::shell::AppHandle app;
  std::optional<bridge::manager::ExtensionBridgeHandle> bridge;
  std::unique_ptr<test_peers::ExtensionPeer> peer;
};

void BM_RequestRoundTrip(benchmark::State& state) {
  Setup setup;
  setup.peer->set_responder([](const test_peers::Json& m) -> std::vector<std::string> {
    if (m["type"] != "tabs.create") return {};
    // The request's own id is echoed so that the reply can be matched to it; other message types
    // get no reply.
    return {R"({"type":"tabs.result","requestId":")" + m["requestId"].get<std::string>() + R"(","ok":true,"tabId":1})"};
  });
  std::vector<double> micros;
  for (auto _ : state) {
    auto started = Clock::now();
    auto tab = (*setup.bridge)->open_tab("https://example.invalid/", true);
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - started).count());
    if (!tab) state.SkipWithError(tab.error().c_str());
  }
  std::sort(micros.begin(), micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  // Integer arithmetic on the sorted samples: 5000 * 99 / 100 gives index 4950, and the median
  // above is index 2500.
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}
BENCHMARK(BM_RequestRoundTrip)->Iterations(5000)->Unit(benchmark::kMicrosecond);

void BM_ProgressRelay(benchmark::State& state) {
  Setup setup;
  const auto batch = static_cast<std::size_t>(state.range(0));
  std::string progress =
      R"({"type":"sync.progress","jobId":"00000000-0000-4000-8000-000000000000","platformId":"zhihu",)"
      R"("phase":"upload","message":"uploading image 3 of 7"})";
  std::size_t sent = 0;
  double seconds = 0;
  for (auto _ : state) {
    // The counter is never reset, so each batch waits for its own baseline plus the batch size:
    // with 20000, the second runs from 20000 to 40000.
    std::size_t before = setup.relayed();
    auto started = Clock::now();
    for (std::size_t i = 0; i < batch; ++i) setup.peer->send_text(progress);
    while (setup.relayed() < before + batch) std::this_thread::yield();
    // The clock is read after the batch's last report was counted, so the rate covers the relay
    // and not just the sending.
    seconds += std::chrono::duration<double>(Clock::now() - started).count();
    sent += batch;
  }
  state.counters["relayed_per_s"] = static_cast<double>(sent) / seconds;
  state.counters["lost"] = static_cast<double>(sent - setup.relayed());
}
BENCHMARK(BM_ProgressRelay)->Arg(20000)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
