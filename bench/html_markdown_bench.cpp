// Converting imported pages to Markdown: an article-sized page, a long page of many
// blocks, and hostile nesting that the nesting guard must keep near linear.
#include <benchmark/benchmark.h>

#include <string>

#include "html/to_markdown.hpp"

namespace {

using postwren::html::html_to_markdown;

// Builds HTML by repeating a fragment and times html_to_markdown on the whole string, which is
// made before the loop so that only the conversion is timed. The article benchmark reports bytes
// per second; the two hostile ones give their repeat count to the library, which fits a growth
// curve over the sizes.
std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

const std::string kArticleBlock =
    "<h2>Section</h2><p>Some <b>bold</b>, <i>italic</i> and <a href=\"https://e.example/x\">linked</a> text "
    "with <code>code</code>.</p><ul><li>one</li><li>two <em>items</em></li></ul>"
    "<pre><code class=\"language-js\">let a = 1;\nlet b = 2;</code></pre>"
    "<table><tr><th>a</th><th>b</th></tr><tr><td>1</td><td>2</td></tr></table><blockquote><p>quote</p></blockquote>";

void BM_ArticlePage(benchmark::State& state) {
  std::string html = "<html><body><article>" + repeat(kArticleBlock, static_cast<std::size_t>(state.range(0))) +
                     "</article></body></html>";
  for (auto _ : state) benchmark::DoNotOptimize(html_to_markdown(html));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_ArticlePage)->Arg(10)->Arg(1000);

void BM_DeepNesting(benchmark::State& state) {
  // No tag is closed, so 1000 repeats leave 2000 elements open around the text.
  std::string html = repeat("<div><span>", static_cast<std::size_t>(state.range(0))) + "deep";
  for (auto _ : state) benchmark::DoNotOptimize(html_to_markdown(html));
  state.SetComplexityN(state.range(0));
}
// Runs at 1000, 10000 and 100000 repeats; with no order given, the library picks the best fitting
// curve.
BENCHMARK(BM_DeepNesting)->RangeMultiplier(10)->Range(1000, 100'000)->Complexity();

void BM_MisnestedFormatting(benchmark::State& state) {
  // Each b ends while its i is still open, so the end tags cross in every repeat.
  std::string html = repeat("<b><i></b></i>", static_cast<std::size_t>(state.range(0))) + "end";
  for (auto _ : state) benchmark::DoNotOptimize(html_to_markdown(html));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_MisnestedFormatting)->RangeMultiplier(10)->Range(1000, 100'000)->Complexity();

}  // namespace

BENCHMARK_MAIN();
