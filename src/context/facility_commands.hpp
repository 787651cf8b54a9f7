// The permission manifests of the facilities whose commands pages can reach: the
// shell's own modules ("core:window" ...), its facilities ("dialog", "opener" ...) and
// the analytics facility ("beaconry"). They are generated from one catalogue of
// facility commands; each command gets the permissions "allow-{name}" and
// "deny-{name}" (underscores written as hyphens).
#pragma once

#include <string>
#include <vector>

#include "platform/shell/permissions.hpp"

namespace postwren::context {

platform::shell::ManifestTable manifest_table();

// The program's one capability: what the main window and the feedback window may call,
// from the program's own pages and from the feedback page's scheme.
std::vector<platform::shell::Capability> built_in_capabilities();

}  // namespace postwren::context
