// The built-in adapter script: an empty adapter registry that the extension loads
// after pairing, before any plugin registers its adapters in it.
#pragma once

#include <string>
#include <string_view>

namespace postwren::bridge::adapter_stub {

// The script, byte for byte as served.
std::string_view script();
// Its lower-case hexadecimal SHA-256.
const std::string& sha256();

// The script id and kind under which it is deployed to the extension.
inline constexpr std::string_view kScriptId = "adapters-iife";
inline constexpr std::string_view kScriptKind = "adapter";

}  // namespace postwren::bridge::adapter_stub
