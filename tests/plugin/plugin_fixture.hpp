// Plugin folders for tests, written the way an installation leaves them.
#pragma once

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace postwren::plugin::test {

inline void write_file(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// A package description of a platform plugin; tests change what they need.
inline nlohmann::ordered_json package_json(std::string_view id) {
  return {{"name", "postwren-" + std::string(id) + "-plugin"},
          {"version", "1.0.0"},
          {"postwren",
           {{"type", "platform"},
            {"id", id},
            {"name", "Platform " + std::string(id)},
            {"capabilities", {"article", "draft"}}}}};
}

inline void write_package(const std::filesystem::path& folder, const nlohmann::ordered_json& package) {
  write_file(folder / "package.json", package.dump(2));
}

// <plugins>/<folder> holding the package, its main script and the adapter script.
inline std::filesystem::path write_plugin(const std::filesystem::path& plugins, std::string_view folder,
                                          const nlohmann::ordered_json& package) {
  const auto dir = plugins / folder;
  write_package(dir, package);
  write_file(dir / "dist" / "adapter.iife.js", "/* main of " + std::string(folder) + " */");
  write_file(dir / "adapter.iife.js", "/* adapter of " + std::string(folder) + " */");
  return dir;
}

inline std::filesystem::path write_plugin(const std::filesystem::path& plugins, std::string_view id) {
  return write_plugin(plugins, id, package_json(id));
}

}  // namespace postwren::plugin::test
