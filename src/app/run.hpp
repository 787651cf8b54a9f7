// The program's entry: assembles the application shell and runs it.
#pragma once

namespace postwren::app {

// Returns the process exit code.
int run(int argc, char** argv);

}  // namespace postwren::app
