// The program's entry: assembles the application shell and runs it.
#pragma once

#include "analytics/lib.hpp"

namespace postwren::app {

// Returns the process exit code. Analytics goes to the service of the build settings.
int run(int argc, char** argv);
// The same with another analytics service (test builds point it at a loopback one).
int run(int argc, char** argv, const beaconry::Builder& analytics);

}  // namespace postwren::app
