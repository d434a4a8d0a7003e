/*
 * Maps the catalog's videos to the media files they need, and parses media addresses back into one
 * of those files. audio_formats and catalog_files collect through std::set, so duplicates collapse
 * and the results come out sorted. media_request accepts a bitrate other than the video's own only
 * when that bitrate appears in the formats list the caller passes.
 */
#include "testworld/web/media/catalog_media.h"

#include <algorithm>
#include <charconv>
#include <set>

namespace qv::web::media {
namespace {

MediaFile own_file(const Video& v, Container c) {
  // The vp6 flag carries into the FLV file only; the MP4 of a VP6 video is plain.
  return {c, v.seconds, {v.audio_kbps, v.channels}, c == Container::flv && v.vp6};
}

}  // namespace

std::vector<AudioFormat> audio_formats(const Catalog& catalog) {
  std::set<AudioFormat> formats;
  for (const Video& v : catalog.videos) {
    formats.insert({v.audio_kbps, v.channels});
    // Each corvan video also needs the low bitrate at its own channel count.
    if (v.site == "corvan") formats.insert({kCorvanLowKbps, v.channels});
  }
  return {formats.begin(), formats.end()};
}

std::optional<MediaRequest> media_request(const Catalog& catalog,
                                          const std::vector<AudioFormat>& formats,
                                          std::string_view path) {
  constexpr std::string_view kPrefix = "/media/";
  if (path.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  std::string_view name = path.substr(kPrefix.size());
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view ext = name.substr(dot);
  name = name.substr(0, dot);
  if (ext != ".mp4" && ext != ".flv") return std::nullopt;
  const Container container = ext == ".mp4" ? Container::mp4 : Container::flv;

  // The exact id is tried first, so an id that itself ends in "-<n>k" names its own file.
  if (const Video* v = find_video(catalog, name)) return MediaRequest{v, own_file(*v, container)};

  // "<id>-<kbps>k": MP4 only, at a bitrate the catalog has for the video's channel count.
  const auto dash = name.rfind('-');
  if (container != Container::mp4 || dash == std::string_view::npos || name.back() != 'k')
    return std::nullopt;
  // Example: "abc-128k" gives the digits "128" and the id "abc", accepted only if AudioFormat{128,
  // abc's channels} is in formats; "abc-k" gives empty digits and no match.
  const std::string_view digits = name.substr(dash + 1, name.size() - dash - 2);
  int kbps = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), kbps);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
    return std::nullopt;
  const Video* v = find_video(catalog, name.substr(0, dash));
  if (!v ||
      std::find(formats.begin(), formats.end(), AudioFormat{kbps, v->channels}) == formats.end())
    return std::nullopt;
  MediaFile f = own_file(*v, container);
  f.audio.kbps = kbps;
  return MediaRequest{v, f};
}

std::vector<MediaFile> catalog_files(const Catalog& catalog) {
  std::set<MediaFile> files;
  for (const Video& v : catalog.videos) {
    // Videos that share length, audio format and container map to identical MediaFiles, which the
    // set keeps once.
    if (v.not_media) continue;
    files.insert(own_file(v, Container::mp4));
    files.insert(own_file(v, Container::flv));
    if (v.site == "corvan") {
      MediaFile low = own_file(v, Container::mp4);
      low.audio.kbps = kCorvanLowKbps;
      files.insert(low);
    }
  }
  return {files.begin(), files.end()};
}

}  // namespace qv::web::media
