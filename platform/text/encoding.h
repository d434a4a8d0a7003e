// Conversions between the system's UTF-16 text and the byte encodings on the wire and on disk.
#pragma once

#include <string>
#include <string_view>

namespace qv::text {

// Decodes UTF-8 up to the first zero byte (or the end). Malformed sequences, overlong forms,
// surrogates and code points above U+10FFFF each become U+FFFD.
std::u16string utf8_to_utf16(std::string_view bytes);

// Encodes UTF-16 as UTF-8 up to the first zero character (or the end); an unpaired surrogate
// becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);

// The system's 8-bit ("ANSI") code page is ISO-8859-1: U+0000..U+00FF become the byte of the
// same value, every other character the default character '?'.
inline constexpr char kAnsiDefaultChar = '?';
std::string to_ansi(std::u16string_view text);
std::u16string from_ansi(std::string_view bytes);

// UTF-16 as little-endian bytes, two per code unit, and back (an odd last byte is dropped);
// every code unit passes as it is, zeros and lone surrogates included.
std::string to_utf16le(std::u16string_view text);
std::u16string from_utf16le(std::string_view bytes);

// Zero-terminated UTF-16 across C interfaces.
std::u16string_view zview(const char16_t* text);

}  // namespace qv::text
