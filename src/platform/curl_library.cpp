/*
 * Opens libcurl at run time and hands out a table of its functions. Loading goes in a fixed order:
 * open the library, resolve each symbol, check that none is missing, then run libcurl's global
 * set-up. The outcome, table or error text, is kept in one static that all callers share.
 */
#include "platform/curl_library.hpp"

#include <dlfcn.h>

#include <utility>

namespace postwren::platform::http {

namespace {

// Looks every function up by its name; the first one missing fails the whole load.
class Resolver {
 public:
  explicit Resolver(void* handle) : handle_(handle) {}

  template <class Function>
  void operator()(Function& target, const char* name) {
    // Once a name is missing, later lookups are skipped, so the error names the first one and the
    // remaining targets stay null.
    if (!missing_.empty()) return;
    target = reinterpret_cast<Function>(dlsym(handle_, name));
    if (!target) missing_ = name;
  }

  const std::string& missing() const { return missing_; }

 private:
  void* handle_;
  std::string missing_;
};

std::expected<CurlLibrary, std::string> load() {
  // Found as the linker would find it, by its ABI name (set by the build).
  void* handle = dlopen(POSTWREN_CURL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (!handle) return std::unexpected(std::string("cannot load libcurl: ") + dlerror());
  CurlLibrary lib{};
  Resolver resolve(handle);
  resolve(lib.easy_init, "curl_easy_init");
  resolve(lib.easy_setopt, "curl_easy_setopt");
  resolve(lib.easy_perform, "curl_easy_perform");
  resolve(lib.easy_cleanup, "curl_easy_cleanup");
  resolve(lib.easy_strerror, "curl_easy_strerror");
  resolve(lib.slist_append, "curl_slist_append");
  resolve(lib.slist_free_all, "curl_slist_free_all");
  resolve(lib.mime_init, "curl_mime_init");
  resolve(lib.mime_addpart, "curl_mime_addpart");
  resolve(lib.mime_name, "curl_mime_name");
  resolve(lib.mime_data, "curl_mime_data");
  resolve(lib.mime_filename, "curl_mime_filename");
  resolve(lib.mime_type, "curl_mime_type");
  resolve(lib.mime_free, "curl_mime_free");
  resolve(lib.url, "curl_url");
  resolve(lib.url_set, "curl_url_set");
  resolve(lib.url_get, "curl_url_get");
  resolve(lib.url_cleanup, "curl_url_cleanup");
  resolve(lib.free, "curl_free");
  decltype(&::curl_global_init) global_init = nullptr;
  resolve(global_init, "curl_global_init");
  // Must come before any call through the resolved pointers, which may be null up to here.
  if (!resolve.missing().empty()) {
    return std::unexpected("cannot load libcurl: " + resolve.missing() + " is missing from " POSTWREN_CURL_LIBRARY);
  }
  if (const CURLcode code = global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    return std::unexpected(std::string("libcurl initialisation failed: ") + lib.easy_strerror(code));
  }
  // The handle is left open on purpose of the table: its pointers lead into the mapped library.
  return lib;
}

}  // namespace

std::expected<const CurlLibrary*, std::string> curl_library() {
  // Threads that arrive during the first load wait for it to finish. A failure is stored as well,
  // so the load is not tried again.
  static const std::expected<CurlLibrary, std::string> loaded = load();
  if (!loaded) return std::unexpected(loaded.error());
  return &*loaded;
}

}  // namespace postwren::platform::http
