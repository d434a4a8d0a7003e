// Job "1": a video page address to the address of its media and the page itself.
#pragma once

#include <string>
#include <string_view>

#include "agent/agent_context.h"
#include "platform/inet/qinet.h"

namespace qv::agent {

// The media description of the page: the plug-in that serves the address resolves it and the
// probe judges the media (a second attempt when the first gives nothing); empty when no
// plug-in serves the address or nothing playable came of it.
std::u16string resolve_page(std::u16string_view page_url, AgentContext& context);

// Job "1": the media/page pair of the page address, or empty (also for an address holding a
// control character).
std::u16string run_resolve_url_job(std::u16string_view page_url, AgentContext& context);

}  // namespace qv::agent
