// The corvan site's watch pages, resolved for a host: the media description GetMovieFLV writes
// (as the agent's media probe reads it) and the video information record of GetVideoInfos.
//
// A watch page /watch?v=<id> carries
//
//   <meta name="title" content="TITLE">
//   <meta name="description" content="TEXT">
//   <meta name="keywords" content="t1, t2">
//   <meta itemprop="uploadDate" content="2009-03-12">
//   <meta itemprop="ratingValue" content="0..100">
//   <link itemprop="thumbnailUrl" href="...">
//   <link itemprop="author" content="NAME">
//   <script>var streamMap = "FLV|5|240p|URL,MP4|18|medium|URL,MP4|22|hd720|locked";</script>
//
// The stream map lists the page's media, entries separated by ",", each "format|number|
// quality|address"; "locked" stands for an address the site does not hand out.
#pragma once

#include "plugins/common/resolution_export.h"

namespace qv::plugin::corvan {

// Fetches the watch page. When the caller's block holds "extended" on entry, writes the
// extended media description: "extended", code 1, then each stream map entry as its format,
// number, quality and address separated by code 2 and followed by code 1; then "\n" and the
// title. Otherwise the simple form: the address of the first MP4 entry that is not "locked",
// "\n" and the title. The title is the page's, else the known title; a page that cannot be
// fetched gives no media.
void get_movie_flv(const ResolutionCall& call);

// The video information record from the watch page's meta data; all values empty when the page
// cannot be fetched.
void get_video_infos(const ResolutionCall& call);

}  // namespace qv::plugin::corvan
