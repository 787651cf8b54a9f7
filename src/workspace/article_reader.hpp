// Reads the article files a listing of the index found changed on a few threads of
// its own, while the walk and the database writes go on; the results come back in
// the order the files were handed in.
#pragma once

#include <sys/stat.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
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
  // the workspace up to the name is `folder_key` (the files of one folder share one
  // duplicate of its descriptor), at `path`, with the metadata the walk read, if any.
  // Waits while many files are being read.
  void add(int folder_fd, std::string_view folder_key, const char* name, std::filesystem::path path,
           const struct stat* metadata);

  // Whether files were handed in that `take` has not returned yet.
  bool waiting();
  // Whether the next result in order is there.
  bool ready();

  struct Read {
    std::filesystem::path path;
    AppResult<article::ArticleMeta> meta;
  };
  // The next result in order, waiting for it; an exception the reading threw is thrown here.
  Read take();

 private:
  struct Job {
    std::shared_ptr<base::fs::UniqueFd> folder;
    std::string name;
    std::filesystem::path path;
    std::optional<struct stat> metadata;
    std::optional<AppResult<article::ArticleMeta>> result;
    std::exception_ptr failure;
    bool done = false;
  };

  // Whether a thread will take up a job queued now, starting one when none is idle.
  bool thread_for_next_job();
  // Whether a queued job waits for a thread; moves `next_claim_` to it.
  bool claimable();
  void run(Job& job) const;
  void work();

  const std::filesystem::path workspace_;
  const std::size_t max_threads_;
  std::string last_folder_key_;
  std::shared_ptr<base::fs::UniqueFd> last_folder_;

  std::mutex mutex_;
  std::condition_variable queued_;    // a job or the stop, for the threads
  std::condition_variable finished_;  // a job done, for the caller
  std::deque<Job> jobs_;              // handed in and not taken yet, in order
  std::size_t next_claim_ = 0;        // the first job of `jobs_` no thread has taken up
  std::size_t unfinished_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
  std::vector<std::jthread> threads_;
};

}  // namespace postwren::workspace::index
