// The Last.fm web API calls: top tracks, track search and track information.
#pragma once

#include <string>
#include <string_view>

#include "platform/inet/qinet.h"

namespace qv::ui {

inline constexpr std::u16string_view kLastFmApiKey = u"1c1c4f38f8d06a1b67b3b1f4c3e06c53";

enum class SearchKind { chart, track };

// The chart for a text that, lower-cased, contains "charts" or "top tracks"; else a track search.
SearchKind search_kind(std::u16string_view text);

// Pages asked for: 2 of the chart, 3 of a track search.
int page_count(SearchKind kind);

// Addresses on api_base (scheme and host, no trailing "/").
std::u16string chart_url(std::u16string_view api_base, int page);
std::u16string search_url(std::u16string_view api_base, std::u16string_view text, int page);
std::u16string track_info_url(std::u16string_view api_base, std::u16string_view artist,
                              std::u16string_view title);
std::u16string page_url(std::u16string_view api_base, SearchKind kind, std::u16string_view text,
                        int page);

// The text after the first "<duration>" up to the next "</", as Last.fm gives it, with every
// control character made a space (it goes into the agent's job text).
std::u16string duration_in_reply(std::u16string_view reply);

// The track's duration from the track information; empty when nothing came back.
std::u16string track_duration(qinet* session, std::u16string_view api_base,
                              std::u16string_view artist, std::u16string_view title);

// The body of url on the session, read into a fresh record of the usual size; empty when
// nothing came back.
std::string download_bytes(qinet* session, std::u16string_view url);

// The same body as text (UTF-8 decoded).
std::u16string download_text(qinet* session, std::u16string_view url);

}  // namespace qv::ui
