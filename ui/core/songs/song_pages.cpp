/*
 * Builds the HTML song pages from templates embedded at build time. Each template is filled by
 * replacing "#name#" placeholders with HTML-escaped values. The version list also repeats the
 * snippet between its list markers once per version, and the progress frame is built separately
 * and refreshes itself. The same file wraps finished pages and PNG covers in raw HTTP replies. It
 * also turns files and bytes into base64 data addresses and derives the labels the pages show: a
 * site's name, an audio mark and a duration.
 */
#include "ui/core/songs/song_pages.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <vector>

#include "platform/address/outside_address.h"
#include "platform/text/encoding.h"
#include "platform/text/lowercase.h"
#include "ui/core/songs/local_addresses.h"
#include "ui/core/text/phrases.h"

// The templates, embedded from ui/pages/*.html at build time.
namespace qv::ui::templates {
extern const std::string_view kLoading;
extern const std::string_view kTopResult;
extern const std::string_view kVersionList;
extern const std::string_view kNoVideo;
extern const std::string_view kProgress;
extern const std::string_view kNoteImage;
}  // namespace qv::ui::templates

namespace qv::ui {
namespace {

using Values = std::map<std::u16string, std::u16string, std::less<>>;

// Named apart because progress_page fills the same placeholder on its own, without the table
// below.
constexpr Phrase kProgressTitle = QV_PHRASE("Page", "What the video finder is doing");

// The texts of the pages, each at its placeholder ("#t_play#").
struct PageText {
  std::u16string_view placeholder;
  Phrase phrase;
};
// build_page adds every entry to its values under the placeholder, translated and escaped.
constexpr PageText kPageTexts[] = {
    {u"t_back", QV_PHRASE("Page", "Back")},
    {u"t_back_hint", QV_PHRASE("Page", "Back to the song list")},
    {u"t_cover_hint", QV_PHRASE("Page", "This song on the Quaverly website")},
    {u"t_more", QV_PHRASE("Page", "More about this song:")},
    {u"t_website_hint", QV_PHRASE("Page", "Opens the Quaverly website in your web browser")},
    {u"t_top_label", QV_PHRASE("Page", "Top-Result:")},
    {u"t_play", QV_PHRASE("Page", "Play Video")},
    {u"t_buy", QV_PHRASE("Page", "Buy Song")},
    {u"t_buy_hint", QV_PHRASE("Page", "Search the song in the store")},
    {u"t_loading", QV_PHRASE("Page", "Loading")},
    {u"t_looking", QV_PHRASE("Page", "Looking for videos…")},
    {u"t_looking_more", QV_PHRASE("Page", "Looking for more versions…")},
    {u"t_stop", QV_PHRASE("Page", "Stop")},
    {u"t_stop_hint", QV_PHRASE("Page", "Stop looking and show what was found so far")},
    {u"t_progress_title", kProgressTitle},
    {u"t_versions", QV_PHRASE("Page", "Versions")},
    {u"t_top_mark", QV_PHRASE("Page", "Top result")},
    {u"t_audio_mark", QV_PHRASE("Page", "audio only")},
};

constexpr Phrase kNoVideoFound = QV_PHRASE("Page", "No video found for this song");
constexpr Phrase kNoVideoPlays =
    QV_PHRASE("Page", "None of the video sites has one that plays as this song.");
constexpr Phrase kStoppedBeforeVideo =
    QV_PHRASE("Page", "The search was stopped before a video was found.");
constexpr Phrase kAgentFailed = QV_PHRASE("Page", "The video finder could not be started: %1");
constexpr Phrase kAgentFailedDetail = QV_PHRASE(
    "Page", "Quaverly links its programs into its data folder at every start: starting Quaverly "
            "again may mend this.");
constexpr Phrase kStarting = QV_PHRASE("Page", "Starting the video finder…");
constexpr Phrase kSitesSearched = QV_PHRASE("Page", "%1 of %2 sites searched");
constexpr Phrase kCandidateChecked = QV_PHRASE("Page", "%n candidate checked");
constexpr Phrase kCandidatesChecked = QV_PHRASE("Page", "%n candidates checked");

// These mark the snippet in the version-list template that is repeated once per version.
constexpr std::u16string_view kListStart = u"#liststart#";
constexpr std::u16string_view kListEnd = u"#listend#";
constexpr std::u16string_view kNewItem = u"#newitem#";

// Every "#name#" of a known name replaced by its value in one pass: inserted values are not
// looked at again.
std::u16string filled(std::u16string_view text, const Values& values) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const size_t mark = text.find(u'#', i);
    if (mark == std::u16string_view::npos) break;
    out.append(text.substr(i, mark - i));
    const size_t close = text.find(u'#', mark + 1);
    const auto value = close == std::u16string_view::npos
                           ? values.end()
                           : values.find(text.substr(mark + 1, close - mark - 1));
    if (value != values.end()) {
      out += value->second;
      i = close + 1;
    } else {
      out += u'#';
      i = mark + 1;
    }
  }
  out.append(text.substr(std::min(i, text.size())));
  return out;
}

