// The page-side script of the page bridge (page_bridge.js), compiled in at build time.
#pragma once

namespace postwren::platform::shell::gtk {

// The script's text, NUL-terminated.
const char* page_bridge_script();

}  // namespace postwren::platform::shell::gtk
