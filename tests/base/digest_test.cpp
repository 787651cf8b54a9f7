/*
 * Checks SHA-256 and MD5 against well-known digests.
 */
#include "base/digest.hpp"

#include <gtest/gtest.h>

namespace postwren::base {
namespace {

TEST(Digest, KnownVectors) {
  EXPECT_EQ(digest::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(digest::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(digest::md5_hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  // Feeding the text in pieces must give the same digest as hashing it at once, wherever it is
  // split.
  digest::Sha256 pieces;
  pieces.update("a");
  pieces.update("bc");
  EXPECT_EQ(pieces.finish_hex(), digest::sha256_hex("abc"));
}

}  // namespace
}  // namespace postwren::base
