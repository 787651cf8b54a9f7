// The command channel's line splitter on one long line arriving in reads of 64 KiB, as
// standard input brings it: 25 to 200 MB must cost time linear in the length.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/shell/headless/line_splitter.hpp"

namespace {

using postwren::platform::shell::LineSplitter;

constexpr std::size_t kRead = 65536;
constexpr std::size_t kMegabyte = 1'000'000;

void BM_OneLongLine(benchmark::State& state) {
  const std::size_t length = static_cast<std::size_t>(state.range(0)) * kMegabyte;
  const std::string line = std::string(length, 'x') + "\n";
  std::size_t lines = 0;
  const auto count = [&](std::string) { ++lines; };
  const auto refuse = [](std::string_view) { std::abort(); };
  for (auto _ : state) {
    // Bounded by the line itself: what is measured is the splitting.
    LineSplitter splitter(line.size());
    for (std::size_t at = 0; at < line.size(); at += kRead) {
      splitter.feed(std::string_view(line).substr(at, kRead), count, refuse);
    }
  }
  benchmark::DoNotOptimize(lines);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_OneLongLine)
    ->Arg(25)
    ->Arg(50)
    ->Arg(100)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
