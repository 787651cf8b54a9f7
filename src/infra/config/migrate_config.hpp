// Brings a settings record of an older format version up to the current one.
#pragma once

#include "base/errors.hpp"
#include "infra/config/app_config.hpp"

namespace postwren::infra::config_migration {

// Fills what older versions left empty and sets the current version. True when the
// record was below the current version (it is then to be written back), false when
// it was current or newer; a newer version is kept. Never fails; never writes.
AppResult<bool> migrate_config(config::AppConfig& config);

}  // namespace postwren::infra::config_migration
