// Status and push of a workspace of 1,000 Markdown files against the fake GitHub on
// loopback HTTPS, with nothing changed and with 10 files changed since the branch was
// last pushed. Besides the time, each benchmark reports the requests one run sends
// ("requests") and how many of them write ("writes").
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "github_peer.hpp"
#include "http_peer.hpp"
#include "workspace_sync/github_sync.hpp"

namespace {

namespace fs = std::filesystem;
using namespace postwren;
using workspace_sync::SyncTarget;

constexpr int kFolders = 10;
constexpr int kFilesPerFolder = 100;  // 1,000 files
constexpr int kChanged = 10;
constexpr const char* kToken = "bench-token";

fs::path make_temp_dir(const char* name) {
  std::string pattern = (fs::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
  return ::mkdtemp(pattern.data());
}

std::string path_of(int n) {
  return "topic-" + std::to_string(n / kFilesPerFolder) + "/note-" + std::to_string(n) + ".md";
}

// A workspace and a branch that hold the same 1,000 files, made once per run.
struct Fixture {
  fs::path root = make_temp_dir("postwren-sync-bench");
  fs::path workspace = root / "ws";
  test_peers::TestCa ca;
  std::unique_ptr<test_peers::GithubPeer> fake;
  workspace_sync::github::Endpoint endpoint;
  int edits = 0;

  Fixture() {
    fs::create_directories(root / "ca");
    fs::create_directories(root / "fake");
    ca = *test_peers::TestCa::create(root / "ca");
    fake = std::move(*test_peers::GithubPeer::start(root / "fake", ca, kToken));
    endpoint = workspace_sync::github::Endpoint{.api_base = fake->api_base(), .extra_ca_file = ca.ca_file()};
    std::map<std::string, std::string> files;
    for (int n = 0; n < kFolders * kFilesPerFolder; ++n) {
      files[path_of(n)] = "# Note " + std::to_string(n) + "\n\n" + std::string(1500, 'x') + "\n";
      write(path_of(n), files[path_of(n)]);
    }
    fake->commit("main", files);
  }
  ~Fixture() {
    fake.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  void write(const std::string& relative, const std::string& text) const {
    fs::create_directories((workspace / relative).parent_path());
    std::ofstream(workspace / relative, std::ios::binary | std::ios::trunc) << text;
  }
  // Gives `count` local files a text the branch does not hold yet.
  void change_files(int count) {
    ++edits;
    for (int n = 0; n < count; ++n) write(path_of(n * 37), "edit " + std::to_string(edits) + "\n");
  }

  SyncTarget target() const { return {workspace, "acc/notes", "main", kToken}; }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Runs `run` once per iteration, with state.range(0) files changed before each run
// (untimed), and reports the requests of the last run.
template <class Run>
void measure(benchmark::State& state, Run run) {
  auto& f = fixture();
  const int changed = static_cast<int>(state.range(0));
  // Start from a branch equal to the workspace.
  if (!workspace_sync::push_to_github(f.endpoint, f.target())) state.SkipWithError("the first push failed");
  std::size_t requests = 0, writes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    f.change_files(changed);
    const std::size_t before = f.fake->requests().size();
    state.ResumeTiming();
    if (!run(f)) state.SkipWithError("the sync failed");
    state.PauseTiming();
    const auto all = f.fake->requests();
    requests = all.size() - before;
    writes = 0;
    for (std::size_t i = before; i < all.size(); ++i) writes += all[i]["method"] != "GET";
    state.ResumeTiming();
  }
  state.counters["requests"] = static_cast<double>(requests);
  state.counters["writes"] = static_cast<double>(writes);
}

void BM_Status(benchmark::State& state) {
  measure(state, [](Fixture& f) { return workspace_sync::get_sync_status(f.endpoint, f.target()).has_value(); });
}
BENCHMARK(BM_Status)->ArgName("changed")->Arg(0)->Arg(kChanged)->Unit(benchmark::kMillisecond);

void BM_Push(benchmark::State& state) {
  measure(state, [](Fixture& f) { return workspace_sync::push_to_github(f.endpoint, f.target()).has_value(); });
}
BENCHMARK(BM_Push)->ArgName("changed")->Arg(0)->Arg(kChanged)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
