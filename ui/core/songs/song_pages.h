// The song pages the embedded browser shows, built from four HTML templates with placeholders
// ("#artist#", "#title#", ...), and the page server's reply around them: a fixed header in the
// 8-bit code page, then the page in UTF-16LE. The pages: loading, top result, version list, and
// no video found.
//
// Every version shows its whole title (the page cuts it after two lines), the site it is on
// (from its address: site_name) and its length; the top result among them is marked, and so is
// an audio upload.
//
// Everything put into a page is HTML-escaped, and each value goes in once: a value that looks
// like a placeholder stays as it is. Addresses other than http and https never reach a page, and
// nothing on a page makes the browser fetch anything from anywhere but the page server: the
// song's cover comes from there too (cover_reply), and the pictures are data: addresses.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/core/songs/song_map.h"

namespace qv::ui {

// The page server's reply header; "#len#" becomes the page's byte length. It lets no other
// origin read a page (the pages are the embedded browser's own).
inline constexpr std::string_view kReplyHeader =
    "HTTP/1.1 200 OK\r\n"
    "Date: Wed, 07 Aug 1996 11:15:43 GMT\r\n"
    "Server: Zuzozi Vid Urizev 0.2b\r\n"
    "Content-Type: text/html; charset=UTF-16\r\n"
    "Content-Length: #len#\r\n";

struct PageInput {
  std::u16string artist;
  std::u16string title;
  int cover_entry = 0;        // the entry whose cover the page server has; 0 for none
  std::u16string back_image;  // picture addresses (see picture_address)
  std::u16string load_image;
  VersionList versions;
  int entry_id = 0;             // the loading page's progress frame asks for it
  bool stopped = false;         // the user stopped the search (the no-video page says so)
  std::u16string agent_failure;  // why the agent could not start (the agent-failed page)
  std::u16string notice;         // a word at the top of the page; empty for none
};

// The template a request for a page of this kind is answered with: the loading and top-result
// pages while the list is not final, the version list otherwise (and always for it); the
// no-video and agent-failed pages for them.
PageKind template_for(PageKind requested, bool list_final);

// The page of that template for the input, its texts in the user's language.
std::u16string build_page(PageKind template_kind, const PageInput& input);

// The slots of the versions a version list shows, in its order: the top result first (the
// first version whose address is the top result's), then the others as they came; versions
// without a title are left out.
std::vector<int> version_order(const VersionList& versions);

// The loading page's frame: what the agent is doing (sites searched, candidates checked), asked
// again every second until the agent has ended.
std::u16string progress_page(const AgentState& agent, bool ended);

// The header (with the page's length in bytes as UTF-16), an empty line, and the page in
// UTF-16LE without a byte-order mark.
std::string page_reply(std::u16string_view page);

// The reply with a song's cover: a PNG picture, which the program made itself from the pixels
// it decoded (so the browser never reads a picture from outside).
std::string cover_reply(std::string_view png);

// A picture of the data folder as a page shows it: a "data:" address holding the file's bytes
// (a page from the page server may not show file: addresses); empty when the file is missing.
std::u16string picture_address(const std::string& path);
// Such an address for the bytes of a picture of that type ("image/png").
std::u16string data_address(std::string_view type, std::string_view bytes);

// Text for a page: & < > " ' written as character references.
std::u16string html_escaped(std::u16string_view text);

// Whether the address is http or https (any letter case); only those go into pages and to the
// web browser.
bool is_web_address(std::u16string_view address);

// A version title as the list shows it: double quotes as left quotation marks.
std::u16string full_list_title(std::u16string_view title);

// The name of the site an address is on: the host's name below its top-level domain (below
// "co", "com", "net", "org", "ac", "gov" or "edu" when that comes next), first letter upper-case:
// "http://www.lunbi.example/videos/x/" is on "Lunbi". Empty when the address has no host name.
std::u16string site_name(std::u16string_view address);

// Whether a video title says it is an audio upload: the word "audio" in it, any letter case.
bool is_audio_upload(std::u16string_view title);

// Seconds as two-digit minutes, a colon and two-digit seconds ("01:15").
std::u16string duration_text(int seconds);

// The page template of that kind as stored in the program (UTF-8).
std::string_view page_template(PageKind kind);

}  // namespace qv::ui
