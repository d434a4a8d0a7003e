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
  int seconds = 0;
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
  std::string upload;        // the id without its site letters: the same for every site
  std::size_t site_index = 0;  // position among the videos of its site, in catalog order
};

struct Catalog {
  std::vector<Song> songs;
  std::vector<Video> videos;
};

inline constexpr std::string_view kSites[] = {"wrenlo", "tarvik", "osprel", "kestane",
                                              "lunbi",  "pelvar", "corvan"};

// Parses catalog text. On a malformed line returns false with error naming the line.
bool parse_catalog(std::string_view text, Catalog& out, std::string& error);
bool load_catalog(const std::string& path, Catalog& out, std::string& error);

// The video with this id on any site, or null.
const Video* find_video(const Catalog& catalog, std::string_view id);
// The same upload's entry on another site, or null.
const Video* same_upload_on(const Catalog& catalog, const Video& video, std::string_view site);

// "m:ss" (minutes not padded) and back; parse_length gives -1 for a malformed text.
std::string format_length(int seconds);
int parse_length(std::string_view text);

}  // namespace qv::web
