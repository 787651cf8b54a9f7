#include "app/command_handler.hpp"

#include <exception>

#include "base/blocking_pool.hpp"
#include "base/json/write.hpp"

namespace postwren::app {

std::expected<const shell::Value*, std::string> CallArgs::raw(std::string_view key) const {
  if (std::holds_alternative<shell::Bytes>(payload_)) {
    return std::unexpected(invalid(key, "command " + std::string(command_) + " expected a value for key " +
                                            std::string(key) + " but the IPC call used a bytes payload"));
  }
  const auto& value = std::get<shell::Value>(payload_);
  if (!value.is_object()) return nullptr;
  auto it = value.find(std::string(key));
  if (it == value.end()) return nullptr;
  return &*it;
}

std::string CallArgs::invalid(std::string_view key, const std::string& reason) const {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: " + reason;
}

namespace detail {
std::expected<std::string, std::string> to_json_text(const shell::Value& value) {
  auto text = base::json::write_compact(value);
  if (!text) return std::unexpected(text.error().to_string());
  return std::move(*text);
}
}  // namespace detail

void CommandTable::add(std::string name, Mode mode, CommandBody body) {
  entries_.insert_or_assign(std::move(name), Entry{mode, std::move(body)});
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
    } else {
      base::blocking_pool::spawn([table, entry, app, call = std::move(call)]() mutable {
        run_and_reply(entry->body, app, call);
      });
    }
    return true;
  };
}

}  // namespace postwren::app
