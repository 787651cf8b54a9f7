// Listing a workspace of 10,000 articles (nested folders, each file with front matter;
// POSTWREN_BENCH_ARTICLES sets another count, rounded down to a multiple of 100) through
// the article index, cold (empty index: every file read and indexed) and warm (nothing
// changed: every file listed from its row), against two baselines over the same files:
// stat every file (what a warm listing cannot avoid) and read every file (what a cold
// one cannot avoid). `list_articles` is also timed as the front end calls it: through
// the program's command handler over an AppState of its own, JSON reply included, and
// the reply's text of a kept listing alone. The ratios and the peak memory are printed
// at the end.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "app/command_handler.hpp"
#include "app/command_table.hpp"
#include "commands/state.hpp"
#include "infra/db.hpp"
#include "platform/keychain.hpp"
#include "platform/shell/builder.hpp"
#include "platform/shell/headless/headless_backend.hpp"
#include "plugin/registry.hpp"
#include "workspace/index.hpp"
#include "workspace/index_schema.hpp"

namespace {

namespace fs = std::filesystem;
using postwren::workspace::index::WorkspaceIndex;

constexpr int kTopFolders = 10;
constexpr int kSubFolders = 10;

// 100 by default: 10 x 10 x 100 = 10,000 articles.
int files_per_folder() {
  static const int count = [] {
    const char* set = std::getenv("POSTWREN_BENCH_ARTICLES");
    const int articles = set ? std::atoi(set) : 10000;
    return std::max(1, articles / (kTopFolders * kSubFolders));
  }();
  return count;
}

int article_count() { return kTopFolders * kSubFolders * files_per_folder(); }

[[noreturn]] void fail(const char* step, const std::string& error) {
  std::fprintf(stderr, "%s: %s\n", step, error.c_str());
  std::exit(1);
}

// A new, empty database file (deleting the rows of the old one instead would leave
// the kernel writing them back while the next listing is timed).
postwren::infra::db::DbConn new_database(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
  auto opened = postwren::infra::db::DbConn::open_file(file, postwren::workspace::index::kOwnTables);
  if (!opened) fail("open db", opened.error().message());
  return std::move(*opened);
}

// The generated workspace and its database, made once per run and removed at exit.
struct Fixture {
  fs::path root;
  fs::path workspace;
  std::optional<postwren::infra::db::DbConn> db;

