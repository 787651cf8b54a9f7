/*
 * Computes digests through OpenSSL's EVP interface, over data held whole or given in pieces. The
 * one-shot functions differ in the algorithm they hand to a shared helper, and every hexadecimal
 * result goes through one encoder. The piecewise hash keeps its OpenSSL context from construction
 * to finish.
 */
#include "base/digest.hpp"

#include <openssl/evp.h>

namespace postwren::base::digest {

namespace {

std::string digest_raw(const EVP_MD* md, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), out, &len, md, nullptr);
  return std::string(reinterpret_cast<char*>(out), len);
}

}  // namespace

std::string to_hex(std::string_view bytes) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    // The unsigned loop variable keeps bytes from 0x80 up positive, so the shift stays a valid
    // index: 0xAF gives "a", then "f".
    out += hex[c >> 4];
    out += hex[c & 0xF];
  }
  return out;
}

std::string sha256_raw(std::string_view data) { return digest_raw(EVP_sha256(), data); }
std::string sha256_hex(std::string_view data) { return to_hex(sha256_raw(data)); }
std::string sha512_raw(std::string_view data) { return digest_raw(EVP_sha512(), data); }
std::string sha384_raw(std::string_view data) { return digest_raw(EVP_sha384(), data); }
std::string sha1_raw(std::string_view data) { return digest_raw(EVP_sha1(), data); }
std::string md5_hex(std::string_view data) { return to_hex(digest_raw(EVP_md5(), data)); }
std::string sha1_hex(std::string_view data) { return to_hex(digest_raw(EVP_sha1(), data)); }

struct Sha256::State {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~State() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) { EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr); }
Sha256::~Sha256() = default;

void Sha256::update(std::string_view data) { EVP_DigestUpdate(state_->ctx, data.data(), data.size()); }

// Finalizing ends the context's use, and nothing here initialises it again: call this once, after
// the last update.
std::string Sha256::finish_hex() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(state_->ctx, out, &len);
  return to_hex(std::string_view(reinterpret_cast<char*>(out), len));
}

}  // namespace postwren::base::digest
