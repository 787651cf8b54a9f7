#include "workspace/article_reader.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <system_error>

#include "workspace/article/file.hpp"

namespace postwren::workspace::index {

namespace fs = std::filesystem;

namespace {

// Enough to keep the threads busy; it also bounds the folder descriptors held open.
constexpr std::size_t kMaxUnfinished = 256;
constexpr std::size_t kMaxThreads = 8;
// Files handed to the threads at once; also the backlog at which a busy thread wakes
// a sleeping one.
constexpr std::size_t kBatch = 16;

std::size_t thread_count() { return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMaxThreads); }

}  // namespace

ArticleReader::ArticleReader(fs::path workspace) : workspace_(std::move(workspace)), max_threads_(thread_count()) {}

ArticleReader::~ArticleReader() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  threads_.clear();  // joins
}

bool ArticleReader::add(int folder_fd, std::string_view relative, const char* name, const struct stat* metadata) {
  const std::string_view folder_key = relative.substr(0, relative.size() - std::strlen(name));
  if (!last_folder_ || folder_key != last_folder_key_) {
    last_folder_key_ = folder_key;
    const int copy = ::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0);
    last_folder_ = copy >= 0 ? std::make_shared<base::fs::UniqueFd>(copy) : nullptr;
  }
  Job& job = queued_jobs_.emplace_back();
  job.folder = last_folder_;
  job.name = name;
  job.relative = relative;
  if (metadata) job.metadata = *metadata;
  ++handed_;
  // Out of descriptors: read here and now, from the walk's descriptor.
  if (!job.folder) {
    run(folder_fd, job);
    job.done = true;
  }
  if (queued_jobs_.size() < kBatch) return false;
  publish();
  return true;
}

void ArticleReader::publish() {
  if (queued_jobs_.empty()) return;
  std::unique_lock lock(mutex_);
  if (!ensure_thread()) {
    // Out of threads: read here.
    lock.unlock();
    for (Job& job : queued_jobs_) {
      if (!job.done) run(job.folder->get(), job);
      job.done = true;
    }
    lock.lock();
  }
  // Too many unread: the threads lag (on a busy machine they may not even run), so the
  // caller reads the oldest files no thread has taken up rather than wait.
  while (unfinished_ + queued_jobs_.size() > kMaxUnfinished && read_one_here(lock)) {
  }
  if (unfinished_ + queued_jobs_.size() > kMaxUnfinished) wait_until_unfinished(lock, kMaxUnfinished / 2);
  for (Job& job : queued_jobs_) {
    if (!job.done) ++unfinished_;
    jobs_.push_back(std::move(job));
  }
  queued_jobs_.clear();
  const bool wake = idle_ > 0;
  lock.unlock();
  if (wake) work_.notify_one();
}

bool ArticleReader::ensure_thread() {
  if (idle_ > 0 || threads_.size() >= max_threads_) return !threads_.empty();
  try {
    threads_.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
    // Runs on with the threads it has.
  }
  return !threads_.empty();
}

bool ArticleReader::read_one_here(std::unique_lock<std::mutex>& lock) {
  if (!claimable()) return false;
  Job& job = jobs_[next_claim_++];
  lock.unlock();
  run(job.folder->get(), job);
  lock.lock();
  job.done = true;
  --unfinished_;
  return true;
}

void ArticleReader::wait_until_unfinished(std::unique_lock<std::mutex>& lock, std::size_t most) {
  caller_waits_for_ = most;
  finished_.wait(lock, [&] { return unfinished_ <= most; });
  caller_waits_for_.reset();
}

void ArticleReader::take(std::vector<Read>& out, bool all) {
  if (all) publish();
  std::vector<Job> done;
  {
    std::unique_lock lock(mutex_);
    if (all) {
      while (read_one_here(lock)) {
      }
      if (unfinished_ > 0) wait_until_unfinished(lock, 0);
    }
    while (!jobs_.empty() && jobs_.front().done) {
      done.push_back(std::move(jobs_.front()));
      jobs_.pop_front();
      if (next_claim_ > 0) --next_claim_;
    }
  }
  for (Job& job : done) {
    ++taken_;
    if (job.failure) std::rethrow_exception(job.failure);
    out.push_back(Read{std::move(job.path), std::move(*job.result)});
  }
}

bool ArticleReader::claimable() {
  // Files read on the caller's thread are done already.
  while (next_claim_ < jobs_.size() && jobs_[next_claim_].done) ++next_claim_;
  return next_claim_ < jobs_.size();
}

void ArticleReader::run(int folder_fd, Job& job) const {
  try {
    job.path = workspace_ / job.relative;
    auto read = article::read_article_at(folder_fd, job.name.c_str(), job.path, workspace_,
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
    if (!claimable()) {
      ++idle_;
      work_.wait(lock, [&] { return stopping_ || claimable(); });
      --idle_;
    }
    if (stopping_) return;
    Job& job = jobs_[next_claim_++];  // a deque keeps its elements in place as it grows
    // More waiting than this thread gets through soon: another one helps.
    if (idle_ > 0 && jobs_.size() - next_claim_ >= kBatch) work_.notify_one();
    lock.unlock();
    run(job.folder->get(), job);
    lock.lock();
    job.done = true;
    --unfinished_;
    if (caller_waits_for_ && unfinished_ <= *caller_waits_for_) finished_.notify_one();
  }
}

}  // namespace postwren::workspace::index
