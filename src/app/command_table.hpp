// The table of the program's IPC commands.
#pragma once

#include <memory>

#include "app/command_handler.hpp"

namespace postwren::app {

std::shared_ptr<const CommandTable> build_command_table();

}  // namespace postwren::app
