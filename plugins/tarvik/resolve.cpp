// tarvik's page resolution. A video page /watch/<id> carries
//
//   <meta property='og:title' content='TITLE - Tarvik' />
//   <meta name='title' content='TITLE' />
//   <meta property='og:image' content='http://www.tarvik.example/thumbs/media/ID_3.jpg' />
//   <link rel='image_src' href='...' />
//   <tr><td>Eingestellt am: </td><td>DATE</td></tr>
//   <tr><td>Eingestellt von: </td><td><a href='/user/N' title=''>N</a></td></tr>
//   <tr><td>Beschreibung: </td><td>TEXT</td></tr>
//   <tr><td>Stichwörter: </td><td><a href='/tag/T'><img src='/img/m_tag.gif' class='ico'
//       alt=''/>T</a> ...</td></tr>
//
// and the media file lies where the thumbnail does, outside "/thumbs/", as ID.flv. Videos for
// adults are shown only to a logged-in user who has confirmed the age once; otherwise the page
// holds the two refusal sentences.
#include "plugins/tarvik/resolve.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/markers.h"
#include "platform/inet/inet.h"
#include "platform/text/encoding.h"
#include "platform/text/lowercase.h"
#include "plugins/common/page_resolution.h"
#include "plugins/common/plugin_state.h"
#include "plugins/common/resolution_export.h"
#include "plugins/common/site_login.h"
#include "plugins/common/text_services.h"
#include "plugins/tarvik/site.h"