std::u16string number(long long n) {
  return text::from_ansi(std::to_string(n));
}

// Anything that is not an http or https address becomes empty, so the page gets no link from it.
std::u16string web_address_or_nothing(std::u16string_view address) {
  return is_web_address(address) ? html_escaped(address) : std::u16string();
}

// The page's own picture (a note), shown where the song's cover does not load.
const std::u16string& note_image() {
  // Encoded once and then kept for the rest of the run.
  static const std::u16string address = data_address("image/png", templates::kNoteImage);
  return address;
}

// Letters and digits end a word; anything beyond ASCII counts as a letter too.
bool is_word_character(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
         c >= 0x80;
}

// The classes of a version in the list: "top" for the top result, "audio" for an audio upload.
std::u16string version_marks(const Version& version, const Version& top_result) {
  std::u16string marks;
  if (!version.address.empty() && version.address == top_result.address) marks = u"top";
  if (is_audio_upload(version.title)) marks += marks.empty() ? u"audio" : u" audio";
  return marks;
}

// Each group of three bytes gives four digits, and a short final group is padded with '='. For the
// single byte 'M' (0x4D), the group is 0x4D0000 and the result is "TQ==".
std::string base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    uint32_t group = 0;
    for (size_t k = 0; k < 3; ++k) {
      group = (group << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0);
    }
    for (size_t k = 0; k < 4; ++k) {
      out += k <= n ? kDigits[(group >> (18 - 6 * k)) & 0x3F] : '=';
    }
  }
  return out;
}

// path is taken by value, so lowercasing it leaves the caller's string alone.
bool ends_with_lower(std::string path, std::string_view suffix) {
  for (char& c : path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return path.ends_with(suffix);
}

}  // namespace

// The failure pages are kept as asked. A final list, or a list asked for, gives the list. A top
// result stays a top result. Anything else (none, loading, progress) becomes the loading page. For
// example, a top_result request with a final list gives version_list.
PageKind template_for(PageKind requested, bool list_final) {
  if (requested == PageKind::no_video || requested == PageKind::agent_failed) return requested;
  if (list_final || requested == PageKind::version_list) return PageKind::version_list;
  return requested == PageKind::top_result ? PageKind::top_result : PageKind::loading;
}

std::u16string build_page(PageKind template_kind, const PageInput& input) {
  // All values except the list items live in one map. The failure texts depend on the template
  // kind and on stopped, and the top-result values are added only for the top-result and list
  // pages.
  const std::u16string page = text::utf8_to_utf16(page_template(template_kind));
  Values values{
      {u"songname", html_escaped(input.artist + u" - " + input.title)},
      {u"title", html_escaped(input.title)},
      {u"artist", html_escaped(input.artist)},
      {u"backimg", html_escaped(input.back_image)},
      {u"loadimg", html_escaped(input.load_image)},
      {u"coverimg", input.cover_entry > 0 ? cover_address(input.cover_entry) : u""},
      {u"noteimg", html_escaped(note_image())},
      {u"lang", html_escaped(text_language())},
      {u"notice", html_escaped(input.notice)},
      {u"progressaddress", progress_address(input.entry_id)},
  };
  for (const PageText& text : kPageTexts) {
    // emplace keeps a value that is already set, so a table entry never replaces one of the page's
    // own values.
    values.emplace(std::u16string(text.placeholder), html_escaped(translated(text.phrase)));
  }
  if (template_kind == PageKind::agent_failed) {
    values.emplace(u"t_nothing", html_escaped(translated(kAgentFailed, {input.agent_failure})));
    values.emplace(u"t_nothing_detail", html_escaped(translated(kAgentFailedDetail)));
  } else {
    values.emplace(u"t_nothing", html_escaped(translated(kNoVideoFound)));
    values.emplace(u"t_nothing_detail",
                   html_escaped(translated(input.stopped ? kStoppedBeforeVideo : kNoVideoPlays)));
  }
  if (template_kind == PageKind::top_result || template_kind == PageKind::version_list) {
    const std::u16string& top = input.versions.top_result().address;
    values.emplace(u"topresult", web_address_or_nothing(top));
    values.emplace(u"topsite", html_escaped(is_web_address(top) ? site_name(top) : u""));
  }
  if (template_kind != PageKind::version_list) return filled(page, values);

  const size_t start = page.find(kListStart);
  const size_t end = page.find(kListEnd, start);
  // Without both markers the whole template is filled with no list in it.
  if (start == std::u16string::npos || end == std::u16string::npos) return filled(page, values);
  std::u16string item = page.substr(start + kListStart.size(), end - start - kListStart.size());
  if (const size_t at = item.find(kNewItem); at != std::u16string::npos) {
    item.erase(at, kNewItem.size());
  }
  // The item's own texts ("Top result") first; its placeholders are no names of the page's.
  item = filled(item, values);
  std::u16string items;
  // A value filled in one version's item is not scanned again, because filled makes a single pass.
  for (int n : version_order(input.versions)) {
    const Version& version = input.versions.slot[static_cast<size_t>(n)];
    const std::u16string full = html_escaped(full_list_title(version.title));
    items += filled(item, {
                              {u"linktitle", full},
                              {u"linktitlefull", full},
                              {u"ypos", number((n - 1) * 30 + 120) + u"px"},
                              {u"playversion", play_address(n)},
                              {u"duration", duration_text(version.seconds)},
                              {u"site", html_escaped(site_name(version.address))},
                              {u"mark", version_marks(version, input.versions.top_result())},
                          });
  }
  // The text outside the markers is filled on its own, so the item template itself never appears
  // in the reply.
  return filled(page.substr(0, start), values) + items +
         filled(page.substr(end + kListEnd.size()), values);
}

