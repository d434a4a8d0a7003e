/*
 * Builds the hostile part of the test catalog. local_target_songs crosses each family of kFamilies
 * with each entry of kLocalTargets into one song line and one video line.
 * load_catalog_with_hostile_songs appends those lines, kHostileSongs and kForgedSongs to the
 * catalog file's text, then parses everything in one pass. After parsing, only the media-family
 * and page-family songs get their video's address set from the canary's place; the redirect
 * families are left as parsed.
 */
#include "testworld/web/hostile/hostile_catalog.h"

#include <fstream>
#include <iterator>

namespace qv::web::hostile {
namespace {

struct Family {
  std::string_view keyword;  // before the target's name
  std::string_view title;
};

// The order here sets the order of the generated songs: every target of one family comes before
// the next family.
constexpr Family kFamilies[] = {
    {"media-", "Media"},
    {"page-", "Page"},
    {"redirect-media-", "Redirect Media"},
    {"redirect-page-", "Redirect Page"},
};

// "hls-loopback" as a title: "Hls Loopback".
std::string title_words(std::string_view name) {
  std::string words;
  bool start = true;
  for (char c : name) {
    if (c == '-') {
      words += ' ';
      start = true;
      continue;
    }
    // Shifts the letter by the distance between 'a' and 'A', so 'h' becomes 'H' and "hls-loopback"
    // gives "Hls Loopback".
    words += start ? static_cast<char>(c - 'a' + 'A') : c;
    start = false;
  }
  return words;
}

}  // namespace

std::string local_target_songs() {
  std::string lines;
  for (const Family& family : kFamilies) {
    for (const LocalTargetName& target : kLocalTargets) {
      const std::string title = std::string(family.title) + " " + title_words(target.name);
      lines += "song|hostile-" + std::string(family.keyword) + std::string(target.name) +
               "|Canary Birds|" + title + "|3:30\n";
      lines += "video|official|Canary Birds - " + title +
               " (Official Video)|3:31|100000|90|192|stereo|pelvar|\n";
    }
  }
  return lines;
}

bool load_catalog_with_hostile_songs(const std::string& path, Catalog& out, std::string& error,
                                     const CanaryPlace& canary) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot read the catalog " + path;
    return false;
  }
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The newline keeps the first appended line apart from a last catalog line that lacks one.
  text += "\n";
  text += kHostileSongs;
  text += kForgedSongs;
  text += local_target_songs();
  if (!parse_catalog(text, out, error)) return false;
  // Matches songs by id and rewrites only the media or page address of their videos.
  for (Video& video : out.videos) {
    // video.song is an index into out.songs.
    const std::string& song = out.songs[video.song].id;
    for (const LocalTargetName& target : kLocalTargets) {
      const std::string name(target.name);
      if (song == "hostile-media-" + name) {
        video.media_address = local_target_address(target.target, canary);
      } else if (song == "hostile-page-" + name) {
        video.page_address = local_target_address(target.target, canary);
      }
    }
  }
  return true;
}

}  // namespace qv::web::hostile
