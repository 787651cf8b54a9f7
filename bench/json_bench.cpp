// Reading a 1 MB JSON document: our strict reader (building the positioned node tree)
// against nlohmann::json::parse on the same text.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "base/json/parse.hpp"

namespace {

// An array of article-like records, about 1 MB.
const std::string& document() {
  static const std::string text = [] {
    std::mt19937 rng(42);
    std::string out = "[";
    for (int i = 0; out.size() < 1'000'000; ++i) {
      if (i) out += ",";
      out += R"({"id":")" + std::to_string(rng()) + R"(","relativePath":"notes/folder )" + std::to_string(i % 50) +
             R"(/article-)" + std::to_string(i) + R"(.md","title":"A title with \"quotes\" and unicode \u00e9 中文",)" +
             R"("updatedAt":"2026-12-15T06:44:12.123+00:00","tags":["alpha","beta","gamma"],"mtime":)" +
             std::to_string(rng()) + R"(,"score":)" + std::to_string(rng() % 1000) + "." + std::to_string(rng() % 100) +
             R"(,"draft":false,"cover":null})";
    }
    out += "]";
    // Warm the allocator up with both readers, so that neither pays for the process's
    // first growth of the heap and both are measured in steady state.
    (void)postwren::base::json::parse(out);
    (void)nlohmann::json::parse(out);
    return out;
  }();
  return text;
}

void BM_PostWrenReader(benchmark::State& state) {
  const auto& text = document();
  for (auto _ : state) {
    auto node = postwren::base::json::parse(text);
    benchmark::DoNotOptimize(node);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PostWrenReader)->Unit(benchmark::kMillisecond);

void BM_NlohmannParse(benchmark::State& state) {
  const auto& text = document();
  for (auto _ : state) {
    auto value = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
