// The text services of the plug-ins' exports: markers, writing into caller blocks, HTML and PHP
// escapes, code pages, file names and folders.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/download.h"
#include "plugins/common/config.h"

namespace qv::plugin {

// GetString: the text between the markers with the plug-in's end skip; start_pos is 1-based,
// 0 (or less) searches from the start.
std::u16string get_string(const PluginConfig& config, std::u16string_view text,
                          std::u16string_view start_marker, std::u16string_view end_marker,
                          intptr_t start_pos);

// PokeString: text into block in the format (kFormatUtf16, kFormatUtf8, anything else the
// 8-bit code page), zero-terminated (two zero bytes for UTF-16). With max_bytes >= 0 the text
// is first shortened by whole characters from its end until its encoded form (without the
// terminator) takes at most max_bytes; a negative max_bytes writes it whole. Returns 0.
intptr_t poke_string(void* block, std::u16string_view text, intptr_t max_bytes, intptr_t format);

// ReplaceHTMLStrings with the plug-in's list of named references.
std::u16string replace_html_strings(const PluginConfig& config, std::u16string_view text);

// UNItoUTF8: the UTF-8 bytes of text, each byte as one character.
std::u16string utf8_as_characters(std::u16string_view text);

// UTF8toUNImem: the record's block, read as zero-terminated UTF-8, becomes the UTF-16 text with
// its terminator in a block of (UTF-16 bytes + 10) bytes, and length its UTF-16 bytes. The
// capacity stays unless it would claim more than the new block holds (then block size - 2).
// When the block cannot be resized the record stays as it was. Returns the record's length.
intptr_t utf8_to_unicode_in_place(DownloadRecord* record);

// ReplacePHPStrings: for each code from 255 down to 0, every "%" + its upper-case hexadecimal
// form without leading zeros becomes the character of that code (code 0: nothing).
std::u16string replace_php_strings(std::u16string_view text);

// MakePHPString: every character's 8-bit code as "%" + upper-case hexadecimal without leading
// zeros.
std::u16string make_php_string(std::u16string_view text);

// OsprelString: MakePHPString of the UTF-8 bytes.
std::u16string php_string_of_utf8(std::u16string_view text);

// RemoveDoubleSpace: spaces trimmed, then every run of spaces reduced to one.
std::u16string remove_double_space(std::u16string_view text);

// MakeFileName: backslash / : * ? " < > | removed.
std::u16string make_file_name(std::u16string_view text);

// GetSpecialeFolder: 26 the application-data folder ($XDG_DATA_HOME, else
// $HOME/.local/share), 24 /etc/xdg/autostart, 5 the documents folder ($XDG_DOCUMENTS_DIR, else
// $HOME/Documents), each with a trailing "/"; empty for any other id.
std::u16string special_folder(intptr_t folder_id);

}  // namespace qv::plugin
