#include "plugin/replacement.hpp"

#include "base/log.hpp"
#include "plugin/folders.hpp"
#include "plugin/installer.hpp"

namespace postwren::plugin::manager {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "postwren_lib::plugin::manager";

}  // namespace

Replacement::Replacement(registry::PluginRegistry& registry, std::string plugin_id)
    : registry_(registry), id_(std::move(plugin_id)), target_(registry.plugins_dir() / id_) {
  const auto found = registry_.index().find(id_);
  if (found != registry_.index().end()) previous_entry_ = found->second;
}

std::expected<void, std::error_code> Replacement::move_old_aside() {
  if (!exists_here(target_)) return {};
  fs::path backup = registry_.plugins_dir() / (id_ + ".backup-" + std::to_string(now_seconds()));
  std::error_code ec;
  fs::rename(target_, backup, ec);
  if (ec) return std::unexpected(ec);
  backup_ = std::move(backup);
  return {};
}

AppResult<types::PluginInfo> Replacement::complete(const types::PluginSource& source) {
  if (auto adapter = ensure_adapter_iife_at_root(target_); !adapter) return std::unexpected(adapter.error());
  index_written_ = true;
  if (auto indexed = registry_.upsert_index_preserve_enabled(id_, source); !indexed) {
    return std::unexpected(indexed.error());
  }
  return Installer::get_info(registry_, id_);
}

AppResult<types::PluginInfo> Replacement::conclude(AppResult<types::PluginInfo> outcome) {
  if (!outcome) {
    roll_back();
    return outcome;
  }
  if (backup_) {
    std::error_code ec;
    fs::remove_all(*backup_, ec);
    if (ec) base::log::warn(kLogTarget, "remove plugin backup {} failed: {}", backup_->string(), ec.message());
  }
  return outcome;
}

void Replacement::roll_back() {
  std::error_code ec;
  if (exists_here(target_)) {
    fs::remove_all(target_, ec);
    if (ec) base::log::error(kLogTarget, "rollback: remove {} failed: {}", target_.string(), ec.message());
  }
  if (backup_) {
    fs::rename(*backup_, target_, ec);
    if (ec) {
      base::log::error(kLogTarget, "rollback: restore {} to {} failed: {}", backup_->string(), target_.string(),
                        ec.message());
    }
  }
  if (!index_written_) return;
  // The registry changes its in-memory index before it saves, so a failed save leaves
  // the new entry there as well.
  if (previous_entry_) {
    registry_.index().insert_or_assign(id_, *previous_entry_);
  } else {
    registry_.index().erase(id_);
  }
  if (auto saved = registry_.save_index(); !saved) {
    base::log::error(kLogTarget, "rollback: restore index entry of {} failed: {}", id_, saved.error().to_string());
  }
}

}  // namespace postwren::plugin::manager
