/*
 * Builds a Resolver whose two calls go through the given plug-ins, captured by reference, so the
 * plug-ins must outlive the Resolver; resolve asks the plug-in's movie_flv for a description and
 * hands it to the media probe.
 */
#include "agent/song_job/song_resolution.h"

#include "platform/text/encoding.h"

namespace qv::agent {

Resolver plugin_resolver(ServerPlugins& plugins) {
  return {
      [&plugins](std::u16string_view page_url) { return plugins.route_url(page_url); },
      [&plugins](plugin::SearchSlot& plugin, std::u16string_view page_url,
                 std::u16string_view pass_through, std::u16string_view title) {
        ResolvedMedia media;
        const std::u16string description =
            plugins.movie_flv(plugin, page_url, pass_through, title);
        // An empty description skips the probe, leaving both description and figures empty.
        if (!description.empty()) {
          media.description = probe_media(description, title, media.figures);
        }
        return media;
      },
  };
}

std::u16string site_domain_of(const plugin::SearchSlot& plugin) {
  return std::u16string(text::zview(plugin.site_domain));
}

}  // namespace qv::agent
