// What the desktop's About panel says of the program, taken from its context: kept
// free of any toolkit, so that each backend shows the same facts.
#pragma once

#include <string>

#include "platform/shell/app_context.hpp"
#include "platform/shell/types.hpp"

namespace postwren::platform::shell {

struct AboutFacts {
  std::string name;
  std::string version;
  std::string description;
  Image logo;  // none when empty
};

// The product's name and version, its package's description and the default window
// icon as the logo (which refers to the context's image).
inline AboutFacts about_facts(const Context& context) {
  return AboutFacts{context.config.product_name, context.config.version, context.package.description,
                    context.default_window_icon};
}

}  // namespace postwren::platform::shell
