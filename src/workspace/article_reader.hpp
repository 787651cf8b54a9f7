// Reads the article files a listing of the index found changed on a few threads of
// its own, while the walk and the database writes go on; the results come back in
// the order the files were handed in.
//
// Waking a thread costs more on a busy machine than reading some of the files does, so
// files are handed to the threads in batches, a sleeping thread is woken only when the
// others leave work waiting, and the caller is woken only when it waits.
#pragma once

#include <sys/stat.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/errors.hpp"
#include "base/fs.hpp"
#include "workspace/article/records.hpp"

namespace postwren::workspace::index {

class ArticleReader {
 public:
  explicit ArticleReader(std::filesystem::path workspace);
  // Stops the threads; files not read yet are dropped.
  ~ArticleReader();
  ArticleReader(const ArticleReader&) = delete;
  ArticleReader& operator=(const ArticleReader&) = delete;

  // Queues the file `name` of the folder open on `folder_fd`, whose path relative to
  // the workspace is `relative` (the file system's bytes; up to the name, it is the
  // folder's key: the files of one folder share one duplicate of its descriptor), with
  // the metadata the walk read, if any. Waits while many files are being read.
  // Whether it handed the files queued so far to the threads: `take` may find results.
  bool add(int folder_fd, std::string_view relative, const char* name, const struct stat* metadata);

  struct Read {
    std::filesystem::path path;
    AppResult<article::ArticleMeta> meta;
  };
  // Moves the results there are, in the order the files were handed in, into `out`:
  // with `all` those of every file handed in, waiting for them; else those up to the
  // first file not read yet. An exception the reading threw is thrown here.
  void take(std::vector<Read>& out, bool all);
  // Whether files were handed in that `take` has not returned yet.
  bool waiting() const { return handed_ > taken_; }

 private:
  struct Job {
    std::shared_ptr<base::fs::UniqueFd> folder;
    std::string name;
    std::string relative;
    std::optional<struct stat> metadata;
    std::filesystem::path path;  // set when read
    std::optional<AppResult<article::ArticleMeta>> result;
    std::exception_ptr failure;
    bool done = false;
  };

  // Hands the files queued by `add` to the threads, waiting while too many are unread.
  void publish();
  // Starts a thread when none is idle, up to the most there may be; whether there is one.
  bool ensure_thread();
  // Whether a job waits for a thread; moves `next_claim_` to it.
  bool claimable();
  // Reads, on the caller's thread, the first file no thread has taken up; whether
  // there was one.
  bool read_one_here(std::unique_lock<std::mutex>& lock);
  // Waits, on the caller's thread, until no more than `most` jobs are unfinished.
  void wait_until_unfinished(std::unique_lock<std::mutex>& lock, std::size_t most);
  // Reads the job's file, relative to the folder open on `folder_fd`.
  void run(int folder_fd, Job& job) const;
  void work();

  const std::filesystem::path workspace_;
  const std::size_t max_threads_;
  std::string last_folder_key_;
  std::shared_ptr<base::fs::UniqueFd> last_folder_;
  // The caller's own: files queued and not handed to the threads yet, and counts.
  std::vector<Job> queued_jobs_;
  std::size_t handed_ = 0;
  std::size_t taken_ = 0;

  std::mutex mutex_;
  std::condition_variable work_;      // a job or the stop, for the threads
  std::condition_variable finished_;  // what the caller waits for
  std::deque<Job> jobs_;              // handed to the threads and not taken yet, in order
  std::size_t next_claim_ = 0;        // the first job of `jobs_` no thread has taken up
  std::size_t unfinished_ = 0;
  std::size_t idle_ = 0;
  // While the caller waits: it is woken once no more than this many jobs are unfinished.
  std::optional<std::size_t> caller_waits_for_;
  bool stopping_ = false;
  std::vector<std::jthread> threads_;
};

}  // namespace postwren::workspace::index
