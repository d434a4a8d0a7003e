/*
 * Derives a video's displayed facts from the catalog alone: song and kind give description and
 * tags, and FNV-1a hashes of the upload string pick uploader and date, so results depend only on
 * catalog data.
 */
#include "testworld/web/video_facts.h"

#include <cstdio>

namespace qv::web {
namespace {

constexpr const char* kUploaders[] = {"clipkeeper", "vinylvault",   "nightowl_tv",
                                      "tonearm",    "liveboots",    "musicfan82",
                                      "reelfeeder", "bassline_joe", "popcorn_tapes"};

}  // namespace

std::uint32_t stable_hash(std::string_view text) {
  // Standard 32-bit FNV-1a offset basis and prime; the unsigned multiply wraps modulo 2^32, which
  // the hash relies on.
  std::uint32_t h = 2166136261u;
  for (unsigned char c : text) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

std::string description(const Catalog& catalog, const Video& video) {
  // video.song must be a valid index into catalog.songs.
  const Song& s = catalog.songs[video.song];
  const std::string song = "\"" + s.title + "\"";
  const std::string& k = video.kind;
  if (k == "official") return "The official video of " + song + " by " + s.artist + ".";
  if (k == "audio") return song + " by " + s.artist + ", audio only.";
  if (k == "live") return s.artist + " playing " + song + " live.";
  if (k == "cover") return "A cover of " + song + ", first recorded by " + s.artist + ".";
  if (k == "karaoke") return "Sing along to " + song + " in the style of " + s.artist + ".";
  if (k == "lyrics") return song + " by " + s.artist + ", with the lyrics on screen.";
  if (k == "duplicate")
    return "Re-upload of the official video of " + song + " by " + s.artist + " & more.";
  if (k == "parody") return "A parody of " + song + " by " + s.artist + " <not affiliated>.";
  if (k == "extended") return "The extended mix of " + song + " by " + s.artist + ".";
  // Any other kind, an empty one included, gets the plain form.
  return song + " by " + s.artist + ".";
}

std::string uploader(const Video& video) {
  const std::uint32_t h = stable_hash(video.upload);
  // Nine names, so h % 9 picks one; videos sharing an upload string share the uploader.
  return kUploaders[h % std::size(kUploaders)];
}

std::vector<std::string> tags(const Catalog& catalog, const Video& video) {
  const Song& s = catalog.songs[video.song];
  return {s.artist, s.title, video.kind};
}

Date upload_date(const Video& video) {
  // The "/date" suffix keeps the date apart from the uploader pick. Year 2006-2012 from h % 7,
  // month from h / 7 % 12, day 1-28 from h / 84 % 28, so every date exists in every month.
  const std::uint32_t h = stable_hash(video.upload + "/date");
  return {2006 + static_cast<int>(h % 7), 1 + static_cast<int>(h / 7 % 12),
          1 + static_cast<int>(h / 84 % 28)};
}

std::string date_dotted(Date d) {
  char out[16];
  std::snprintf(out, sizeof out, "%02d.%02d.%04d", d.day, d.month, d.year);
  return out;
}

std::string date_iso(Date d) {
  char out[16];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d", d.year, d.month, d.day);
  return out;
}

}  // namespace qv::web
