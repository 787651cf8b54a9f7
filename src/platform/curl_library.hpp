// libcurl, opened the first time a request is made rather than when the program
// starts: a program that never sends one (a headless start that only answers its
// channel) does not pay for mapping and relocating libcurl with its TLS, LDAP and SSH
// libraries. Only the HTTP client uses it.
#pragma once

#include <curl/curl.h>

#include <expected>
#include <string>

namespace postwren::platform::http {

// The libcurl functions the client calls.
struct CurlLibrary {
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_mime_init) mime_init;
  decltype(&::curl_mime_addpart) mime_addpart;
  decltype(&::curl_mime_name) mime_name;
  decltype(&::curl_mime_data) mime_data;
  decltype(&::curl_mime_filename) mime_filename;
  decltype(&::curl_mime_type) mime_type;
  decltype(&::curl_mime_free) mime_free;
  decltype(&::curl_url) url;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_free) free;
};

// The library, loaded and its global state set up on the first call (from any
// thread); later calls return the same one, or the same reason it could not be had.
// It stays loaded until the process ends.
std::expected<const CurlLibrary*, std::string> curl_library();

}  // namespace postwren::platform::http
