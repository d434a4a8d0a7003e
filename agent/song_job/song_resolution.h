// Resolving one candidate of a song job: the plug-in that serves its page turns it into a
// media description (GetMovieFLV with a block that says "extended"), and the media probe judges
// it. Jobs take it as a parameter so that tests can put their own media behind the plug-ins.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "agent/media/media_probe.h"
#include "agent/server_plugins.h"
#include "plugins/common/plugin_abi.h"

namespace qv::agent {

struct ResolvedMedia {
  std::u16string description;  // the probe's; empty: unusable
  ProbeFigures figures;        // written only with a description
};

struct Resolver {
  // The first plug-in whose URL test accepts the address; null when none does.
  std::function<plugin::SearchSlot*(std::u16string_view page_url)> route;
  // The media of the page as the plug-in resolves it and the probe judges it.
  std::function<ResolvedMedia(plugin::SearchSlot& plugin, std::u16string_view page_url,
                              std::u16string_view pass_through, std::u16string_view title)>
      resolve;
};

// The loaded plug-ins and the converter of the working folder.
Resolver plugin_resolver(ServerPlugins& plugins);

// The site domain the registry gave the plug-in's record.
std::u16string site_domain_of(const plugin::SearchSlot& plugin);

}  // namespace qv::agent
