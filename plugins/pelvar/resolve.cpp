// pelvar's page resolution. A video page /video/<id>.html carries
//
//   <meta name="title" content="TITLE">
//
// and its media address in one of two forms: percent-encoded in the player's configuration,
// flashvars="config={&quot;file=http%3A%2F%2F...%2FID.mp4&quot;,...}", or as
// "downloadUrl":"http:\/\/...\/ID.mp4".
#include <string>
#include <string_view>

#include "common/markers.h"
#include "platform/text/lowercase.h"
#include "plugins/common/page_resolution.h"
#include "plugins/common/resolution_export.h"
#include "plugins/common/text_services.h"
#include "plugins/pelvar/site.h"

namespace qv::plugin::pelvar {
namespace {

std::u16string between(std::u16string_view text, std::u16string_view start,
                       std::u16string_view end) {
  return get_string(kConfig, text, start, end, 0);
}

// The page address as the site serves it: always ending in ".html".
std::u16string page_address(std::u16string_view page_url) {
  std::u16string url = normalise_page_url(page_url);
  if (!text::to_lower(url).ends_with(u".html")) url += u".html";
  return url;
}

Resolution resolve(std::u16string_view page_url, std::u16string_view known_title) {
  Resolution result{{}, std::u16string(known_title)};
  PageDownload download(kLargePageCapacity);
  if (download.fetch(page_address(page_url)) == 0) return result;
  const std::u16string page = download.text();
  std::u16string media = between(page, u"&quot;file=", u"&");
  if (media.empty()) {
    media = replace_all(between(page, u"downloadUrl\":\"", u"\""), u"\\/", u"/");
  }
  result.media = replace_php_strings(media);
  const std::u16string title =
      replace_html_strings(kConfig, between(page, u"title\" content=\"", u"\""));
  if (!title.empty()) result.title = title;
  return result;
}

}  // namespace

bool is_url_video(std::u16string_view lowered_url) {
  return has_domain_word(lowered_url, kDomainWord);
}

void get_movie_flv(const ResolutionCall& call) {
  write_movie_flv(call, resolve);
}

void get_video_infos(const ResolutionCall& call) {
  write_name_only_infos(call, resolve);
}

}  // namespace qv::plugin::pelvar
