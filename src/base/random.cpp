/*
 * Fills buffers from OpenSSL's generator and ends the process when it reports failure, so a
 * zero-filled buffer is not returned as random.
 */
#include "base/random.hpp"

#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>

namespace postwren::base::random {

std::vector<unsigned char> bytes(std::size_t count) {
  std::vector<unsigned char> out(count);
  if (count != 0 && RAND_bytes(out.data(), static_cast<int>(count)) != 1) {
    std::fputs("secure random source failed\n", stderr);
    std::abort();
  }
  return out;
}

std::string uuid_v4() {
  auto b = bytes(16);
  // Byte 6 carries version 4 in its high nibble and byte 8 the variant 10 in its top two bits:
  // 0xFF becomes 0x4F and 0xBF.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[b[i] >> 4];
    out += hex[b[i] & 0xF];
  }
  return out;
}

}  // namespace postwren::base::random
