/*
 * Builds a form body by appending each part to one string, all parts divided by a boundary drawn
 * once in the constructor. Add the parts first and call finish last, since it writes the closing
 * delimiter and moves the body out; content_type still works afterwards because the boundary
 * stays.
 */
#include "analytics/multipart.hpp"

#include "base/random.hpp"

namespace postwren::beaconry {

namespace {

std::string random_boundary() {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  // 62 divides 248 evenly into four rounds of the alphabet, so rejecting the bytes
  // above keeps every symbol equally likely.
  while (out.size() < 32) {
    for (unsigned char b : base::random::bytes(32)) {
      // Bytes 0, 62, 124 and 186 all give "A". Rejected bytes can leave a batch short, hence the
      // outer loop.
      if (b < 248 && out.size() < 32) out += kAlphabet[b % kAlphabet.size()];
    }
  }
  return out;
}

}  // namespace

std::string escaped_file_name(std::string_view name) {
  std::string out;
  for (char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (c == '\r') {
      out += "%0D";
    } else if (c == '\n') {
      out += "%0A";
    } else if (b >= 0x20 && b != 0x7F) {
      // Bytes from 0x80 up pass unchanged, which keeps UTF-8 names whole; the unsigned cast stops
      // them from comparing as negative.
      out += c;
    }
  }
  return out;
}

MultipartForm::MultipartForm() : boundary_(random_boundary()) {}

void MultipartForm::open_part(std::string_view disposition) {
  body_ += "--" + boundary_ + "\r\nContent-Disposition: form-data; " + std::string(disposition) + "\r\n";
}

void MultipartForm::add_text(std::string_view name, std::string_view value) {
  open_part("name=\"" + std::string(name) + "\"");
  // This empty line ends the part's headers.
  body_ += "\r\n";
  body_ += value;
  body_ += "\r\n";
}

void MultipartForm::add_file(std::string_view name, std::string_view file_name, std::string_view content_type,
                             std::string_view bytes) {
  open_part("name=\"" + std::string(name) + "\"; filename=\"" + escaped_file_name(file_name) + "\"");
  body_ += "Content-Type: " + std::string(content_type) + "\r\n\r\n";
  body_ += bytes;
  body_ += "\r\n";
}

std::string MultipartForm::content_type() const { return "multipart/form-data; boundary=" + boundary_; }

std::string MultipartForm::finish() && {
  body_ += "--" + boundary_ + "--\r\n";
  return std::move(body_);
}

}  // namespace postwren::beaconry