// Slots without a title are skipped. Example: with slot addresses A, B, T and top result T, the
// order is 3, 1, 2. If slots 1 and 3 both hold T, slot 1 heads the list and slot 3 stays in place,
// giving 1, 2, 3.
std::vector<int> version_order(const VersionList& versions) {
  std::vector<int> order;
  // Guards the array against a count above the number of slots.
  const int count = std::min(versions.count, kVersionSlots);
  const std::u16string& top = versions.top_result().address;
  for (int n = 1; n < count; ++n) {
    const Version& version = versions.slot[static_cast<size_t>(n)];
    if (version.title.empty()) continue;
    // The first version that is the top result heads the list.
    const bool heads = !top.empty() && version.address == top &&
                       (order.empty() ||
                        versions.slot[static_cast<size_t>(order.front())].address != top);
    if (heads) {
      order.insert(order.begin(), n);
    } else {
      order.push_back(n);
    }
  }
  return order;
}

std::u16string progress_page(const AgentState& agent, bool ended) {
  const std::u16string page = text::utf8_to_utf16(templates::kProgress);
  const AgentProgress& progress = agent.progress;
  std::u16string doing;
  // With no sites and no candidates reported yet, it shows the starting text. Otherwise it reads,
  // for example, "2 of 5 sites searched · 1 candidate checked", choosing the singular only for
  // exactly one.
  if (progress.sites == 0 && progress.candidates_checked == 0) {
    doing = translated(kStarting);
  } else {
    doing = translated(kSitesSearched, {number(progress.sites_searched), number(progress.sites)}) +
            u" · " +
            translated(progress.candidates_checked == 1 ? kCandidateChecked : kCandidatesChecked,
                       progress.candidates_checked);
  }
  Values values{
      {u"lang", html_escaped(text_language())},
      {u"t_progress_title", html_escaped(translated(kProgressTitle))},
      {u"doing", html_escaped(doing)},
      // It asks again every second while the agent works; nothing more once it has ended.
      {u"refresh", ended ? u"" : u"<meta http-equiv=\"refresh\" content=\"1\">\n"},
  };
  return filled(page, values);
}

std::string page_reply(std::u16string_view page) {
  // kReplyHeader must hold "#len#", because replace throws std::out_of_range at npos. The body is
  // UTF-16LE, two bytes per code unit, so a 100-unit page gets a length of 200. The appended
  // "\r\n" ends the header.
  std::string header(kReplyHeader);
  header.replace(header.find("#len#"), 5, std::to_string(page.size() * 2));
  header += "\r\n";
  return header + text::to_utf16le(page);  // plain ASCII: the same bytes in the 8-bit code page
}

// The body is sent unchanged, and Content-Length is its byte count.
std::string cover_reply(std::string_view png) {
  return "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
         std::to_string(png.size()) + "\r\n\r\n" + std::string(png);
}

