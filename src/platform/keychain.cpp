/*
 * Stores, fetches and deletes passwords under a service and account name, through libsecret, in a
 * map, or by refusing outright. The libsecret store sends each operation through one shared
 * routine, which checks the names and the session bus, starts a timer thread, opens a service
 * proxy and then runs the operation's own lambda. The proxy is a GObject subclass whose prompt
 * methods fail, so a locked keychain gives an error rather than a dialog. Failures come back as
 * text in std::expected.
 */
#include "platform/keychain.hpp"

#include <fmt/core.h>
#include <libsecret/secret.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstdlib>
#include <thread>

namespace postwren::platform::keychain {

namespace {

bool valid_utf8_without_nul(std::string_view s) {
  // A NUL has to be refused because call() passes the names on as C strings: "ab\0c" would be
  // stored as "ab". The explicit size is needed as a string_view need not end in a NUL.
  return s.find('\0') == std::string_view::npos && g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr);
}

}  // namespace

std::expected<void, std::string> validate_item(std::string_view service, std::string_view account) {
  for (auto [what, name] : {std::pair{"service", service}, std::pair{"account", account}}) {
    if (name.empty()) return std::unexpected(fmt::format("keychain {} name is empty", what));
    // The limit counts bytes, not characters: 600 two-byte letters make 1200 bytes and are
    // refused, while exactly 1024 bytes pass.
    if (name.size() > kMaxNameBytes) {
      return std::unexpected(fmt::format("keychain {} name is longer than {} bytes", what, kMaxNameBytes));
    }
    if (!valid_utf8_without_nul(name)) {
      return std::unexpected(fmt::format("keychain {} name is not valid UTF-8 text", what));
    }
  }
  return {};
}

}  // namespace postwren::platform::keychain

// A Secret Service proxy that refuses to show prompts: an operation that would ask the
// user to unlock the keychain fails at once instead of waiting for an answer.
extern "C" {
typedef struct {
  // The parent instance must stay the first member, since GObject casts between the two types by
  // reusing the same pointer.
  SecretService parent;
} PostwrenSecretService;
typedef struct {
  SecretServiceClass parent_class;
} PostwrenSecretServiceClass;
}

// Generates postwren_secret_service_get_type(), which call() hands to libsecret, and expects the
// _init and _class_init functions below under exactly these names.
G_DEFINE_TYPE(PostwrenSecretService, postwren_secret_service, SECRET_TYPE_SERVICE)

namespace {

constexpr const char* kLockedMessage = "the keychain is locked and would ask to be unlocked";

// Null together with a set error is how a GLib call reports failure, so the operation that wanted
// the prompt ends with kLockedMessage.
GVariant* refuse_prompt_sync(SecretService*, SecretPrompt*, GCancellable*, const GVariantType*, GError** error) {
  g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, kLockedMessage);
  return nullptr;
}

// Reports the refusal through a GTask that has already failed; the callback then collects it with
// refuse_prompt_finish.
void refuse_prompt_async(SecretService* self, SecretPrompt*, const GVariantType*, GCancellable*,
                         GAsyncReadyCallback callback, gpointer user_data) {
  g_task_report_new_error(self, callback, user_data, reinterpret_cast<gpointer>(&refuse_prompt_async), G_IO_ERROR,
                          G_IO_ERROR_PERMISSION_DENIED, "%s", kLockedMessage);
}

GVariant* refuse_prompt_finish(SecretService*, GAsyncResult* result, GError** error) {
  // The task carries only an error, so this moves it into `error` and returns null.
  return static_cast<GVariant*>(g_task_propagate_pointer(G_TASK(result), error));
}

}  // namespace

static void postwren_secret_service_init(PostwrenSecretService*) {}

// Replaces the prompt methods in all three forms, because libsecret may reach a prompt by the
// blocking call or by the async and finish pair.
static void postwren_secret_service_class_init(PostwrenSecretServiceClass* klass) {
  auto* service_class = reinterpret_cast<SecretServiceClass*>(klass);
  service_class->prompt_sync = refuse_prompt_sync;
  service_class->prompt_async = refuse_prompt_async;
  service_class->prompt_finish = refuse_prompt_finish;
}

