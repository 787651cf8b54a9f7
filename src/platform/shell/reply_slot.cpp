#include "platform/shell/reply_slot.hpp"

#include "base/json/text_writer.hpp"

namespace postwren::platform::shell {

ReplySlot::~ReplySlot() {
  // Every call gets exactly one answer, even one that a fault left unanswered.
  if (!used_.load()) send(false, "\"internal error: the call ended without a reply\"");
}

bool ReplySlot::send(bool ok, std::string json) {
  if (used_.exchange(true)) return false;
  if (sender_) sender_(ok, std::move(json));
  return true;
}

bool ReplySlot::resolve(std::string result_json) { return send(true, std::move(result_json)); }

bool ReplySlot::reject_value(const Value& error) { return send(false, base::json::write_compact_lossy(error)); }

bool ReplySlot::reject(std::string_view message) { return reject_value(Value(std::string(message))); }

}  // namespace postwren::platform::shell
