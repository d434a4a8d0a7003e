/*
 * Resolves a corvan watch page by downloading it and reading the streams listed in its streamMap
 * variable and its meta tags. get_movie_flv writes either the first usable MP4 address or, when
 * the block asks for "extended", every stream, together with the page's title. get_video_infos
 * fills the page's metadata instead. A failed download still writes an answer: an empty media
 * address, or empty fields.
 */
#include "outside/corvan/corvan_resolve.h"

#include <string>
#include <string_view>
#include <vector>

#include "common/markers.h"
#include "outside/corvan/corvan_search.h"
#include "plugins/common/page_resolution.h"
#include "plugins/common/plugin_abi.h"
#include "plugins/common/text_services.h"

namespace qv::plugin::corvan {
namespace {

constexpr char16_t kEntryEnd = u'\x01';
constexpr char16_t kFieldSeparator = u'\x02';
constexpr size_t kStreamFields = 4;  // format, number, quality, address

struct Stream {
  std::u16string fields[kStreamFields];
  const std::u16string& format() const { return fields[0]; }
  const std::u16string& address() const { return fields[3]; }
};

std::u16string between(std::u16string_view text, std::u16string_view start,
                       std::u16string_view end) {
  return get_string(kConfig, text, start, end, 0);
}

std::u16string meta_text(std::u16string_view page, std::u16string_view start) {
  return replace_html_strings(kConfig, trim_spaces(between(page, start, u"\"")));
}

// "MP4|1|720|a, FLV|2|480|locked" gives two streams. Missing fields stay empty and fields past the
// fourth are ignored; blank entries are skipped.
std::vector<Stream> stream_map(std::u16string_view page) {
  std::vector<Stream> streams;
  for (const std::u16string& entry :
       split_fields(between(page, u"var streamMap = \"", u"\""), u",")) {
    if (trim_spaces(entry).empty()) continue;
    const std::vector<std::u16string> fields = split_fields(entry, u"|");
    Stream stream;
    for (size_t i = 0; i < kStreamFields && i < fields.size(); ++i) {
      stream.fields[i] = trim_spaces(fields[i]);
    }
    streams.push_back(std::move(stream));
  }
  return streams;
}

// One stream {MP4, 1, 720, a} gives "extended", \x01, then "MP4", \x02, "1", \x02, "720", \x02,
// "a", \x01. Every entry ends in \x01, and an empty list gives just "extended" and \x01.
std::u16string extended_description(const std::vector<Stream>& streams) {
  std::u16string description = u"extended";
  description += kEntryEnd;
  for (const Stream& stream : streams) {
    for (size_t i = 0; i < kStreamFields; ++i) {
      if (i > 0) description += kFieldSeparator;
      description += stream.fields[i];
    }
    description += kEntryEnd;
  }
  return description;
}

std::u16string first_mp4_address(const std::vector<Stream>& streams) {
  for (const Stream& stream : streams) {
    // Streams marked "locked" or without an address are passed over; with no match the answer is
    // empty.
    if (stream.format() == u"MP4" && !stream.address().empty() && stream.address() != u"locked") {
      return stream.address();
    }
  }
  return {};
}

// The keywords one by one, joined by ", ".
std::u16string tags_of(std::u16string_view keywords) {
  std::u16string tags;
  for (const std::u16string& keyword : split_fields(keywords, u",")) {
    const std::u16string tag = trim_spaces(keyword);
    if (tag.empty()) continue;
    if (!tags.empty()) tags += u", ";
    tags += tag;
  }
  return tags;
}

}  // namespace

void get_movie_flv(const ResolutionCall& call) {
  // The request is read from the same block the answer is written into, so it must be read first.
  const bool extended =
      block_text(call.block, kExchangeBlockBytes).find(u"extended") != std::u16string::npos;
  std::u16string media;
  std::u16string title = call.known_title;
  PageDownload download(kLargePageCapacity);
  if (download.fetch(normalise_page_url(call.page_url)) > 0) {
    const std::u16string page = download.text();
    const std::vector<Stream> streams = stream_map(page);
    media = extended ? extended_description(streams) : first_mp4_address(streams);
    const std::u16string page_title = meta_text(page, u"<meta name=\"title\" content=\"");
    // The title the caller already knew is kept when the page has none.
    if (!page_title.empty()) title = page_title;
  }
  write_resolution(call.block, media, title);
}

void get_video_infos(const ResolutionCall& call) {
  VideoInfo info;
  PageDownload download(kLargePageCapacity);
  if (download.fetch(normalise_page_url(call.page_url)) > 0) {
    const std::u16string page = download.text();
    info.name = meta_text(page, u"<meta name=\"title\" content=\"");
    info.description = meta_text(page, u"<meta name=\"description\" content=\"");
    // Example: " a, ,b " gives "a, b".
    info.tags = tags_of(meta_text(page, u"<meta name=\"keywords\" content=\""));
    info.user = meta_text(page, u"<link itemprop=\"author\" content=\"");
    info.uploaded_time = meta_text(page, u"<meta itemprop=\"uploadDate\" content=\"");
    info.rating = meta_text(page, u"<meta itemprop=\"ratingValue\" content=\"");
    info.preview_url = meta_text(page, u"<link itemprop=\"thumbnailUrl\" href=\"");
  }
  write_video_info(call.block, info);
}

}  // namespace qv::plugin::corvan
