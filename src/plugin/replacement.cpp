#include "plugin/replacement.hpp"

#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

#include "base/log.hpp"
#include "plugin/folders.hpp"
#include "plugin/installer.hpp"
#include "plugin/paths.hpp"

namespace postwren::plugin::install {

namespace fs = std::filesystem;
using paths::AsideKind;

namespace {

constexpr std::string_view kLogTarget = "postwren_lib::plugin::install";

// Whether the folder is gone; a failure is logged.
bool remove_logged(const fs::path& path, std::string_view step) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) base::log::error(kLogTarget, "{}: remove {} failed: {}", step, path.string(), ec.message());
  return !ec;
}

struct AsideEntry {
  paths::AsideFolder name;
  fs::path path;
};

// The real folders (never links) set aside in the plugins folder, by plugin id.
std::map<std::string, std::vector<AsideEntry>> aside_folders(const fs::path& plugins_dir) {
  std::map<std::string, std::vector<AsideEntry>> out;
  std::error_code ec;
  for (auto it = fs::directory_iterator(plugins_dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code type_ec;
    if (!fs::is_directory(it->symlink_status(type_ec))) continue;
    auto name = paths::parse_aside_folder_name(it->path().filename().native());
    if (name) out[name->id].push_back(AsideEntry{std::move(*name), it->path()});
  }
  if (ec) base::log::error(kLogTarget, "repair: list {} failed: {}", plugins_dir.string(), ec.message());
  return out;
}

void repair(const registry::PluginRegistry& registry, const std::string& id, std::vector<AsideEntry> folders) {
  const auto entry = registry.index().find(id);
  const bool indexed = entry != registry.index().end();
  // Oldest first.
  std::sort(folders.begin(), folders.end(), [](const AsideEntry& a, const AsideEntry& b) {
    return std::tie(a.name.seconds, a.path) < std::tie(b.name.seconds, b.path);
  });
  std::vector<const AsideEntry*> leftovers;
  const AsideEntry* restore = nullptr;
  for (const AsideEntry& folder : folders) {
    const bool unfinished =
        folder.name.kind == AsideKind::Backup && !(indexed && folder.name.seconds <= entry->second.installed_at);
    if (unfinished && !restore) {
      restore = &folder;
    } else {
      leftovers.push_back(&folder);
    }
  }

  if (restore) {
    const fs::path target = registry.plugins_dir() / id;
    if (exists_here(target)) remove_logged(target, "repair");
    std::error_code ec;
    fs::rename(restore->path, target, ec);
    if (ec) {
      base::log::error(kLogTarget, "repair: restore {} to {} failed: {}", restore->path.string(), target.string(),
                       ec.message());
      return;
    }
    base::log::warn(kLogTarget, "repair: an interrupted replacement of plugin {} was undone", id);
  }
  for (const AsideEntry* folder : leftovers) {
    if (remove_logged(folder->path, "repair")) base::log::info(kLogTarget, "repair: removed {}", folder->path.string());
  }
}

}  // namespace

Replacement::Replacement(registry::PluginRegistry& registry, std::string plugin_id)
    : registry_(registry),
      id_(std::move(plugin_id)),
      target_(registry.plugins_dir() / id_),
      incoming_(registry.plugins_dir() / paths::aside_folder_name(AsideKind::Incoming, id_, now_seconds())) {
  const auto found = registry_.index().find(id_);
  if (found != registry_.index().end()) previous_entry_ = found->second;
}

std::expected<void, std::error_code> Replacement::move_old_aside() {
  std::error_code ec;
  fs::remove_all(incoming_, ec);
  if (ec) return std::unexpected(ec);
  if (!exists_here(target_)) return {};
  // A backup named after the second its entry was written in (an installation within
  // the same second) would be taken for one set aside by a finished replacement.
  std::uint64_t seconds = now_seconds();
  if (previous_entry_ && previous_entry_->installed_at >= seconds) seconds = previous_entry_->installed_at + 1;
  fs::path backup = registry_.plugins_dir() / paths::aside_folder_name(AsideKind::Backup, id_, seconds);
  fs::rename(target_, backup, ec);
  if (ec) return std::unexpected(ec);
  backup_ = std::move(backup);
  backup_seconds_ = seconds;
  return {};
}

AppResult<types::PluginInfo> Replacement::complete(const types::PluginSource& source) {
  if (auto adapter = ensure_adapter_iife_at_root(incoming_); !adapter) return std::unexpected(adapter.error());
  std::error_code ec;
  fs::rename(incoming_, target_, ec);
  if (ec) return std::unexpected(AppError::plugin("move plugin failed: " + ec.message()));
  index_written_ = true;
  if (auto indexed = registry_.upsert_index_preserve_enabled(id_, source, backup_seconds_); !indexed) {
    return std::unexpected(indexed.error());
  }
  return Installer::get_info(registry_, id_);
}

AppResult<types::PluginInfo> Replacement::conclude(AppResult<types::PluginInfo> outcome) {
  if (!outcome) {
    roll_back();
  } else if (backup_) {
    discard_backup();
  }
  return outcome;
}

void Replacement::discard_backup() {
  // One rename marks the replacement finished: a crash while the old copy is being
  // deleted can then never bring it back over the new one.
  fs::path discard = registry_.plugins_dir() / paths::aside_folder_name(AsideKind::Discard, id_, now_seconds());
  std::error_code ec;
  fs::rename(*backup_, discard, ec);
  if (ec) {
    base::log::warn(kLogTarget, "rename plugin backup {} to {} failed: {}", backup_->string(), discard.string(),
                    ec.message());
    discard = *backup_;
  }
  remove_logged(discard, "remove plugin backup");
}

void Replacement::roll_back() {
  // The index first: once it holds the previous entry again, whatever a crash leaves
  // of the folders below is undone at the next start.
  if (index_written_) {
    // The registry changes its in-memory index before it saves, so a failed save leaves
    // the new entry there as well.
    if (previous_entry_) {
      registry_.index().insert_or_assign(id_, *previous_entry_);
    } else {
      registry_.index().erase(id_);
    }
    if (auto saved = registry_.save_index(); !saved) {
      base::log::error(kLogTarget, "rollback: restore index entry of {} failed: {}", id_, saved.error().message());
    }
  }
  if (exists_here(incoming_)) remove_logged(incoming_, "rollback");
  if (exists_here(target_)) remove_logged(target_, "rollback");
  if (backup_) {
    std::error_code ec;
    fs::rename(*backup_, target_, ec);
    if (ec) {
      base::log::error(kLogTarget, "rollback: restore {} to {} failed: {}", backup_->string(), target_.string(),
                       ec.message());
    }
  }
}

void repair_interrupted_replacements(const registry::PluginRegistry& registry) {
  for (auto& [id, folders] : aside_folders(registry.plugins_dir())) repair(registry, id, std::move(folders));
}

}  // namespace postwren::plugin::install
