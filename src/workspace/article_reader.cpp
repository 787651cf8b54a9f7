#include "workspace/article_reader.hpp"

#include <algorithm>
#include <system_error>

#include <fcntl.h>

#include "workspace/article/file.hpp"

namespace postwren::workspace::index {

namespace fs = std::filesystem;

namespace {

// Enough to keep the threads busy; it also bounds the folder descriptors held open.
constexpr std::size_t kMaxUnfinished = 256;
constexpr std::size_t kMaxThreads = 8;
constexpr std::size_t kWakeBatch = 16;

std::size_t thread_count() {
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMaxThreads);
}

}  // namespace

ArticleReader::ArticleReader(fs::path workspace) : workspace_(std::move(workspace)), max_threads_(thread_count()) {}

ArticleReader::~ArticleReader() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  threads_.clear();  // joins
}

void ArticleReader::add(int folder_fd, std::string_view folder_key, const char* name, fs::path path,
                        const struct stat* metadata) {
  Job job{nullptr, name, std::move(path), metadata ? std::optional(*metadata) : std::nullopt, std::nullopt, nullptr};
  if (!last_folder_ || folder_key != last_folder_key_) {
    last_folder_key_ = folder_key;
    const int copy = ::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0);
    last_folder_ = copy >= 0 ? std::make_shared<base::fs::UniqueFd>(copy) : nullptr;
  }
  std::unique_lock lock(mutex_);
  if (!last_folder_ || !thread_for_next_job()) {
    // Out of descriptors or threads: read here and now, from the walk's descriptor.
    lock.unlock();
    auto read = article::read_article_at(folder_fd, job.name.c_str(), job.path, workspace_,
                                         job.metadata ? &*job.metadata : nullptr);
    job.result = read ? AppResult<article::ArticleMeta>(std::move(read->meta)) : std::unexpected(read.error());
    job.done = true;
    lock.lock();
    jobs_.push_back(std::move(job));
    return;
  }
  job.folder = last_folder_;
  finished_.wait(lock, [&] { return unfinished_ < kMaxUnfinished; });
  jobs_.push_back(std::move(job));
  ++unfinished_;
  // Idle threads are woken for a handful of files at once: a wake-up per file would
  // cost more than some of the files do. `take` wakes them for the rest.
  const bool wake = jobs_.size() - next_claim_ >= kWakeBatch;
  lock.unlock();
  if (wake) queued_.notify_all();
}

bool ArticleReader::thread_for_next_job() {
  if (idle_ > 0 || threads_.size() >= max_threads_) return !threads_.empty();
  try {
    threads_.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
    // Runs on with the threads it has.
  }
  return !threads_.empty();
}

bool ArticleReader::waiting() {
  std::lock_guard lock(mutex_);
  return !jobs_.empty();
}

bool ArticleReader::ready() {
  std::lock_guard lock(mutex_);
  return !jobs_.empty() && jobs_.front().done;
}

ArticleReader::Read ArticleReader::take() {
  std::unique_lock lock(mutex_);
  if (!jobs_.front().done) queued_.notify_all();
  finished_.wait(lock, [&] { return jobs_.front().done; });
  Job job = std::move(jobs_.front());
  jobs_.pop_front();
  if (next_claim_ > 0) --next_claim_;
  lock.unlock();
  if (job.failure) std::rethrow_exception(job.failure);
  return Read{std::move(job.path), std::move(*job.result)};
}

bool ArticleReader::claimable() {
  // Files read on the caller's thread are done already.
  while (next_claim_ < jobs_.size() && jobs_[next_claim_].done) ++next_claim_;
  return next_claim_ < jobs_.size();
}

void ArticleReader::run(Job& job) const {
  try {
    auto read = article::read_article_at(job.folder->get(), job.name.c_str(), job.path, workspace_,
                                         job.metadata ? &*job.metadata : nullptr);
    job.result = read ? AppResult<article::ArticleMeta>(std::move(read->meta)) : std::unexpected(read.error());
  } catch (...) {
    job.failure = std::current_exception();
  }
  job.folder.reset();  // the last file of a folder closes its descriptor
}

void ArticleReader::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    ++idle_;
    queued_.wait(lock, [&] { return stopping_ || claimable(); });
    --idle_;
    if (stopping_) return;
    Job& job = jobs_[next_claim_++];  // a deque keeps its elements in place as it grows
    lock.unlock();
    run(job);
    lock.lock();
    job.done = true;
    --unfinished_;
    finished_.notify_all();
  }
}

}  // namespace postwren::workspace::index
