// The program as built, with the plugin hosts of a test: the download prefix, the
// package registry's base and the certificate authority that signed the loopback
// peers come from the first arguments instead of the build settings.
//
//   postwren_loopback <download prefix> <registry base> <CA file> --headless ...
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/run.hpp"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: postwren_loopback <download prefix> <registry base> <CA file> args...\n");
    return 2;
  }
  postwren::app::RunOptions options;
  options.plugins.downloads.official_prefix = argv[1];
  options.plugins.downloads.registry_base = argv[2];
  options.plugins.downloads.extra_ca_file = argv[3];
  std::vector<char*> args{argv[0]};
  args.insert(args.end(), argv + 4, argv + argc);
  int code = postwren::app::run(static_cast<int>(args.size()), args.data(), std::move(options));
  std::fflush(nullptr);
  std::_Exit(code);
}
