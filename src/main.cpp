#include <cstdio>
#include <cstdlib>

#include "app/run.hpp"

int main(int argc, char** argv) {
  int code = postwren::app::run(argc, argv);
  // The process ends here the way the shell ends it: background tasks (bridge
  // sessions, pool threads) may still hold the application state, so nothing is torn
  // down; the operating system releases it all.
  std::fflush(nullptr);
  std::_Exit(code);
}
