// The program as a test build whose analytics go to a service named on the command
// line (a loopback one in the tests) instead of the build settings' service:
//
//   postwren_loopback_analytics --analytics-host https://127.0.0.1:4443
//       --analytics-key A-QZ-0123456789 --analytics-ca ca.pem
//       [--analytics-exit-limit-ms 300] [--analytics-request-timeout-ms 1000] --headless
//
// Every other argument goes to the program as it is.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/lib.hpp"
#include "app/run.hpp"

int main(int argc, char** argv) {
  using namespace postwren;
  std::string key;
  beaconry::Options options;
  std::vector<char*> program_args{argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--analytics-host" && has_value) {
      options.host = argv[++i];
    } else if (arg == "--analytics-key" && has_value) {
      key = argv[++i];
    } else if (arg == "--analytics-ca" && has_value) {
      options.extra_ca_file = argv[++i];
    } else if (arg == "--analytics-exit-limit-ms" && has_value) {
      options.limits.exit_flush_limit = std::chrono::milliseconds(std::stoll(argv[++i]));
    } else if (arg == "--analytics-request-timeout-ms" && has_value) {
      options.limits.request_timeout = std::chrono::milliseconds(std::stoll(argv[++i]));
    } else {
      program_args.push_back(argv[i]);
    }
  }
  program_args.push_back(nullptr);
  const int code = app::run(static_cast<int>(program_args.size()) - 1, program_args.data(),
                            beaconry::Builder(key).with_options(options));
  std::fflush(nullptr);
  std::_Exit(code);
}
