#include "plugins/common/page_resolution.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "common/markers.h"
#include "platform/text/encoding.h"
#include "platform/text/lowercase.h"
#include "plugins/common/plugin_abi.h"
#include "plugins/common/resolution_export.h"
#include "plugins/common/search/search_request.h"
#include "plugins/common/text_services.h"

namespace qv::plugin {

std::u16string normalise_page_url(std::u16string_view url) {
  if (text::to_lower(url).find(u"http://") != std::u16string::npos) return std::u16string(url);
  return u"http://" + std::u16string(url);
}

// The record starts with no block and length -1. The block is capacity + 2 zeroed bytes, like the
// host's blocks. calloc is retried every millisecond with no limit, whereas allocate_memory_save
// gives up after five tries.
PageDownload::PageDownload(intptr_t capacity) : record_{nullptr, -1, capacity} {
  const size_t bytes = static_cast<size_t>(capacity) + 2;
  while (!(record_.block = std::calloc(bytes, 1))) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

PageDownload::~PageDownload() {
  std::free(record_.block);
}

intptr_t PageDownload::fetch(std::u16string_view url) {
  // Reset first, so a fetch that never sets the length reports -1 rather than the previous fetch's
  // length.
  record_.length = -1;
  fetch_url(url, record_);
  return record_.length;
}

std::u16string PageDownload::text() const {
  return page_text(record_);
}

std::u16string PageDownload::ansi_text() const {
  if (!record_.block || record_.length <= 0) return {};
  const char* bytes = static_cast<const char*>(record_.block);
  std::string_view body(bytes, static_cast<size_t>(record_.length));
  // Only the bytes before the first zero inside length are used, and each becomes one character.
  return text::from_ansi(body.substr(0, body.find('\0')));
}

std::u16string block_text(const void* block, size_t block_bytes) {
  if (!block) return {};
  const auto* text = static_cast<const char16_t*>(block);
  // Whole code units only: a 5001-byte block gives a limit of 2500, so an unterminated block
  // yields at most 2500 characters.
  const size_t limit = block_bytes / sizeof(char16_t);
  size_t length = 0;
  while (length < limit && text[length] != u'\0') ++length;
  return std::u16string(text, length);
}

std::u16string remove_line_breaks(std::u16string_view text) {
  return without_chars(text, u"\r\n");
}

std::u16string resolution_result(std::u16string_view media, std::u16string_view title) {
  std::u16string result(media);
  result += u'\n';
  result += title;
  return result;
}

void write_resolution(void* block, std::u16string_view media, std::u16string_view title) {
  if (!block) return;
  poke_string(block, resolution_result(media, title), kResolutionBytes, kFormatUtf16);
}

std::u16string video_info_record(const VideoInfo& info) {
  // The pointers tie each key to its member; this array alone fixes the key order of the record.
  const std::pair<std::u16string_view, const std::u16string*> fields[] = {
      {u"name", &info.name},
      {u"description", &info.description},
      {u"tags", &info.tags},
      {u"user", &info.user},
      {u"uploadedtime", &info.uploaded_time},
      {u"rating", &info.rating},
      {u"previewurl", &info.preview_url},
  };
  std::u16string record;
  for (const auto& [key, value] : fields) {
    record += key;
    record += u'\x02';
    record += *value;
    record += u'\x01';
  }
  // Breaks are removed after joining, so keys and values lose them alike, while the code 2 and
  // code 1 separators stay. A name of "A\nB" becomes "name\x02AB\x01".
  return remove_line_breaks(record);
}

void write_video_info(void* block, const VideoInfo& info) {
  if (!block) return;
  poke_string(block, video_info_record(info), kResolutionBytes, kFormatUtf16);
}

std::u16string text_after(std::u16string_view text, std::u16string_view searched,
                          std::u16string_view marker, size_t max_chars) {
  // The offset found in searched is applied to text, which is only right when both have the same
  // length. With text "Title: Foo", searched "title: foo" and marker "title: ", start is 7 and the
  // result is "Foo".
  const size_t at = searched.find(marker);
  if (at == std::u16string_view::npos) return {};
  const size_t start = at + marker.size();
  // A marker that ends exactly at the end of text gives empty; a larger max_chars is clamped by
  // substr.
  if (start >= text.size()) return {};
  return std::u16string(text.substr(start, max_chars));
}

std::u16string cut_at(std::u16string_view text, std::u16string_view marker) {
  return std::u16string(text.substr(0, text.find(marker)));
}

std::u16string without_suffix(std::u16string_view text, std::u16string_view suffix) {
  if (text.ends_with(suffix)) text.remove_suffix(suffix.size());
  return std::u16string(text);
}

std::u16string without_prefix(std::u16string_view text, std::u16string_view prefix) {
  if (text.starts_with(prefix)) text.remove_prefix(prefix.size());
  return std::u16string(text);
}

bool is_blank(std::u16string_view text) {
  // Only ' ' counts as blank, so a tab or line break makes the text non-blank.
  return text.find_first_not_of(u' ') == std::u16string_view::npos;
}

std::u16string between_after(const PluginConfig& config, std::u16string_view text,
                             std::u16string_view marker, std::u16string_view start,
                             std::u16string_view end) {
  const size_t at = text.find(marker);
  if (at == std::u16string_view::npos) return {};
  // GetString counts positions from 1.
  return get_string(config, text, start, end, static_cast<intptr_t>(at + marker.size()) + 1);
}

bool has_domain_word(std::u16string_view lowered_url, std::u16string_view word) {
  const std::u16string after = std::u16string(word) + u".";
  for (const char16_t before : {u'.', u'/'}) {
    if (lowered_url.find(before + after) != std::u16string_view::npos) return true;
  }
  return false;
}

bool has_word_between_dots(std::u16string_view lowered_url, std::u16string_view word) {
  return lowered_url.find(u"." + std::u16string(word) + u".") != std::u16string_view::npos;
}

void write_movie_flv(const ResolutionCall& call, ResolveFn resolve) {
  const Resolution result = resolve(call.page_url, call.known_title);
  write_resolution(call.block, result.media, result.title);
}

void write_name_only_infos(const ResolutionCall& call, ResolveFn resolve) {
  VideoInfo info;
  // The resolver gets an empty known title, and only the title it returns is kept; every other
  // field stays empty.
  info.name = resolve(call.page_url, u"").title;
  write_video_info(call.block, info);
}

intptr_t test_url(bool (*is_url_video)(std::u16string_view lowered_url), const char16_t* url) {
  // A null URL is never a video; otherwise the site's test sees the lower-cased URL and its answer
  // becomes 1 or 0.
  if (!url) return 0;
  return is_url_video(text::to_lower(text::zview(url))) ? 1 : 0;
}

}  // namespace qv::plugin
