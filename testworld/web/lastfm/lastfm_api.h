// The Last.fm web API as the sandbox web plays it for host ws.audioscrobbler.com, from the
// catalog's songs: the chart of top tracks (all songs in catalog order, kChartPageSize a page),
// the track search (songs whose artist and title hold every word of the query, any letter case,
// kSearchPageSize a page, so that the three pages the desktop program asks for show with a
// small catalog), the track information (duration in milliseconds), and the cover pictures.
//
// Covers go by the song's place in the catalog (cover_kind): PNG, JPEG, a broken PNG, or no
// small picture at all. A track lists its cover in the sizes Last.fm has: small (34 pixels, but
// for the tracks without one), medium (64), large (174) and extralarge (300).
#pragma once

#include <httplib.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "testworld/web/catalog.h"

namespace qv::web {

inline constexpr std::string_view kLastFmApiHost = "ws.audioscrobbler.com";
// The API key registered for the desktop program; other keys are refused (error 10).
inline constexpr std::string_view kLastFmApiKey = "1c1c4f38f8d06a1b67b3b1f4c3e06c53";
inline constexpr int kChartPageSize = 20;
inline constexpr int kSearchPageSize = 4;

enum class CoverKind { png, jpeg, broken, none };

// Songs 0, 2 (mod 6): PNG; 1, 3: JPEG; 4: a broken PNG; 5: no small picture (a medium one only).
CoverKind cover_kind(std::size_t song_index);

// The small (34 px) cover address of a song; empty for CoverKind::none.
std::string small_cover_url(const Catalog& catalog, std::size_t song_index);

// A SiteHandler for ws.audioscrobbler.com: "/2.0/" (also "/2.0//2.0/") with method
// chart.gettoptracks, track.search or track.getInfo, and "/serve/<side>s/<song id>.<png|jpg>".
bool serve_lastfm(const Catalog& catalog, const httplib::Request& req, httplib::Response& res);

}  // namespace qv::web
