// The program's entry: assembles the application shell and runs it.
#pragma once

#include "app/setup.hpp"

namespace postwren::app {

// Returns the process exit code.
int run(int argc, char** argv, const Services& services = {});

}  // namespace postwren::app