  Fixture() {
    std::string pattern = (fs::temp_directory_path() / "postwren-bench-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    workspace = root / "workspace";
    const std::string body(1500, 'x');
    for (int t = 0; t < kTopFolders; ++t) {
      for (int s = 0; s < kSubFolders; ++s) {
        const fs::path folder = workspace / ("topic-" + std::to_string(t)) / ("part " + std::to_string(s));
        fs::create_directories(folder);
        for (int f = 0; f < files_per_folder(); ++f) {
          const int n = (t * kSubFolders + s) * files_per_folder() + f;
          std::ofstream out(folder / ("article-" + std::to_string(n) + ".md"));
          out << "---\nversion: 1\ntitle: Article number " << n << "\nsource_url: https://example.com/posts/" << n
              << "\ncover: null\ntags:\n  - topic-" << t << "\n  - part-" << s << "\ncategory: notes\n"
              << "summary: A short summary of article " << n << ".\nlayout: post\n---\n\n# Heading " << n << "\n\n"
              << body << "\n";
        }
      }
    }
    fresh_database();
  }

  void fresh_database() {
    db.reset();
    db.emplace(new_database(root / "workspace-index.db"));
  }
  ~Fixture() {
    db.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// The program's command handler and command table over an AppState of its own (data
// folder, database, plugin registry, an unstarted bridge) whose settings name the
// fixture's workspace, on a headless application that is built but not run.
class CommandFixture {
 public:
  CommandFixture() {
    namespace shell = postwren::platform::shell;
    const fs::path home = fixture().root / "home";
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    shell::Context context;
    context.config.identifier = "example.postwren.bench";
    context.config.windows.push_back(shell::WindowConfig{});
    auto built = shell::Builder().build(std::move(context), std::make_unique<shell::HeadlessBackend>());
    if (!built) fail("build app", built.error().message());
    app_ = built->handle();

    const fs::path data_dir = home / "data" / "example.postwren.bench";
    auto registry = postwren::plugin::registry::PluginRegistry::create_in(data_dir);
    if (!registry) fail("plugin registry", registry.error().message());
    postwren::infra::config::AppConfig config;
    config.workspace_dir = fixture().workspace;
    auto bridge = postwren::bridge::manager::ExtensionBridgeHandle::create(config.bridge.port, config.bridge.token);
    auto keychain = std::make_shared<postwren::platform::keychain::MemoryKeychain>();
    postwren::infra::config::SettingsFile settings(data_dir, *keychain);
    state_ = std::make_shared<postwren::commands::AppState>(
        data_dir, keychain, std::move(settings), std::move(config), bridge,
        new_database(data_dir / postwren::infra::db::kDatabaseFileName),
        std::make_shared<postwren::base::Poisonable<postwren::plugin::registry::PluginRegistry>>(std::move(*registry)));
    app_.manage(state_);
    handler_ = postwren::app::make_command_handler(postwren::app::build_command_table());
  }

  // Calls `list_articles` as the front end does; the reply's JSON text, or nothing
  // when it failed.
  std::optional<std::string> list_articles() {
    namespace shell = postwren::platform::shell;
    std::optional<std::string> reply;
    shell::Invocation call{"list_articles", shell::Value::object(), app_.get_window("main"),
                           std::make_shared<shell::ReplySlot>([&reply](bool ok, std::string json) {
                             if (ok) reply = std::move(json);
                           })};
    if (!handler_(app_, call)) return std::nullopt;
    call.reply.reset();
    return reply;
  }

  // Empties the state's index, as for the first listing after a start on a new data folder.
  void fresh_database() {
    auto db = state_->db.lock();
    if (!db) fail("database lock", db.error().message());
    **db = new_database(state_->app_data_dir / postwren::infra::db::kDatabaseFileName);
    state_->article_listing = {};
  }

 private:
  postwren::platform::shell::AppHandle app_;
  std::shared_ptr<postwren::commands::AppState> state_;
  postwren::platform::shell::CommandHandler handler_;
};

CommandFixture& command_fixture() {
  static CommandFixture f;
  return f;
}

// Every Markdown file under `folder`, visited with its folder's descriptor and name.
void walk(int dir_fd, const std::function<void(int, const char*)>& visit) {
  DIR* dir = ::fdopendir(dir_fd);
  if (!dir) return;
  while (dirent* e = ::readdir(dir)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (e->d_type == DT_DIR) {
      int child = ::openat(::dirfd(dir), e->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (child >= 0) walk(child, visit);
    } else if (name.ends_with(".md")) {
      visit(::dirfd(dir), e->d_name);
    }
  }
  ::closedir(dir);
}

void walk_workspace(const std::function<void(int, const char*)>& visit) {
  walk(::open(fixture().workspace.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), visit);
}

void BM_StatAll(benchmark::State& state) {
  for (auto _ : state) {
    std::int64_t newest = 0;
    walk_workspace([&](int dir, const char* name) {
      struct stat st;
      if (::fstatat(dir, name, &st, 0) == 0) newest = std::max<std::int64_t>(newest, st.st_mtim.tv_sec);
    });
    benchmark::DoNotOptimize(newest);
  }
}

void BM_ReadAll(benchmark::State& state) {
  std::string text;
  for (auto _ : state) {
    std::size_t bytes = 0;
    walk_workspace([&](int dir, const char* name) {
      int fd = ::openat(dir, name, O_RDONLY | O_CLOEXEC);
      if (fd < 0) return;
      char buf[65536];
      text.clear();
      for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
      ::close(fd);
      bytes += text.size();
    });
    benchmark::DoNotOptimize(bytes);
  }
}

// `cache` keeps the rows of the last listing in memory, as the program does.
void list_or_abort(benchmark::State& state, postwren::workspace::index::ListingCache& cache) {
  auto listed = WorkspaceIndex::sync(fixture().db->connection(), fixture().workspace, cache);
  if (!listed || (*listed)->size() != static_cast<std::size_t>(article_count())) {
    state.SkipWithError(listed ? "wrong article count" : listed.error().message().c_str());
    return;
  }
  benchmark::DoNotOptimize((*listed)->data());
}

void BM_ListArticlesCold(benchmark::State& state) {
  std::optional<postwren::workspace::index::ListingCache> cache;
  for (auto _ : state) {
    state.PauseTiming();
    cache.reset();  // the last listing's rows and articles, freed outside the time
    fixture().fresh_database();
    cache.emplace();  // it belongs to one connection
    state.ResumeTiming();
    list_or_abort(state, *cache);
  }
}

void BM_ListArticlesWarm(benchmark::State& state) {
  fixture().fresh_database();
  postwren::workspace::index::ListingCache cache;
  list_or_abort(state, cache);  // fills the index
  for (auto _ : state) list_or_abort(state, cache);
}

// The reply's JSON text of a kept listing alone, the part of a warm `list_articles`
// command that the index does not do.
void BM_ListingReplyText(benchmark::State& state) {
  fixture().fresh_database();
  postwren::workspace::index::ListingCache cache;
  auto listed = WorkspaceIndex::sync(fixture().db->connection(), fixture().workspace, cache);
  if (!listed) {
    state.SkipWithError(listed.error().message().c_str());
    return;
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = postwren::workspace::article::compact_text(**listed);
    if (!text) {
      state.SkipWithError(text.error().message().c_str());
      return;
    }
    bytes += text->size();
    benchmark::DoNotOptimize(text->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void command_or_abort(benchmark::State& state) {
  auto reply = command_fixture().list_articles();
  if (!reply || reply->size() < static_cast<std::size_t>(article_count())) {
    state.SkipWithError("list_articles failed");
    return;
  }
  benchmark::DoNotOptimize(reply->data());
}

void BM_ListArticlesCommandWarm(benchmark::State& state) {
  command_fixture().fresh_database();
  command_or_abort(state);  // fills the index
  for (auto _ : state) command_or_abort(state);
}

void BM_ListArticlesCommandCold(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    command_fixture().fresh_database();
    state.ResumeTiming();
    command_or_abort(state);
  }
}

// The machine is shared: each figure is the median of five runs of at least a second.
#define WORKSPACE_BENCHMARK(fn) \
  BENCHMARK(fn)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true)
WORKSPACE_BENCHMARK(BM_StatAll);
WORKSPACE_BENCHMARK(BM_ReadAll);
WORKSPACE_BENCHMARK(BM_ListArticlesWarm);
WORKSPACE_BENCHMARK(BM_ListingReplyText);
WORKSPACE_BENCHMARK(BM_ListArticlesCold);
WORKSPACE_BENCHMARK(BM_ListArticlesCommandWarm);
WORKSPACE_BENCHMARK(BM_ListArticlesCommandCold);

// Prints the console report, then the two ratios of the goals from the medians.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (!run.error_occurred && run.aggregate_name == "median") {
        times_[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    print_ratio("warm list_articles / stat-all", "BM_ListArticlesWarm", "BM_StatAll", 2.0);
    print_ratio("cold list_articles / read-all", "BM_ListArticlesCold", "BM_ReadAll", 3.0);
    print_ratio("reply text of the kept listing / stat-all", "BM_ListingReplyText", "BM_StatAll");
    print_ratio("warm list_articles command / stat-all", "BM_ListArticlesCommandWarm", "BM_StatAll", 2.0);
    print_ratio("cold list_articles command / read-all", "BM_ListArticlesCommandCold", "BM_ReadAll", 3.0);
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("articles: %d, peak memory: %.1f MiB\n", article_count(), usage.ru_maxrss / 1024.0);
  }

 private:
  void print_ratio(const char* label, const std::string& measured, const std::string& baseline,
                   std::optional<double> goal = std::nullopt) {
    auto m = times_.find(measured);
    auto b = times_.find(baseline);
    if (m == times_.end() || b == times_.end() || b->second <= 0) return;
    const double ratio = m->second / b->second;
    if (goal) {
      std::printf("%s: %.2fx (goal: within %.0fx)\n", label, ratio, *goal);
    } else {
      std::printf("%s: %.2fx\n", label, ratio);
    }
  }

  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  fixture();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
