// tarvik's video page "/watch/<id>" in single-quoted HTML, with the site's login and its
// confirmation of age. The state lives in three cookies: the logged-in account, the
// confirmation, and the video that waits for it (set when a page asks for the confirmation and
// on every good login). Refused videos stay hidden in every state.
//
// Accounts: "quaverly" and "wackel", both with the password "geheim"; the first two login posts
// of "wackel" in a server run answer with an empty body, as the site sometimes does.
#include <algorithm>

#include "testworld/web/page_text.h"
#include "testworld/web/sites/site.h"
#include "testworld/web/video_facts.h"

namespace qv::web {
namespace {

// Cookie names for the three pieces of visitor state; set_cookie writes their values as given,
// without encoding.
constexpr const char* kLoginCookie = "tv_login";
constexpr const char* kAdultCookie = "tv_adult";
constexpr const char* kPendingCookie = "tv_pending";
// Every login post naming this account counts toward kFlakyFailures, whatever password it carries.
constexpr const char* kFlakyAccount = "wackel";
constexpr int kFlakyFailures = 2;

constexpr const char* kReported = "Das folgende Video wurde von der Tarvik Community gemeldet";
constexpr const char* kAdultOnly =
    "Um Dir das Video anzusehen, musst Du bestätigen, dass Du volljährig bist.";

// Both accounts share one password; visitor_of reuses this with "geheim" to check just the name.
bool good_account(std::string_view user, std::string_view password) {
  return (user == "quaverly" || user == kFlakyAccount) && password == "geheim";
}

// Returns the value of the first pair called name in the Cookie header, or an empty string when
// the header or the pair is absent; a pair without "=" is skipped.
std::string cookie(const httplib::Request& req, std::string_view name) {
  const std::string header = req.get_header_value("Cookie");
  std::string_view rest = header;
  while (!rest.empty()) {
    const auto end = rest.find(';');
    std::string_view pair = rest.substr(0, end);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    const auto eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == name)
      return std::string(pair.substr(eq + 1));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return {};
}

// httplib keeps headers in a multimap, so each call adds another Set-Cookie header; logout relies
// on this to clear three cookies in one response.
void set_cookie(httplib::Response& res, std::string_view name, std::string_view value) {
  res.set_header("Set-Cookie", std::string(name) + "=" + std::string(value) + "; Path=/");
}

// Max-Age=0 together with a past Expires date makes the browser delete the cookie.
void clear_cookie(httplib::Response& res, std::string_view name) {
  res.set_header("Set-Cookie",
                 std::string(name) + "=; Path=/; Max-Age=0; Expires=Thu, 01 Jan 1970 00:00:00 GMT");
}

struct Visitor {
  std::string account;  // empty when not logged in
  bool confirmed = false;
};

// The login cookie holds only the account name and is accepted when that name is a known account;
// confirmation counts only alongside such a login, so a leftover tv_adult=1 without one gives
// confirmed false.
Visitor visitor_of(const httplib::Request& req) {
  Visitor v;
  const std::string account = cookie(req, kLoginCookie);
  if (good_account(account, "geheim")) v.account = account;
  v.confirmed = !v.account.empty() && cookie(req, kAdultCookie) == "1";
  return v;
}

// What a visitor is shown of a video.
struct View {
  bool video = false;           // the player, og:image and details
  bool reported = false;        // the community's report sentence
  bool adult_only = false;      // the age sentence
  bool confirm_button = false;  // and the video waits for the confirmation
};

// Four cases: a refused video is always hidden, with both sentences, plus the button for a
// logged-in unconfirmed visitor; a non-adult video, or any video for a confirmed login, is shown;
// an adult video for a guest gets both sentences; for an unconfirmed login, the age sentence and
// the button.
View view_of(const Video& v, const Visitor& who) {
  const bool logged_in = !who.account.empty();
  if (v.refused) return {false, true, true, logged_in && !who.confirmed};
  if (!v.adult || (logged_in && who.confirmed)) return {true, false, false, false};
  if (!logged_in) return {false, true, true, false};
  return {false, false, true, true};
}

// The thumbnail the page announces; the site's player turns it into the media address. Its
// number (0..5) varies per video, and some videos name the high-quality variant.
std::string og_image(const Video& v) {
  // Example: h = 20 gives 20 % 6 = 2 and 20 / 6 % 3 = 0, so "<id>_2.jpg_hq.jpg"; h = 7 gives 1 and
  // 1, so just "<id>_1.jpg".
  const std::uint32_t h = stable_hash(v.id);
  return site_url("tarvik") + "/thumbs/media/" + v.id + "_" + std::to_string(h % 6) + ".jpg" +
         (h / 6 % 3 == 0 ? "_hq.jpg" : "");
}

std::string details(const Catalog& catalog, const Video& v) {
  // The uploader name goes in unescaped; uploader() yields only ASCII letters, digits and "_".
  const std::string user = uploader(v);
  std::string out = "<table class='vDetails'>\n";
  out += "<tr><td>Eingestellt am: </td><td>" + date_dotted(upload_date(v)) + "</td></tr>\n";
  out += "<tr><td>Eingestellt von: </td><td><a href='/user/" + user + "' title=''>" + user +
         "</a></td></tr>\n";
  out += "<tr><td>Beschreibung: </td><td>" + html_escape_ascii(description(catalog, v)) +
         "</td></tr>\n";
  out += "<tr><td>Stichwörter: </td><td>";
  for (const std::string& tag : tags(catalog, v)) {
    // Each tag is percent-encoded for the link address and escaped, non-ASCII as references, for
    // the visible text.
    out += "<a href='/tag/" + percent_encode(tag) +
           "'><img src='/img/m_tag.gif' class='ico' alt=''/>" + html_escape_ascii(tag) + "</a> ";
  }
  out += "</td></tr>\n</table>\n";
  return out;
}

std::string user_box(const Video& v, const Visitor& who) {
  if (!who.account.empty()) {
    return "<div id='userBox'>Eingeloggt als <b>" + who.account +
           "</b> | <a href='/logout.php'>Logout</a></div>\n";
  }
  // The guest form posts back to this same watch page, where watch() reads login_username and
  // login_password.
  return "<div id='userBox'><form method='post' action='/watch/" + v.id + "'>\n" +
         "<input type='hidden' name='mv_login_box' value='login_user' />\n"
         "<input type='hidden' name='action' value='login_user' />\n"
         "<input type='text' name='login_username' value='' />\n"
         "<input type='password' name='login_password' value='' />\n"
         "<input type='submit' name='submit' value='login' />\n</form></div>\n";
}

std::string page(const Catalog& catalog, const Video& v, const Visitor& who, bool login_error) {
  const View view = view_of(v, who);
  const std::string title = html_escape_ascii(v.title);
  std::string out = "<!DOCTYPE html>\n<html><head>\n";
  out += "<meta http-equiv='Content-Type' content='text/html; charset=utf-8' />\n";
  out += "<title>" + title + " - Tarvik</title>\n";
  out += "<meta property='og:title' content='" + title + " - Tarvik' />\n";
  out += "<meta name='title' content='" + title + "' />\n";
  if (view.video) {
    out += "<meta property='og:image' content='" + og_image(v) + "' />\n";
    out += "<link rel='image_src' href='" + thumb_url(v) + "' />\n";
  }
  out += "</head>\n<body>\n" + user_box(v, who);
  if (login_error) out += "<div class='loginError'> Dein Login war nicht korrekt </div>\n";
  out += "<h1>" + title + "</h1>\n";
  if (view.video) {
    out += "<div id='player'><embed src='/img/tvplayer.swf' flashvars='vid=" + v.id +
           "' /></div>\n" + details(catalog, v);
  }
  if (view.reported) out += "<p class='warning'>" + std::string(kReported) + "</p>\n";
  if (view.adult_only) out += "<p class='warning'>" + std::string(kAdultOnly) + "</p>\n";
  if (view.confirm_button) {
    out +=
        "<form method='get' action='/iframe.php'>\n"
        "<input type='hidden' name='action' value='adult_accept' />\n"
        "<input type='hidden' name='do' value='true' />\n"
        "<input type='submit' value='&nbsp; Bestätigen &nbsp;' />\n</form>\n";
  }
  out += "</body></html>\n";
  return out;
}

std::string short_page(std::string_view text) {
  return "<!DOCTYPE html>\n<html><head><meta charset='utf-8' "
         "/><title>Tarvik</title></head>\n<body><p>" +
         std::string(text) + "</p></body></html>\n";
}

// Looks up the id after "/watch/" on this site only; an unknown id returns false for a 404. A POST
// logs in before the page is built, so the same response already shows the logged-in view.
bool watch(SiteContext& site, const httplib::Request& req, httplib::Response& res) {
  const Video* v = site_video(site.catalog, "tarvik", segment_after(raw_path(req), "/watch/"));
  if (!v) return false;
  Visitor who = visitor_of(req);
  bool login_error = false;
  if (req.method == "POST") {
    const std::string user = form_field(req.body, "login_username");
    // The counter is incremented before the comparison, so the 1st and 2nd posts for this account
    // in a server run get an empty body and set no cookie; the 3rd and later go on normally.
    if (user == kFlakyAccount && ++site.flaky_login_posts <= kFlakyFailures) {
      res.set_content("", kHtml);
      return true;
    }
    if (good_account(user, form_field(req.body, "login_password"))) {
      who.account = user;
      // A tv_adult cookie already in the request counts for the fresh login, so a visitor who
      // confirmed before needs no second confirmation.
      who.confirmed = cookie(req, kAdultCookie) == "1";
      set_cookie(res, kLoginCookie, user);
      set_cookie(res, kPendingCookie, v->id);
    } else {
      login_error = true;
    }
  }
  // Whenever the page offers the button, the video is recorded as pending so adult_accept knows
  // which page to show afterwards.
  if (view_of(*v, who).confirm_button) set_cookie(res, kPendingCookie, v->id);
  res.set_content(page(site.catalog, *v, who, login_error), kHtml);
  return true;
}

// The confirmation: with a login it is noted, and the waiting video is shown as confirmed.
void adult_accept(SiteContext& site, const httplib::Request& req, httplib::Response& res) {
  // Without a valid login the confirmation is refused and no cookie is set.
  Visitor who = visitor_of(req);
  if (who.account.empty()) {
    res.set_content(short_page("Bitte logge Dich zuerst ein."), kHtml);
    return;
  }
  who.confirmed = true;
  set_cookie(res, kAdultCookie, "1");
  // The pending id comes from the request, not from this response; an id not found on tarvik gives
  // the short "ok" page. The cookie is not cleared, so a later confirmation shows the same video
  // again.
  const Video* pending = site_video(site.catalog, "tarvik", cookie(req, kPendingCookie));
  res.set_content(pending ? page(site.catalog, *pending, who, false) : short_page("ok"), kHtml);
}

}  // namespace

bool serve_tarvik_pages(SiteContext& site, const httplib::Request& req, httplib::Response& res) {
  const std::string_view path = raw_path(req);
  // Seven characters, the length of "/watch/"; only watch pages accept POST, for the login form.
  if (path.substr(0, 7) == "/watch/") {
    if (req.method != "GET" && req.method != "HEAD" && req.method != "POST") return false;
    return watch(site, req, res);
  }
  if (req.method != "GET" && req.method != "HEAD") return false;
  // Both query fields must match exactly as the confirmation form sends them.
  if (path == "/iframe.php" && form_field(raw_query(req), "action") == "adult_accept" &&
      form_field(raw_query(req), "do") == "true") {
    adult_accept(site, req, res);
    return true;
  }
  if (path == "/logout.php") {
    // Logout clears all three cookies whether or not anyone was logged in.
    for (const char* name : {kLoginCookie, kAdultCookie, kPendingCookie}) clear_cookie(res, name);
    res.set_content(short_page("Du bist jetzt ausgeloggt."), kHtml);
    return true;
  }
  return false;
}

}  // namespace qv::web
