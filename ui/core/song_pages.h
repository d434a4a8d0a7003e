// The song pages the embedded browser shows, built from three HTML templates with placeholders
// ("#artist#", "#title#", ...), and the page server's reply around them: a fixed header in the
// 8-bit code page, then the page in UTF-16LE.
//
// Everything put into a page is HTML-escaped, and each value goes in once: a value that looks
// like a placeholder stays as it is. Addresses other than http and https never reach a page.
#pragma once

#include <string>
#include <string_view>

#include "ui/core/song_map.h"

namespace qv::ui {

// The page server's reply header; "#len#" becomes the page's byte length. It lets no other
// origin read a page (the pages are the embedded browser's own).
inline constexpr std::string_view kReplyHeader =
    "HTTP/1.1 200 OK\r\n"
    "Date: Wed, 07 Aug 1996 11:15:43 GMT\r\n"
    "Server: Zuzozi Vid Urizev 0.2b\r\n"
    "Content-Type: text/html; charset=UTF-16\r\n"
    "Content-Length: #len#\r\n";

// A title longer than this is shortened in the version list.
inline constexpr size_t kLongestListTitle = 25;

struct PageInput {
  std::u16string artist;
  std::u16string title;
  std::u16string cover_address;
  std::u16string back_image;  // picture addresses (see picture_address)
  std::u16string load_image;
  VersionList versions;
};

// The template a request for a page of this kind is answered with: the loading and top-result
// pages while the list is not final, the version list otherwise (and always for it).
PageKind template_for(PageKind requested, bool list_final);

// The page of that template for the input.
std::u16string build_page(PageKind template_kind, const PageInput& input);

// The header (with the page's length in bytes as UTF-16), an empty line, and the page in
// UTF-16LE without a byte-order mark.
std::string page_reply(std::u16string_view page);

// A picture of the data folder as a page shows it: a "data:" address holding the file's bytes
// (a page from the page server may not show file: addresses); empty when the file is missing.
std::u16string picture_address(const std::string& path);

// Text for a page: & < > " ' written as character references.
std::u16string html_escaped(std::u16string_view text);

// Whether the address is http or https (any letter case); only those go into pages and to the
// web browser.
bool is_web_address(std::u16string_view address);

// A version title as the list shows it: double quotes as left quotation marks, and a title of
// more than 25 characters cut to its first 23 and "..." (never inside a surrogate pair).
std::u16string full_list_title(std::u16string_view title);
std::u16string short_list_title(std::u16string_view full_title);

// Seconds as two-digit minutes, a colon and two-digit seconds ("01:15").
std::u16string duration_text(int seconds);

// The page template of that kind as stored in the program (UTF-8).
std::string_view page_template(PageKind kind);

}  // namespace qv::ui