// An unreadable or empty file gives an empty address. The type is chosen from the extension,
// whatever its letter case.
std::u16string picture_address(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return {};
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (bytes.empty()) return {};
  const char* type = ends_with_lower(path, ".png")   ? "image/png"
                     : ends_with_lower(path, ".gif") ? "image/gif"
                                                     : "application/octet-stream";
  return data_address(type, bytes);
}

std::u16string data_address(std::string_view type, std::string_view bytes) {
  return text::from_ansi("data:" + std::string(type) + ";base64," + base64(bytes));
}

std::u16string site_name(std::u16string_view address) {
  const std::optional<address::WebAddress> web =
      address::parse_web_address(text::utf16_to_utf8(address));
  if (!web) return {};
  const std::u16string host = text::utf8_to_utf16(web->host);
  if (host.find(u':') != std::u16string::npos) return host;  // an IPv6 number names no site
  std::vector<std::u16string> labels;
  // Running to host.size() takes the last label. Empty labels, from leading, trailing or doubled
  // dots, are not kept, so the label picked below is never empty.
  for (size_t start = 0; start <= host.size();) {
    const size_t dot = std::min(host.find(u'.', start), host.size());
    if (dot > start) labels.emplace_back(host.substr(start, dot - start));
    start = dot + 1;
  }
  if (labels.empty()) return {};
  if (std::all_of(host.begin(), host.end(), [](char16_t c) { return c == u'.' || (c >= u'0' && c <= u'9'); })) {
    return std::u16string(host);  // a numeric address names no site
  }
  size_t name = labels.size() >= 2 ? labels.size() - 2 : 0;
  static constexpr std::u16string_view kSecondLevel[] = {u"co",  u"com", u"net", u"org",
                                                         u"ac",  u"gov", u"edu"};
  const std::u16string lower = text::to_lower(labels[name]);
  if (name > 0 && std::find(std::begin(kSecondLevel), std::end(kSecondLevel), lower) !=
                      std::end(kSecondLevel)) {
    --name;
  }
  std::u16string site = text::to_lower(labels[name]);
  // Only an ASCII first letter is capitalised.
  if (site[0] >= u'a' && site[0] <= u'z') site[0] = static_cast<char16_t>(site[0] - u'a' + u'A');
  return site;
}

bool is_audio_upload(std::u16string_view title) {
  const std::u16string lower = text::to_lower(title);
  constexpr std::u16string_view kWord = u"audio";
  // Every occurrence is tried, so "audiobook audio" still matches at its second occurrence.
  for (size_t at = lower.find(kWord); at != std::u16string::npos;
       at = lower.find(kWord, at + 1)) {
    const bool starts = at == 0 || !is_word_character(lower[at - 1]);
    const bool ends =
        at + kWord.size() == lower.size() || !is_word_character(lower[at + kWord.size()]);
    if (starts && ends) return true;
  }
  return false;
}

// Escapes the five characters that are special in HTML text and attribute values; everything else
// is copied as it is.
std::u16string html_escaped(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    switch (c) {
      case u'&':
        out += u"&amp;";
        break;
      case u'<':
        out += u"&lt;";
        break;
      case u'>':
        out += u"&gt;";
        break;
      case u'"':
        out += u"&quot;";
        break;
      case u'\'':
        out += u"&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool is_web_address(std::u16string_view address) {
  const std::u16string scheme = text::to_lower(address.substr(0, 8));
  return scheme.starts_with(u"http://") || scheme.starts_with(u"https://");
}

std::u16string full_list_title(std::u16string_view title) {
  std::u16string full(title);
  for (char16_t& c : full) {
    // Straight double quotes become a typographic left quote.
    if (c == u'"') c = u'\u201C';
  }
  return full;
}

std::u16string duration_text(int seconds) {
  char text[32];
  // Minutes are not wrapped into hours: 125 gives "02:05" and 3725 gives "62:05".
  std::snprintf(text, sizeof text, "%02d:%02d", seconds / 60, seconds % 60);
  return text::from_ansi(text);
}

std::string_view page_template(PageKind kind) {
  // The no-video and agent-failed pages share one template and differ only in their texts. none
  // and loading fall to the loading template.
  switch (kind) {
    case PageKind::top_result:
      return templates::kTopResult;
    case PageKind::version_list:
      return templates::kVersionList;
    case PageKind::no_video:
    case PageKind::agent_failed:
      return templates::kNoVideo;
    case PageKind::progress:
      return templates::kProgress;
    default:
      return templates::kLoading;
  }
}

}  // namespace qv::ui
