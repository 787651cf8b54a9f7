// Captures log records for one test.
#pragma once

#include <memory>
#include <string_view>

#include "base/log.hpp"

namespace postwren::test_support {

// Captures every log record, debug level included, for one scope.
class ScopedLogCapture {
 public:
  ScopedLogCapture() : sink_(std::make_shared<base::log::CaptureSink>()) {
    base::log::install(base::log::Filter{base::log::Level::Trace, {}}, {sink_});
  }
  ~ScopedLogCapture() { base::log::uninstall(); }
  ScopedLogCapture(const ScopedLogCapture&) = delete;
  ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

  // Whether a record of `level` and `target` carries exactly `message`.
  bool has(base::log::Level level, std::string_view target, std::string_view message) const {
    for (const auto& r : sink_->records()) {
      if (r.level == level && r.target == target && r.message == message) return true;
    }
    return false;
  }
  const base::log::CaptureSink& sink() const { return *sink_; }

 private:
  std::shared_ptr<base::log::CaptureSink> sink_;
};

}  // namespace postwren::test_support
