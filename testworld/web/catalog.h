// The sandbox web's catalog: songs and, per song, the videos the fictional sites carry. It is
// read from a text file (see catalog.txt for the format) and never changes while serving.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::web {

struct Song {
  std::string id;
  std::string artist;
  std::string title;
  int seconds = 0;  // 0 when the song's length is not known
};

// One video on one site. The media fields describe the file made for it later on.
struct Video {
  std::string id;      // unique across the catalog; the same upload on several sites shares it
  std::string site;    // "wrenlo", "tarvik", "osprel", "kestane", "lunbi", "pelvar", "corvan"
  std::size_t song = 0;  // index into Catalog::songs
  std::string kind;    // official, audio, live, cover, karaoke, parody, lyrics, duplicate, ...
  std::string title;   // plain UTF-8 text; the pages encode it
  int seconds = 0;
  long long views = 0;
  int rating = 0;      // 0..100
  int audio_kbps = 0;
  int channels = 2;
  bool no_link = false;  // the site lists it without a link to its page
  // Behaviours of the video pages, services and media (see catalog.txt for their meaning).
  bool vp6 = false;
  bool not_media = false;
  bool adult = false;
  bool refused = false;
  bool embed = false;
  bool url_error = false;
  bool not_flv = false;
  bool no_player = false;
  bool right = false;        // the video a person wants for its song
  bool lastfm = false;       // Last.fm's video page of the song lists it
  bool unlisted = false;     // the searches never list it
  bool twice = false;        // the searches list it twice in a row
  std::string upload;        // the id without its site letters: the same for every site
  std::size_t site_index = 0;  // position among the videos of its site, in catalog order
  // Addresses the pages name for it instead of the sandbox's own (the hostile sandbox's videos
  // whose media or page lie elsewhere); empty: the sandbox's.
  std::string media_address;
  std::string page_address;
};

// A playlist of the corvan site; the sandbox's other playlist pages show the same lists.
struct Playlist {
  std::string id;  // letters, digits, "-" and "_"
  std::string name;
  std::vector<std::size_t> songs;  // indexes into Catalog::songs, in playlist order
};

struct Catalog {
  std::vector<Song> songs;
  std::vector<Video> videos;
  std::vector<Playlist> playlists;
};

inline constexpr std::string_view kSites[] = {"wrenlo", "tarvik", "osprel", "kestane",
                                              "lunbi",  "pelvar", "corvan"};

// Parses catalog text. On a malformed line returns false with error naming the line.
bool parse_catalog(std::string_view text, Catalog& out, std::string& error);
bool load_catalog(const std::string& path, Catalog& out, std::string& error);

// Media a probe accepts: media that is media, longer than 2:00 and shorter than 10:00.
inline constexpr int kShortestPlayable = 121;
inline constexpr int kLongestPlayable = 599;
bool playable(const Video& video);

// The video with this id on any site, or null.
const Video* find_video(const Catalog& catalog, std::string_view id);
// The same upload's entry on another site, or null.
const Video* same_upload_on(const Catalog& catalog, const Video& video, std::string_view site);
// The playlist with this id, or null.
const Playlist* find_playlist(const Catalog& catalog, std::string_view id);

// "m:ss" (minutes not padded) and back; parse_length gives -1 for a malformed text.
std::string format_length(int seconds);
int parse_length(std::string_view text);

}  // namespace qv::web
