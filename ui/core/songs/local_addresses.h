// The addresses of the page server on 127.0.0.1 and what the browser does with them: three ask
// the server for a song page and one for a song's cover, five are handled by the program itself
// when the browser is about to load them (the buttons of the pages). The server's port is 3050
// unless that was taken (another user's program, or any other), so every address is made for
// the port the server has.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/core/songs/song_map.h"

namespace qv::ui {

// The page server's port when it is free.
inline constexpr uint16_t kPageServerPort = 3050;

// "http://127.0.0.1:" + port + "/".
std::u16string page_server_address(uint16_t port);

// The page server's address + "?loadsong=", "?topresult=", "?songinfo=" or "?progress=" (the
// loading page's frame) + id.
std::u16string page_address(uint16_t port, PageKind kind, int entry_id);
// "/?play=" + n, "/?cover=" + id and "/?progress=" + id: addresses the pages hold, on their own
// server.
std::u16string play_address(int version);
std::u16string cover_address(int entry_id);
std::u16string progress_address(int entry_id);

struct PageRequest {
  PageKind kind = PageKind::none;  // none for a cover
  bool cover = false;
  int entry_id = 0;  // 0 when the value is no identifier
};

// What an HTTP request asks for: a "GET" whose first line holds "?", and in the text after it
// (up to the next space) the first non-empty value of "loadsong", "topresult", "songinfo" or
// "progress" (a page), else of "cover" (the song's cover). Nothing for anything else.
std::optional<PageRequest> read_page_request(std::u16string_view request);

// Whether a request comes from the program's own browser showing its own pages, the only one
// the page server answers. It names the page server by its own address ("Host" is "127.0.0.1:"
// or "localhost:" + its port, so a name that merely resolves to this machine does not do), and
// says nothing of another origin: an "Origin" header, when there is one, is the page server's,
// and "Sec-Fetch-Site", when there is one, is "none" (the program itself navigated) or
// "same-origin". A page of another site can so neither read a song page nor have one built.
bool from_own_pages(std::u16string_view request, uint16_t port);

// Whether the embedded browser may fetch url at all: an address of the page server itself
// ("http://127.0.0.1:" + port, then "/" or the end) or a data: address, nothing else. So no page,
// cover or markup can make it connect anywhere: what the pages show from outside the program
// fetched itself.
bool browser_may_fetch(std::u16string_view url, uint16_t port);

enum class BrowserAction { load, back, top_link, top_buy, quaverly, play, stop };

struct BrowserAddress {
  BrowserAction action = BrowserAction::load;
  int version = 0;  // play: the version asked for (0 when no number follows)
};

// What an address the browser is about to load means: the page server's address (on port) +
// "?back", "?toplink", "?topbuy", "?quaverly" and "?stop" compared whole, "?play=" found
// anywhere; any other address is loaded.
BrowserAddress browser_address(std::u16string_view url, uint16_t port);

// The store's search for the song: its German page when the language code is "de", begins or
// ends with "de", else the international one. The query is percent-encoded.
std::u16string store_search_address(std::u16string_view language, std::u16string_view artist,
                                    std::u16string_view title);

// The product site's page of a song: its names as the values of "artist" and "title".
std::u16string product_page_address(std::u16string_view artist, std::u16string_view title);

}  // namespace qv::ui
