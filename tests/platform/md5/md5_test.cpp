/*
 * Checks hex_digest against known MD5 digests, expecting lowercase hexadecimal text of 32
 * characters for each input.
 */
#include "platform/md5/md5.h"

#include <gtest/gtest.h>

namespace qv::md5 {
namespace {

TEST(Md5Test, KnownDigestsInLowerCaseHex) {
  // RFC 1321's test suite.
  EXPECT_EQ(hex_digest(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(hex_digest("a"), "0cc175b9c0f1b6a831c399e269772661");
  EXPECT_EQ(hex_digest("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(hex_digest("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
  EXPECT_EQ(hex_digest("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
            "57edf4a22be3c955ac49da2e2107b67a");
  // An embedded zero byte must not end the input early; only the length of this result is checked.
  EXPECT_EQ(hex_digest(std::string_view("a\0b", 3)).size(), 32u);
}

}  // namespace
}  // namespace qv::md5
