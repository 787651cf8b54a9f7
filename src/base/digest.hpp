// Message digests in lower-case hexadecimal.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace postwren::base::digest {

std::string sha256_hex(std::string_view data);
std::string md5_hex(std::string_view data);
std::string sha1_hex(std::string_view data);
// The raw 32 bytes of SHA-256.
std::string sha256_raw(std::string_view data);
// The raw 64 bytes of SHA-512, 48 of SHA-384 and 20 of SHA-1 (package-registry
// integrity data).
std::string sha512_raw(std::string_view data);
std::string sha384_raw(std::string_view data);
std::string sha1_raw(std::string_view data);

// SHA-256 over data given in pieces (large files).
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view data);
  std::string finish_hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

std::string to_hex(std::string_view bytes);

}  // namespace postwren::base::digest
