/*
 * Route handlers for media and thumbnails. Each returns false to leave the request to other
 * routes, and true once the response is filled. Files come from MediaStore, which makes them on
 * first request. They are sent through answer_file or answer_bytes, so Range and HEAD behave the
 * same for every answer.
 */
#include "testworld/web/media/media_route.h"

#include <string_view>

#include "testworld/web/media/byte_answer.h"
#include "testworld/web/media/catalog_media.h"

namespace qv::web::media {
namespace {

constexpr const char* kNotMedia =
    "<!DOCTYPE html>\n<html><head><title>Fehler</title></head>\n"
    "<body><h1>Dieses Video ist nicht mehr verf&uuml;gbar.</h1></body></html>\n";

bool fetch(const httplib::Request& req) {
  return req.method == "GET" || req.method == "HEAD";
}

std::string_view path_of(const httplib::Request& req) {
  std::string_view t = req.target;
  // The query is dropped, so "/media/x.mp4?t=1" matches like "/media/x.mp4".
  return t.substr(0, t.find('?'));
}

void plain_error(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text + "\n", "text/plain; charset=utf-8");
}

}  // namespace

bool serve_media(const Catalog& catalog, const std::vector<AudioFormat>& formats, MediaStore& store,
                 const httplib::Request& req, httplib::Response& res) {
  const std::string_view path = path_of(req);
  // Other methods fall through even under "/media/".
  if (!fetch(req) || path.substr(0, 7) != "/media/") return false;
  const auto wanted = media_request(catalog, formats, path);
  if (!wanted) {
    plain_error(res, 404, "no such media");
    return true;
  }
  // The type follows the requested extension, so the notmedia page is also labelled as video.
  const std::string type = wanted->file.container == Container::mp4 ? "video/mp4" : "video/x-flv";
  if (wanted->video->not_media) {
    answer_bytes(req, res, kNotMedia, type);
    return true;
  }
  std::string error;
  const std::string file = store.file(wanted->file, error);
  if (file.empty() || !answer_file(req, res, file, type))
    plain_error(res, 500, error.empty() ? "cannot read " + file : error);
  return true;
}

bool serve_thumbnail(MediaStore& store, const httplib::Request& req, httplib::Response& res) {
  const std::string_view path = path_of(req);
  const bool thumb_path = path.substr(0, 8) == "/thumbs/" || path.substr(0, 7) == "/thumb/" ||
                          path.substr(0, 4) == "/vi/";
  if (!fetch(req) || !thumb_path || path.size() < 4 || path.substr(path.size() - 4) != ".jpg")
    return false;
  std::string error;
  // Every thumbnail path gets the same single image.
  const std::string file = store.thumbnail(error);
  if (file.empty() || !answer_file(req, res, file, "image/jpeg"))
    plain_error(res, 500, error.empty() ? "cannot read " + file : error);
  return true;
}

}  // namespace qv::web::media
