/*
 * Answers the commands that pages send to the shell's facilities. Each handle() returns false for
 * a command it does not know and true once it has dealt with the call; results go back through the
 * call's reply as JSON text, errors as a message. Dialogs and deep links also keep state: the
 * dialog queue is filled by one command and emptied by later picks, and the deep-link prefixes and
 * start URLs are worked out at set-up, which has to come before they are used.
 */
#include "platform/shell/facilities.hpp"

#include <algorithm>
#include <cmath>

#include "base/json/text_writer.hpp"
#include "base/page_events.hpp"
#include "platform/browser.hpp"
#include "platform/shell/arguments.hpp"
#include "platform/shell/backend.hpp"

namespace postwren::platform::shell {

namespace {

// A command without a result still has to answer, and the text "null" is the JSON for that.
void answer(Invocation& call, const std::expected<void, ShellError>& done) {
  if (done) {
    call.reply->resolve("null");
  } else {
    call.reply->reject(done.error().message());
  }
}

}  // namespace

bool ClipboardFacility::handle(AppHandle& app, std::string_view command, Invocation& call) {
  if (command == "read_text") {
    auto text = app.read_clipboard_text();
    if (text) {
      // The text travels as a JSON string, so quotes and line breaks in it are escaped.
      call.reply->resolve(base::json::write_compact_lossy(Value(*text)));
    } else {
      call.reply->reject(text.error().message());
    }
    return true;
  }
  if (command == "write_text") {
    auto text = required_argument<std::string>(command, call.payload, "text");
    if (refused(call, text)) return true;
    answer(call, app.write_clipboard(*text));
    return true;
  }
  if (command == "write_html") {
    auto html = required_argument<std::string>(command, call.payload, "html");
    if (refused(call, html)) return true;
    auto alt_text = optional_argument<std::string>(command, call.payload, "altText");
    if (refused(call, alt_text)) return true;
    // Without "altText" the plain-text side of the clipboard is written as an empty string.
    answer(call, app.write_clipboard(alt_text->value_or(""), *html));
    return true;
  }
  return false;
}

std::expected<void, ShellError> DialogFacility::setup(AppHandle& app) {
  // shared_from_this() needs the facility to be owned by a shared_ptr already, as
  // Builder::facility() takes it; on a plain object it throws.
  app.manage(shared_from_this());
  return {};
}

std::optional<FilePath> DialogFacility::pick_folder(AppHandle& app) {
  if (app.backend().has_native_dialogs()) return app.backend().pick_folder();
  return next_answer();
}

std::optional<FilePath> DialogFacility::pick_file(AppHandle& app, const FileDialog& dialog) {
  if (app.backend().has_native_dialogs()) return app.backend().pick_file(dialog);
  // Both kinds of pick draw from the same queue in order, so a file pick takes the oldest answer
  // even if it was queued with "queue_folder_answer".
  return next_answer();
}

std::optional<FilePath> DialogFacility::next_answer() {
  std::lock_guard lock(mutex_);
  // An empty queue and a queued cancel look the same to the caller, but only the latter uses up an
  // entry.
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
  // Headless operation: the operator answers the next pick ahead of time.
  if (!is_stand_in(command)) return false;
  auto path = argument(command, call.payload, "path");
  if (refused(call, path)) return true;
  // A "path" that is present but null is a cancel; one that is absent is not, and is sorted out
  // below.
  if (*path && (*path)->is_null()) {
    queue_answer(std::nullopt);  // the user cancels
  } else if (*path || !argument(command, call.payload, "url").value_or(nullptr)) {
    // Reached when "path" is given, which then wins over any "url", or when neither is: {} thus
    // fails on the missing "path" rather than queueing something.
    auto text = required_argument<std::string>(command, call.payload, "path");
    if (refused(call, text)) return true;
    queue_answer(FilePath{FilePath::Kind::Path, std::move(*text)});
  } else {
    auto url = required_argument<std::string>(command, call.payload, "url");
    if (refused(call, url)) return true;
    queue_answer(FilePath{FilePath::Kind::Url, std::move(*url)});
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

// With no prefixes nothing matches, so a context without schemes lets no URL through. The
// comparison is exact, including upper and lower case.
bool has_prefix_in(const std::string& url, const std::vector<std::string>& prefixes) {
  for (const auto& prefix : prefixes) {
    if (url.starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> DeepLinkFacility::links_in(const Context& context, const std::vector<std::string>& arguments) {
  // Worked out from the context rather than read from `prefixes_`, as this static method has no
  // instance and may run before set-up.
  const auto prefixes = deep_link_schemes(context);
  std::vector<std::string> links;
  for (const auto& argument : arguments) {
    if (has_prefix_in(argument, prefixes)) links.push_back(argument);
  }
  return links;
}

std::expected<void, ShellError> DeepLinkFacility::setup(AppHandle& app) {
  // received() compares against these prefixes, so before set-up it would drop every URL.
  prefixes_ = deep_link_schemes(app.context());
  startup_urls_ = links_in(app.context(), arguments_);
  return {};
}

bool DeepLinkFacility::handle(AppHandle&, std::string_view command, Invocation& call) {
  if (command != "get_current") return false;
  Value urls = Value::array();
  for (const auto& u : startup_urls_) urls.push_back(u);
  // No start URL is answered with null, not with an empty array.
  call.reply->resolve(urls.empty() ? "null" : base::json::write_compact_lossy(urls));
  return true;
}

void DeepLinkFacility::on_run_event(AppHandle& app, const RunEvent& event) {
  // The start URLs are kept after being sent, so a page that was not listening yet can still fetch
  // them with "get_current".
  if (event.kind != RunEventKind::Ready) return;
  for (const auto& url : startup_urls_) received(app, url);
}

void DeepLinkFacility::received(AppHandle& app, const std::string& url) const {
  // The event carries an array even for a single URL, the same shape that "get_current" gives. A
  // URL of another scheme is dropped silently, and a failed send is ignored.
  if (has_prefix_in(url, prefixes_)) (void)app.emit(base::page_events::kDeepLink, Value::array({url}));
}

std::expected<void, ShellError> OpenerFacility::open(const std::string& target) {
  // The target is handed over as one argument; no shell ever sees it. Started like the
  // everyday browser: detached, standard output on /dev/null, so that nothing the
  // opener or the program it starts prints reaches the headless channel.
  static constexpr std::string_view kOpener[] = {"xdg-open"};
  const auto program = browser::find_program(kOpener, browser::process_search_path());
  // A missing program and a failed start give the same message. Success means only that the opener
  // was started, not that it could open the target.
  if (!program || !browser::spawn_detached(*program, {target})) {
    return std::unexpected(ShellError{"failed to start xdg-open"});
  }
  return {};
}

bool OpenerFacility::handle(AppHandle& app, std::string_view command, Invocation& call) {
  if (command != "open_url" && command != "open_path") return false;
  auto target = required_argument<std::string>(command, call.payload, command == "open_url" ? "url" : "path");
  if (refused(call, target)) return true;
  // open() looks at no scope itself, so a URL has to pass this test before it is handed over.
  if (command == "open_url" && !opener_allows(app.context().access.global_scope(name()), *target)) {
    call.reply->reject("Not allowed to open url " + *target);
    return true;
  }
  if (auto opened = open(*target); !opened) {
    call.reply->reject(opened.error().message());
  } else {
    call.reply->resolve("null");
  }
  return true;
}

bool ProcessFacility::handle(AppHandle& app, std::string_view command, Invocation& call) {
  if (command != "exit") return false;
  auto code = optional_argument<std::int32_t>(command, call.payload, "code");
  if (refused(call, code)) return true;
  // The answer goes out before the exit is requested, since the exit may take the calling page
  // with it. Without "code" the exit code is 0.
  call.reply->resolve("null");
  app.exit(code->value_or(0));
  return true;
}

namespace {

// The first endpoint of the context's "updater" settings ({"endpoints": [...]}); none
// when the build names none.
std::optional<std::string> update_endpoint(const Context& context) {
  auto settings = context.config.plugins.find("updater");
  if (settings == context.config.plugins.end()) return std::nullopt;
  for (const auto& endpoint : settings->second.value("endpoints", Value::array())) {
    // Entries that are not strings are passed over, so the first usable one counts even if it is
    // not first in the list.
    if (endpoint.is_string()) return endpoint.get<std::string>();
  }
  return std::nullopt;
}

}  // namespace

bool UpdaterFacility::handle(AppHandle& app, std::string_view command, Invocation& call) {
  if (command != "check") return false;
  // Saying that nothing newer exists would claim a look that was never taken.
  if (auto endpoint = update_endpoint(app.context())) {
    call.reply->reject("looking for updates at " + *endpoint + " is not built into this program");
  } else {
    call.reply->reject(std::string(kNoUpdateEndpoint));
  }
  return true;
}

namespace {

// The window a window command acts on: the one {"label"} names, else the caller's.
std::expected<std::shared_ptr<Window>, std::string> target_window(AppHandle& app, std::string_view command,
                                                                  const Invocation& call) {
  // There are three outcomes: a label that cannot be read is an error, an absent one means the
  // caller's window, and a given one is looked up.
  auto label = optional_argument<std::string>(command, call.payload, "label");
  if (!label) return std::unexpected(label.error());
  if (!*label) {
    // Every null window becomes an error here, which is why handle() can dereference the result
    // without a check.
    if (!call.window) return std::unexpected(std::string("the calling window no longer exists"));
    return call.window;
  }
  auto window = app.get_window(**label);
  if (!window) return std::unexpected("window `" + **label + "` does not exist");
  return window;
}

using WindowChange = std::expected<void, ShellError> (Window::*)();

// handle() runs these straight from the table, so another command of this kind needs just an entry
// whose Window method takes no arguments and returns the same type.
constexpr std::pair<std::string_view, WindowChange> kWindowChanges[] = {
    {"minimize", &Window::minimize},
    {"maximize", &Window::maximize},
    {"unmaximize", &Window::unmaximize},
    {"toggle_maximize", &Window::toggle_maximize},
    {"start_dragging", &Window::start_dragging},
    {"show", &Window::show},
};

// A name added here also needs its own case in read_window(), or it is answered with the window's
// size.
constexpr std::string_view kWindowReads[] = {"is_maximized", "is_minimized", "inner_size", "title"};

// What one of the read commands answers.
Value read_window(std::string_view command, const Window& window) {
  // Read once, so that the width, height and scale factor belong to the same moment.
  const auto state = window.state();
  if (command == "is_maximized") return state.maximized;
  if (command == "is_minimized") return state.minimized;
  if (command == "title") return window.config().title;
  // Halves round away from zero: 301 logical pixels at a scale of 1.5 are 451.5, reported as 452.
  auto physical = [&](double logical) { return static_cast<std::int64_t>(std::lround(logical * state.scale_factor)); };
  return Value{{"width", physical(state.width)}, {"height", physical(state.height)}};
}

// {"value": "light", "dark" or null}: the page follows the theme, and so does the
// native window (its frame and menu bar).
std::expected<void, std::string> set_theme(Window& window, std::string_view command, const Payload& payload) {
  auto value = optional_argument<std::string>(command, payload, "value");
  if (!value) return std::unexpected(value.error());
  std::optional<Theme> theme;
  // An absent value equals neither text and passes the last test too, so `theme` stays empty,
  // which means following the system.
  if (*value == "light") {
    theme = Theme::Light;
  } else if (*value == "dark") {
    theme = Theme::Dark;
  } else if (*value) {
    return std::unexpected(
        invalid_args(command, "value", "unknown variant `" + **value + "`, expected `light` or `dark`"));
  }
  if (auto set = window.set_theme(theme); !set) return std::unexpected(set.error().message());
  // The page's theme is already set at this point; if the native side fails, it stays set although
  // the call reports an error.
  if (auto set = window.set_native_appearance(theme); !set) return std::unexpected(set.error().message());
  return {};
}

}  // namespace

bool WindowFacility::handle(AppHandle& app, std::string_view command, Invocation& call) {
  const auto change = std::find_if(std::begin(kWindowChanges), std::end(kWindowChanges),
                                   [&](const auto& entry) { return entry.first == command; });
  const bool is_read = std::find(std::begin(kWindowReads), std::end(kWindowReads), command) != std::end(kWindowReads);
  // Unknown commands leave before the window is looked up, so the call is still unanswered when
  // false is returned.
  if (change == std::end(kWindowChanges) && !is_read && command != "close" && command != "set_theme") return false;
  auto window = target_window(app, command, call);
  if (refused(call, window)) return true;

  if (command == "close") {
    // Answered before the close is even posted: the page learns that the request was taken, not
    // how it ended. The posted task holds its own reference to the window.
    call.reply->resolve("null");
    // Later, on the loop: the page asking may be the one in that window, and its call
    // must be over before its webview goes.
    app.backend().post([window = *window] { window->close(); });
  } else if (command == "set_theme") {
    auto set = set_theme(**window, command, call.payload);
    if (set) {
      call.reply->resolve("null");
    } else {
      call.reply->reject(set.error());
    }
  } else if (change != std::end(kWindowChanges)) {
    // `change->second` is a pointer to a Window method; the two stars go through the expected and
    // the shared pointer to the window itself.
    answer(call, ((**window).*(change->second))());
  } else {
    call.reply->resolve(base::json::write_compact_lossy(read_window(command, **window)));
  }
  return true;
}

bool AppFacility::handle(AppHandle& app, std::string_view command, Invocation& call) {
  if (command == "version") {
    // The version is taken from the configuration but the name from the package, so the two can be
    // changed separately.
    call.reply->resolve(base::json::write_compact_lossy(Value(app.context().config.version)));
  } else if (command == "name") {
    call.reply->resolve(base::json::write_compact_lossy(Value(app.context().package.name)));
  } else {
    return false;
  }
  return true;
}

}  // namespace postwren::platform::shell
