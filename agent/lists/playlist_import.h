// Job "20": the songs a web page lists, as a JSON track list. A playlist of the corvan site is
// read from the site's playlist feed; any other page (or a corvan page without a playlist) is
// read as a generic page, whose song titles are found by a pattern learned from the page.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/inet/qinet.h"

namespace qv::agent {

// The corvan site's data host and the namespace of its feed's playlist element.
inline constexpr std::u16string_view kCorvanFeedPrefix =
    u"http://gdata.corvan.example/feeds/api/playlists/";
inline constexpr std::u16string_view kPlaylistIdEnd = u"</cv:playlistId>";

// A page's body as UTF-8 text, or nothing when the download got no byte.
using FetchText = std::function<std::optional<std::u16string>(std::u16string_view url)>;

// The playlist id of a corvan address ("list=" or "playlists/" up to "&"); empty when none.
std::u16string corvan_playlist_id(std::u16string_view url);

// The entry titles of a feed text (a control character in one made a space); nothing when the
// feed holds no entry at all.
std::optional<std::vector<std::u16string>> feed_titles(std::u16string_view feed);

// The song titles of a generic page: the title attributes cleaned up, then, with more than five
// "artist - title" attributes, every such attribute; otherwise the markers around " - " that
// occur most often in the page, learned from the page itself. A control character in a title
// is made a space.
std::vector<std::u16string> page_titles(std::u16string_view page);

// Job "20" for the address: the JSON track list, empty when the address is empty or nothing
// could be fetched.
std::u16string import_playlist(std::u16string_view url, const FetchText& fetch);
std::u16string run_playlist_import_job(std::u16string_view url, qinet* session);

}  // namespace qv::agent
