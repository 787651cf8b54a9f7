// The logging facility: installs the logger's outputs when the shell is built (records
// written earlier are lost) and offers the front end "plugin:log|log" to write a record.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "platform/shell/app.hpp"

namespace postwren::platform::shell {

class LogFacility : public Facility {
 public:
  struct Options {
    // Standard output, or standard error where standard output carries the IPC channel.
    std::FILE* console = stdout;
    // Files in the application's log folder, each named "{name}.log".
    std::vector<std::string> file_names;
    base::log::Filter filter;
    std::size_t file_limit = base::log::FileSink::kDefaultLimit;
  };

  explicit LogFacility(Options options) : options_(std::move(options)) {}

  std::string_view name() const override { return "log"; }
  std::expected<void, ShellError> setup(AppHandle& app) override;
  bool handle(AppHandle& app, std::string_view command, Invocation& call) override;

 private:
  Options options_;
};

}  // namespace postwren::platform::shell
