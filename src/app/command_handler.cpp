#include "app/command_handler.hpp"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

#include "base/blocking_pool.hpp"
#include "base/json/text_writer.hpp"

namespace postwren::app {

namespace detail {
std::expected<std::string, std::string> to_json_text(const shell::Value& value) {
  auto text = base::json::write_compact(value);
  if (!text) return std::unexpected(text.error().message());
  return std::move(*text);
}
}  // namespace detail

void CommandTable::add(std::string name, Mode mode, CommandBody body, Ordering ordering) {
  if (!ordering.follows.empty() && ordering.turn) {
    throw std::invalid_argument("command " + name + ": a turn cannot follow lanes");
  }
  entries_.insert_or_assign(std::move(name), Entry{mode, std::move(body), std::move(ordering)});
}

const CommandTable::Entry* CommandTable::find(std::string_view name) const {
  auto it = entries_.find(std::string(name));
  return it == entries_.end() ? nullptr : &it->second;
}

namespace {

// Runs a body and answers the call. An exception is a fault inside the operation: the
// locks it held are poisoned by their guards, and the call still gets its reply.
void run_and_reply(const CommandBody& body, shell::AppHandle app, shell::Invocation& call) {
  Reply reply;
  try {
    CallArgs args(call.command, call.payload, std::move(app), call.window);
    reply = body(args);
  } catch (const std::exception& e) {
    reply = std::unexpected(std::string("internal error: ") + e.what());
  } catch (...) {
    reply = std::unexpected(std::string("internal error"));
  }
  if (reply) {
    call.reply->resolve(std::move(*reply));
  } else {
    call.reply->reject(reply.error());
  }
}

using Task = std::function<void()>;
using LaneWaits = std::vector<std::pair<std::shared_ptr<base::Lane>, std::uint64_t>>;

// Runs `task` once the turns counted in `waits` (each lane with the turns taken in it
// when the call arrived) have ended, one lane after another.
void run_after(std::shared_ptr<const LaneWaits> waits, std::size_t next, std::shared_ptr<Task> task) {
  if (next == waits->size()) {
    (*task)();
    return;
  }
  const auto& [lane, turns] = (*waits)[next];
  lane->after(turns, [waits, next, task] { run_after(waits, next + 1, task); });
}

// Whether a call may take effect at once: no turn it must wait for is under way.
bool may_run_now(const Ordering& ordering) {
  if (ordering.turn && !ordering.turn->idle()) return false;
  return std::all_of(ordering.follows.begin(), ordering.follows.end(), [](const auto& lane) { return lane->idle(); });
}

void follow(const std::vector<std::shared_ptr<base::Lane>>& lanes, Task task) {
  auto waits = std::make_shared<LaneWaits>();
  for (const auto& lane : lanes) waits->emplace_back(lane, lane->taken());
  // Shared, so that the call's payload is not copied on its way.
  run_after(std::move(waits), 0, std::make_shared<Task>(std::move(task)));
}

}  // namespace

shell::CommandHandler make_command_handler(std::shared_ptr<const CommandTable> table) {
  return [table](shell::AppHandle& app, shell::Invocation& call) {
    const CommandTable::Entry* entry = table->find(call.command);
    if (!entry) return false;
    const Ordering& ordering = entry->ordering;
    if (entry->mode == Mode::Sync && may_run_now(ordering)) {
      run_and_reply(entry->body, app, call);
      return true;
    }
    Task task = [table, entry, app, call = std::move(call)]() mutable { run_and_reply(entry->body, app, call); };
    if (ordering.turn) {
      ordering.turn->take_turn(std::move(task));
    } else if (!ordering.follows.empty()) {
      follow(ordering.follows, std::move(task));
    } else {
      base::blocking_pool::spawn(std::move(task));
    }
    return true;
  };
}

}  // namespace postwren::app
