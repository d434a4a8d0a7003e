// What every plug-in's page resolution shares: the page address as it is fetched, the download
// record the resolution works in, the caller's block, the resolution result and the video
// information record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/download.h"
#include "plugins/common/config.h"

namespace qv::plugin {

// What GetMovieFLV and GetVideoInfos write into the caller's block: at most this many bytes of
// UTF-16 text (and its terminator).
inline constexpr intptr_t kResolutionBytes = 5000;
// The usable size of a resolution's first download block: small-page sites and large-page
// sites (the block is two bytes longer).
inline constexpr intptr_t kSmallPageCapacity = 5000;
inline constexpr intptr_t kLargePageCapacity = 50000;

// The page address with "http://" put before it when its lower-cased form lacks "http://".
std::u16string normalise_page_url(std::u16string_view url);

// A download record for one resolution: its block is allocated here with the given capacity
// (retrying while memory is short) and released when the download goes out of scope. Several
// fetches may reuse it; each starts from length -1.
class PageDownload {
 public:
  explicit PageDownload(intptr_t capacity);
  ~PageDownload();
  PageDownload(const PageDownload&) = delete;
  PageDownload& operator=(const PageDownload&) = delete;

  // GET of url with the plug-in's DownloadToMemory (its UTF-8 bytes, non-ASCII ones
  // percent-escaped). Returns the length: > 0 a body arrived; 0 or less nothing did.
  intptr_t fetch(std::u16string_view url);

  intptr_t length() const { return record_.length; }
  // The body as UTF-8 text (up to its first zero byte); empty when nothing arrived.
  std::u16string text() const;
  // The body as 8-bit code page text (one character per byte).
  std::u16string ansi_text() const;
  DownloadRecord& record() { return record_; }

 private:
  DownloadRecord record_;
};

// The UTF-16 text a caller's block holds: up to its zero, never past block_bytes.
std::u16string block_text(const void* block, size_t block_bytes);

// Carriage returns and line feeds removed.
std::u16string remove_line_breaks(std::u16string_view text);

// What a page resolves to: the media address and the title (either may be empty).
struct Resolution {
  std::u16string media;
  std::u16string title;
};

// The resolution result, media + "\n" + title, written into the caller's block (UTF-16,
// shortened to kResolutionBytes).
std::u16string resolution_result(std::u16string_view media, std::u16string_view title);
void write_resolution(void* block, std::u16string_view media, std::u16string_view title);

// The keyed description of a video; a field the site does not give stays empty.
struct VideoInfo {
  std::u16string name;
  std::u16string description;
  std::u16string tags;
  std::u16string user;
  std::u16string uploaded_time;
  std::u16string rating;
  std::u16string preview_url;
};

// "name", "description", "tags", "user", "uploadedtime", "rating", "previewurl" in this order,
// each key followed by character code 2, its value and code 1; carriage returns and line feeds
// removed from the whole record.
std::u16string video_info_record(const VideoInfo& info);
// The record written into the caller's block (UTF-16, shortened to kResolutionBytes).
void write_video_info(void* block, const VideoInfo& info);

// The text after the first marker, found in searched (a case-folded copy of text of the same
// length), taken from text: at most max_chars characters; empty when the marker is missing.
std::u16string text_after(std::u16string_view text, std::u16string_view searched,
                          std::u16string_view marker, size_t max_chars = std::u16string_view::npos);

// text up to (not including) the first marker; all of text when the marker is missing.
std::u16string cut_at(std::u16string_view text, std::u16string_view marker);

// text with one trailing suffix, or one leading prefix, cut off; unchanged when it lacks it.
std::u16string without_suffix(std::u16string_view text, std::u16string_view suffix);
std::u16string without_prefix(std::u16string_view text, std::u16string_view prefix);

// Nothing but spaces (or nothing at all).
bool is_blank(std::u16string_view text);

// "The text after marker between start and end": the plug-in's GetString of start and end,
// searched from just after the first marker; empty when the marker is missing.
std::u16string between_after(const PluginConfig& config, std::u16string_view text,
                             std::u16string_view marker, std::u16string_view start,
                             std::u16string_view end);

// For the URL tests (on the lower-cased URL): word preceded by "." or "/" and followed by ".".
bool has_domain_word(std::u16string_view lowered_url, std::u16string_view word);
// word between two dots (".word.").
bool has_word_between_dots(std::u16string_view lowered_url, std::u16string_view word);

}  // namespace qv::plugin
