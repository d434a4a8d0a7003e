// Media and thumbnails, answered on every host: the media hosts named in the pages are only
// names, and the media inspector reaches them by address.
#pragma once

#include <httplib.h>

#include <vector>

#include "testworld/web/catalog.h"
#include "testworld/web/media/media_store.h"

namespace qv::web::media {

// GET and HEAD of "/media/..." (see media_request): the video's file, made on first use; for a
// video flagged "notmedia" a small HTML error page under the video content type; 404 for a
// path that names no file. False for other paths and methods.
bool serve_media(const Catalog& catalog, const std::vector<AudioFormat>& formats, MediaStore& store,
                 const httplib::Request& req, httplib::Response& res);

// GET and HEAD of any path under "/thumbs/", "/thumb/" or "/vi/" (the corvan site's image host
// names "/vi/<id>/default.jpg") that ends in ".jpg": a small JPEG.
bool serve_thumbnail(MediaStore& store, const httplib::Request& req, httplib::Response& res);

}  // namespace qv::web::media
