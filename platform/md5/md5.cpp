/*
 * Hashes the bytes in one call to OpenSSL's EVP_Digest and writes each digest byte as two
 * lower-case hex digits, high half first; when hashing fails the result is empty.
 */
#include "platform/md5/md5.h"

#include <openssl/evp.h>

namespace qv::md5 {

std::string hex_digest(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0F]);
  }
  return out;
}

}  // namespace qv::md5
