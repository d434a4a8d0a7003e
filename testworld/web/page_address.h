// Where each site shows a video: the page addresses its searches link to, in both spellings
// they use, and the way back from any such address to the video.
#pragma once

#include <string>
#include <string_view>

#include "testworld/web/catalog.h"

namespace qv::web {

// The path of the video's page on its site. again: the other spelling a search gives the second
// listing of a video it lists twice (wrenlo and tarvik add a slug, kestane puts one before the
// id, osprel and lunbi drop the final "/", pelvar adds ".html"); corvan has one spelling only.
std::string page_path(const Video& video, bool again = false);
// "http://www.<site>.example" and the path; the page address the video names, when it names one.
std::string page_url(const Video& video, bool again = false);

// The video whose page the address names, in any spelling its site answers; null when the
// address names none.
const Video* video_of_page(const Catalog& catalog, std::string_view url);

}  // namespace qv::web
