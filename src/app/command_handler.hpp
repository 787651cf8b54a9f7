// The IPC command handler: a table from command name to mode and body. Names match
// whole and case-sensitively. Synchronous commands run inline on the main thread;
// asynchronous ones are handed to the blocking pool at once, before any argument is
// read, and answer when they finish. Every call gets exactly one reply, also when its
// body fails with an exception.
//
// Calls that share a piece of state take effect in the order they arrived, by the
// lanes their commands name (base/lane.hpp): a synchronous command runs inline when
// its lanes are idle, and otherwise takes its turn, or waits for the turns taken
// before it, on the pool (so the main thread never waits); an asynchronous one takes
// its turn, or waits for the turns taken before it in the lanes it follows.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/command.hpp"
#include "base/lane.hpp"
#include "platform/shell/app.hpp"

namespace postwren::app {

enum class Mode { Sync, Async };

// Where a command's calls stand among the calls of other commands.
struct Ordering {
  // The lane it takes its turn in: it changes that state, or must not be overtaken by
  // a change. Every synchronous command that changes a lane's state names it here;
  // one that only reads it may follow the lane instead.
  std::shared_ptr<base::Lane> turn;
  // The lanes whose earlier turns a command waits for without holding back later
  // ones: it only reads what their turns change. Not together with `turn`.
  std::vector<std::shared_ptr<base::Lane>> follows;

  static Ordering in_turn(std::shared_ptr<base::Lane> lane) { return Ordering{std::move(lane), {}}; }
  static Ordering after(std::vector<std::shared_ptr<base::Lane>> lanes) { return Ordering{nullptr, std::move(lanes)}; }
};

class CommandTable {
 public:
  // Fails (std::invalid_argument) for an ordering the handler cannot keep: a turn
  // together with lanes to follow.
  void add(std::string name, Mode mode, CommandBody body, Ordering ordering = {});

  struct Entry {
    Mode mode;
    CommandBody body;
    Ordering ordering;
  };
  const Entry* find(std::string_view name) const;

 private:
  std::unordered_map<std::string, Entry> entries_;
};

// The shell's command handler serving `table`.
shell::CommandHandler make_command_handler(std::shared_ptr<const CommandTable> table);

}  // namespace postwren::app
