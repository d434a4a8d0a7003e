// MD5 digests (RFC 1321) written as 32 lower-case hexadecimal digits.
#pragma once

#include <string>
#include <string_view>

namespace qv::md5 {

std::string hex_digest(std::string_view bytes);

}  // namespace qv::md5
