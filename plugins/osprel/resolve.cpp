// osprel's page resolution. A watch page carries its player configuration percent-encoded in
// the flashvars parameter:
//
//   <title>TITLE - Video</title>
//   <param name="flashvars" value="%7B%22mediaURL%22%3A%22http%3A%5C%2F%5C%2F...">
//     decoded: {"mediaURL":"http:\/\/cdn...\/ID.mp4","params":[{"name":"__gda__","value":"T"}]}
//   <embed src="/vp/osprelplayer.swf" flashvars='itemID=ID&amp;autoplay=0&rank=4.5&'>
//
// Pages that embed a video of the corvan site carry its iframe ("//www.corvan.example/embed/ID")
// and its player ("vp/corvanplayer") instead; those calls go on to the corvan plug-in.
#include <string>
#include <string_view>
#include <vector>

#include "common/markers.h"
#include "platform/dylib/dylib.h"
#include "plugins/common/page_resolution.h"
#include "plugins/common/plugin_abi.h"
#include "plugins/common/plugin_state.h"
#include "plugins/common/resolution_export.h"
#include "plugins/common/text_services.h"
#include "plugins/osprel/site.h"

namespace qv::plugin::osprel {
namespace {

using CorvanMovieFn = intptr_t (*)(const char16_t* page_url, const char16_t* pass_through,
                                   const char16_t* known_title, void* block);
using CorvanInfosFn = intptr_t (*)(const char16_t* page_url, const char16_t* pass_through,
                                   void* block);

bool contains(std::u16string_view text, std::u16string_view part) {
  return text.find(part) != std::u16string_view::npos;
}

std::u16string between(std::u16string_view text, std::u16string_view start,
                       std::u16string_view end) {
  return get_string(kConfig, text, start, end, 0);
}

std::u16string decode(std::u16string_view text) {
  return replace_html_strings(kConfig, text);
}

int hex_digit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Each "%" with two hexadecimal digits (either case) becomes the character of that byte value.
// Decoding stops at the first "%" without two digits after it: that "%" and everything after it
// stay as they are. An escape of code 0 ends the text.
std::u16string percent_decoded(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'%') {
      out += text[i];
      continue;
    }
    const int high = i + 1 < text.size() ? hex_digit(text[i + 1]) : -1;
    const int low = i + 2 < text.size() ? hex_digit(text[i + 2]) : -1;
    if (high < 0 || low < 0) {
      out.append(text.substr(i));
      break;
    }
    const auto code = static_cast<char16_t>(high * 16 + low);
    if (code == 0) break;
    out += code;
    i += 2;
  }
  return out;
}

// The media address of the decoded player configuration with its access token; empty when the
// configuration names no address.
std::u16string media_of(std::u16string_view config) {
  const std::u16string address =
      replace_all(between(config, u"mediaURL\":\"", u"\""), u"\\/", u"/");
  if (address.empty()) return {};
  return address + u"?__gda__=" + between(config, u"__gda__\",\"value\":\"", u"\"");
}

// The extra decoding a download asks for: the token's doubly escaped brackets and its other
// escapes decoded, then brackets and spaces escaped once as an address needs them.
std::u16string download_address(std::u16string_view media) {
  std::u16string address = decode(media);
  address = replace_all(address, u"%255B", u"[");
  address = replace_all(address, u"%255D", u"]");
  address = replace_php_strings(address);
  address = replace_all(address, u"[", u"%5B");
  address = replace_all(address, u"]", u"%5D");
  return replace_all(address, u" ", u"%20");
}

// The page's title without the site's suffix " - Video".
std::u16string page_title(std::u16string_view page) {
  return decode(trim_spaces(between(page, u"<title>", u"- Video</title>")));
}

std::u16string corvan_watch_url(std::u16string_view id) {
  return u"http://" + std::u16string(kCorvanHost) + u"/watch?v=" + std::u16string(id);
}

// The corvan plug-in's export, looked up now; null without corvan.so or without the export.
void* corvan_export(const char* name) {
  dylib::Library* corvan = helper_libraries().corvan;
  return corvan ? dylib::symbol(corvan, name) : nullptr;
}

