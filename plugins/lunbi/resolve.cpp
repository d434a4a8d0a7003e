// lunbi's page resolution. A video page /videos/<id>/ carries the title in
//
//   <meta property="og:title" content="TITLE music video on LUNBI">
//   <div class="share" data-text="TITLE music video on LUNBI">
//
// and the player service answers
//   /player/requestVideo?ai=<id>&viewhash=<26 letters>&device=html5%2Eonsite
// with {"status":"ok","video":{"url":"http:\/\/...\/ID.mp4",...}}. Older pages name their media
// themselves: flashvars="file=<address>" or "downloadUrl":"<address with \/>".
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "common/markers.h"
#include "plugins/common/page_resolution.h"
#include "plugins/common/resolution_export.h"
#include "plugins/common/text_services.h"
#include "plugins/lunbi/site.h"

namespace qv::plugin::lunbi {
namespace {

constexpr int kViewHashLetters = 26;

std::u16string between(std::u16string_view text, std::u16string_view start,
                       std::u16string_view end) {
  return get_string(kConfig, text, start, end, 0);
}

std::u16string decode(std::u16string_view text) {
  return replace_html_strings(kConfig, text);
}

// What the player service wants to see with each request: letters only, each upper- or
// lower-case at random.
std::u16string view_hash() {
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<int> letter(0, 25);
  std::bernoulli_distribution upper_case(0.5);
  std::u16string hash;
  for (int i = 0; i < kViewHashLetters; ++i) {
    hash += static_cast<char16_t>((upper_case(random) ? u'A' : u'a') + letter(random));
  }
  return hash;
}

// The page address less its last character (the closing "/"), after its last "/".
std::u16string video_id(std::u16string_view url) {
  std::u16string_view rest = url.substr(0, url.empty() ? 0 : url.size() - 1);
  const size_t slash = rest.rfind(u'/');
  if (slash != std::u16string_view::npos) rest.remove_prefix(slash + 1);
  return trim_spaces(rest);
}

std::u16string player_request(std::u16string_view id) {
  return u"http://" + std::u16string(kPlayerHost) + u"/player/requestVideo?ai=" +
         std::u16string(id) + u"&viewhash=" + view_hash() + u"&device=html5%2Eonsite";
}

// The JSON text after key + '":"' up to the next '"', with "\/" as "/".
std::u16string json_address(std::u16string_view text, std::u16string_view key) {
  return replace_all(between(text, std::u16string(key) + u"\":\"", u"\""), u"\\/", u"/");
}

// The media address from the player service, else from the page itself, and the title.
Resolution resolve(std::u16string_view page_url, std::u16string_view known_title) {
  Resolution result{{}, std::u16string(known_title)};
  const std::u16string url = normalise_page_url(page_url);
  PageDownload download(kLargePageCapacity);
  const intptr_t page_length = download.fetch(url);
  // An empty page ends here. A failed fetch still asks the player service (the id comes from
  // the address), but the page that did not come is not asked for again: it costs one time-out.
  if (page_length == 0) return result;
  const std::u16string page = download.text();
  download.fetch(player_request(video_id(url)));
  result.media = json_address(download.text(), u"url");
  if (!result.media.empty()) {
    const std::u16string shared_title = decode(between(page, u"data-text=\"", u"\""));
    if (!shared_title.empty()) result.title = shared_title;
  } else {
    std::u16string again;
    if (page_length > 0 && download.fetch(url) > 0) again = download.text();
    std::u16string media = between(again, u"flashvars=\"file=", u"\"");
    if (media.empty()) media = json_address(again, u"downloadUrl");
    result.media = replace_php_strings(media);
    if (result.title.empty()) result.title = decode(between(again, u"title\" content=\"", u"\""));
  }
  result.title = replace_all(result.title, kTitleSuffix, u"");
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

}  // namespace qv::plugin::lunbi
