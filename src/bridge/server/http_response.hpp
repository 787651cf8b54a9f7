// One answer to a plain HTTP request on the bridge's port.
#pragma once

#include <optional>
#include <string>

#include "base/fs.hpp"

namespace postwren::bridge::server {

struct HttpResponse {
  std::string status;  // "200 OK"
  std::string content_type;
  std::string body;
  // When present, the body instead: a file sent in pieces, as long as it was when
  // opened, so that no answer holds a whole file in memory.
  std::optional<base::fs::OpenFile> file;
};

}  // namespace postwren::bridge::server
