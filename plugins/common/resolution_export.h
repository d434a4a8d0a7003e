// The page-resolution exports, stamped into a plug-in's exports file:
//
//   QV_RESOLUTION_EXPORTS(site)    IsURLVideo, IsURLVideoExtern, GetMovieFLV
//   QV_VIDEO_INFOS_EXPORT(site)    GetVideoInfos
//
// with the site's own steps in qv::plugin::site (its resolve.cpp):
//
//   bool is_url_video(std::u16string_view lowered_url);
//   void get_movie_flv(const ResolutionCall& call);
//   void get_video_infos(const ResolutionCall& call);
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text/encoding.h"
#include "plugins/common/plugin_abi.h"

namespace qv::plugin {

// One resolution as the caller asked for it: the texts copied on entry, and the caller's block
// that receives the result (the caller owns it; it may hold an options text on entry).
struct ResolutionCall {
  std::u16string page_url;
  std::u16string pass_through;
  std::u16string known_title;
  void* block = nullptr;
};

// For sites whose resolution is a function of the page and the known title: GetMovieFLV writes
// its result, and GetVideoInfos a record holding only the name (the title the page gives
// without a known title).
struct Resolution;
using ResolveFn = Resolution (*)(std::u16string_view page_url, std::u16string_view known_title);
void write_movie_flv(const ResolutionCall& call, ResolveFn resolve);
void write_name_only_infos(const ResolutionCall& call, ResolveFn resolve);

// The URL test on the lower-cased URL; 0 for a missing URL.
intptr_t test_url(bool (*is_url_video)(std::u16string_view lowered_url), const char16_t* url);

}  // namespace qv::plugin

// The steps a site's resolve.cpp defines (get_video_infos only where the site has it).
#define QV_RESOLUTION_STEPS(site)                                                                 \
  namespace qv::plugin::site {                                                                    \
  bool is_url_video(std::u16string_view lowered_url);                                             \
  void get_movie_flv(const ::qv::plugin::ResolutionCall& call);                                   \
  void get_video_infos(const ::qv::plugin::ResolutionCall& call);                                 \
  }

#define QV_RESOLUTION_EXPORTS(site)                                                               \
  QV_RESOLUTION_STEPS(site)                                                                       \
  QV_PLUGIN_EXPORT intptr_t IsURLVideo(const char16_t* url) {                                     \
    return ::qv::plugin::test_url(::qv::plugin::site::is_url_video, url);                         \
  }                                                                                               \
  QV_PLUGIN_EXPORT intptr_t IsURLVideoExtern(const char16_t* url, intptr_t* result) {             \
    const intptr_t accepted = ::qv::plugin::test_url(::qv::plugin::site::is_url_video, url);      \
    if (result) *result = accepted;                                                               \
    return 0;                                                                                     \
  }                                                                                               \
  QV_PLUGIN_EXPORT intptr_t GetMovieFLV(const char16_t* page_url, const char16_t* pass_through,   \
                                        const char16_t* known_title, void* block) {               \
    ::qv::plugin::site::get_movie_flv(::qv::plugin::ResolutionCall{                               \
        std::u16string(::qv::text::zview(page_url)), std::u16string(::qv::text::zview(pass_through)),                \
        std::u16string(::qv::text::zview(known_title)), block});                                            \
    return 0;                                                                                     \
  }

#define QV_VIDEO_INFOS_EXPORT(site)                                                               \
  QV_PLUGIN_EXPORT intptr_t GetVideoInfos(const char16_t* page_url, const char16_t* pass_through, \
                                          void* block) {                                          \
    ::qv::plugin::site::get_video_infos(::qv::plugin::ResolutionCall{                             \
        std::u16string(::qv::text::zview(page_url)), std::u16string(::qv::text::zview(pass_through)), {}, block});   \
    return 0;                                                                                     \
  }
