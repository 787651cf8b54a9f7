// The program's entry: assembles the application shell and runs it.
#pragma once

#include "plugin/installer.hpp"

namespace postwren::app {

// What a run is built with besides its command line.
struct RunOptions {
  // Where plugins and the official catalog are downloaded from: the build's hosts
  // (tests hand in loopback ones).
  plugin::manager::InstallerOptions plugins = plugin::manager::default_installer_options();
};

// Returns the process exit code.
int run(int argc, char** argv, RunOptions run_options = {});

}  // namespace postwren::app
