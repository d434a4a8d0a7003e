// Which media files the catalog's videos have, and which file a media address names.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "testworld/web/catalog.h"
#include "testworld/web/media/recipe.h"

namespace qv::web::media {

// The bitrate of the low-quality MP4 stream the corvan site lists beside each video's own.
inline constexpr int kCorvanLowKbps = 64;

// The audio formats the catalog's media need, sorted: each video's own, and the corvan low
// stream's at each corvan video's channel count.
std::vector<AudioFormat> audio_formats(const Catalog& catalog);

struct MediaRequest {
  const Video* video = nullptr;
  MediaFile file;
};

// "/media/<id>.mp4", "/media/<id>.flv" and "/media/<id>-<kbps>k.mp4" (the same video at another
// of the formats' bitrates), for an id of any site; nothing for every other path.
std::optional<MediaRequest> media_request(const Catalog& catalog,
                                          const std::vector<AudioFormat>& formats,
                                          std::string_view path);

// Every file the pages' media addresses name, once each; videos flagged "notmedia" have none.
std::vector<MediaFile> catalog_files(const Catalog& catalog);

}  // namespace qv::web::media
