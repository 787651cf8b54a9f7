// The publish runs in progress, so that a cancel reaches the blog requests they are
// waiting on as well as the extension's job.
//
//   publish::RunningPublishes::Run run(state.publish_runs);   // for the run's length
//   cms::sync_to_cms(account, article, draft, options, [&] { return run.cancelled(); });
//   ...
//   state.publish_runs.cancel_all();                               // from cancel_sync
//
// Thread rules: any thread may start a run, end one or cancel; a run's flag may be
// read from any thread while the run lives.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

namespace postwren::publish {

class RunningPublishes {
 public:
  // One run, counted as in progress from its making to its end.
  class Run {
   public:
    explicit Run(RunningPublishes& runs);
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Whether a cancel came while the run was in progress.
    bool cancelled() const { return cancelled_.load(); }

   private:
    friend class RunningPublishes;
    RunningPublishes& runs_;
    std::atomic<bool> cancelled_{false};
  };

  // Marks every run in progress as cancelled; a run that starts later is not.
  void cancel_all();

 private:
  std::mutex mutex_;
  std::vector<Run*> runs_;
};

}  // namespace postwren::publish
