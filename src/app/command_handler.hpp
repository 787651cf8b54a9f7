// The IPC command handler: a table from command name to mode and body. Names match
// whole and case-sensitively. Synchronous commands run inline on the main thread;
// asynchronous ones are handed to the blocking pool at once, before any argument is
// read, and answer when they finish: side by side, except those given one sequence,
// which run one after another in the order their calls arrived. Every call gets
// exactly one reply, also when its body fails with an exception.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "app/command.hpp"
#include "base/blocking_pool.hpp"
#include "platform/shell/app.hpp"

namespace postwren::app {

enum class Mode { Sync, Async };

class CommandTable {
 public:
  // `sequence`: for an asynchronous command whose calls must not overtake those of the
  // other commands given the same sequence.
  void add(std::string name, Mode mode, CommandBody body,
           std::shared_ptr<base::blocking_pool::Sequence> sequence = nullptr);

  struct Entry {
    Mode mode;
    CommandBody body;
    std::shared_ptr<base::blocking_pool::Sequence> sequence;
  };
  const Entry* find(std::string_view name) const;

 private:
  std::unordered_map<std::string, Entry> entries_;
};

// The shell's command handler serving `table`.
shell::CommandHandler make_command_handler(std::shared_ptr<const CommandTable> table);

}  // namespace postwren::app
