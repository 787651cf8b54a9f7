#include "app/command_handler.hpp"

#include <exception>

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

void CommandTable::add(std::string name, Mode mode, CommandBody body,
                       std::shared_ptr<base::blocking_pool::Sequence> sequence) {
  entries_.insert_or_assign(std::move(name), Entry{mode, std::move(body), std::move(sequence)});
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

}  // namespace

shell::CommandHandler make_command_handler(std::shared_ptr<const CommandTable> table) {
  return [table](shell::AppHandle& app, shell::Invocation& call) {
    const CommandTable::Entry* entry = table->find(call.command);
    if (!entry) return false;
    if (entry->mode == Mode::Sync) {
      run_and_reply(entry->body, app, call);
      return true;
    }
    auto task = [table, entry, app, call = std::move(call)]() mutable { run_and_reply(entry->body, app, call); };
    if (entry->sequence) {
      entry->sequence->spawn(std::move(task));
    } else {
      base::blocking_pool::spawn(std::move(task));
    }
    return true;
  };
}

}  // namespace postwren::app
