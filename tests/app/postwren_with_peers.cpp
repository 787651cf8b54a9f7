// The program as the tests start it against their loopback servers: postwren itself,
// with the outside services it talks to handed in on the command line
// (--github-api-base URL, --github-ca-file PEM) instead of the build settings. Only
// tests build it; the program users run has no such options.
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "app/run.hpp"

int main(int argc, char** argv) {
  postwren::app::Services services;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--github-api-base" && i + 1 < argc) {
      services.github.api_base = argv[++i];
    } else if (arg == "--github-ca-file" && i + 1 < argc) {
      services.github.extra_ca_file = argv[++i];
    } else {
      args.push_back(argv[i]);
    }
  }
  args.push_back(nullptr);
  const int code = postwren::app::run(static_cast<int>(args.size()) - 1, args.data(), services);
  std::fflush(nullptr);
  std::_Exit(code);
}