namespace qv::plugin::tarvik {
namespace {

constexpr std::u16string_view kLocked = u"locked";
constexpr size_t kMaxIdLength = 1000;
// A login post that brings nothing back is sent again, this many more times at most.
constexpr int kLoginRetries = 20;
// After a wrong login the page is opened without login and closed again after this pause.
constexpr auto kPageTouch = std::chrono::milliseconds(20);

constexpr std::u16string_view kWrongLogin = u"> Dein Login war nicht korrekt </div>";
constexpr std::u16string_view kConfirmButton = u"&nbsp; Best\u00e4tigen &nbsp;";
constexpr std::u16string_view kAdultAcceptPath = u"/iframe.php?action=adult_accept&do=true";
constexpr std::u16string_view kReported =
    u"Das folgende Video wurde von der Tarvik Community gemeldet";
constexpr std::u16string_view kAdultsOnly =
    u"Um Dir das Video anzusehen, musst Du best\u00e4tigen, dass Du vollj\u00e4hrig bist.";

constexpr std::u16string_view kOgTitle = u"og:title' content='";
constexpr std::u16string_view kOgImage = u"property='og:image' content='";
constexpr std::u16string_view kMetaTitle = u"name='title' content='";
constexpr std::u16string_view kPreview = u"link rel='image_src' href='";
constexpr std::u16string_view kUploaded = u"am: </td><td>";
constexpr std::u16string_view kDescription = u"Beschreibung: </td><td>";
constexpr std::u16string_view kUser = u"Eingestellt von: </td><td>";
constexpr std::u16string_view kTags = u"Stichw\u00f6rter: </td><td>";
constexpr std::u16string_view kTag = u"m_tag.gif' class='ico' alt=''/>";

std::u16string between(std::u16string_view text, std::u16string_view start, std::u16string_view end,
                       intptr_t from = 0) {
  return get_string(kConfig, text, start, end, from);
}

std::u16string web_url(std::u16string_view path) {
  return u"http://" + std::u16string(kWebHost) + std::u16string(path);
}

// The page address as it is fetched, the video id, and the media preset.
struct VideoPage {
  std::u16string url;
  std::u16string id;
  std::u16string media;
};

// A watch page's id is the path part after "/watch/" (partner portal addresses are fetched
// from the site itself); any other address names the video with "VID=" and its media starts
// out as the video's watch page.
VideoPage locate(std::u16string_view page_url) {
  VideoPage page;
  page.url = cut_at(normalise_page_url(page_url), u"?WLA=");
  const std::u16string lowered = text::to_lower(page.url);
  if (lowered.find(u"/watch/") != std::u16string::npos) {
    const std::u16string after = text_after(page.url, lowered, u"/watch/", kMaxIdLength);
    page.id = cut_at(cut_at(cut_at(after, u"?"), u"/"), u"#");
    for (std::u16string_view partner : kPartnerHosts) {
      page.url = replace_all(page.url, partner, kWebHost);
    }
  } else {
    // "VID=" in the upper-cased address is "vid=" in the lower-cased one.
    page.id = text_after(page.url, lowered, u"vid=", kMaxIdLength);
    page.media = web_url(u"/watch/" + page.id);
  }
  return page;
}

// Opens the page once without reading it, as a visitor who is not logged in.
void touch_page(std::u16string_view url) {
  qinet* web = session();
  if (!web) return;
  inet::Handle opened = inet::open_url(web, url, QINET_PASSIVE);
  std::this_thread::sleep_for(kPageTouch);
}

// A due login: the login form posted to the video's page through login.so, sent again while
// the answer comes back empty (at most kLoginRetries more times). A post that failed outright
// (no connection, or a time-out: a negative length) is not repeated, so a site that never
// answers costs one time-out rather than twenty-one. A wrong login locks the video and forgets
// the login; any other answer logs in. Returns the state the post left.
LoginState post_login(VideoPage& page, PageDownload& download) {
  const LoginPostFn login_post = helper_libraries().login_post;
  const LoginData login = login_data();
  const std::string host = text::to_ansi(kWebHost);
  const std::string path = text::to_ansi(u"watch/" + page.id);
  const std::string form = text::to_ansi(
      u"mv_login_box=login_user&action=login_user&response=&function=&login_username=" +
      login.user_name + u"&login_password=" + login.password + u"&login_save=no&submit=login");
  DownloadRecord& record = download.record();
  const auto post = [&] {
    record.length = kReadFailed;
    if (login_post) login_post(session(), host.c_str(), path.c_str(), &record, form.c_str());
  };
  post();
  for (int retry = 0; retry < kLoginRetries && record.length == 0; ++retry) post();
  if (record.length <= 0) return kLoginDue;
  if (remove_line_breaks(download.text()).find(kWrongLogin) != std::u16string::npos) {
    record.length = 0;
    page.media = kLocked;
    touch_page(page.url);
    set_login_state(kLoggedOut);
    return kLoggedOut;
  }
  set_login_state(kLoggedIn);
  return kLoggedIn;
}

// The page into download as the login state wants it: without login; after a due login; or
// logged in, where a page that asks for the age confirmation (and every fresh login) is
// followed by the confirmation, whose answer is then what counts.
void fetch_by_login_state(VideoPage& page, PageDownload& download) {
  const LoginState state = login_state();
  if (state == kLoggedOut) {
    download.fetch(page.url);
    return;
  }
  bool confirm = false;
  LoginState now = state;
  if (state == kLoginDue) {
    now = post_login(page, download);
    confirm = now == kLoggedIn;
  } else {
    download.fetch(page.url);
    confirm = download.text().find(kConfirmButton) != std::u16string::npos;
  }
  if (now == kLoggedIn && confirm) download.fetch(web_url(kAdultAcceptPath));
}

// The title as the page writes it, made plain: without line breaks and tabs, decoded, and
// without the site's name and a heading's tags around it.
std::u16string clean_title(std::u16string_view raw) {
  std::u16string title = replace_all(remove_line_breaks(trim_spaces(raw)), u"\t", u" ");
  title = trim_spaces(replace_html_strings(kConfig, title));
  title = without_suffix(title, u" - Tarvik");
  title = without_prefix(title, u"<h1>");
  return without_suffix(title, u"</h1>");
}

// The media file beside the thumbnail: out of "/thumbs/", ".flv" in place of the frame number
// and ".jpg".
std::u16string media_of_thumbnail(std::u16string_view thumbnail) {
  std::u16string media = replace_all(thumbnail, u"/thumbs/", u"/");
  media = replace_all(media, u"jpg_hq.jpg", u"jpg");
  for (char16_t frame = u'0'; frame <= u'5'; ++frame) {
    media = replace_all(media, std::u16string(u"_") + frame + u".jpg", u".flv");
  }
  return media;
}

Resolution resolve(std::u16string_view page_url, std::u16string_view known_title) {
  VideoPage page = locate(page_url);
  PageDownload download(kLargePageCapacity);
  fetch_by_login_state(page, download);
  Resolution result{page.media, std::u16string(known_title)};
  if (download.length() <= 0) return result;
  const std::u16string body = download.text();
  if (body.find(kReported) != std::u16string::npos &&
      body.find(kAdultsOnly) != std::u16string::npos) {
    result.media = kLocked;
  }
  if (result.media == kLocked) return result;
  if (body.find(kOgTitle) != std::u16string::npos) {
    result.title = clean_title(between(body, kOgTitle, u"'"));
  }
  const std::u16string thumbnail = between(body, kOgImage, u"'", 1);
  result.media = thumbnail.empty() ? std::u16string() : media_of_thumbnail(thumbnail);
  return result;
}

// Every tag of the keyword row, in page order.
std::u16string tags_of(std::u16string_view body) {
  const size_t row = body.find(kTags);
  if (row == std::u16string_view::npos) return {};
  std::vector<std::u16string> tags;
  for (size_t at = body.find(kTag, row + kTags.size()); at != std::u16string_view::npos;
       at = body.find(kTag, at + kTag.size())) {
    const size_t start = at + kTag.size();
    const size_t end = body.find(u'<', start);
    if (end == std::u16string_view::npos) break;
    tags.emplace_back(body.substr(start, end - start));
  }
  std::u16string joined;
  for (const std::u16string& tag : tags) {
    if (!joined.empty()) joined += u", ";
    joined += tag;
  }
  return joined;
}

}  // namespace

std::u16string stream_url(std::u16string_view page_url, std::u16string_view known_title) {
  const Resolution result = resolve(page_url, known_title);
  return resolution_result(result.media, result.title);
}

bool is_url_video(std::u16string_view lowered_url) {
  for (std::u16string_view partner : kPartnerHosts) {
    if (lowered_url.find(partner) != std::u16string_view::npos) return true;
  }
  if (!has_domain_word(lowered_url, kDomainWord)) return false;
  // "&VID=" and "?VID=" in the upper-cased address.
  for (std::u16string_view marker : {u"/watch/", u"&vid=", u"?vid="}) {
    if (lowered_url.find(marker) != std::u16string_view::npos) return true;
  }
  return false;
}

void get_movie_flv(const ResolutionCall& call) {
  write_movie_flv(call, resolve);
}

void get_video_infos(const ResolutionCall& call) {
  VideoPage page = locate(call.page_url);
  PageDownload download(kLargePageCapacity);
  fetch_by_login_state(page, download);
  VideoInfo info;
  if (download.length() > 0) {
    const std::u16string body = download.text();
    if (body.find(kMetaTitle) != std::u16string::npos) {
      info.name = clean_title(between(body, kMetaTitle, u"'"));
    }
    info.preview_url = between(body, kPreview, u"'");
    info.uploaded_time = between(body, kUploaded, u"<");
    info.description = replace_html_strings(kConfig, between(body, kDescription, u"<"));
    info.user = between_after(kConfig, body, kUser, u" title=''>", u"<");
    info.tags = tags_of(body);
  }
  write_video_info(call.block, info);
}

}  // namespace qv::plugin::tarvik
