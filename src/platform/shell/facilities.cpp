#include "platform/shell/facilities.hpp"

#include "base/json/write.hpp"
#include "platform/browser.hpp"
#include "platform/shell/arguments.hpp"
#include "platform/shell/backend.hpp"

namespace postwren::platform::shell {

namespace {

// The string member `key` of an object payload.
std::optional<std::string> string_arg(const Invocation& call, const char* key) {
  const Value* args = std::get_if<Value>(&call.payload);
  if (!args || !args->is_object()) return std::nullopt;
  auto it = args->find(key);
  if (it == args->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

void reject_missing(Invocation& call, std::string_view command, const char* key) {
  call.reply->reject(invalid_args(command, key, "expected a string"));
}

void answer(Invocation& call, const std::expected<void, ShellError>& done) {
  if (done) {
    call.reply->resolve("null");
  } else {
    call.reply->reject(done.error().message);
  }
}

}  // namespace

bool ClipboardFacility::handle(AppHandle& app, std::string_view command, Invocation& call) {
  if (command == "read_text") {
    auto text = app.read_clipboard_text();
    if (text) {
      call.reply->resolve(base::json::write_compact_lossy(Value(*text)));
    } else {
      call.reply->reject(text.error().message);
    }
    return true;
  }
  if (command == "write_text") {
    auto text = string_arg(call, "text");
    if (!text) {
      reject_missing(call, command, "text");
    } else {
      answer(call, app.write_clipboard(*text));
    }
    return true;
  }
  if (command == "write_html") {
    auto html = string_arg(call, "html");
    if (!html) {
      reject_missing(call, command, "html");
    } else {
      answer(call, app.write_clipboard(string_arg(call, "altText").value_or(""), *html));
    }
    return true;
  }
  return false;
}

std::expected<void, ShellError> DialogFacility::setup(AppHandle& app) {
  app.manage(shared_from_this());
  return {};
}

std::optional<FilePath> DialogFacility::pick_folder(AppHandle& app) {
  if (app.backend().has_native_dialogs()) return app.backend().pick_folder();
  std::lock_guard lock(mutex_);
  if (answers_.empty()) return std::nullopt;
  auto answer = std::move(answers_.front());
  answers_.pop_front();
  return answer;
}

void DialogFacility::queue_answer(std::optional<FilePath> answer) {
  std::lock_guard lock(mutex_);
  answers_.push_back(std::move(answer));
}

bool DialogFacility::handle(AppHandle&, std::string_view command, Invocation& call) {
  // Headless operation: the operator answers the next folder pick ahead of time.
  if (command != "queue_folder_answer") return false;
  const Value* args = std::get_if<Value>(&call.payload);
  if (args && args->is_object() && args->contains("path") && (*args)["path"].is_null()) {
    queue_answer(std::nullopt);
  } else if (auto path = string_arg(call, "path")) {
    queue_answer(FilePath{FilePath::Kind::Path, std::move(*path)});
  } else if (auto url = string_arg(call, "url")) {
    queue_answer(FilePath{FilePath::Kind::Url, std::move(*url)});
  } else {
    reject_missing(call, command, "path");
    return true;
  }
  call.reply->resolve("null");
  return true;
}

namespace {

// The schemes of the context's "deep-link" settings ({"desktop": {"schemes": [...]}}).
std::vector<std::string> deep_link_schemes(const Context& context) {
  std::vector<std::string> schemes;
  auto settings = context.config.plugins.find("deep-link");
  if (settings == context.config.plugins.end()) return schemes;
  for (const auto& scheme : settings->second.value("desktop", Value::object()).value("schemes", Value::array())) {
    if (scheme.is_string()) schemes.push_back(scheme.get<std::string>() + "://");
  }
  return schemes;
}

bool has_prefix_in(const std::string& url, const std::vector<std::string>& prefixes) {
  for (const auto& prefix : prefixes) {
    if (url.starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> DeepLinkFacility::links_in(const Context& context, const std::vector<std::string>& arguments) {
  const auto prefixes = deep_link_schemes(context);
  std::vector<std::string> links;
  for (const auto& argument : arguments) {
    if (has_prefix_in(argument, prefixes)) links.push_back(argument);
  }
  return links;
}

std::expected<void, ShellError> DeepLinkFacility::setup(AppHandle& app) {
  prefixes_ = deep_link_schemes(app.context());
  startup_urls_ = links_in(app.context(), arguments_);
  return {};
}

bool DeepLinkFacility::handle(AppHandle&, std::string_view command, Invocation& call) {
  if (command != "get_current") return false;
  Value urls = Value::array();
  for (const auto& u : startup_urls_) urls.push_back(u);
  call.reply->resolve(urls.empty() ? "null" : base::json::write_compact_lossy(urls));
  return true;
}

void DeepLinkFacility::on_run_event(AppHandle& app, const RunEvent& event) {
  if (event.kind != RunEventKind::Ready) return;
  for (const auto& url : startup_urls_) received(app, url);
}

void DeepLinkFacility::received(AppHandle& app, const std::string& url) const {
  if (has_prefix_in(url, prefixes_)) (void)app.emit("deep-link://new-url", Value::array({url}));
}

std::expected<void, ShellError> OpenerFacility::open(const std::string& target) {
  // The target is handed over as one argument; no shell ever sees it. Started like the
  // everyday browser: detached, standard output on /dev/null, so that nothing the
  // opener or the program it starts prints reaches the headless channel.
  static constexpr std::string_view kOpener[] = {"xdg-open"};
  const auto program = browser::find_program(kOpener, browser::process_search_path());
  if (!program || !browser::spawn_detached(*program, {target})) {
    return std::unexpected(ShellError{"failed to start xdg-open"});
  }
  return {};
}

bool OpenerFacility::handle(AppHandle& app, std::string_view command, Invocation& call) {
  if (command != "open_url" && command != "open_path") return false;
  const char* key = command == "open_url" ? "url" : "path";
  auto target = string_arg(call, key);
  if (!target) {
    reject_missing(call, command, key);
    return true;
  }
  if (command == "open_url" && !opener_allows(app.context().access.global_scope(name()), *target)) {
    call.reply->reject("Not allowed to open url " + *target);
    return true;
  }
  if (auto opened = open(*target); !opened) {
    call.reply->reject(opened.error().message);
  } else {
    call.reply->resolve("null");
  }
  return true;
}

bool ProcessFacility::handle(AppHandle& app, std::string_view command, Invocation& call) {
  if (command != "exit") return false;
  int code = 0;
  if (const Value* args = std::get_if<Value>(&call.payload); args && args->is_object()) {
    code = args->value("code", 0);
  }
  call.reply->resolve("null");
  app.exit(code);
  return true;
}

bool UpdaterFacility::handle(AppHandle&, std::string_view command, Invocation& call) {
  if (command != "check") return false;
  // This build has no update endpoint, so there is never an update to offer.
  call.reply->resolve("null");
  return true;
}

}  // namespace postwren::platform::shell
