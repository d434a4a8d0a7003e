// The jobs the agent serves, selected by the job code of its command line.
#pragma once

#include <string>
#include <string_view>

#include "agent/agent_context.h"

namespace qv::agent {

enum class Job {
  kResolveUrl,      // "1": a video page URL to its media and page address
  kSongSelection,   // "2": a song; answers the selection listing
  kSong,            // "3", "7": a song; answers the top result's media and page address
  kUrlThenSong,     // "5": a URL, else the song
  kXmlTitles,       // "6": titles from every site, as an XML track list
  kJsonTitles,      // "10": titles from every site, as a JSON track list
  kPlaylistImport,  // "20": a playlist or song-list page, as a JSON track list
  kUnknown,
};

// Job codes compare exactly.
Job job_for_code(std::u16string_view code);

// Song jobs collect alternative versions after the main answer and send "SONG 1.0".
bool has_version_phase(Job job);

// Does the job and returns its "INFO 1.0" payload; an unknown job answers a single space.
std::u16string run_job(Job job, std::u16string_view job_text, AgentContext& context);

// The version phase of a song job: the "SONG 1.0" payload, empty when there is nothing to send.
std::u16string run_version_phase(Job job, AgentContext& context);

}  // namespace qv::agent
