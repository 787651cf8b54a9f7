// The recovery store with many copies: listing 3,000 small copies (by a store that has
// read them before, and by one started afresh, as the program is after a restart),
// keeping a key's change into an article of 30 KB to 16 MB, and the count the store
// holds after 3,000 copies were kept into it (its bound).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "infra/recovery.hpp"

namespace {

namespace fs = std::filesystem;
using postwren::infra::recovery::CopyMeta;
using postwren::infra::recovery::RecoveryStore;

constexpr int kCopies = 3000;

// A folder of its own under the temporary folder, removed at the end.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "postwren-recovery-bench-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~ScratchFolder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

CopyMeta meta(const std::string& workspace, int n) {
  return CopyMeta{.workspace = workspace,
                  .relative_path = "notes/article-" + std::to_string(n) + ".md",
                  .fields = {{"title", "Article " + std::to_string(n)}}};
}

// 3,000 copies of other workspaces; none of the one listed.
const fs::path& full_store() {
  static const ScratchFolder scratch;
  static const fs::path folder = [] {
    RecoveryStore store(scratch.path() / "recovery");
    for (int i = 0; i < kCopies; ++i) (void)store.keep(meta("/workspace-" + std::to_string(i % 7), i), "a short text");
    return scratch.path() / "recovery";
  }();
  return folder;
}

void BM_ListThreeThousandCopies(benchmark::State& state) {
  RecoveryStore store(full_store());
  (void)store.list();
  for (auto _ : state) {
    auto copies = store.list();
    benchmark::DoNotOptimize(copies);
  }
}
BENCHMARK(BM_ListThreeThousandCopies)->Unit(benchmark::kMillisecond);

void BM_ListThreeThousandCopiesAfterAStart(benchmark::State& state) {
  for (auto _ : state) {
    RecoveryStore store(full_store());
    auto copies = store.list();
    benchmark::DoNotOptimize(copies);
  }
}
BENCHMARK(BM_ListThreeThousandCopiesAfterAStart)->Unit(benchmark::kMillisecond);

// One key typed at the end of an article of `state.range(0)` bytes, kept as a change.
void BM_KeepAKeyInto(benchmark::State& state) {
  const ScratchFolder scratch;
  RecoveryStore store(scratch.path() / "recovery");
  const auto size = static_cast<std::size_t>(state.range(0));
  auto kept = store.keep(meta("/w", 0), std::string(size, 'x'));
  std::uint64_t revision = kept->meta.revision;
  std::uint64_t length = size;
  for (auto _ : state) {
    auto next = store.keep_changes(meta("/w", 0), revision, {{length, length, "k"}});
    revision = (*next)->meta.revision;
    ++length;
  }
}
BENCHMARK(BM_KeepAKeyInto)->Arg(30'000)->Arg(300'000)->Arg(5'000'000)->Arg(16'000'000)->Unit(benchmark::kMillisecond);

void BM_KeepThreeThousandCopies(benchmark::State& state) {
  for (auto _ : state) {
    const ScratchFolder scratch;
    RecoveryStore store(scratch.path() / "recovery");
    for (int i = 0; i < kCopies; ++i) (void)store.keep(meta("/w", i), "a short text");
    state.counters["copies held"] = static_cast<double>(store.list()->size());
  }
}
BENCHMARK(BM_KeepThreeThousandCopies)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
