/*
 * Parses the test web's catalog, a text of pipe-separated lines, into songs, videos and playlists,
 * and looks up entries in it. parse_catalog reads line by line, skips blank and # lines, and sends
 * each line to the parser named by its first field. A video belongs to the nearest song line above
 * it, and a playlist may name only songs already read. The first failing line stops parsing with
 * its number in the error and leaves out partly filled. After all lines are read, each video gets
 * its position among its site's videos, and load_catalog reads a file whole and puts its path in
 * front of any error.
 */
#include "testworld/web/catalog.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>

namespace qv::web {
namespace {

// Only spaces, tabs and CRs are trimmed, and an all-blank text gives an empty view.
std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

// Always returns at least one part, each one trimmed, so "a| |b" gives "a", "", "b".
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = s.find(sep);
    parts.push_back(trim(s.substr(0, at)));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

// The whole text must be a number, so "12x" and "" fail. from_chars also takes no leading '+' or
// spaces.
template <typename T>
bool parse_number(std::string_view s, T& out) {
  if (s.empty()) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

// Maps one flag word to the bool member of Video that it sets.
struct FlagName {
  std::string_view name;
  bool Video::*member;
};
constexpr FlagName kFlags[] = {
    {"nolink", &Video::no_link},     {"vp6", &Video::vp6},
    {"notmedia", &Video::not_media}, {"adult", &Video::adult},
    {"refused", &Video::refused},    {"embed", &Video::embed},
    {"right", &Video::right},        {"lastfm", &Video::lastfm},
    {"unlisted", &Video::unlisted},  {"twice", &Video::twice},
    {"urlerror", &Video::url_error}, {"notflv", &Video::not_flv},
    {"noplayer", &Video::no_player},
};

// A site counts as known only when it appears in kSites.
bool known_site(std::string_view site) {
  return std::find(std::begin(kSites), std::end(kSites), site) != std::end(kSites);
}

// "video|kind|title|length|views|rating|kbps|stereo or mono|sites|flags"
bool parse_video(const std::vector<std::string_view>& f, std::size_t song, int number,
                 Catalog& out, std::string& why) {
  // The comma operator sets why and then yields false; every check in these parsers uses the same
  // pattern.
  if (f.size() != 10) return (why = "a video line has 10 fields"), false;
  Video v;
  v.song = song;
  v.kind = f[1];
  v.title = f[2];
  // parse_length gives -1 for a malformed length, and the check below catches it.
  v.seconds = parse_length(f[3]);
  if (v.title.empty() || v.seconds < 0) return (why = "bad title or length"), false;
  if (!parse_number(f[4], v.views) || !parse_number(f[5], v.rating) || v.rating < 0 ||
      v.rating > 100 || !parse_number(f[6], v.audio_kbps))
    return (why = "bad views, rating or bitrate"), false;
  if (f[7] != "stereo" && f[7] != "mono") return (why = "channels are stereo or mono"), false;
  v.channels = f[7] == "stereo" ? 2 : 1;
  // Flags are separated by spaces, and empty items from doubled spaces are skipped. An unknown
  // word fails the whole line.
  for (std::string_view flag : split(f[9], ' ')) {
    if (flag.empty()) continue;
    const auto known = std::find_if(std::begin(kFlags), std::end(kFlags),
                                    [&](const FlagName& k) { return k.name == flag; });
    if (known == std::end(kFlags)) return (why = "unknown flag " + std::string(flag)), false;
    v.*(known->member) = true;
  }
  const std::vector<std::string_view> sites = split(f[8], ' ');
  const auto carries = [&](std::string_view site) {
    return std::find(sites.begin(), sites.end(), site) != sites.end();
  };
  if (v.embed && !(carries("osprel") && carries("corvan")))
    return (why = "an embed video is on osprel and corvan"), false;
  if (v.right && !playable(v)) return (why = "a right video is playable media"), false;
  const Song& s = out.songs[song];
  // One id per upload; every site carrying it gets its own entry with that id plus a site
  // letter, so ids stay unique across sites.
  v.upload = s.id + "v" + std::to_string(number);
  bool any = false;
  for (std::string_view site : sites) {
    if (site.empty()) continue;
    if (!known_site(site)) return (why = "unknown site " + std::string(site)), false;
    Video copy = v;
    copy.site = site;
    // With song id s1 and the song's second video line, the upload is s1v2 and its osprel entry
    // gets the id s1v2os.
    copy.id = v.upload + std::string(1, site[0]) + std::string(1, site[1]);
    out.videos.push_back(std::move(copy));
    any = true;
  }
  // Reached when the sites field holds only blanks.
  if (!any) return (why = "a video names no site"), false;
  return true;
}

// Each video's position among the videos of its site.
void number_per_site(Catalog& catalog) {
  // Numbering starts at 0 within each site and follows catalog order.
  for (std::string_view site : kSites) {
    std::size_t n = 0;
    for (Video& v : catalog.videos)
      if (v.site == site) v.site_index = n++;
  }
}

// "song|id|artist|title|length", the length "-" when it is not known.
bool parse_song(const std::vector<std::string_view>& f, Catalog& out, std::string& why) {
  Song s;
  if (f.size() == 5) {
    // A "-" length is kept as 0 seconds.
    s = {std::string(f[1]), std::string(f[2]), std::string(f[3]),
         f[4] == "-" ? 0 : parse_length(f[4])};
    if (f[4] != "-" && s.seconds == 0) s.seconds = -1;  // a known length is never 0:00
  }
  // A wrong field count leaves s empty, and the combined check below rejects that case too.
  const bool dup =
      std::any_of(out.songs.begin(), out.songs.end(), [&](const Song& o) { return o.id == s.id; });
  if (f.size() != 5 || s.id.empty() || s.artist.empty() || s.title.empty() || s.seconds < 0 || dup)
    return (why = "a song line is song|id|artist|title|m:ss or - with a new id"), false;
  out.songs.push_back(std::move(s));
  return true;
}

bool playlist_id_ok(std::string_view id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), [](unsigned char c) {
    // Only ASCII letters, digits, '-' and '_' are allowed; the c < 0x80 test runs before isalnum.
    return c < 0x80 && (std::isalnum(c) || c == '-' || c == '_');
  });
}

// "playlist|id|name|song ids", the songs named on lines above it.
bool parse_playlist(const std::vector<std::string_view>& f, Catalog& out, std::string& why) {
  if (f.size() != 4 || !playlist_id_ok(f[1]) || f[2].empty() || find_playlist(out, f[1]))
    return (why = "a playlist line is playlist|id|name|song ids with a new id"), false;
  Playlist p{std::string(f[1]), std::string(f[2]), {}};
  // Song ids are separated by spaces and stored as indexes into songs. A song named twice is kept
  // twice.
  for (std::string_view id : split(f[3], ' ')) {
    if (id.empty()) continue;
    const auto song =
        std::find_if(out.songs.begin(), out.songs.end(), [&](const Song& s) { return s.id == id; });
    if (song == out.songs.end())
      return (why = "a playlist names songs above it, not " + std::string(id)), false;
    p.songs.push_back(static_cast<std::size_t>(song - out.songs.begin()));
  }
  out.playlists.push_back(std::move(p));
  return true;
}

// At most one right video per song.
bool one_right_video(const Catalog& catalog, std::size_t first_new, std::string& why) {
  // This runs only after parse_video succeeded, so back() is one of this line's entries. Only
  // videos from earlier lines (below first_new) are compared, because this line's own copies for
  // other sites share its song and its right flag.
  const Video& added = catalog.videos.back();
  if (!added.right) return true;
  for (std::size_t i = 0; i < first_new; ++i) {
    const Video& v = catalog.videos[i];
    if (v.song == added.song && v.right) return (why = "a song has one right video at most"), false;
  }
  return true;
}

}  // namespace

