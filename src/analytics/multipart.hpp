// A multipart/form-data body (RFC 7578) written by hand, so that the part headers
// are exactly ours: a file name is written in UTF-8 between double quotes with "\"
// and '"' escaped by a backslash, CR and LF percent-encoded and other control
// characters dropped, so that no name can end its header line.
#pragma once

#include <string>
#include <string_view>

namespace postwren::beaconry {

class MultipartForm {
 public:
  // A fresh random boundary of 32 letters and digits.
  MultipartForm();

  // `name` is one of the form's own field names, written as it stands.
  void add_text(std::string_view name, std::string_view value);
  void add_file(std::string_view name, std::string_view file_name, std::string_view content_type,
                std::string_view bytes);

  // "multipart/form-data; boundary=..."
  std::string content_type() const;
  // The whole body, closing delimiter included.
  std::string finish() &&;

 private:
  void open_part(std::string_view disposition);

  std::string boundary_;
  std::string body_;
};

// A file name as a quoted-string's content in a part header.
std::string escaped_file_name(std::string_view name);

}  // namespace postwren::beaconry
