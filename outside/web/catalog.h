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

// "m:ss" (minutes not padded) and back; parse_length gives -1 for a malformed text.
std::string format_length(int seconds);
int parse_length(std::string_view text);

}  // namespace qv::web
