// Build tool that turns files of the source tree into C++ sources of constant data.
//
//   postwren_context_embed assets <front-end folder> <source out>
//     every file under the folder (names beginning with "." skipped), keyed by its
//     absolute path inside the folder ("/index.html"), Brotli-compressed, with its MIME
//     type and, for scripts, a SHA-256 source expression "'sha256-{Base64}'";
//   postwren_context_embed icon <png> <source out>
//     the image's pixels, decoded to RGBA;
//   postwren_context_embed text <file> <source out> <header> <namespace> <function>
//     the file's bytes as `const char* <namespace>::<function>()`, declared in
//     <header>, a NUL-terminated string (for APIs that take C strings).
//
// Each file becomes a byte array: large string literals slow the compiler down badly.
#include <brotli/encode.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/base64.hpp"
#include "base/build_tool.hpp"
#include "base/digest.hpp"

namespace {

namespace fs = std::filesystem;

using postwren::base::build_tool::fail;
using postwren::base::build_tool::read_or_fail;
using postwren::base::build_tool::write_or_fail;

// A C++ string literal holding `text` exactly.
std::string string_literal(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\%03o", c);
      out += escaped;
    }
  }
  return out + "\"";
}

// `name` = { bytes }, sixteen to a line.
std::string byte_array(std::string_view type, const std::string& name, std::string_view bytes) {
  std::string out = "constexpr " + std::string(type) + " " + name + "[] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 16 == 0) out += "\n   ";
    out += " " + std::to_string(static_cast<unsigned char>(bytes[i])) + ",";
  }
  return out + "\n};\n";
}

const std::map<std::string, std::string, std::less<>>& mime_types() {
  static const std::map<std::string, std::string, std::less<>> types = {
      {".css", "text/css"},        {".gif", "image/gif"},    {".html", "text/html"},     {".ico", "image/x-icon"},
      {".jpeg", "image/jpeg"},     {".jpg", "image/jpeg"},   {".js", "text/javascript"}, {".json", "application/json"},
      {".mjs", "text/javascript"}, {".png", "image/png"},    {".svg", "image/svg+xml"},  {".txt", "text/plain"},
      {".webp", "image/webp"},     {".woff2", "font/woff2"},
  };
  return types;
}

bool is_script(std::string_view mime_type) { return mime_type == "text/javascript"; }

// The folder's files as absolute paths inside it, in byte order.
std::vector<std::string> front_end_files(const fs::path& folder) {
  std::vector<std::string> files;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path().filename().string().starts_with('.')) {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_directory()) continue;
    if (!it->is_regular_file() || it->is_symlink()) fail(it->path().string() + ": not a regular file");
    files.push_back("/" + it->path().lexically_relative(folder).generic_string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string brotli(const std::string& data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    fail("Brotli compression failed");
  }
  out.resize(size);
  return out;
}

void write_assets(const fs::path& folder, const fs::path& source_out) {
  std::string arrays, entries, digests;
  const auto files = front_end_files(folder);
  if (files.empty()) fail(folder.string() + ": no files");
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& path = files[i];
    const std::string data = read_or_fail(folder / path.substr(1));
    auto type = mime_types().find(fs::path(path).extension().string());
    const std::string mime = type == mime_types().end() ? "application/octet-stream" : type->second;
    const std::string name = "kFile" + std::to_string(i);
    arrays += byte_array("unsigned char", name, brotli(data));
    entries += "    {" + string_literal(path) + ", " + string_literal(mime) + ", " + name + ", " +
               std::to_string(data.size()) + "},\n";
    if (is_script(mime)) {
      const std::string digest =
          "'sha256-" + postwren::base::base64::encode(postwren::base::digest::sha256_raw(data)) + "'";
      digests += "    " + string_literal(digest) + ",\n";
    }
  }
  const std::string digest_list = digests.empty() ? "std::span<const std::string_view>()" : "kScriptDigests";
  const std::string source =
      "// Generated by postwren_context_embed from the front end's files; do not edit.\n"
      "#include \"context/embedded.hpp\"\n\n"
      "namespace postwren::context {\n\n"
      "namespace {\n\n" +
      arrays + "\nconstexpr platform::shell::EmbeddedFile kFiles[] = {\n" + entries + "};\n" +
      (digests.empty() ? "" : "\nconstexpr std::string_view kScriptDigests[] = {\n" + digests + "};\n") +
      "\n}  // namespace\n\n"
      "platform::shell::EmbeddedAssets frontend_assets() { return {kFiles, " +
      digest_list +
      "}; }\n\n"
      "}  // namespace postwren::context\n";
  write_or_fail(source_out, source);
}

void write_icon(const fs::path& png, const fs::path& source_out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, png.c_str())) fail(png.string() + ": " + image.message);
  image.format = PNG_FORMAT_RGBA;
  std::string pixels(PNG_IMAGE_SIZE(image), '\0');
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) fail(png.string() + ": " + image.message);
  const std::string source = "// Generated by postwren_context_embed from " + png.filename().string() +
                             "; do not edit.\n"
                             "#include \"context/embedded.hpp\"\n\n"
                             "#include <cstdint>\n\n"
                             "namespace postwren::context {\n\n"
                             "namespace {\n\n" +
                             byte_array("std::uint8_t", "kPixels", pixels) +
                             "\n}  // namespace\n\n"
                             "platform::shell::Image default_window_icon() { return {kPixels, " +
                             std::to_string(image.width) + ", " + std::to_string(image.height) +
                             "}; }\n\n"
                             "}  // namespace postwren::context\n";
  write_or_fail(source_out, source);
}

void write_text(const fs::path& file, const fs::path& source_out, const std::string& header,
                const std::string& name_space, const std::string& function) {
  const std::string text = read_or_fail(file);
  if (text.find('\0') != std::string::npos) fail(file.string() + ": holds a NUL byte");
  const std::string source = "// Generated by postwren_context_embed from " + file.filename().string() +
                             "; do not edit.\n"
                             "#include " +
                             string_literal(header) +
                             "\n\n"
                             "namespace " +
                             name_space +
                             " {\n\n"
                             "namespace {\n\n" +
                             byte_array("unsigned char", "kText", text + '\0') +
                             "\n}  // namespace\n\n"
                             "const char* " +
                             function +
                             "() { return reinterpret_cast<const char*>(kText); }\n\n"
                             "}  // namespace " +
                             name_space + "\n";
  write_or_fail(source_out, source);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "assets") {
    write_assets(args[1], args[2]);
    return 0;
  }
  if (args.size() == 3 && args[0] == "icon") {
    write_icon(args[1], args[2]);
    return 0;
  }
  if (args.size() == 6 && args[0] == "text") {
    write_text(args[1], args[2], args[3], args[4], args[5]);
    return 0;
  }
  std::fprintf(stderr,
               "usage: postwren_context_embed assets <front-end folder> <source out>\n"
               "       postwren_context_embed icon <png> <source out>\n"
               "       postwren_context_embed text <file> <source out> <header> <namespace> <function>\n");
  return 2;
}
