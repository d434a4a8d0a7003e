// wrenlo's page resolution. A video page /video/<id> carries
//
//   var videoTitle = "TITLE";
//   <input type="hidden" name="cf-videoid" value="ID">
//   var video = {id: ID, ...};                    (on some pages)
//   <span itemprop="description">TEXT</span>
//
// and the video information service /devxml/videoinfo/<id> answers in ISO-8859-1 with
//
//   <title><![CDATA[TITLE]]></title>
//   <filename><![CDATA[MEDIA ADDRESS]]></filename>    (the address on a line of its own)
//   <imageurl>THUMBNAIL</imageurl>
#include <string>
#include <string_view>

#include "common/markers.h"
#include "plugins/common/page_resolution.h"
#include "plugins/common/resolution_export.h"
#include "plugins/common/text_services.h"
#include "plugins/wrenlo/site.h"

namespace qv::plugin::wrenlo {
namespace {

constexpr std::u16string_view kVideoInfoPath = u"/devxml/videoinfo/";

std::u16string between(std::u16string_view text, std::u16string_view start,
                       std::u16string_view end) {
  return get_string(kConfig, text, start, end, 0);
}

std::u16string decode(std::u16string_view text) {
  return replace_html_strings(kConfig, text);
}

void keep_if_given(std::u16string& title, std::u16string given) {
  if (!given.empty()) title = std::move(given);
}

// What the page and the video information service tell about one video.
struct Video {
  std::u16string id;
  std::u16string title;
  std::u16string media;
  std::u16string page;  // the page's text; empty when it did not arrive
  std::u16string info;  // the service's text; empty when it did not arrive
};

// The id comes from the address (".../video/<id>/..."), else from the page's script or its
// hidden id field; with an id, the service gives the media address and the title. A title the
// page or the service gives replaces the known one; where they give none it stays.
Video look_up(std::u16string_view page_url, std::u16string_view known_title) {
  Video video;
  video.title = known_title;
  const std::u16string url = normalise_page_url(page_url);
  video.id = between(url, u"video/", u"/");
  PageDownload download(kSmallPageCapacity);
  if (download.fetch(url) > 0) {
    video.page = download.text();
    keep_if_given(video.title, decode(between(video.page, u"var videoTitle = \"", u"\"")));
  }
  if (video.id.empty()) video.id = trim_spaces(between(video.page, u"var video = {id:", u","));
  if (video.id.empty()) {
    video.id = trim_spaces(between(video.page, u"name=\"cf-videoid\" value=\"", u"\""));
  }
  if (video.id.empty()) return video;
  if (download.fetch(u"http://" + std::u16string(kWebHost) + std::u16string(kVideoInfoPath) +
                     video.id) > 0) {
    video.info = download.ansi_text();
    video.media =
        trim_spaces(remove_line_breaks(between(video.info, u"<filename><![CDATA[", u"]")));
    keep_if_given(video.title, decode(between(video.info, u"<title><![CDATA[", u"]")));
  }
  return video;
}

}  // namespace

bool is_url_video(std::u16string_view lowered_url) {
  if (!has_word_between_dots(lowered_url, kDomainWord)) return false;
  for (std::u16string_view marker : {u"?videoid=", u"?plid=", u"/video/"}) {
    if (lowered_url.find(marker) != std::u16string_view::npos) return true;
  }
  return false;
}

void get_movie_flv(const ResolutionCall& call) {
  const Video video = look_up(call.page_url, call.known_title);
  write_resolution(call.block, video.media, video.title);
}

void get_video_infos(const ResolutionCall& call) {
  const Video video = look_up(call.page_url, u"");
  VideoInfo info;
  info.name = video.title;
  info.description = remove_line_breaks(decode(trim_spaces(
      between_after(kConfig, video.page, u"<span itemprop=\"description\"", u">", u"<"))));
  info.preview_url = between(video.info, u"<imageurl>", u"<");
  write_video_info(call.block, info);
}

}  // namespace qv::plugin::wrenlo