namespace postwren::platform::keychain {

namespace {

const SecretSchema* password_schema() {
  static const SecretSchema schema = {
      "postwren.Password",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
  };
  return &schema;
}

// Without an address and without the per-user socket, GLib would try to start a bus
// of its own; a keychain call must not do that.
bool session_bus_configured() {
  // An address that is set but empty counts as not set, and the check goes on to the socket.
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  struct stat st {};
  // With XDG_RUNTIME_DIR=/run/user/1000 this looks for /run/user/1000/bus. It must be a socket;
  // whether anything answers on it shows only when the proxy is opened.
  return ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Cancels a GLib operation that outlives its time limit.
class Deadline {
 public:
  Deadline(GCancellable* cancellable, std::chrono::milliseconds limit)
      : thread_([this, cancellable, limit] {
          std::unique_lock lock(mutex_);
          // The predicate covers a destructor that sets done_ before this thread starts to wait,
          // as well as spurious wakeups. False means the limit passed with done_ still unset.
          if (!done_cv_.wait_for(lock, limit, [this] { return done_; })) {
            // Set before the cancel, so that the call it wakes already finds expired() true.
            expired_ = true;
            g_cancellable_cancel(cancellable);
          }
        }) {}
  // Ends the wait early and joins, so a quick operation does not sit out the limit and the thread
  // never outlives the members it uses.
  ~Deadline() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    thread_.join();
  }
  bool expired() {
    std::lock_guard lock(mutex_);
    return expired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  bool expired_ = false;
  // Must stay the last member: members are initialized in order of declaration, and the thread
  // uses the others as soon as it starts.
  std::thread thread_;
};

template <class T, void (*Free)(T*)>
struct GPtr {
  // Public so that &error.p can serve as a GLib out parameter; whatever is put there is freed on
  // leaving the scope.
  T* p = nullptr;
  GPtr() = default;
  explicit GPtr(T* raw) : p(raw) {}
  GPtr(const GPtr&) = delete;
  GPtr& operator=(const GPtr&) = delete;
  ~GPtr() {
    if (p) Free(p);
  }
};

// g_object_unref takes an untyped pointer, so it needs this typed wrapper to fit GPtr's Free
// parameter.
void unref_object(GObject* o) { g_object_unref(o); }
using Cancellable = GPtr<GObject, unref_object>;
using Hash = GPtr<GHashTable, g_hash_table_unref>;
using ErrorPtr = GPtr<GError, g_error_free>;
void unref_secret_value(SecretValue* v) { secret_value_unref(v); }
using SecretValuePtr = GPtr<SecretValue, unref_secret_value>;

class SecretServiceKeychain : public Keychain {
 public:
  explicit SecretServiceKeychain(std::chrono::milliseconds timeout) : timeout_(timeout) {}

  std::expected<void, std::string> set_password(std::string_view service, std::string_view account,
                                                std::string_view password) override {
    return call<void>(
        service, account,
        [&](SecretService* proxy, GHashTable* attributes, GCancellable* cancel,
            GError** error) -> std::expected<void, std::string> {
          // The label is for display, "mail ann" for service "mail" and account "ann"; lookups go
          // by the attributes.
          const std::string label = fmt::format("{} {}", service, account);
          SecretValuePtr value(secret_value_new(password.data(), static_cast<gssize>(password.size()), "text/plain"));
          if (!secret_service_store_sync(proxy, password_schema(), attributes, SECRET_COLLECTION_DEFAULT, label.c_str(),
                                         value.p, cancel, error)) {
            return std::unexpected(std::string());
          }
          return {};
        });
  }

  std::expected<std::string, std::string> get_password(std::string_view service, std::string_view account) override {
    return call<std::string>(
        service, account,
        [&](SecretService* proxy, GHashTable* attributes, GCancellable* cancel,
            GError** error) -> std::expected<std::string, std::string> {
          SecretValuePtr value(secret_service_lookup_sync(proxy, password_schema(), attributes, cancel, error));
          // A null value means either a failure or no such item; only the error tells them apart,
          // so it is checked first.
          if (*error) return std::unexpected(std::string());
          if (!value.p) return std::unexpected(std::string(kNoEntryMessage));
          gsize length = 0;
          const gchar* bytes = secret_value_get(value.p, &length);
          // Built with the length, so a password containing NUL bytes comes back whole.
          return std::string(bytes, length);
        });
  }

  std::expected<void, std::string> delete_password(std::string_view service, std::string_view account) override {
    return call<void>(service, account,
                      [&](SecretService* proxy, GHashTable* attributes, GCancellable* cancel,
                          GError** error) -> std::expected<void, std::string> {
                        if (secret_service_clear_sync(proxy, password_schema(), attributes, cancel, error)) return {};
                        // Clearing returns false without an error when nothing matched, which is
                        // the missing item case below.
                        if (*error) return std::unexpected(std::string());
                        return std::unexpected(std::string(kNoEntryMessage));
                      });
  }

 private:
  // Opens the service and runs `op` under the time limit. `op` reports a GLib failure
  // by setting the error and returning an empty error text.
  template <class R, class Op>
  std::expected<R, std::string> call(std::string_view service, std::string_view account, Op op) {
    // Both checks come before the timer thread and the proxy, so a bad name or an absent bus fails
    // without starting either.
    if (auto ok = validate_item(service, account); !ok) return std::unexpected(ok.error());
    if (!session_bus_configured()) {
      return std::unexpected(std::string("no session bus to reach the keychain (DBUS_SESSION_BUS_ADDRESS is not set)"));
    }
    // Declared before the deadline so that it is destroyed after it: the timer thread may use the
    // cancellable until it is joined.
    Cancellable cancellable(G_OBJECT(g_cancellable_new()));
    auto* cancel = G_CANCELLABLE(cancellable.p);
    Deadline deadline(cancel, timeout_);
    auto failure = [&](GError* error) {
      // Expiry is asked first, since GLib itself would report only a cancelled operation.
      if (deadline.expired()) return fmt::format("the keychain did not answer within {} ms", timeout_.count());
      return std::string(error && error->message ? error->message : "unknown keychain error");
    };

    ErrorPtr error;
    // Opening the proxy and its session runs under the same deadline as `op`, so one limit covers
    // both.
    GPtr<GObject, unref_object> proxy(G_OBJECT(secret_service_open_sync(
        postwren_secret_service_get_type(), nullptr, SECRET_SERVICE_OPEN_SESSION, cancel, &error.p)));
    if (!proxy.p) return std::unexpected(failure(error.p));

    // Copies that end in a NUL, which the views do not promise.
    const std::string service_text(service), account_text(account);
    Hash attributes(secret_attributes_build(password_schema(), "service", service_text.c_str(), "account",
                                            account_text.c_str(), nullptr));
    auto result = op(SECRET_SERVICE(proxy.p), attributes.p, cancel, &error.p);
    // An empty text stands for a GLib failure and is replaced here; kNoEntryMessage is not empty
    // and passes through unchanged.
    if (!result && result.error().empty()) return std::unexpected(failure(error.p));
    return result;
  }

  std::chrono::milliseconds timeout_;
};

}  // namespace

std::shared_ptr<Keychain> make_secret_service(std::chrono::milliseconds timeout) {
  return std::make_shared<SecretServiceKeychain>(timeout);
}

// ---- in memory ----

std::expected<void, std::string> MemoryKeychain::set_password(std::string_view service, std::string_view account,
                                                              std::string_view password) {
  if (auto ok = validate_item(service, account); !ok) return ok;
  std::lock_guard lock(mutex_);
  // The pair keeps the names apart, so ("a", "bc") and ("ab", "c") are two items. An existing item
  // is overwritten.
  items_[{std::string(service), std::string(account)}] = std::string(password);
  return {};
}

std::expected<std::string, std::string> MemoryKeychain::get_password(std::string_view service,
                                                                     std::string_view account) {
  if (auto ok = validate_item(service, account); !ok) return std::unexpected(ok.error());
  std::lock_guard lock(mutex_);
  auto it = items_.find({std::string(service), std::string(account)});
  if (it == items_.end()) return std::unexpected(std::string(kNoEntryMessage));
  // The copy is made while the lock is still held, so another thread's change cannot disturb it.
  return it->second;
}

std::expected<void, std::string> MemoryKeychain::delete_password(std::string_view service, std::string_view account) {
  if (auto ok = validate_item(service, account); !ok) return ok;
  std::lock_guard lock(mutex_);
  // erase returns how many items it removed, so zero means there was no such item.
  if (items_.erase({std::string(service), std::string(account)}) == 0) {
    return std::unexpected(std::string(kNoEntryMessage));
  }
  return {};
}

std::size_t MemoryKeychain::size() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

// ---- refusing ----

std::expected<void, std::string> RefusingKeychain::set_password(std::string_view, std::string_view, std::string_view) {
  // Fails without reading the arguments, so the text is the same whatever the names.
  return std::unexpected(std::string(kMessage));
}

std::expected<std::string, std::string> RefusingKeychain::get_password(std::string_view, std::string_view) {
  return std::unexpected(std::string(kMessage));
}

std::expected<void, std::string> RefusingKeychain::delete_password(std::string_view, std::string_view) {
  return std::unexpected(std::string(kMessage));
}

}  // namespace postwren::platform::keychain
