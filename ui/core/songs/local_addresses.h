// The addresses of the page server on 127.0.0.1:3050 and what the browser does with them: three
// ask the server for a song page, five are handled by the program itself when the browser is
// about to load them (the buttons of the pages).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ui/core/songs/song_map.h"

namespace qv::ui {

inline constexpr std::u16string_view kPageServerAddress = u"http://127.0.0.1:3050/";

// "?loadsong=", "?topresult=", "?songinfo=" or "?progress=" (the loading page's frame) + id.
std::u16string page_address(PageKind kind, int entry_id);
// "?play=" + n.
std::u16string play_address(int version);

struct PageRequest {
  PageKind kind = PageKind::none;
  int entry_id = 0;  // 0 when the value is no identifier
};

// The page an HTTP request asks for: a "GET" whose first line holds "?", and in the text after
// it (up to the next space) the first non-empty value of "loadsong", "topresult", "songinfo"
// or "progress".
// Nothing for anything else.
std::optional<PageRequest> read_page_request(std::u16string_view request);

// Whether a request comes from the program's own browser showing its own pages, the only one
// the page server answers. It names the page server by its own address ("Host" is
// "127.0.0.1:3050" or "localhost:3050", so a name that merely resolves to this machine does not
// do), and says nothing of another origin: an "Origin" header, when there is one, is the page
// server's, and "Sec-Fetch-Site", when there is one, is "none" (the program itself navigated)
// or "same-origin". A page of another site can so neither read a song page nor have one built.
bool from_own_pages(std::u16string_view request);

enum class BrowserAction { load, back, top_link, top_buy, quaverly, play, stop };

struct BrowserAddress {
  BrowserAction action = BrowserAction::load;
  int version = 0;  // play: the version asked for (0 when no number follows)
};

// What an address the browser is about to load means: "?back", "?toplink", "?topbuy",
// "?quaverly" and "?stop" compared whole, "?play=" found anywhere; any other address is loaded.
BrowserAddress browser_address(std::u16string_view url);

// The store's search for the song: its German page when the language code is "de", begins or
// ends with "de", else the international one. The query is percent-encoded.
std::u16string store_search_address(std::u16string_view language, std::u16string_view artist,
                                    std::u16string_view title);

// The product site's page of a song: its names as the values of "artist" and "title".
std::u16string product_page_address(std::u16string_view artist, std::u16string_view title);

}  // namespace qv::ui
