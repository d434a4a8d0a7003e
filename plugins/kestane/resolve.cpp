// kestane's page resolution. The URL service of the origin host,
//
//   /flash/getURL.jsp?productId=<id>&cacheBuster=<0..1000>
//
// answers with the media address on a line of its own, or with <div id="ERROR_CONT">...
// A video page /video/<id> carries
//
//   <title>TITLE - SKARN Powered By KESTANE</title>
//   <h2 id="itemtitle" class="title">TITLE</h2>          (missing on some)
//   url* : *http://media.kestane.example/media/ID.flv?a=1$b=2*      ("$" standing for "&")
//
// Only Flash videos count: a media file whose first bytes lack "FLV" is dropped.
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <thread>

#include "common/markers.h"
#include "platform/inet/inet.h"
#include "platform/text/encoding.h"
#include "platform/text/lowercase.h"
#include "plugins/common/page_resolution.h"
#include "plugins/common/plugin_state.h"
#include "plugins/common/resolution_export.h"
#include "plugins/common/text_services.h"
#include "plugins/kestane/site.h"

namespace qv::plugin::kestane {
namespace {

constexpr size_t kMaxIdLength = 1000;
constexpr int kMaxCacheBuster = 1000;
constexpr std::u16string_view kErrorMarker = u"<div id=\"ERROR_CONT\">";
constexpr std::u16string_view kTitleSuffix = u"- SKARN Powered By KESTANE";
constexpr std::u16string_view kPageMedia = u"url* : *http:";
// How many bytes of the media file tell its kind.
constexpr uint32_t kHeadBytes = 4;

std::u16string between(std::u16string_view text, std::u16string_view start,
                       std::u16string_view end) {
  return get_string(kConfig, text, start, end, 0);
}

// The id after "/video/": the address's next path part, unless a second one follows, which is
// then the id; no query.
std::u16string video_id(std::u16string_view url) {
  const std::u16string after =
      trim_spaces(text_after(url, text::to_lower(url), u"/video/", kMaxIdLength));
  const std::u16string second = field_at(after, u"/", 2);
  return cut_at(second.empty() ? cut_at(after, u"/") : second, u"?");
}

// A fresh number for each request, so that no cache answers in the service's place.
std::u16string cache_buster() {
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<int> number(0, kMaxCacheBuster);
  return text::from_ansi(std::to_string(number(random)));
}

// The media address the URL service gives; empty when it gives none or an error.
std::u16string service_media(std::u16string_view id, PageDownload& download) {
  const std::u16string url = u"http://" + std::u16string(kOriginHost) +
                             u"/flash/getURL.jsp?productId=" + std::u16string(id) +
                             u"&cacheBuster=" + cache_buster();
  if (download.fetch(url) <= 0) return {};
  std::u16string answer = remove_line_breaks(download.text());
  if (answer.find(kErrorMarker) != std::u16string::npos) return {};
  return answer;
}

// A title as the page writes it, made plain.
std::u16string tidy_title(std::u16string_view raw) {
  const std::u16string spaced = replace_all(raw, u"\t", u" ");
  return remove_line_breaks(replace_html_strings(kConfig, trim_spaces(spaced)));
}

// The title of a page (its newlines removed): the item heading, else the document title
// without the site's suffix; none on an error page.
std::u16string page_title(std::u16string_view page) {
  std::u16string title =
      tidy_title(between_after(kConfig, page, u"<h2 id=\"itemtitle\"", u">", u"<"));
  if (title.empty() && page.find(u"<title>") != std::u16string_view::npos) {
    title = trim_spaces(
        without_suffix(tidy_title(between(page, u"<title>", u"</title>")), kTitleSuffix));
  }
  if (page.find(kErrorMarker) != std::u16string_view::npos) title.clear();
  return title;
}

// The media address a page's player script names; empty when it names none.
std::u16string page_media(std::u16string_view page) {
  if (page.find(kPageMedia) == std::u16string_view::npos) return {};
  const std::u16string rest = remove_line_breaks(trim_spaces(between(page, kPageMedia, u"*")));
  return u"http:" + replace_all(rest, u"$", u"&");
}

// Whether the file at media may be a Flash video: its first bytes (as far as they come) hold
// "flv" in any case. A file that cannot be opened, or gives no byte, is not judged.
bool may_be_flash_video(std::u16string_view media) {
  qinet* web = session();
  if (!web) return true;
  inet::Handle file = inet::open_url(web, media, 0);
  if (!file) return true;
  char head[kHeadBytes];
  uint32_t got = 0;
  while (got < kHeadBytes) {
    uint32_t read = 0;
    // A failed read stops, and so does the end of a file shorter than the head.
    if (!qinet_read(file.get(), head + got, kHeadBytes - got, &read) || read == 0) break;
    got += read;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (got == 0) return true;
  const std::u16string text = text::to_lower(text::from_ansi(std::string_view(head, got)));
  return text.find(u"flv") != std::u16string::npos;
}

}  // namespace

bool is_url_video(std::u16string_view lowered_url) {
  if (lowered_url.find(u"/video/") == std::u16string_view::npos) return false;
  for (std::u16string_view word : kDomainWords) {
    if (has_domain_word(lowered_url, word)) return true;
  }
  return false;
}

void get_movie_flv(const ResolutionCall& call) {
  const std::u16string url = normalise_page_url(trim_spaces(call.page_url));
  PageDownload download(kSmallPageCapacity);
  std::u16string media = service_media(video_id(url), download);
  std::u16string title = call.known_title;
  const bool wants_title = is_blank(call.known_title);
  if ((wants_title || is_blank(media)) && download.fetch(url) > 0) {
    const std::u16string page = remove_line_breaks(download.text());
    if (wants_title) title = page_title(page);
    if (is_blank(media)) {
      if (std::u16string named = page_media(page); !named.empty()) media = std::move(named);
    }
  }
  if (!media.empty() && !may_be_flash_video(media)) media.clear();
  write_resolution(call.block, media, title);
}

}  // namespace qv::plugin::kestane
