/*
 * Implements the plug-ins' text exports on UTF-16 text: marker extraction, writing into
 * caller-supplied blocks with a byte limit, HTML and percent escapes, UTF-8 and code-page
 * conversions, file-name and space cleanup, and folder lookup from the XDG environment.
 * poke_string relies on fitting_prefix and encoded_size to cut text at whole characters before
 * encoding it. utf8_to_unicode_in_place rewrites a DownloadRecord's block in place, retrying a
 * failed realloc a bounded number of times. The percent-escape functions build on upper_hex and
 * replace_all.
 */
#include "plugins/common/text_services.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "common/html_decode.h"
#include "common/markers.h"
#include "platform/text/encoding.h"
#include "plugins/common/plugin_abi.h"

namespace qv::plugin {
namespace {

// Five tries with a 20 ms pause after each failure but the last, so at most four pauses (80 ms).
constexpr int kResizeAttempts = 5;
constexpr auto kResizePause = std::chrono::milliseconds(20);

bool is_high_surrogate(char16_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
bool is_low_surrogate(char16_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

// Bytes one character (a code point: one unit or a surrogate pair) takes in the format.
size_t encoded_size(std::u16string_view character, intptr_t format) {
  if (format == kFormatUtf16) return character.size() * 2;
  if (format == kFormatUtf8) {
    if (character.size() == 2) return 4;
    // Examples: 'A' takes 1 byte, U+00E9 takes 2 and U+20AC takes 3.
    const char16_t c = character[0];
    return c < 0x80 ? 1 : c < 0x800 ? 2 : 3;  // an unpaired surrogate becomes U+FFFD
  }
  return character.size();  // one code-page byte per unit
}

// The longest prefix of text, in whole characters, whose encoded form fits max_bytes. Cutting
// where the running total first passes the limit gives the same text as dropping characters
// from the end one at a time, since every encoding here is character by character.
size_t fitting_prefix(std::u16string_view text, size_t max_bytes, intptr_t format) {
  size_t used = 0;
  size_t i = 0;
  while (i < text.size()) {
    const size_t units =
        is_high_surrogate(text[i]) && i + 1 < text.size() && is_low_surrogate(text[i + 1]) ? 2 : 1;
    used += encoded_size(text.substr(i, units), format);
    // Example: "aé€" in UTF-8 with max_bytes 4 gives running totals 1, 3, 6; the loop stops at the
    // euro sign and returns 2, so only "aé" (3 bytes) is kept.
    if (used > max_bytes) break;
    i += units;
  }
  return i;
}

std::u16string upper_hex(unsigned value) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  std::u16string out;
  // Digits are prepended, so the most significant digit ends up first; do/while makes 0 give "0".
  // Example: 10 gives "A", 255 gives "FF".
  do {
    out.insert(out.begin(), kDigits[value % 16]);
    value /= 16;
  } while (value != 0);
  return out;
}

std::u16string folder_text(const std::string& path) {
  std::u16string folder = text::utf8_to_utf16(path);
  // An empty path becomes "/".
  if (folder.empty() || folder.back() != u'/') folder.push_back(u'/');
  return folder;
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

std::u16string get_string(const PluginConfig& config, std::u16string_view text,
                          std::u16string_view start_marker, std::u16string_view end_marker,
                          intptr_t start_pos) {
  // Non-positive positions become 0, meaning a search from the start; the end skip comes from the
  // plug-in config.
  return text_between(text, start_marker, end_marker,
                      start_pos > 0 ? static_cast<size_t>(start_pos) : 0, config.end_skip);
}

intptr_t poke_string(void* block, std::u16string_view text, intptr_t max_bytes, intptr_t format) {
  if (!block) return 0;
  // A negative max_bytes skips shortening. The block must hold the encoded text plus its
  // terminator, and its size is not checked here.
  if (max_bytes >= 0)
    text = text.substr(0, fitting_prefix(text, static_cast<size_t>(max_bytes), format));
  char* out = static_cast<char*>(block);
  if (format == kFormatUtf16) {
    std::memcpy(out, text.data(), text.size() * 2);
    std::memset(out + text.size() * 2, 0, 2);
    return 0;
  }
  const std::string bytes = format == kFormatUtf8 ? text::utf16_to_utf8(text) : text::to_ansi(text);
  std::memcpy(out, bytes.data(), bytes.size());
  out[bytes.size()] = '\0';
  return 0;
}

std::u16string replace_html_strings(const PluginConfig& config, std::u16string_view text) {
  return decode_html(text, *config.html_references, /*percent_first=*/false);
}

std::u16string utf8_as_characters(std::u16string_view text) {
  return text::from_ansi(text::utf16_to_utf8(text));
}

intptr_t utf8_to_unicode_in_place(DownloadRecord* record) {
  if (!record) return 0;
  const char* bytes = static_cast<const char*>(record->block);
  // The scan for the zero byte stops after capacity + 2 bytes (2 when capacity is zero or
  // negative), bounding the read of an unterminated block.
  const size_t room = record->capacity > 0 ? static_cast<size_t>(record->capacity) + 2 : 2;
  const std::u16string text = text::utf8_to_utf16(
      bytes ? std::string_view(bytes, strnlen(bytes, room)) : std::string_view());
  const size_t length = text.size() * 2;
  // Example: 3 UTF-16 units give length 6 and a 16-byte block; the 10 spare bytes are zeroed below
  // and hold the two-byte terminator.
  const size_t block_size = length + 10;
  void* resized = nullptr;
  for (int attempt = 1; attempt <= kResizeAttempts; ++attempt) {
    resized = std::realloc(record->block, block_size);
    if (resized) break;
    if (attempt < kResizeAttempts) std::this_thread::sleep_for(kResizePause);
  }
  // realloc leaves the old block valid on failure, so the record is unchanged and its old length
  // is returned.
  if (!resized) return record->length;
  std::memcpy(resized, text.data(), length);
  std::memset(static_cast<char*>(resized) + length, 0, block_size - length);
  record->block = resized;
  record->length = static_cast<intptr_t>(length);
  const intptr_t usable = static_cast<intptr_t>(block_size) - 2;
  // Example: a 16-byte block gives usable 14; capacity 100 becomes 14, while capacity 8 stays 8.
  if (record->capacity > usable) record->capacity = usable;
  return record->length;
}

std::u16string replace_php_strings(std::u16string_view text) {
  std::u16string out(text);
  // Descending order replaces two-digit escapes (codes 16 to 255) before one-digit ones, so "%41"
  // becomes 'A' rather than code 4 followed by '1'.
  for (int code = 255; code >= 0; --code) {
    const std::u16string escape = u"%" + upper_hex(static_cast<unsigned>(code));
    const std::u16string character =
        code == 0 ? std::u16string() : std::u16string(1, static_cast<char16_t>(code));
    out = replace_all(out, escape, character);
  }
  return out;
}

std::u16string make_php_string(std::u16string_view text) {
  std::u16string out;
  for (char byte : text::to_ansi(text)) {
    out += u'%';
    // The cast to unsigned char keeps bytes above 127 from sign-extending; codes below 16 give one
    // digit, e.g. byte 0x0A gives "%A".
    out += upper_hex(static_cast<unsigned char>(byte));
  }
  return out;
}

std::u16string php_string_of_utf8(std::u16string_view text) {
  return make_php_string(utf8_as_characters(text));
}

std::u16string remove_double_space(std::u16string_view text) {
  std::u16string out = trim_spaces(text);
  while (out.find(u"  ") != std::u16string::npos) out = replace_all(out, u"  ", u" ");
  return out;
}

std::u16string make_file_name(std::u16string_view text) {
  static constexpr std::u16string_view kNotInFileNames[] = {u"\\", u"/", u":", u"*", u"?",
                                                            u"\"", u"<", u">", u"|"};
  std::u16string out(text);
  for (std::u16string_view character : kNotInFileNames) out = replace_all(out, character, u"");
  return out;
}

std::u16string special_folder(intptr_t folder_id) {
  switch (folder_id) {
    // Only ids 26, 24 and 5 are answered; if HOME is unset as well, the fallback becomes
    // "/.local/share/".
    case 26: {
      const std::string data_home = environment("XDG_DATA_HOME");
      return folder_text(!data_home.empty() ? data_home : environment("HOME") + "/.local/share");
    }
    case 24:
      return folder_text("/etc/xdg/autostart");
    case 5: {
      const std::string documents = environment("XDG_DOCUMENTS_DIR");
      return folder_text(!documents.empty() ? documents : environment("HOME") + "/Documents");
    }
    default:
      return {};
  }
}

}  // namespace qv::plugin