// The corvan plug-in resolves the watch page into the caller's block, which it gets as the
// caller gave it (an options text such as "extended" included). Without the plug-in nothing is
// written.
void hand_over_movie(std::u16string_view watch_url, const ResolutionCall& call) {
  auto get_movie_flv = reinterpret_cast<CorvanMovieFn>(corvan_export("GetMovieFLV"));
  if (!get_movie_flv) return;
  const std::u16string url(watch_url);
  get_movie_flv(url.c_str(), call.pass_through.c_str(), call.known_title.c_str(), call.block);
}

void hand_over_infos(std::u16string_view watch_url, const ResolutionCall& call) {
  auto get_video_infos = reinterpret_cast<CorvanInfosFn>(corvan_export("GetVideoInfos"));
  if (!get_video_infos) return;
  const std::u16string url(watch_url);
  get_video_infos(url.c_str(), call.pass_through.c_str(), call.block);
}

// The link texts of the tag list, joined by ", " (the separators between the links are no
// tags).
std::u16string tags_of(std::u16string_view list) {
  std::u16string tags;
  for (size_t open = list.find(u'>'); open != std::u16string_view::npos;
       open = list.find(u'>', open + 1)) {
    const size_t close = list.find(u'<', open + 1);
    if (close == std::u16string_view::npos) break;
    const std::u16string tag = trim_spaces(list.substr(open + 1, close - open - 1));
    if (tag.empty() || tag == u",") continue;
    if (!tags.empty()) tags += u", ";
    tags += decode(tag);
  }
  return tags;
}

}  // namespace

bool is_url_video(std::u16string_view lowered_url) {
  return has_domain_word(lowered_url, kDomainWord) && contains(lowered_url, u"/watch/");
}

void get_movie_flv(const ResolutionCall& call) {
  const std::u16string options = block_text(call.block, kExchangeBlockBytes);
  const bool download = contains(options, u"download") && !contains(options, u"begin=");
  std::u16string media;
  std::u16string title = call.known_title;
  PageDownload page_download(kSmallPageCapacity);
  if (page_download.fetch(normalise_page_url(call.page_url)) > 0) {
    const std::u16string page = page_download.text();
    if (is_blank(call.known_title) && contains(page, u"<title>")) {
      title = page_title(page);
    }
    const std::u16string flashvars = between(page, u"name=\"flashvars\" value=\"", u"\"");
    if (!flashvars.empty()) media = media_of(percent_decoded(flashvars));
    if (download && !media.empty()) media = download_address(media);
    const std::u16string corvan_id =
        between(page, u"src=\"//" + std::u16string(kCorvanHost) + u"/embed/", u"\"");
    if (!corvan_id.empty()) {
      hand_over_movie(corvan_watch_url(corvan_id), call);
      return;
    }
  }
  write_resolution(call.block, media, title);
}

void get_video_infos(const ResolutionCall& call) {
  VideoInfo info;
  PageDownload page_download(kSmallPageCapacity);
  if (page_download.fetch(normalise_page_url(call.page_url)) > 0) {
    const std::u16string page = page_download.text();
    info.name = page_title(page);
    const std::u16string id = between(page, u"'itemID=", u"&");
    if (!id.empty() && contains(page, u"vp/" + std::u16string(kCorvanPlayer))) {
      hand_over_infos(corvan_watch_url(id), call);
      return;
    }
    if (!id.empty()) {
      info.preview_url = u"http://" + std::u16string(kStaticHost) + u"/thumb/embed/" + id + u".jpg";
    }
    info.description = decode(between(page, u"digg_bodytext = '<p>", u"</p>"));
    info.user = between_after(kConfig, page, u"Submitter:<br />", u"title=\"", u"\"");
    info.uploaded_time = trim_spaces(between(page, u"<li>Updated:", u"</li>"));
    info.rating = trim_spaces(between(page, u"&rank=", u"&"));
    info.tags = tags_of(between(page, u"<dt>Tags:</dt>", u"</dd>"));
  }
  write_video_info(call.block, info);
}

}  // namespace qv::plugin::osprel