bool playable(const Video& video) {
  // Both length bounds are inclusive.
  return !video.not_media && video.seconds >= kShortestPlayable &&
         video.seconds <= kLongestPlayable;
}

// 65 seconds gives "1:05".
std::string format_length(int seconds) {
  std::string ss = std::to_string(seconds % 60);
  if (ss.size() < 2) ss.insert(0, "0");
  return std::to_string(seconds / 60) + ":" + ss;
}

int parse_length(std::string_view text) {
  const auto colon = text.find(':');
  int m = 0, s = 0;
  // Exactly two digits must follow the colon and the seconds must be at most 59, so "3:07" gives
  // 187, while "3:7", "3:60", ":07" and "-1:00" give -1.
  if (colon == std::string_view::npos || !parse_number(text.substr(0, colon), m) ||
      text.size() - colon != 3 || !parse_number(text.substr(colon + 1), s) || s > 59 || m < 0)
    return -1;
  return m * 60 + s;
}

bool parse_catalog(std::string_view text, Catalog& out, std::string& error) {
  // out is reset first, so nothing from an earlier parse survives.
  out = {};
  int line_no = 0;
  // The count restarts with each song line that parses, and it numbers the uploads in parse_video.
  int video_lines = 0;  // of the current song
  while (!text.empty()) {
    const auto eol = text.find('\n');
    const std::string_view line = trim(text.substr(0, eol));
    // A last line without a line feed is taken whole.
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    ++line_no;
    if (line.empty() || line[0] == '#') continue;
    const auto f = split(line, '|');
    std::string why;
    if (f[0] == "song") {
      if (parse_song(f, out, why)) video_lines = 0;
    } else if (f[0] == "video") {
      // The video count is taken before parsing, so one_right_video compares only against videos
      // from earlier lines.
      const std::size_t before = out.videos.size();
      if (out.songs.empty()) why = "a video line comes after its song";
      else if (parse_video(f, out.songs.size() - 1, ++video_lines, out, why))
        one_right_video(out, before, why);
    } else if (f[0] == "playlist") {
      parse_playlist(f, out, why);
    } else {
      why = "unknown line kind";
    }
    // Every failure is reported through why, so any text in it stops parsing at this line.
    if (!why.empty()) {
      error = "line " + std::to_string(line_no) + ": " + why;
      return false;
    }
  }
  // Site positions are assigned only once every line has parsed.
  number_per_site(out);
  return true;
}

// Returns the first match. The returned pointer stays valid only until the catalog's videos
// change.
const Video* find_video(const Catalog& catalog, std::string_view id) {
  for (const Video& v : catalog.videos)
    if (v.id == id) return &v;
  return nullptr;
}

// Finds the entry of the same upload on another site, or nullptr when that site does not carry it.
const Video* same_upload_on(const Catalog& catalog, const Video& video, std::string_view site) {
  for (const Video& v : catalog.videos)
    if (v.upload == video.upload && v.site == site) return &v;
  return nullptr;
}

const Playlist* find_playlist(const Catalog& catalog, std::string_view id) {
  for (const Playlist& p : catalog.playlists)
    if (p.id == id) return &p;
  return nullptr;
}

bool load_catalog(const std::string& path, Catalog& out, std::string& error) {
  // The file is read in binary mode, so CRs reach the parser, and trim removes them.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (!parse_catalog(text.str(), out, error)) {
    error = path + " " + error;
    return false;
  }
  return true;
}

}  // namespace qv::web
